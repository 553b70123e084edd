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
    m_radius = shape == Shape::Circle ? kSide / 2 : 16;
    paintGlyph();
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
    if (sheet != styleSheet())
        setStyleSheet(sheet);
}

void placeFloatingButtons(QWidget *page, const QList<QToolButton *> &fromCorner, Qt::Orientation orientation)
{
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
