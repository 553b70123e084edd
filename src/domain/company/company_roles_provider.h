#pragma once

#include "domain/company/auth_service.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <optional>

namespace tarvio {

class Backend;

// The role names offered when an employee is added: "admin", "manager", "dipendente" and the
// company's availableRoles. Loads at creation and again whenever another user signs in or out.
class CompanyRolesProvider : public QObject {
    Q_OBJECT
public:
    explicit CompanyRolesProvider(Backend &backend, QObject *parent = nullptr);

    QStringList roles() const { return m_roles; }
    bool isLoading() const { return m_isLoading; }
    // Never throws: a failure is logged and leaves the three built-in names.
    QCoro::Task<void> loadRoles();

Q_SIGNALS:
    void changed();

private:
    void followUser(const std::optional<User> &user);
    void setLoading(bool loading);

    Backend &m_backend;
    AuthService m_auth;
    QStringList m_roles;
    bool m_isLoading = false;
    std::optional<QString> m_userId;
    // Loads started before the last change of user must not overwrite what the new user sees.
    quint64 m_userGeneration = 0;
};

} // namespace tarvio
