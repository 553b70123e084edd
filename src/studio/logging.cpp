/*
 * Defines the logging category under the name that rules match.
 */
#include "studio/logging.h"

Q_LOGGING_CATEGORY(lcStudioPages, "tarvio.studio.pages")
