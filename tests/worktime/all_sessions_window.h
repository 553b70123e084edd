#pragma once

#include "app/my_app.h"
#include "backend/backend.h"
#include "platform/file_saver.h"
#include "platform/preferences.h"
#include "shell/app_context.h"
#include "shell/navigator.h"
#include "shell/signed_in_page.h"
#include "worktime/all_sessions_page.h"

namespace tarvio::test {

// One window's worth of the program around the completed-sessions page: the holders its frame,
// rows and details dialog read, a page stack, and a saver that writes into a folder.
struct AllSessionsWindow {
    AllSessionsWindow(Backend &backend, const QString &preferencesFile, const QString &saveFolder)
        : preferences(preferencesFile), saver(saveFolder),
          context(AppContext::Services{&backend, &preferences, nullptr, nullptr, nullptr, &saver})
    {
        registerAppHolders(context);
        navigator.setTransitionDuration(0);
        navigator.setRouteFactory([this](const RouteSettings &settings) -> QWidget * {
            if (settings.name == u"/all-sessions")
                return new AllSessionsPage(context);
            return new SignedInPage(context, settings.name);
        });
        context.setNavigator(&navigator);
        navigator.resize(1024, 700);
        navigator.show();
    }

    Preferences preferences;
    FolderFileSaver saver;
    AppContext context;
    // Declared last, so its pages go before the holders they use.
    Navigator navigator;
};

} // namespace tarvio::test
