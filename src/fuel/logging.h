#pragma once

#include <QLoggingCategory>

// Messages of the fuel pages; QT_LOGGING_RULES="tarvio.fuel.pages.debug=false" silences them.
Q_DECLARE_LOGGING_CATEGORY(lcFuelPages)
