#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QStringList>

namespace tarvio {

class Accounts;
class Backend;
class Documents;

// What the signed-in user may do, from the token's claims, the users/{uid} document and, when
// both list no permission, the user's role document. Every question loads everything again (one
// forced token refresh, one or two reads); nothing throws: any failure answers no, or an empty
// list.
class PermissionService {
public:
    explicit PermissionService(Backend &backend);

    QCoro::Task<bool> isSuperAdmin() const;
    QCoro::Task<bool> isAdmin() const;
    // A super administrator holds every key; otherwise the key must be held exactly as given.
    QCoro::Task<bool> hasPermission(QString key) const;
    // The held keys in code-unit order (for a super administrator too: only those stored).
    QCoro::Task<QStringList> getUserPermissions() const;

private:
    QPointer<Accounts> m_accounts;
    QPointer<Documents> m_documents;
};

} // namespace tarvio
