#include "ui/text_selection.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>

#include <utility>

namespace tarvio {

namespace {

const char *const selectionFilterName = "tarvioTextSelection";

bool optedOut(const QLabel *label)
{
    const QVariant selectable = label->property("tarvioSelectable");
    return selectable.isValid() && !selectable.toBool();
}

bool isSelectable(const QLabel *label)
{
    return label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
}

bool isClickable(const QWidget *widget)
{
    return qobject_cast<const QAbstractButton *>(widget)
           || widget->property("tarvioClickable").toBool();
}

bool hasClickableAncestor(const QWidget *widget)
{
    for (const QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (isClickable(parent))
            return true;
        if (parent->isWindow())
            break;
    }
    return false;
}

void makeLabelSelectable(QLabel *label)
{
    // Tool tips vanish as the mouse moves, and a label that is itself clickable handles its
    // own presses: selecting text in either makes no sense.
    if (label->windowType() == Qt::ToolTip || optedOut(label) || isClickable(label))
        return;
    label->setTextInteractionFlags(label->textInteractionFlags() | Qt::TextSelectableByMouse);
    // Selecting text gives a label click focus; inside a button or a card the click should
    // focus what it would focus without selectable text.
    if (hasClickableAncestor(label))
        label->setFocusPolicy(Qt::NoFocus);
}

// A click on a link inside a card opens the link; such labels keep their presses.
bool hasLinks(const QLabel *label)
{
    return label->textInteractionFlags().testFlag(Qt::LinksAccessibleByMouse)
           && label->textFormat() != Qt::PlainText
           && label->text().contains(QLatin1String("<a "), Qt::CaseInsensitive);
}

QMouseEvent pressAt(const QPointF &localPosition, const QPointF &globalPosition,
                    const QMouseEvent &like)
{
    return QMouseEvent(QEvent::MouseButtonPress, localPosition, like.scenePosition(),
                       globalPosition, Qt::LeftButton, like.buttons() | Qt::LeftButton,
                       like.modifiers(), like.pointingDevice());
}

QMouseEvent releaseAt(const QPointF &localPosition, const QMouseEvent &like)
{
    return QMouseEvent(QEvent::MouseButtonRelease, localPosition, like.scenePosition(),
                       like.globalPosition(), Qt::LeftButton, like.buttons(), like.modifiers(),
                       like.pointingDevice());
}

// A selectable label accepts every press, so a parent that reacts to clicks would never see one.
// The press on a label inside such a parent is therefore held back: if the mouse then moves
// far enough the label gets the press late and selects as usual; if the button is released
// first, press and release go to the label's parent and travel up to the clickable widget.
class TextSelectionFilter : public QObject {
public:
    explicit TextSelectionFilter(QObject *parent)
        : QObject(parent)
    {
        setObjectName(QLatin1String(selectionFilterName));
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_forwarding)
            return false;
        switch (event->type()) {
        case QEvent::Polish:
            if (auto *label = qobject_cast<QLabel *>(watched))
                makeLabelSelectable(label);
            return false;
        case QEvent::MouseButtonPress:
            return holdPress(watched, static_cast<QMouseEvent *>(event));
        case QEvent::MouseMove:
            startDragIfMoved(watched, static_cast<QMouseEvent *>(event));
            return false;
        case QEvent::MouseButtonRelease:
            return forwardClick(watched, static_cast<QMouseEvent *>(event));
        default:
            return false;
        }
    }

private:
    struct HeldPress {
        QPointer<QLabel> label;
        QPointF localPosition;
        QPointF globalPosition;
        bool dragging = false;
    };

    bool holdPress(QObject *watched, QMouseEvent *event)
    {
        auto *label = qobject_cast<QLabel *>(watched);
        if (!label || event->button() != Qt::LeftButton || !isSelectable(label)
            || hasLinks(label) || !hasClickableAncestor(label))
            return false;
        m_held = {label, event->position(), event->globalPosition(), false};
        return true;
    }

    void startDragIfMoved(QObject *watched, QMouseEvent *event)
    {
        if (!m_held.label || watched != m_held.label || m_held.dragging)
            return;
        const QPointF moved = event->globalPosition() - m_held.globalPosition;
        if (moved.manhattanLength() < QApplication::startDragDistance())
            return;
        m_held.dragging = true;
        QMouseEvent press = pressAt(m_held.localPosition, m_held.globalPosition, *event);
        deliver(m_held.label, &press);
    }

    bool forwardClick(QObject *watched, QMouseEvent *event)
    {
        if (!m_held.label || watched != m_held.label || event->button() != Qt::LeftButton)
            return false;
        const HeldPress held = std::exchange(m_held, HeldPress());
        if (held.dragging)
            return false;
        QLabel *label = held.label;
        if (label->hasSelectedText())
            label->setSelection(0, 0);
        QWidget *parent = label->parentWidget();
        QMouseEvent press =
            pressAt(label->mapTo(parent, held.localPosition), held.globalPosition, *event);
        QMouseEvent release = releaseAt(label->mapTo(parent, event->position()), *event);
        QPointer<QWidget> guard(parent);
        deliver(parent, &press);
        if (guard)
            deliver(parent, &release);
        return true;
    }

    void deliver(QWidget *receiver, QMouseEvent *event)
    {
        const bool wasForwarding = std::exchange(m_forwarding, true);
        QApplication::sendEvent(receiver, event);
        m_forwarding = wasForwarding;
    }

    HeldPress m_held;
    bool m_forwarding = false;
};

} // namespace

void makeTextSelectable(QWidget *root)
{
    if (!root)
        return;
    if (auto *label = qobject_cast<QLabel *>(root))
        makeLabelSelectable(label);
    const QList<QLabel *> labels = root->findChildren<QLabel *>();
    for (QLabel *label : labels)
        makeLabelSelectable(label);
}

void installTextSelection(QApplication &app)
{
    if (app.findChild<QObject *>(QLatin1String(selectionFilterName), Qt::FindDirectChildrenOnly))
        return;
    app.installEventFilter(new TextSelectionFilter(&app));
    // Labels polished before now see no further Polish event.
    const QList<QWidget *> widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        if (auto *label = qobject_cast<QLabel *>(widget))
            makeLabelSelectable(label);
    }
}

} // namespace tarvio
