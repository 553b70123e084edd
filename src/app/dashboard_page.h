#pragma once

#include "shell/app_destination.h"
#include "shell/signed_in_page.h"

#include <QCoroTask>
#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QStringList>

class QGridLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVariantAnimation;

namespace tarvio {

class AppContext;
class NetworkImageLabel;

// A rounded card with a soft shadow, the building block of the dashboard.
class DashboardCardFrame : public QFrame {
    Q_OBJECT
public:
    explicit DashboardCardFrame(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One quick link: the whole card opens the destination. It fades and slides into place once,
// `position` × 100 ms after it was created.
class QuickLinkCard : public DashboardCardFrame {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 400;
    static constexpr int kDelayStepMs = 100;

    QuickLinkCard(const AppDestination &destination, int position, QWidget *parent = nullptr);

    QString route() const { return m_route; }
    int animationDelayMs() const { return m_position * kDelayStepMs; }
    bool hasAnimationStarted() const { return m_started; }
    // 0 before the animation, 1 once the card sits in place.
    qreal progress() const { return m_progress; }
    // How far below its place the card is drawn now.
    int slideOffset() const;

Q_SIGNALS:
    void clicked();
    void progressChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void startAnimation();
    void setProgress(qreal progress);

    QString m_route;
    int m_position;
    bool m_started = false;
    bool m_pressed = false;
    qreal m_progress = 0;
    QVariantAnimation *m_animation = nullptr;
};

// Lays the quick-link cards out in 4, 2 or 1 columns by its width, each cell 1.8 times as wide as
// high; it grows with its content.
class QuickLinkGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 16;
    static constexpr qreal kCellAspect = 1.8;

    explicit QuickLinkGrid(QWidget *parent = nullptr);

    static int columnsForWidth(int width);
    int columns() const { return columnsForWidth(width()); }

    void setCards(const QList<QuickLinkCard *> &cards);
    QList<QuickLinkCard *> cards() const { return m_cards; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeCards();

    QList<QuickLinkCard *> m_cards;
};

// The signed-in home page: logo, punch clock, event cards, calendar and the quick links to
// the pages the company switched on and the user may open.
class DashboardPage : public SignedInPage {
    Q_OBJECT
public:
    static constexpr int kNarrowWidth = 700;
    static constexpr int kDrawerWidth = 600;
    static constexpr int kMaxContentWidth = 1100;

    explicit DashboardPage(AppContext &context, QWidget *parent = nullptr);

    static QList<AppDestination> computeQuickLinks(const FeatureTest &isFeatureEnabled,
                                                   const QStringList &permissions, bool administrator,
                                                   bool superAdministrator, bool narrow);

    bool isLoading() const { return m_loading; }
    bool isNarrow() const { return width() < kNarrowWidth; }
    QStringList permissions() const { return m_permissions; }
    QList<AppDestination> quickLinks() const { return m_quickLinks; }
    QuickLinkGrid *quickLinkGrid() const { return m_grid; }

    // Loads the user's permissions and roles again; also the "Aggiorna" action and F5.
    QCoro::Task<void> loadPermissions();

Q_SIGNALS:
    void permissionsLoaded();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildContent();
    QWidget *buildEventCard(const QString &title, const QString &objectName);
    QWidget *buildCalendarCard();
    QWidget *buildPunchClockSlot();
    void addRefreshAction();
    void arrangeCards();
    void updateLogo();
    void updateQuickLinks();
    void openRoute(const QString &route);

    QStackedWidget *m_stack = nullptr;
    QWidget *m_logoBlock = nullptr;
    NetworkImageLabel *m_logo = nullptr;
    QGridLayout *m_cardsLayout = nullptr;
    QWidget *m_todayCard = nullptr;
    QWidget *m_tomorrowCard = nullptr;
    QWidget *m_calendarCard = nullptr;
    QLabel *m_quickLinksHeading = nullptr;
    QuickLinkGrid *m_grid = nullptr;
    QHash<QString, QPointer<QuickLinkCard>> m_cards;
    QStringList m_permissions;
    QList<AppDestination> m_quickLinks;
    bool m_administrator = false;
    bool m_superAdministrator = false;
    bool m_loading = true;
    std::optional<bool> m_arrangedNarrow;
};

} // namespace tarvio
