#include "ui/app_dialog.h"

#include "ui/text_selection.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <QCoroSignal>

#include <algorithm>
#include <utility>

namespace tarvio {

namespace {

constexpr int dialogMaxWidth = 900;
constexpr int dialogMinWidth = 280;
constexpr int horizontalInset = 16;
constexpr int verticalInset = 24;
constexpr int framePadding = 24;
constexpr int frameRadius = 16;
constexpr double sheetHeightShare = 0.85;

enum class DialogShape { Centred, BottomSheet };
// The usual modal barrier: black at 54 %.
const QColor barrierColor(0, 0, 0, 138);

// Carries the result to the awaiting coroutine. It lives in the coroutine, not in the window,
// so the result still arrives when the window and the dialog are destroyed.
class DialogOutcome : public QObject {
    Q_OBJECT
public:
    // Queued, so the caller resumes after the closing click or key has been handled.
    void deliverLater(const QVariant &result)
    {
        QMetaObject::invokeMethod(this, [this, result] { Q_EMIT finished(result); },
                                  Qt::QueuedConnection);
    }

Q_SIGNALS:
    void finished(const QVariant &result);
};

// What guardDismissal leaves on a dialog's content for its barrier to ask.
class DismissalGuard : public QObject {
    Q_OBJECT
public:
    DismissalGuard(QObject *content, std::function<bool()> unsaved)
        : QObject(content), m_unsaved(std::move(unsaved))
    {
        setObjectName(QStringLiteral("tarvioDismissalGuard"));
    }

    bool holdsUnsaved() const { return m_unsaved && m_unsaved(); }

private:
    std::function<bool()> m_unsaved;
};

class AppDialogFrame : public QWidget {
public:
    explicit AppDialogFrame(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("tarvioAppDialogFrame"));
        QPalette surface = palette();
        surface.setColor(QPalette::Window, surfaceColor(surface));
        setPalette(surface);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Window));
        painter.drawRoundedRect(rect(), frameRadius, frameRadius);
    }

private:
    // A dialog sits above the page: white on a light theme, a lighter grey on a dark one.
    static QColor surfaceColor(const QPalette &palette)
    {
        const QColor window = palette.color(QPalette::Window);
        return window.lightness() >= 128 ? palette.color(QPalette::Base) : window.lighter(140);
    }
};

class AppDialogBarrier : public QWidget {
    Q_OBJECT
public:
    AppDialogBarrier(QWidget *window, QWidget *content, DialogOutcome *outcome, DialogShape shape)
        : QWidget(window)
        , m_shape(shape)
        , m_outcome(outcome)
        , m_frame(new AppDialogFrame(this))
        , m_content(content)
        , m_previousFocus(QApplication::focusWidget())
    {
        setObjectName(QStringLiteral("tarvioAppDialogBarrier"));
        setFocusPolicy(Qt::ClickFocus);
        setAttribute(Qt::WA_NoMousePropagation);
        wrapContent();
        // One filter on the application sees the window's resizes, the content's layout
        // changes and every shortcut.
        qApp->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this,
                [this](QWidget *, QWidget *now) { keepFocusInside(now); });
    }

    ~AppDialogBarrier() override
    {
        // The children die after this body, and their going moves focus and sends events: none
        // of that may reach this object while only its QWidget part is left.
        qApp->removeEventFilter(this);
        disconnect(qApp, nullptr, this, nullptr);
        if (!m_finished && m_outcome)
            m_outcome->deliverLater(QVariant());
    }

    void open()
    {
        makeTextSelectable(m_frame);
        setGeometry(parentWidget()->rect());
        show();
        raise();
        placeFrame();
        focusFirstInside();
    }

    void finish(const QVariant &result)
    {
        if (m_finished)
            return;
        m_finished = true;
        hide();
        if (m_previousFocus)
            m_previousFocus->setFocus(Qt::OtherFocusReason);
        if (m_outcome)
            m_outcome->deliverLater(result);
        deleteLater();
    }

    QWidget *content() const { return m_content; }
    bool isOpen() const { return !m_finished; }

    static AppDialogBarrier *topmostIn(const QWidget *window)
    {
        if (!window)
            return nullptr;
        const QList<AppDialogBarrier *> barriers =
            window->findChildren<AppDialogBarrier *>(Qt::FindDirectChildrenOnly);
        for (auto it = barriers.crbegin(); it != barriers.crend(); ++it) {
            if ((*it)->isOpen())
                return *it;
        }
        return nullptr;
    }

    static AppDialogBarrier *holding(QWidget *widget)
    {
        for (QWidget *w = widget; w; w = w->parentWidget()) {
            if (auto *barrier = qobject_cast<AppDialogBarrier *>(w))
                return barrier;
        }
        return nullptr;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            placeFrame();
        } else if (watched == m_content && event->type() == QEvent::LayoutRequest) {
            placeFrame();
        } else if (event->type() == QEvent::Shortcut && blocksShortcutOf(watched)) {
            return true;
        }
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), barrierColor);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        m_pressedOutside = !m_frame->geometry().contains(event->position().toPoint());
    }

    // The second press of a double-click whose first click opened the dialog lands here: it
    // must not close at once what the user just opened.
    void mouseDoubleClickEvent(QMouseEvent *) override { m_pressedOutside = false; }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const bool releasedOutside = !m_frame->geometry().contains(event->position().toPoint());
        if (std::exchange(m_pressedOutside, false) && releasedOutside
            && event->button() == Qt::LeftButton)
            dismiss();
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
            dismiss();
        else
            event->ignore();
    }

    // Tab and Backtab travel the window's focus chain but stop only inside the dialog.
    bool focusNextPrevChild(bool next) override
    {
        QWidget *start = QApplication::focusWidget() ? QApplication::focusWidget() : this;
        QWidget *candidate = start;
        do {
            candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
            if (isTabStop(candidate)) {
                candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        } while (candidate && candidate != start);
        return true;
    }

private:
    // A click outside or Escape: the dialog goes at once unless its guard says that choices would
    // be lost, which the user is asked about first. The question covers this barrier, so it is
    // asked once however often she presses.
    void dismiss()
    {
        const auto *guard = m_content ? m_content->findChild<DismissalGuard *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
        if (!guard || !guard->holdsUnsaved()) {
            finish(QVariant());
            return;
        }
        askBeforeDismissing();
    }

    QCoro::Task<void> askBeforeDismissing()
    {
        QPointer<AppDialogBarrier> self(this);
        const bool leave = co_await showConfirmDialog(
            m_content, QStringLiteral("Modifiche non salvate"),
            QStringLiteral("Le scelte fatte non sono state salvate: chiudendo andranno perse."),
            QStringLiteral("Chiudi senza salvare"));
        if (self && leave)
            finish(QVariant());
    }

    void wrapContent()
    {
        auto *scroll = new QScrollArea(m_frame);
        scroll->setObjectName(QStringLiteral("tarvioAppDialogScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        // Keyboard focus belongs to the content's controls, not to the area around them.
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setBackgroundRole(QPalette::Window);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setWidget(m_content);
        // QScrollArea paints its widget's background; the frame's rounded surface shows instead.
        m_content->setAutoFillBackground(false);
        auto *layout = new QVBoxLayout(m_frame);
        layout->setContentsMargins(framePadding, framePadding, framePadding, framePadding);
        layout->addWidget(scroll);
    }

    void placeFrame()
    {
        if (m_finished || !m_content)
            return;
        const Placement placement = placementFor(size());
        const int top = m_shape == DialogShape::BottomSheet ? height() - placement.frame.height()
                                                            : (height() - placement.frame.height()) / 2;
        m_frame->setGeometry(QRect(QPoint((width() - placement.frame.width()) / 2, top), placement.frame));
        // The frame's layout would size the scroll area only at its next turn; the content must
        // be judged against the final viewport, or scroll bars appear for content that fits.
        if (m_frame->layout())
            m_frame->layout()->activate();
        m_content->resize(placement.content);
    }

    struct Placement {
        QSize frame;
        QSize content;
    };

    // The content is sized here rather than by the scroll area, which would keep it at least as
    // tall as its minimum size hint: word-wrapped text claims far more height there than it uses.
    Placement placementFor(const QSize &available) const
    {
        const int padding = 2 * framePadding;
        const QSize hint = m_content->sizeHint()
                               .expandedTo(m_content->minimumSizeHint())
                               .expandedTo(m_content->minimumSize());
        const int maxWidth = maxDialogWidth(available.width());
        int frameWidth = m_shape == DialogShape::BottomSheet
                             ? maxWidth
                             : std::clamp(hint.width() + padding, std::min(dialogMinWidth, maxWidth), maxWidth);
        const int roomy = available.height() - 2 * verticalInset;
        const int maxHeight = m_shape == DialogShape::BottomSheet ? int(available.height() * sheetHeightShare)
                              : roomy > 0                         ? roomy
                                                                  : available.height();

        int contentWidth = std::max(0, frameWidth - padding);
        int contentHeight = contentHeightFor(contentWidth, hint);
        if (contentHeight + padding > maxHeight) {
            // The vertical scroll bar takes its room beside the content, not out of it: a content
            // squeezed below its minimum width would run past the frame with a horizontal bar.
            const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
            if (m_shape != DialogShape::BottomSheet)
                frameWidth = std::min(frameWidth + bar, maxWidth);
            contentWidth = std::max(0, frameWidth - padding - bar);
            contentHeight = contentHeightFor(contentWidth, hint);
        }
        contentWidth = std::max(contentWidth, m_content->minimumSizeHint().width());
        const int frameHeight = m_shape == DialogShape::BottomSheet ? maxHeight
                                                                    : std::min(contentHeight + padding, maxHeight);
        return {QSize(frameWidth, frameHeight), QSize(contentWidth, contentHeight)};
    }

    int contentHeightFor(int contentWidth, const QSize &hint) const
    {
        const int height = m_content->hasHeightForWidth() ? m_content->heightForWidth(contentWidth)
                                                          : hint.height();
        return std::max(height, 0);
    }

    bool isTabStop(const QWidget *widget) const
    {
        return widget && m_frame->isAncestorOf(widget) && widget->isVisible()
               && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus
               && !widget->focusProxy();
    }

    void focusFirstInside()
    {
        for (QWidget *w = m_frame->nextInFocusChain(); w && w != m_frame; w = w->nextInFocusChain()) {
            if (isTabStop(w)) {
                w->setFocus(Qt::PopupFocusReason);
                return;
            }
        }
        setFocus(Qt::PopupFocusReason);
    }

    bool isMine(const QWidget *widget) const { return widget == this || isAncestorOf(widget); }

    // Keeps keyboard focus out of the page under the barrier, however it got there.
    void keepFocusInside(QWidget *now)
    {
        if (!now || m_finished || now->window() != window() || isMine(now)
            || topmostIn(window()) != this)
            return;
        focusFirstInside();
    }

    // Shortcuts of the window (its menus, its actions, label mnemonics) stay silent while the
    // dialog is open; those of the dialog's own widgets work.
    bool blocksShortcutOf(QObject *receiver) const
    {
        QObject *object = receiver;
        while (object && !object->isWidgetType())
            object = object->parent();
        const auto *widget = static_cast<QWidget *>(object);
        return widget && !m_finished && widget->window() == window() && !isMine(widget)
               && topmostIn(window()) == this;
    }

    DialogShape m_shape;
    QPointer<DialogOutcome> m_outcome;
    AppDialogFrame *m_frame;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_previousFocus;
    bool m_pressedOutside = false;
    bool m_finished = false;
};

QWidget *errorDialogContent(const QString &message)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto *title = new QLabel(QStringLiteral("Errore"), content);
    QFont titleFont = title->font();
    titleFont.setPixelSize(24);
    title->setFont(titleFont);
    layout->addWidget(title);

    auto *text = new QLabel(message, content);
    text->setObjectName(QStringLiteral("tarvioErrorDialogMessage"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    QFont textFont = text->font();
    textFont.setPixelSize(14);
    text->setFont(textFont);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(QStringLiteral("OK"), content);
    QObject::connect(ok, &QPushButton::clicked, ok, [ok] { closeAppDialog(ok); });
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    return content;
}

} // namespace

int maxDialogWidth(int availableWidth)
{
    const int clamped = std::clamp(availableWidth - 2 * horizontalInset, 0, dialogMaxWidth);
    return clamped == 0 ? std::min(availableWidth, dialogMaxWidth) : clamped;
}

namespace {

QCoro::Task<QVariant> showShaped(QWidget *context, QWidget *content, DialogShape shape)
{
    QWidget *window = context ? context->window() : nullptr;
    if (!window || !content) {
        delete content;
        co_return QVariant();
    }
    DialogOutcome outcome;
    auto *barrier = new AppDialogBarrier(window, content, &outcome, shape);
    barrier->open();
    const QVariant result = co_await qCoro(&outcome, &DialogOutcome::finished);
    co_return QVariant(result);
}

} // namespace

QCoro::Task<QVariant> showAppDialog(QWidget *context, QWidget *content)
{
    return showShaped(context, content, DialogShape::Centred);
}

QCoro::Task<QVariant> showAppBottomSheet(QWidget *context, QWidget *content)
{
    return showShaped(context, content, DialogShape::BottomSheet);
}

void closeAppDialog(QWidget *contentOrChild, const QVariant &result)
{
    if (AppDialogBarrier *barrier = AppDialogBarrier::holding(contentOrChild))
        barrier->finish(result);
}

void guardDismissal(QWidget *content, std::function<bool()> unsaved)
{
    if (!content)
        return;
    delete content->findChild<DismissalGuard *>(QString(), Qt::FindDirectChildrenOnly);
    new DismissalGuard(content, std::move(unsaved));
}

QCoro::Task<void> showSelectableErrorDialog(QWidget *context, QString message)
{
    co_await showAppDialog(context, errorDialogContent(message));
}

QCoro::Task<bool> showConfirmDialog(QWidget *context, QString title, QString text, QString confirmLabel)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("confirmDialog"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto *heading = new QLabel(title, content);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    auto *body = new QLabel(text, content);
    body->setWordWrap(true);
    layout->addWidget(body);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Annulla"), content);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *confirm = new QPushButton(confirmLabel, content);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    actions->addWidget(cancel);
    actions->addWidget(confirm);
    layout->addLayout(actions);
    QObject::connect(cancel, &QPushButton::clicked, content, [content] { closeAppDialog(content, false); });
    QObject::connect(confirm, &QPushButton::clicked, content, [content] { closeAppDialog(content, true); });
    const QVariant answer = co_await showAppDialog(context, content);
    co_return answer.isValid() && answer.toBool();
}

QWidget *currentAppDialog(const QWidget *context)
{
    AppDialogBarrier *barrier = AppDialogBarrier::topmostIn(context ? context->window() : nullptr);
    return barrier ? barrier->content() : nullptr;
}

} // namespace tarvio

#include "app_dialog.moc"
