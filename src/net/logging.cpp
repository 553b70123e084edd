/*
 * Defines the logging category lcNet, which log filter rules address as "tarvio.net".
 */
#include "net/logging.h"

Q_LOGGING_CATEGORY(lcNet, "tarvio.net")
