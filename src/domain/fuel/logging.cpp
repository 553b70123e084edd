/*
 * Defines the "tarvio.fuel" category, by which the fuel messages can be filtered.
 */
#include "domain/fuel/logging.h"

Q_LOGGING_CATEGORY(lcFuel, "tarvio.fuel")
