/*
 * Defines the logging category under which the territory code reports failures.
 */
#include "domain/territory/logging.h"

Q_LOGGING_CATEGORY(lcTerritory, "tarvio.territory")
