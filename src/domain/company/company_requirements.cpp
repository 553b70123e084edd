#include "domain/company/company_requirements.h"

#include "domain/company/auth_service.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/permission_service.h"

namespace tarvio {

QCoro::Task<QString> requireCompanyId(Backend &backend)
{
    const std::optional<QString> companyId = co_await AuthService(backend).companyId();
    if (!companyId)
        throw CompanySettingsError(QStringLiteral("Company ID non disponibile."));
    co_return *companyId;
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
