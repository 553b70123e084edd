/*
 * Defines the logging category whose output can be filtered by name.
 */
#include "worktime/logging.h"

Q_LOGGING_CATEGORY(lcWorktimePages, "tarvio.worktime.pages")
