#pragma once

#include "console/demo_data.h"

namespace tarvio {

// The demo's consultant studio: "Studio Verdi Consulenza" with its owner and a collaborator
// (both signing in, staff of the studio's own customer company), linked to the demo company with
// all three permissions, a global and a studio template, a code mapping and one export of last
// month in the log, so that every studio page shows something on the first start.
class DemoStudio {
public:
    static const QString kStudioId;
    static const QString kStudioName;

    explicit DemoStudio(ServerCore &server);

    // Creates (or takes over) the two accounts, with their studio claims.
    QList<DemoAccount> createAccounts();
    // The studio's documents; `studioCompanyId` is the studio's own company in the demo.
    QList<Write> writes(const QList<DemoAccount> &accounts, const QString &demoCompanyId,
                        const QString &studioCompanyId, const QDateTime &now) const;
    // Runs the payroll export of `month` for the demo company as `owner`, once the studio's
    // documents are stored: the file and its log entry.
    void exportMonth(const DemoAccount &owner, const QString &demoCompanyId, const QDate &month) const;
    // The two accounts without passwords, for a demo that is already there.
    QList<DemoAccount> existingAccounts() const;

private:
    ServerCore &m_server;
};

} // namespace tarvio
