#pragma once

namespace tarvio {

class RoutePages;

// "/sample-products"; the route table gates it behind the flag "rappresentanza".
void registerSalesRoutes(RoutePages &pages);

} // namespace tarvio
