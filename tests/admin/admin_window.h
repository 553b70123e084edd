#pragma once

// A window of the program showing one company administration page, on the embedded backend of
// an AppFixture.
#include "support/app_fixture.h"
#include "support/page_window.h"

#include <QLabel>

#include <functional>

namespace tarvio::test {

struct AdminWindow : PageWindow {
    using PageFactory = std::function<QWidget *(AppContext &)>;

    AdminWindow(Backend &backend, const QString &preferencesFile, const QString &route, PageFactory page)
        : PageWindow(backend, preferencesFile,
                     [page](AppContext &context, const RouteSettings &) -> QWidget * { return page(context); })
    {
        navigator.pushNamed(route);
    }
};

} // namespace tarvio::test
