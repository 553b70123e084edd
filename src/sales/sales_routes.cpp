#include "sales/sales_routes.h"

#include "sales/sample_products_page.h"
#include "shell/route_pages.h"

namespace tarvio {

void registerSalesRoutes(RoutePages &pages)
{
    pages.add(QStringLiteral("/sample-products"),
              [](AppContext &context, const RouteSettings &) -> QWidget * { return new SampleProductsPage(context); });
}

} // namespace tarvio
