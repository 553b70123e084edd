/*
 * Connects the studio routes to their pages, each wrapped in a gate on its flag. Registering
 * builds no page: that waits until a route is opened and its gate calls the builder.
 */
#include "studio/studio_routes.h"

#include "shell/route_pages.h"
#include "studio/studio_export_page.h"
#include "studio/studio_mapping_page.h"
#include "studio/studio_module_page.h"
#include "studio/studio_page_parts.h"
#include "studio/studio_team_page.h"
#include "studio/studio_templates_page.h"

namespace tarvio {

namespace {

// `flag` is captured by value because the function runs long after registration. The context is
// captured by reference and has to outlive the gate.
template<class Page>
void addGated(RoutePages &pages, const QString &route, const QString &flag)
{
    pages.add(route, [flag](AppContext &context, const RouteSettings &) -> QWidget * {
        return gatedStudioPage(context, flag, [&context] { return new Page(context); });
    });
}

} // namespace

void registerStudioRoutes(RoutePages &pages)
{
    const QString module = QStringLiteral("studioModule");
    addGated<StudioModulePage>(pages, QStringLiteral("/studio-module"), module);
    addGated<StudioTeamPage>(pages, QStringLiteral("/studio-team"), module);
    addGated<StudioTemplatesPage>(pages, QStringLiteral("/studio-templates"), module);
    addGated<StudioMappingPage>(pages, QStringLiteral("/studio-mapping"), module);
    addGated<StudioExportPage>(pages, QStringLiteral("/studio-export"), module);
    addGated<StudioLogsPage>(pages, QStringLiteral("/studio-logs"), QStringLiteral("studioLogs"));
}

} // namespace tarvio
