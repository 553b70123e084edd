#pragma once

#include <QLoggingCategory>

// Messages of the studio pages; QT_LOGGING_RULES="tarvio.studio.pages.debug=false" silences them.
Q_DECLARE_LOGGING_CATEGORY(lcStudioPages)
