#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>
#include <functional>
#include <optional>

class QStackedWidget;
class QVariantAnimation;

namespace tarvio {

// The name and the argument a page was opened with.
struct RouteSettings {
    QString name;
    QVariant argument;
};

// Builds the page of a route, or nullptr when the route table knows no such route.
using RouteFactory = std::function<QWidget *(const RouteSettings &)>;

// The page stack of the window: pages are opened by route name, covered pages keep their state,
// and a page closed by the stack is deleted (pages check a QPointer to themselves after every
// await, so "still shown" means "still alive").
class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    void setRouteFactory(RouteFactory factory);
    // Milliseconds of the animated change from one page to the next (0 switches at once).
    void setTransitionDuration(int milliseconds);
    int transitionDuration() const { return m_transitionMs; }

    // Each returns false, and leaves the stack as it was, when the route table builds no page.
    bool pushNamed(const QString &route, const QVariant &argument = {});
    bool pushReplacementNamed(const QString &route, const QVariant &argument = {});
    bool pushNamedAndRemoveAll(const QString &route, const QVariant &argument = {});
    // Opens the route and completes with the value its page is popped with (invalid when the
    // page was removed otherwise, or when no page could be built).
    QCoro::Task<QVariant> pushNamedForResult(QString route, QVariant argument = {});
    // Closes the top page unless it is the only one; returns whether it did.
    bool pop(const QVariant &result = {});

    int depth() const;
    QWidget *currentPage() const;
    std::optional<RouteSettings> currentRoute() const;
    // The route the page holding `widget` was opened with (none for a widget outside a route).
    static std::optional<RouteSettings> routeOf(const QWidget *widget);
    // The navigator that shows `widget`, or nullptr.
    static Navigator *of(const QWidget *widget);

Q_SIGNALS:
    void currentPageChanged(QWidget *page);
    void pagePopped(QWidget *page, const QVariant &result);

private:
    struct Entry;
    QWidget *build(const RouteSettings &settings) const;
    // Builds and shows the route's page on top; nullptr when there is no such route.
    QWidget *open(const QString &route, const QVariant &argument);
    void showPage(QWidget *page, QWidget *previous);
    void removeEntry(QWidget *page, const QVariant &result);
    void finishTransition();

    RouteFactory m_factory;
    QStackedWidget *m_stack = nullptr;
    QList<QPointer<QWidget>> m_pages;
    int m_transitionMs = 1000;
    QWidget *m_overlay = nullptr;
    QVariantAnimation *m_animation = nullptr;
};

} // namespace tarvio
