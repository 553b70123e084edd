#pragma once

#include <QString>
#include <QVariantMap>

namespace tarvio::bench {

// Documents shaped like the work sessions the app stores: who, for which company, when.
// Session i belongs to user "u<i % users>", so each user owns sessions / users of them.
QVariantMap workSession(int i, int users);
QString sessionPath(const QString &collection, int i);

} // namespace tarvio::bench
