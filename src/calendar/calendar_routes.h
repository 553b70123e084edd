#pragma once

namespace tarvio {

class RoutePages;

// "/calendar", whose argument, when it is a date and time, is the day the calendar opens on, and
// "/meeting-organization", whose argument may name the event to organise a meeting point for.
void registerCalendarRoutes(RoutePages &pages);

} // namespace tarvio
