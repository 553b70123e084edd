#pragma once

#include <QLoggingCategory>

// Messages of the territory pages; QT_LOGGING_RULES="tarvio.territory.pages.debug=false".
Q_DECLARE_LOGGING_CATEGORY(lcTerritoryPages)
