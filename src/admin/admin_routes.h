#pragma once

namespace tarvio {

class RoutePages;

// "/groups-and-locations", "/settings" and "/company-details".
void registerAdminRoutes(RoutePages &pages);

} // namespace tarvio
