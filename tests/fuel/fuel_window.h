#pragma once

#include "fuel/fuel_management_page.h"
#include "shell/signed_in_page.h"
#include "support/page_window.h"
#include "support/test_file_picker.h"

namespace tarvio::test {

struct FuelWindowPicker {
    TestFilePicker picker;
};

// One window of the program around the fuel page, with a file picker that hands over what the
// test prepared and a saver into the test's folder.
struct FuelWindow : FuelWindowPicker, PageWindow {
    FuelWindow(Backend &backend, const QString &preferencesFile, const QString &saveFolder)
        : PageWindow(
              backend, preferencesFile,
              [](AppContext &context, const RouteSettings &settings) -> QWidget * {
                  if (settings.name == u"/fuel-management")
                      return new FuelManagementPage(context);
                  return new SignedInPage(context, settings.name);
              },
              PageWindowServices{&picker, nullptr, saveFolder}, 850)
    {
        navigator.resize(1366, 850);
    }

    FuelManagementPage *open()
    {
        navigator.pushNamed(QStringLiteral("/fuel-management"));
        return qobject_cast<FuelManagementPage *>(navigator.currentPage());
    }
};

} // namespace tarvio::test
