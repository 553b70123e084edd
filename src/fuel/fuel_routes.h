#pragma once

namespace tarvio {

class RoutePages;

// "/fuel-management".
void registerFuelRoutes(RoutePages &pages);

} // namespace tarvio
