#pragma once

namespace tarvio {

class RoutePages;

// "/weekly-report" and "/all-sessions".
void registerWorktimeRoutes(RoutePages &pages);

} // namespace tarvio
