/*
 * Defines the logging category that the calendar code's debug lines use.
 */
#include "domain/calendar/logging.h"

Q_LOGGING_CATEGORY(lcCalendar, "tarvio.calendar")
