#include "admin/admin_routes.h"

#include "admin/company_details_page.h"
#include "admin/groups_and_locations_page.h"
#include "admin/settings_page.h"
#include "shell/route_pages.h"

namespace tarvio {

void registerAdminRoutes(RoutePages &pages)
{
    pages.add(QStringLiteral("/groups-and-locations"), [](AppContext &context, const RouteSettings &) -> QWidget * {
        return new GroupsAndLocationsPage(context);
    });
    pages.add(QStringLiteral("/settings"), [](AppContext &context, const RouteSettings &) -> QWidget * {
        return new SettingsPage(context);
    });
    pages.add(QStringLiteral("/company-details"), [](AppContext &context, const RouteSettings &) -> QWidget * {
        return new CompanyDetailsPage(context);
    });
}

} // namespace tarvio
