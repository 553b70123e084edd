#pragma once

namespace tarvio {

class RoutePages;

// "/employees" and "/employee-profile".
void registerPeopleRoutes(RoutePages &pages);

} // namespace tarvio
