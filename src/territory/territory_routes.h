#pragma once

namespace tarvio {

class RoutePages;

// "/map-selection" and "/assigned-area".
void registerTerritoryRoutes(RoutePages &pages);

} // namespace tarvio
