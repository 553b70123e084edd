#pragma once

#include "protocol/write.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace tarvio {

// The demo company's territory work: two areas of Monza assigned to one employee, with their
// streets, house numbers and a few door-to-door statuses already recorded.
class DemoTerritory {
public:
    struct People {
        QString employeeUid;
        QString employeeName;
        QString managerUid;
        QString managerEmail;
    };

    static QList<Write> writes(const QString &companyId, const People &people, const QDateTime &now);
};

} // namespace tarvio
