#pragma once

#include <QLoggingCategory>

namespace tarvio {

// Messages of the administration pages; QT_LOGGING_RULES="tarvio.admin.pages.debug=false"
// silences them.
Q_DECLARE_LOGGING_CATEGORY(lcAdminPages)

} // namespace tarvio
