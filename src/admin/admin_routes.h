#pragma once

namespace tarvio {

class RoutePages;

// "/groups-and-locations", "/settings", "/company-details", "/feature-flags" and
// "/app-customization".
void registerAdminRoutes(RoutePages &pages);

} // namespace tarvio
