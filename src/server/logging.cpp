/*
 * Defines the logging category whose output is filtered as "tarvio.server".
 */
#include "server/logging.h"

Q_LOGGING_CATEGORY(lcServer, "tarvio.server")
