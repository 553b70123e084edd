/*
 * Adds one factory for each of the two calendar routes, building a new page from the app context
 * and the route's argument.
 */
#include "calendar/calendar_routes.h"

#include "calendar/calendar_page.h"
#include "calendar/meeting_organization_page.h"
#include "shell/route_pages.h"

#include <QDateTime>

namespace tarvio {

void registerCalendarRoutes(RoutePages &pages)
{
    pages.add(QStringLiteral("/calendar"), [](AppContext &context, const RouteSettings &settings) -> QWidget * {
        std::optional<QDateTime> initialDay;
        // The type must match exactly: a text or a plain date is not converted, and the page then
        // gets no initial day.
        if (settings.argument.metaType().id() == QMetaType::QDateTime)
            initialDay = settings.argument.toDateTime();
        return new CalendarPage(context, initialDay);
    });
    pages.add(QStringLiteral("/meeting-organization"), [](AppContext &context, const RouteSettings &settings) -> QWidget * {
        return new MeetingOrganizationPage(context, settings.argument);
    });
}

} // namespace tarvio
