/*
 * Maps the path to a factory that makes a new page per call and ignores the route settings.
 */
#include "fuel/fuel_routes.h"

#include "fuel/fuel_management_page.h"
#include "shell/route_pages.h"

namespace tarvio {

void registerFuelRoutes(RoutePages &pages)
{
    pages.add(QStringLiteral("/fuel-management"),
              [](AppContext &context, const RouteSettings &) -> QWidget * { return new FuelManagementPage(context); });
}

} // namespace tarvio
