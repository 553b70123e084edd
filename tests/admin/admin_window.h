#pragma once

// A window of the program showing one company administration page, on the embedded backend of
// an AppFixture.
#include "app/my_app.h"
#include "platform/preferences.h"
#include "shell/app_context.h"
#include "shell/navigator.h"
#include "support/app_fixture.h"

#include <QLabel>

#include <functional>

namespace tarvio::test {

struct AdminWindow {
    using PageFactory = std::function<QWidget *(AppContext &)>;

    AdminWindow(Backend &backend, const QString &preferencesFile, const QString &route, PageFactory page)
        : preferences(preferencesFile),
          context(AppContext::Services{&backend, &preferences, nullptr, nullptr, nullptr, nullptr})
    {
        registerAppHolders(context);
        navigator.setTransitionDuration(0);
        navigator.setRouteFactory([this, page](const RouteSettings &) -> QWidget * { return page(context); });
        context.setNavigator(&navigator);
        navigator.resize(1024, 700);
        navigator.show();
        navigator.pushNamed(route);
    }

    template<typename Page>
    Page *page() const
    {
        return navigator.findChild<Page *>();
    }

    Preferences preferences;
    AppContext context;
    Navigator navigator;
};

// The non-empty texts of the labels below `widget`.
inline QStringList labelsOf(QWidget *widget)
{
    QStringList texts;
    for (QLabel *label : widget->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

} // namespace tarvio::test
