#pragma once

#include "protocol/write.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace tarvio {

// The demo company's field sales: fifteen sample products, twenty-five clients with addresses, a
// month of appointments with the products delivered at each, two restockings, and the ledger
// these movements leave, so that every product's stock is what its ledger says.
class DemoSales {
public:
    static QList<Write> writes(const QString &companyId, const QDateTime &now);
};

} // namespace tarvio
