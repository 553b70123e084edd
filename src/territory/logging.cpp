/*
 * Defines the one logging category object that the header declares.
 */
#include "territory/logging.h"

Q_LOGGING_CATEGORY(lcTerritoryPages, "tarvio.territory.pages")
