#pragma once

#include "backend/accounts.h"
#include "backend/accounts.h"
#include "backend/documents.h"
#include "domain/company/role.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <optional>

namespace tarvio {

class Backend;

// The roles of one company, followed live, and the names shown for role ids. Whatever it holds
// belongs to the user signed in when it was filled: signing out or in as someone else empties it.
class RolesProvider : public QObject {
    Q_OBJECT
public:
    explicit RolesProvider(Backend &backend, QObject *parent = nullptr);
    ~RolesProvider() override;

    // Follows the roles of `companyId`; does nothing when that company's roles are already there.
    void initialize(const QString &companyId);
    bool hasRoles() const { return !m_roles.isEmpty(); }
    // In the order of the last snapshot.
    QList<Role> allRoles() const { return m_roles; }
    // The role's name; for ids without a loaded role "Amministratore", "Super Admin" or the id.
    QString getRoleName(const QString &roleId);
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> companyId() const { return m_companyId; }
    void dispose();

Q_SIGNALS:
    void changed();

private:
    void takeSnapshot(const QuerySnapshot &snapshot);
    void takeStreamError(const BackendError &error);
    void followUser(const std::optional<User> &user);
    void clearRoles();
    const Role *loadedRole(const QString &roleId) const;

    Backend &m_backend;
    QList<Role> m_roles;
    QHash<QString, QString> m_nameCache;
    bool m_isLoading = false;
    std::optional<QString> m_companyId;
    Subscription m_subscription;
    std::optional<QString> m_userId;
};

} // namespace tarvio
