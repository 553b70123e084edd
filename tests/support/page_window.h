#pragma once

// One window of the program for page tests: the app-wide holders as the program registers them,
// a page stack without animation whose routes the test gives, shown at 1024 x `height`.
#include "app/app_holders.h"
#include "backend/backend.h"
#include "platform/file_saver.h"
#include "platform/preferences.h"
#include "shell/app_context.h"
#include "shell/navigator.h"

#include <QLabel>

#include <functional>
#include <memory>

namespace tarvio::test {

// What the window's pages may use besides the backend; left null, the system's own.
struct PageWindowServices {
    FilePicker *picker = nullptr;
    SystemBrowser *browser = nullptr;
    // A saver that writes into this folder; empty: the system's.
    QString saveFolder;
};

struct PageWindow {
    using Routes = std::function<QWidget *(AppContext &, const RouteSettings &)>;

    PageWindow(Backend &backend, const QString &preferencesFile, Routes routes, PageWindowServices services = {},
               int height = 700)
        : preferences(preferencesFile),
          saver(services.saveFolder.isEmpty() ? nullptr : std::make_unique<FolderFileSaver>(services.saveFolder)),
          context(AppContext::Services{&backend, &preferences, nullptr, services.browser, services.picker, saver.get()})
    {
        registerAppHolders(context);
        navigator.setTransitionDuration(0);
        navigator.setRouteFactory(
            [this, routes = std::move(routes)](const RouteSettings &settings) { return routes(context, settings); });
        context.setNavigator(&navigator);
        navigator.resize(1024, height);
        navigator.show();
    }

    template<typename Page>
    Page *page() const
    {
        return navigator.findChild<Page *>();
    }

    Preferences preferences;
    std::unique_ptr<FolderFileSaver> saver;
    AppContext context;
    // Declared last, so its pages go before the holders they use.
    Navigator navigator;
};

// The non-empty texts of the labels below `widget`, in the order of the widget tree.
inline QStringList labelTexts(QWidget *widget)
{
    QStringList texts;
    for (const QLabel *label : widget->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

} // namespace tarvio::test
