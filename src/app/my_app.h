#pragma once

#include "shell/app_context.h"

#include <QMainWindow>
#include <QUrl>

namespace tarvio {

class Navigator;

// What the program's window registers: the app-wide holders (`registerAppHolders`), the
// field-sales holders and the pages of every feature library. Tests of the route table and of
// pages that go through it register the same.
void registerProgram(AppContext &context);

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
