#pragma once

#include <QDate>
#include <QString>
#include <QVariantMap>

namespace tarvio::bench {

// Documents shaped like the work sessions the app stores: who, for which company, when.
// Session i belongs to user "u<i % users>", so each user owns sessions / users of them.
QVariantMap workSession(int i, int users);
QString sessionPath(const QString &collection, int i);

// A completed session of employee "e<employee>" of `companyId` on `day`, as the payroll export
// reads it: from about eight in the morning for 7.5 to 8.5 hours, at an offset of one hour.
QVariantMap exportedSession(const QString &companyId, QDate day, int employee);

} // namespace tarvio::bench
