/*
 * Defines the logging category lcPlaces, whose messages can be filtered under "tarvio.places".
 */
#include "domain/places/logging.h"

Q_LOGGING_CATEGORY(lcPlaces, "tarvio.places")
