#pragma once

namespace tarvio {

class RoutePages;

// "/studio-module", "/studio-team", "/studio-templates", "/studio-mapping" and "/studio-export"
// behind the flag "studioModule", "/studio-logs" behind "studioLogs": each page checks its
// flag itself.
void registerStudioRoutes(RoutePages &pages);

} // namespace tarvio
