#pragma once

#include <QLoggingCategory>

// Messages of this library; QT_LOGGING_RULES="tarvio.territory.debug=false" silences them.
Q_DECLARE_LOGGING_CATEGORY(lcTerritory)
