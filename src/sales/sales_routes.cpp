/*
 * Registers the sample products page under its path and a factory for each of the four sales
 * holders. The page receives the app context, through which pages reach the holders.
 */
#include "sales/sales_routes.h"

#include "backend/backend.h"
#include "domain/sales/appointments_provider.h"
#include "domain/sales/clients_provider.h"
#include "domain/sales/sample_products_provider.h"
#include "domain/sales/warehouse_provider.h"
#include "sales/sample_products_page.h"
#include "shell/app_context.h"
#include "shell/route_pages.h"

namespace tarvio {

void registerSalesRoutes(RoutePages &pages)
{
    pages.add(QStringLiteral("/sample-products"),
              [](AppContext &context, const RouteSettings &) -> QWidget * { return new SampleProductsPage(context); });
}

void registerSalesHolders(AppContext &context)
{
    // The factories capture this reference and may run long after this function returns, so the
    // backend must outlive the context's use of them.
    Backend &backend = context.backend();
    context.registerHolder<SampleProductsProvider>([&backend](AppContext &) { return new SampleProductsProvider(backend); });
    context.registerHolder<ClientsProvider>([&backend](AppContext &) { return new ClientsProvider(backend); });
    context.registerHolder<AppointmentsProvider>([&backend](AppContext &) { return new AppointmentsProvider(backend); });
    context.registerHolder<WarehouseProvider>([&backend](AppContext &) { return new WarehouseProvider(backend); });
}

} // namespace tarvio
