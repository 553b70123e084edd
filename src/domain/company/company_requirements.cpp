/*
 * Answers two questions that come before company work, whether the user has a company and whether
 * they may manage something, through short-lived AuthService and PermissionService objects.
 */
#include "domain/company/company_requirements.h"

#include "domain/company/auth_service.h"
#include "domain/company/permission_service.h"

namespace tarvio {

QCoro::Task<QString> requireCompanyId(Backend &backend, QString refusal)
{
    const std::optional<QString> companyId = co_await AuthService(backend).companyId();
    if (!companyId)
        throw NoCompanyError(refusal);
    co_return *companyId;
}

QString requireCompanyId(const std::optional<QString> &companyId, const QString &refusal)
{
    // The null test comes first, because companyId-> is valid only on an optional that holds a
    // value.
    if (!companyId || companyId->isEmpty())
        throw NoCompanyError(refusal);
    return *companyId;
}

QCoro::Task<bool> mayManageWith(Backend &backend, QString permissionKey)
{
    const PermissionService permissions(backend);
    if (co_await permissions.hasPermission(permissionKey))
        co_return true;
    if (co_await permissions.isAdmin())
        co_return true;
    co_return co_await permissions.isSuperAdmin();
}

} // namespace tarvio
