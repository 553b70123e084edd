#pragma once

#include "protocol/write.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace tarvio {

class ServerCore;

struct DemoAccount {
    QString email;
    // Only when the account was just created; never stored or shown again.
    QString password;
    QString role;
    QString uid;
    QString fullName;
    bool superAdmin = false;
};

// A small Italian field-service company to try the program with: an administrator, two
// employees and the platform's super administrator, two groups, the head office as work place,
// the certificate catalogue, the calendar of this month and the next (events, answers of
// availability and two meeting points) and the completed work sessions of
// the last two weeks; and two other customer companies with their staff and modules, for the
// super administrator's feature flags.
class DemoData {
public:
    static const QString kCompanyName;

    struct Result {
        QString companyId;
        // False when the company was already there: nothing was written.
        bool created = false;
        QList<DemoAccount> accounts;
    };

    explicit DemoData(ServerCore &server);

    // Loads the demo unless a company of that name exists; then returns its accounts without
    // passwords. `now` fixes "this week" and "the last two weeks".
    Result load(const QDateTime &now = QDateTime::currentDateTime());

    std::optional<QString> existingCompanyId() const;
    QList<DemoAccount> accountsOf(const QString &companyId) const;

private:
    QList<DemoAccount> createAccounts();
    QList<Write> companyWrites(const QString &companyId, const QList<DemoAccount> &accounts,
                               const QDateTime &now) const;

    ServerCore &m_server;
};

} // namespace tarvio
