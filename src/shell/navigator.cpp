/*
 * Keeps a stack of pages opened by route name and animates the change between them. A push asks
 * the route factory for a page, tags it with its route, adds it to both the page list and the
 * stacked widget and shows it. Removal goes through removeEntry, which announces the result and
 * deletes the page later. showPage needs both pages still in the list, because their order decides
 * the direction of the animation. While it plays, the new page is already current, and an overlay
 * with two pictures covers it until finishTransition discards the overlay.
 */
#include "shell/navigator.h"

#include <QTimer>
#include <QEasingCurve>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tarvio {

namespace {

constexpr char kRouteNameProperty[] = "tarvioRouteName";
constexpr char kRouteArgumentProperty[] = "tarvioRouteArgument";

// Paints the page change: the incoming page grows from 85% to full size while it fades in, over
// the outgoing page, which grows slightly and fades out. Pages are painted as pictures so that
// the real widgets stay in place underneath and keep their state.
class TransitionOverlay : public QWidget {
public:
    TransitionOverlay(QPixmap from, QPixmap to, bool forward, QWidget *parent)
        : QWidget(parent), m_from(std::move(from)), m_to(std::move(to)), m_forward(forward)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void setProgress(qreal progress)
    {
        m_progress = progress;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.fillRect(rect(), palette().window());
        // Going back plays the same movement in reverse.
        const qreal t = m_forward ? m_progress : 1.0 - m_progress;
        const QPixmap &below = m_forward ? m_from : m_to;
        const QPixmap &above = m_forward ? m_to : m_from;
        // Halfway, at t = 0.5, the lower picture has scale 1.025 and the upper one 0.925, both at
        // opacity 0.5. Played backwards, t starts at 1, so the leaving page begins at full size
        // and full opacity.
        paintScaled(painter, below, 1.0 + 0.05 * t, 1.0 - t);
        paintScaled(painter, above, 0.85 + 0.15 * t, t);
    }

private:
    void paintScaled(QPainter &painter, const QPixmap &picture, qreal scale, qreal opacity)
    {
        if (picture.isNull() || opacity <= 0.0)
            return;
        painter.save();
        painter.setOpacity(qBound(0.0, opacity, 1.0));
        // Scaling works around the origin, so the centre is moved there first and back afterwards;
        // otherwise the picture would grow from the top left corner.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.scale(scale, scale);
        painter.translate(-width() / 2.0, -height() / 2.0);
        painter.drawPixmap(rect(), picture);
        painter.restore();
    }

    QPixmap m_from;
    QPixmap m_to;
    bool m_forward;
    qreal m_progress = 0.0;
};

} // namespace

Navigator::Navigator(QWidget *parent) : QWidget(parent), m_stack(new QStackedWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
}

Navigator::~Navigator() = default;

void Navigator::setRouteFactory(RouteFactory factory)
{
    m_factory = std::move(factory);
}

void Navigator::setTransitionDuration(int milliseconds)
{
    m_transitionMs = qMax(0, milliseconds);
}

QWidget *Navigator::build(const RouteSettings &settings) const
{
    if (!m_factory)
        return nullptr;
    QWidget *page = m_factory(settings);
    if (!page)
        return nullptr;
    // The route travels with the widget as dynamic properties, and routeOf finds them again from
    // any descendant.
    page->setProperty(kRouteNameProperty, settings.name);
    page->setProperty(kRouteArgumentProperty, settings.argument);
    return page;
}

QWidget *Navigator::open(const QString &route, const QVariant &argument)
{
    QWidget *page = build({route, argument});
    if (!page)
        return nullptr;
    QWidget *previous = currentPage();
    m_pages.append(page);
    m_stack->addWidget(page);
    showPage(page, previous);
    return previous ? previous : page;
}

bool Navigator::pushNamed(const QString &route, const QVariant &argument)
{
    return open(route, argument) != nullptr;
}

bool Navigator::pushReplacementNamed(const QString &route, const QVariant &argument)
{
    // Held through a QPointer, because slots that run while the new page is shown could delete the
    // old one.
    const QPointer<QWidget> below = m_pages.isEmpty() ? nullptr : currentPage();
    if (!open(route, argument))
        return false;
    if (below)
        removeEntry(below, {});
    return true;
}

bool Navigator::pushNamedAndRemoveAll(const QString &route, const QVariant &argument)
{
    // The copy is taken before opening, so it leaves out the new page, and removeEntry can change
    // m_pages during the loop.
    const QList<QPointer<QWidget>> old = m_pages;
    if (!open(route, argument))
        return false;
    for (const QPointer<QWidget> &entry : old) {
        if (entry)
            removeEntry(entry, {});
    }
    return true;
}

namespace {

// Completes with the result `page` is removed with. It resumes from the event loop, never inside
// the signal, so that the waiting coroutine may end (and free its frame) safely.
struct PageResult {
    Navigator *navigator;
    QPointer<QWidget> page;
    QVariant result = {};
    QMetaObject::Connection connection = {};

    // If the page is already gone there is nothing to wait for, and the caller gets the default,
    // invalid result.
    bool await_ready() const noexcept { return !page; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        connection = QObject::connect(navigator, &Navigator::pagePopped, navigator,
                                      [this, handle](QWidget *popped, const QVariant &value) {
                                          if (popped != page)
                                              return;
                                          result = value;
                                          // Dropping the connection here makes sure the handle is
                                          // queued for resumption only once.
                                          QObject::disconnect(connection);
                                          QTimer::singleShot(0, navigator, [handle] { handle.resume(); });
                                      });
    }
    QVariant await_resume() const { return result; }
};

} // namespace

QCoro::Task<QVariant> Navigator::pushNamedForResult(QString route, QVariant argument)
{
    if (!pushNamed(route, argument))
        co_return QVariant();
    // A named awaiter: GCC 12 mishandles braced temporaries inside co_await.
    PageResult popped{this, currentPage()};
    const QVariant result = co_await popped;
    co_return QVariant(result);
}

bool Navigator::pop(const QVariant &result)
{
    if (m_pages.size() < 2)
        return false;
    QWidget *top = m_pages.last();
    QWidget *below = m_pages.at(m_pages.size() - 2);
    // Must come before removeEntry: showPage takes the picture of the closing page and compares
    // the list positions of both.
    showPage(below, top);
    // The transition is painted from pictures, so the page can go at once.
    removeEntry(top, result);
    return true;
}

int Navigator::depth() const
{
    return int(m_pages.size());
}

QWidget *Navigator::currentPage() const
{
    // An entry turns null when its page is deleted by other code; the search from the top passes
    // over such entries.
    for (auto it = m_pages.crbegin(); it != m_pages.crend(); ++it) {
        if (*it)
            return *it;
    }
    return nullptr;
}

std::optional<RouteSettings> Navigator::currentRoute() const
{
    return routeOf(currentPage());
}

std::optional<RouteSettings> Navigator::routeOf(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant name = w->property(kRouteNameProperty);
        if (name.isValid())
            return RouteSettings{name.toString(), w->property(kRouteArgumentProperty)};
    }
    return std::nullopt;
}

Navigator *Navigator::of(const QWidget *widget)
{
    // The search starts at the parent, so a navigator passed in finds the one around it, not
    // itself.
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *navigator = qobject_cast<Navigator *>(w))
            return navigator;
    }
    return nullptr;
}

void Navigator::showPage(QWidget *page, QWidget *previous)
{
    // A page without a predecessor counts as forward. On a pop the page below has the lower index,
    // which gives backward.
    const bool forward = !previous || m_pages.indexOf(previous) < m_pages.indexOf(page);
    // Stays null when there is no animation to play: no previous page, a zero duration or a
    // navigator that is not visible.
    QPixmap from;
    if (previous && m_transitionMs > 0 && isVisible())
        from = previous->grab();
    m_stack->setCurrentWidget(page);
    page->setFocus();
    Q_EMIT currentPageChanged(page);
    if (from.isNull())
        return;

    // Ends an animation still running from an earlier change before m_overlay and m_animation are
    // assigned again.
    finishTransition();
    // Sized by hand so that the picture gets the final dimensions even if the page has not been
    // laid out yet.
    page->resize(m_stack->size());
    auto *overlay = new TransitionOverlay(from, page->grab(), forward, this);
    overlay->setGeometry(m_stack->geometry());
    overlay->show();
    overlay->raise();
    m_overlay = overlay;
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(m_transitionMs);
    // OutCubic moves fastest at the start: at half the duration the progress is already 1 - 0.5^3
    // = 0.875.
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, overlay,
            [overlay](const QVariant &value) { overlay->setProgress(value.toReal()); });
    connect(m_animation, &QVariantAnimation::finished, this, &Navigator::finishTransition);
    m_animation->start();
}

// Also runs as the slot of the animation's own finished signal, hence deleteLater instead of
// delete. The pointers are cleared at once, so a second call does nothing.
void Navigator::finishTransition()
{
    if (m_animation) {
        m_animation->disconnect(this);
        m_animation->stop();
        m_animation->deleteLater();
        m_animation = nullptr;
    }
    if (m_overlay) {
        m_overlay->deleteLater();
        m_overlay = nullptr;
    }
}

void Navigator::removeEntry(QWidget *page, const QVariant &result)
{
    m_pages.removeAll(page);
    m_stack->removeWidget(page);
    page->hide();
    // Sent while the page object still exists, so that receivers can compare the pointer; this is
    // also what completes pushNamedForResult.
    Q_EMIT pagePopped(page, result);
    // Deleted later: the page may be the one whose button asked for the change.
    page->deleteLater();
}

} // namespace tarvio
