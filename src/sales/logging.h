#pragma once

#include <QLoggingCategory>

// Messages of the field-sales pages; QT_LOGGING_RULES="tarvio.sales.pages.debug=false" silences them.
Q_DECLARE_LOGGING_CATEGORY(lcSalesPages)
