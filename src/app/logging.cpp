/*
 * Defines the log category that main.cpp uses for its warnings.
 */
#include "app/logging.h"

Q_LOGGING_CATEGORY(lcApp, "tarvio.app")
