#pragma once

namespace tarvio {

class RoutePages;

// "/calendar", whose argument, when it is a date and time, is the day the calendar opens on.
void registerCalendarRoutes(RoutePages &pages);

} // namespace tarvio
