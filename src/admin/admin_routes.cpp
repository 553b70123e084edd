#include "admin/admin_routes.h"

#include "admin/groups_and_locations_page.h"
#include "shell/route_pages.h"

namespace tarvio {

void registerAdminRoutes(RoutePages &pages)
{
    pages.add(QStringLiteral("/groups-and-locations"), [](AppContext &context, const RouteSettings &) -> QWidget * {
        return new GroupsAndLocationsPage(context);
    });
}

} // namespace tarvio
