/*
 * Builds a test window whose pages come from the registered calendar routes. Each route request is
 * appended to `routes`, then looked up by name, and a route without a builder gets an empty
 * widget.
 */
#pragma once

#include "calendar/calendar_routes.h"
#include "shell/route_pages.h"
#include "support/page_window.h"
#include "support/recording_browser.h"

#include <QLabel>

namespace tarvio::test {

// Bases are constructed in the order listed, so `browser` exists before PageWindow takes its
// address and outlives it.
struct CalendarWindowBrowser {
    RecordingBrowser browser;
};

// A window of the program whose calendar routes are its pages; any other route is recorded.
struct CalendarWindow : CalendarWindowBrowser, PageWindow {
    CalendarWindow(Backend &backend, const QString &preferencesFile)
        : PageWindow(
              backend, preferencesFile,
              [this](AppContext &context, const RouteSettings &settings) -> QWidget * {
                  routes.append(settings);
                  const PageBuilder *page = context.routePages().find(settings.name);
                  return page ? (*page)(context, settings) : new QWidget;
              },
              PageWindowServices{nullptr, &browser, {}}, 850)
    {
        registerCalendarRoutes(context.routePages());
        navigator.resize(1366, 850);
    }

    QList<RouteSettings> routes;
};

} // namespace tarvio::test
