/*
 * Defines the logging category lcStudio, under the name "tarvio.studio".
 */
#include "domain/studio/logging.h"

Q_LOGGING_CATEGORY(lcStudio, "tarvio.studio")
