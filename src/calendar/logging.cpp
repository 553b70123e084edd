/*
 * Defines the calendar pages' logging category under the name that logging rules match.
 */
#include "calendar/logging.h"

Q_LOGGING_CATEGORY(lcCalendarPages, "tarvio.calendar.pages")
