#pragma once

#include "backend/accounts.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tarvio {

class Backend;
class Documents;

// Who is signed in and what the backend says about them. Holds no state of its own: every answer
// comes from the sign-in service or from a fresh read of the user's users/{uid} document, so
// instances are built wherever they are needed and any two behave alike. The answers do not
// depend on the instance staying alive while they are awaited.
class AuthService {
public:
    explicit AuthService(Backend &backend);

    std::optional<User> currentUser() const;
    // Read errors and wrongly typed fields answer none, as a missing field does.
    QCoro::Task<std::optional<QString>> companyId() const;
    // The same, but a server that cannot be reached is a failure (Unavailable) rather than no
    // company: for actions that would otherwise tell the user they have none.
    QCoro::Task<std::optional<QString>> reachableCompanyId() const;
    QCoro::Task<std::optional<QString>> currentUserRole() const;
    // The custom claims of a freshly refreshed ID token (an empty map when it carries none);
    // none when signed out or when the refresh fails.
    QCoro::Task<std::optional<QVariantMap>> customClaims() const;
    // Looks at the users document's role, roleId and permissions, then at the token's role claim.
    QCoro::Task<bool> isSuperAdmin() const;
    // Exact role "admin"/"super_admin", else a role document named like an administrator or
    // granting the settings or company details.
    QCoro::Task<bool> isCompanyAdmin() const;
    // Failures of the sign-out propagate; where the window goes next is the frame's business.
    QCoro::Task<void> signOut() const;

    // "super_admin" or "superadmin", ignoring case and surrounding blanks.
    static bool isSuperRole(const std::optional<QString> &value);

private:
    QPointer<Accounts> m_accounts;
    QPointer<Documents> m_documents;
};

} // namespace tarvio
