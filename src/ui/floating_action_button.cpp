/*
 * Buttons that float over a page's bottom-right corner outside any layout, so their positions are
 * computed here. A FloatingActionButton leaves that to its page, which calls placeFloatingButtons;
 * an ExtendedFloatingButton watches its parent's events and moves itself. Both take their colours
 * from the palette.
 */
#include "ui/floating_action_button.h"

#include "ui/material_icon.h"

#include <QEvent>

using namespace Qt::StringLiterals;

namespace tarvio {

FloatingActionButton::FloatingActionButton(const QString &name, char32_t icon, QWidget *page, Shape shape)
    : QToolButton(page), m_glyph(installedMaterialGlyph(icon))
{
    setObjectName(name);
    setIconSize(QSize(24, 24));
    setFixedSize(kSide, kSide);
    setCursor(Qt::PointingHandCursor);
    // Half of 56 is 28, which rounds the square into a full circle. The radius must be set before
    // paintGlyph(), which writes it into the style sheet.
    m_radius = shape == Shape::Circle ? kSide / 2 : 16;
    paintGlyph();
}

ListUnderFloatingButtons::ListUnderFloatingButtons(QWidget *parent) : QListView(parent)
{
    // Takes 56 + 2 * 16 = 88 pixels off the viewport's height: the button and a margin on either
    // side of it.
    setViewportMargins(0, 0, 0, FloatingActionButton::kRoom);
}

void FloatingActionButton::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintGlyph();
}

// Drawn again on every palette change, so a theme switch never leaves the old colours.
void FloatingActionButton::paintGlyph()
{
    setIcon(materialIcon(m_glyph, palette().color(QPalette::HighlightedText)));
    const QString sheet = u"QToolButton { background: %1; border-radius: %2px; border: none; }"_s.arg(
        palette().color(QPalette::Highlight).name(), QString::number(m_radius));
    // Setting a style sheet can itself change the palette and so lead back here through
    // changeEvent(); skipping an equal sheet ends that loop.
    if (sheet != styleSheet())
        setStyleSheet(sheet);
}

ExtendedFloatingButton::ExtendedFloatingButton(const QString &name, char32_t icon, const QString &label,
                                               QWidget *parent)
    : QPushButton(label, parent)
{
    setObjectName(name);
    const QColor onPrimary = palette().color(QPalette::HighlightedText);
    setIcon(materialIcon(installedMaterialGlyph(icon), onPrimary));
    setIconSize(QSize(24, 24));
    setFixedHeight(FloatingActionButton::kSide);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(u"QPushButton { background: %1; color: %2; border-radius: 16px; border: none;"
                  " padding: 0 20px 0 16px; font-weight: bold; }"_s
                      .arg(palette().color(QPalette::Highlight).name(), onPrimary.name()));
    // `parent` must not be null: it is used here and in place().
    parent->installEventFilter(this);
    place();
}

// A resize moves the corner, and a child added later would lie above the button, so both call for
// place(). Returning false lets the parent handle its events as usual.
bool ExtendedFloatingButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
        place();
    return false;
}

void ExtendedFloatingButton::place()
{
    const QWidget *area = parentWidget();
    // The size has to be settled first, as the position is counted back from the button's far
    // corner.
    adjustSize();
    move(area->width() - width() - FloatingActionButton::kMargin, area->height() - height() - FloatingActionButton::kMargin);
    raise();
}

void placeFloatingButtons(QWidget *page, const QList<QToolButton *> &fromCorner, Qt::Orientation orientation)
{
    // One step is 56 + 16 = 72 pixels. On a page of 400 by 600 the first button lands at (328,
    // 528) and a horizontal neighbour at (256, 528).
    constexpr int step = FloatingActionButton::kSide + FloatingActionButton::kMargin;
    int x = page->width() - step;
    int y = page->height() - step;
    for (QToolButton *button : fromCorner) {
        button->move(x, y);
        button->raise();
        (orientation == Qt::Horizontal ? x : y) -= step;
    }
}

} // namespace tarvio
