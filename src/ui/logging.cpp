/*
 * Defines the lcUi logging category, which filter rules address as tarvio.ui.
 */
#include "ui/logging.h"

Q_LOGGING_CATEGORY(lcUi, "tarvio.ui")
