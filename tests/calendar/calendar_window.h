#pragma once

#include "app/my_app.h"
#include "calendar/calendar_routes.h"
#include "platform/preferences.h"
#include "platform/system_browser.h"
#include "shell/app_context.h"
#include "shell/navigator.h"
#include "shell/route_pages.h"

#include <QLabel>
#include <QUrl>

namespace tarvio::test {

class RecordingBrowser : public SystemBrowser {
public:
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

// A window of the program whose "/calendar" is the calendar page; any other route is recorded.
struct CalendarWindow {
    CalendarWindow(Backend &backend, const QString &preferencesFile)
        : preferences(preferencesFile),
          context(AppContext::Services{&backend, &preferences, nullptr, &browser, nullptr, nullptr})
    {
        registerAppHolders(context);
        registerCalendarRoutes(context.routePages());
        navigator.setTransitionDuration(0);
        navigator.setRouteFactory([this](const RouteSettings &settings) -> QWidget * {
            routes.append(settings);
            const PageBuilder *page = context.routePages().find(settings.name);
            return page ? (*page)(context, settings) : new QWidget;
        });
        context.setNavigator(&navigator);
        navigator.resize(1366, 850);
        navigator.show();
    }

    RecordingBrowser browser;
    Preferences preferences;
    AppContext context;
    Navigator navigator;
    QList<RouteSettings> routes;
};

inline QStringList textsOf(QWidget *widget)
{
    QStringList texts;
    for (QLabel *label : widget->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

} // namespace tarvio::test
