/*
 * Fills the route table with one factory per administration path. Nothing is built at
 * registration: each lambda creates its page when the table calls it, with the context handed over
 * at that moment.
 */
#include "admin/admin_routes.h"

#include "admin/app_customization_page.h"
#include "admin/company_details_page.h"
#include "admin/feature_flags_page.h"
#include "admin/groups_and_locations_page.h"
#include "admin/settings_page.h"
#include "shell/route_pages.h"

namespace tarvio {

void registerAdminRoutes(RoutePages &pages)
{
    // The page is returned raw and nothing here keeps it, so whoever calls the factory takes it
    // over. The route settings are ignored.
    pages.add(QStringLiteral("/groups-and-locations"), [](AppContext &context, const RouteSettings &) -> QWidget * {
        return new GroupsAndLocationsPage(context);
    });
    pages.add(QStringLiteral("/settings"), [](AppContext &context, const RouteSettings &) -> QWidget * {
        return new SettingsPage(context);
    });
    pages.add(QStringLiteral("/company-details"), [](AppContext &context, const RouteSettings &) -> QWidget * {
        return new CompanyDetailsPage(context);
    });
    pages.add(QStringLiteral("/feature-flags"), [](AppContext &context, const RouteSettings &) -> QWidget * {
        return new FeatureFlagsManagementPage(context);
    });
    pages.add(QStringLiteral("/app-customization"), [](AppContext &context, const RouteSettings &) -> QWidget * {
        return new AppCustomizationPage(context);
    });
}

} // namespace tarvio
