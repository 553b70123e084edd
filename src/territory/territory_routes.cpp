/*
 * Gives the route registry one factory per territory path; each call builds a new page without
 * passing a parent, and the route settings are ignored.
 */
#include "territory/territory_routes.h"

#include "shell/route_pages.h"
#include "territory/assigned_area_page.h"
#include "territory/map_selection_page.h"

namespace tarvio {

void registerTerritoryRoutes(RoutePages &pages)
{
    pages.add(QStringLiteral("/map-selection"),
              [](AppContext &context, const RouteSettings &) -> QWidget * { return new MapSelectionPage(context); });
    pages.add(QStringLiteral("/assigned-area"),
              [](AppContext &context, const RouteSettings &) -> QWidget * { return new AssignedAreaPage(context); });
}

} // namespace tarvio
