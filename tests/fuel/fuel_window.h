#pragma once

#include "app/my_app.h"
#include "backend/backend.h"
#include "fuel/fuel_management_page.h"
#include "platform/file_saver.h"
#include "platform/preferences.h"
#include "shell/app_context.h"
#include "shell/navigator.h"
#include "shell/signed_in_page.h"
#include "support/test_file_picker.h"

namespace tarvio::test {

// One window of the program around the fuel page: the app-wide holders, a page stack and a file
// picker that hands over what the test prepared.
struct FuelWindow {
    FuelWindow(Backend &backend, const QString &preferencesFile, const QString &saveFolder)
        : preferences(preferencesFile), saver(saveFolder),
          context(AppContext::Services{&backend, &preferences, nullptr, nullptr, &picker, &saver})
    {
        registerAppHolders(context);
        navigator.setTransitionDuration(0);
        navigator.setRouteFactory([this](const RouteSettings &settings) -> QWidget * {
            if (settings.name == u"/fuel-management")
                return new FuelManagementPage(context);
            return new SignedInPage(context, settings.name);
        });
        context.setNavigator(&navigator);
        navigator.resize(1366, 850);
        navigator.show();
    }

    FuelManagementPage *open()
    {
        navigator.pushNamed(QStringLiteral("/fuel-management"));
        return qobject_cast<FuelManagementPage *>(navigator.currentPage());
    }

    Preferences preferences;
    FolderFileSaver saver;
    TestFilePicker picker;
    AppContext context;
    // Declared last, so its pages go before the holders they use.
    Navigator navigator;
};

} // namespace tarvio::test
