#include "ui/floating_action_button.h"

#include "ui/material_icon.h"

using namespace Qt::StringLiterals;

namespace tarvio {

FloatingActionButton::FloatingActionButton(const QString &name, char32_t icon, QWidget *page, Shape shape)
    : QToolButton(page)
{
    setObjectName(name);
    setIcon(materialIcon(installedMaterialGlyph(icon), palette().color(QPalette::HighlightedText)));
    setIconSize(QSize(24, 24));
    setFixedSize(kSide, kSide);
    setCursor(Qt::PointingHandCursor);
    const int radius = shape == Shape::Circle ? kSide / 2 : 16;
    setStyleSheet(u"QToolButton { background: %1; border-radius: %2px; border: none; }"_s.arg(
        palette().color(QPalette::Highlight).name(), QString::number(radius)));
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
