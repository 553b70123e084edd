#pragma once

#include "protocol/write.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace tarvio {

class ServerCore;

// The demo company's fuel records: three fuel cards (one switched off) and three months of
// refuellings with tolls and regions, the newest with their receipts stored under the company.
class DemoFuel {
public:
    struct Author {
        QString uid;
        // Index into the cards, the card this person usually pays with.
        int card = 0;
    };

    // Stores the receipt files at once; the documents come back as writes.
    static QList<Write> writes(ServerCore &server, const QString &companyId, const QList<Author> &authors,
                               const QDateTime &now);
    // A one-page PDF receipt with the given lines.
    static QByteArray receiptPdf(const QStringList &lines);
};

} // namespace tarvio
