#pragma once

namespace tarvio {

class RoutePages;

// "/groups-and-locations".
void registerAdminRoutes(RoutePages &pages);

} // namespace tarvio
