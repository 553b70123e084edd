#pragma once

#include "shell/onboarding_tours.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace tarvio {

class AppContext;
class AppDrawer;
class ResponsiveAppBar;

// The frame of a signed-in page: the app bar on top, the page body below, and the navigation
// drawer, which slides in over the page from the left behind a dimming barrier. Clicking the
// barrier, pressing Escape or choosing an entry closes it again.
class SignedInPage : public QWidget {
    Q_OBJECT
public:
    SignedInPage(AppContext &context, const QString &title, QWidget *parent = nullptr);

    ResponsiveAppBar *appBar() const { return m_appBar; }
    AppDrawer *drawer() const { return m_drawer; }
    // The page takes ownership; a previous body is deleted.
    void setBody(QWidget *body);
    QWidget *body() const { return m_body; }

    // Below this window width the page offers no drawer (0: always).
    void setDrawerMinimumWidth(int width);
    bool hasDrawer() const;
    bool isDrawerOpen() const;
    void openDrawer();
    void closeDrawer();
    // The page's guided tour, offered once after the page's first frame while it is still shown.
    void setPageTour(OnboardingPage page) { m_tour = page; }

protected:
    AppContext &context() const { return m_context; }
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeOverlay();
    void updateDrawerAvailability();

    AppContext &m_context;
    ResponsiveAppBar *m_appBar = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_body;
    QWidget *m_barrier = nullptr;
    AppDrawer *m_drawer = nullptr;
    int m_drawerMinimumWidth = 0;
    std::optional<OnboardingPage> m_tour;
    bool m_tourAsked = false;
};

} // namespace tarvio
