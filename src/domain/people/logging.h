#pragma once

#include <QLoggingCategory>

namespace tarvio {

// Messages of this library; QT_LOGGING_RULES="tarvio.people.debug=false" silences them.
Q_DECLARE_LOGGING_CATEGORY(lcPeople)

} // namespace tarvio
