/*
 * Defines the logging category that the fuel page writes to.
 */
#include "fuel/logging.h"

Q_LOGGING_CATEGORY(lcFuelPages, "tarvio.fuel.pages")
