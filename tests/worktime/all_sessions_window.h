#pragma once

#include "shell/signed_in_page.h"
#include "support/page_window.h"
#include "worktime/all_sessions_page.h"

namespace tarvio::test {

// One window's worth of the program around the completed-sessions page: the holders its frame,
// rows and details dialog read, a page stack, and a saver that writes into a folder.
struct AllSessionsWindow : PageWindow {
    AllSessionsWindow(Backend &backend, const QString &preferencesFile, const QString &saveFolder)
        : PageWindow(
              backend, preferencesFile,
              [](AppContext &context, const RouteSettings &settings) -> QWidget * {
                  if (settings.name == u"/all-sessions")
                      return new AllSessionsPage(context);
                  return new SignedInPage(context, settings.name);
              },
              PageWindowServices{nullptr, nullptr, saveFolder})
    {
    }
};

} // namespace tarvio::test
