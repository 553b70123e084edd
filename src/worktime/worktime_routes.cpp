/*
 * Registers one page factory for each of two routes; each factory ignores the route settings and
 * creates a parentless page, so its caller must take ownership.
 */
#include "worktime/worktime_routes.h"

#include "shell/route_pages.h"
#include "worktime/all_sessions_page.h"
#include "worktime/report_page.h"

namespace tarvio {

void registerWorktimeRoutes(RoutePages &pages)
{
    pages.add(QStringLiteral("/weekly-report"),
              [](AppContext &context, const RouteSettings &) -> QWidget * { return new ReportPage(context); });
    pages.add(QStringLiteral("/all-sessions"),
              [](AppContext &context, const RouteSettings &) -> QWidget * { return new AllSessionsPage(context); });
}

} // namespace tarvio
