/*
 * Defines the log category that Qt filter rules match as "tarvio.platform".
 */
#include "platform/logging.h"

Q_LOGGING_CATEGORY(lcPlatform, "tarvio.platform")
