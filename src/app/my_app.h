#pragma once

#include "shell/app_context.h"

#include <QMainWindow>
#include <QUrl>

namespace tarvio {

class Navigator;

// The app-wide state holders every page may ask for, in the order they are set up, and the pages
// of the feature libraries. Tests that build pages without the window register the same ones.
void registerAppHolders(AppContext &context);

// The program's one window: it owns the app-wide state holders and the page stack, and follows
// the theme, the language and the company colours without losing the open pages.

class MyApp : public QMainWindow {
    Q_OBJECT
public:
    explicit MyApp(const AppContext::Services &services, QWidget *parent = nullptr);
    ~MyApp() override;

    AppContext &context() { return *m_context; }
    Navigator &navigator() { return *m_navigator; }

    // An invitation link given to the program ("tarvio://invite?token=…&company=…", or any link
    // whose path is "/invite") as the route it opens; none for anything else.
    static std::optional<QString> routeForLink(const QString &link);
    bool openLink(const QString &link);

private:
    void applyTheme();

    AppContext *m_context = nullptr;
    Navigator *m_navigator = nullptr;
};

} // namespace tarvio
