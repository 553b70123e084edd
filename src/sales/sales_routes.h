#pragma once

namespace tarvio {

class AppContext;
class RoutePages;

// "/sample-products"; the route table gates it behind the flag "rappresentanza".
void registerSalesRoutes(RoutePages &pages);

// The four field-sales holders (products, clients, appointments, warehouse), app-wide: each
// starts watching its company's collection as soon as it exists.
void registerSalesHolders(AppContext &context);

} // namespace tarvio
