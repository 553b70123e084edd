#pragma once

#include <QLoggingCategory>

// Messages of the calendar pages; QT_LOGGING_RULES="tarvio.calendar.pages.debug=false" silences them.
Q_DECLARE_LOGGING_CATEGORY(lcCalendarPages)
