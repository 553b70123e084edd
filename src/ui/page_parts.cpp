/*
 * Builds the parts that pages are put together from: scrolling columns, headings, dividers,
 * captioned fields and styled tabs. The two scrolling builders return a scroll area without a
 * parent, along with pointers into it. The caller fills the returned column and gives the scroll
 * area a parent, which then owns the whole tree.
 */
#include "ui/page_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>

namespace tarvio {

PageCard buildPageCard(const QString &cardName, int bottomMargin)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The canvas follows the width of the viewport; otherwise it would keep its own size and the
    // card could not grow or shrink with the page.
    scroll->setWidgetResizable(true);
    auto *canvas = new QWidget;
    auto *centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(16, 16, 16, bottomMargin);
    auto *card = new QFrame(canvas);
    card->setObjectName(cardName);
    card->setFrameShape(QFrame::StyledPanel);
    card->setMaximumWidth(900);
    // Maximum keeps the card from growing taller than its content, so a short card does not
    // stretch down the page.
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    // The card has the only stretch factor, so it takes the width first; what is left beyond its
    // maximum goes to the two sides equally. A canvas 1000 wide has 968 inside its margins: 900
    // for the card and 34 on each side.
    centre->addStretch(0);
    centre->addWidget(card, 1, Qt::AlignTop);
    centre->addStretch(0);
    scroll->setWidget(canvas);
    return {scroll, card, column};
}

ScrollingColumn buildScrollingColumn(int maxWidth, const QMargins &margins, int spacing)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *canvas = new QWidget;
    auto *centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(margins);
    auto *content = new QWidget(canvas);
    content->setMaximumWidth(maxWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    // No stretches are needed here: AlignTop sets no horizontal alignment, so the layout centres a
    // widget that is narrower than its cell.
    centre->addWidget(content, 1, Qt::AlignTop);
    scroll->setWidget(canvas);
    return {scroll, content, column};
}

QLabel *headingLabel(const QString &text, int pointSize, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSize(pointSize);
    label->setFont(font);
    return label;
}

QFont boldFont(const QFont &base, double scale)
{
    QFont font = base;
    font.setBold(true);
    // `base` needs a size in points, because pointSizeF returns -1 for a font sized in pixels. 12
    // points at scale 1.5 become 18.
    font.setPointSizeF(base.pointSizeF() * scale);
    return font;
}

void setTextColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QFrame *rowDivider(QWidget *parent)
{
    auto *divider = new QFrame(parent);
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFrameShape(QFrame::NoFrame);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("QFrame#divider { background: palette(mid); }"));
    return divider;
}

QWidget *labelledField(const QString &label, QWidget *field, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(new QLabel(label, box));
    field->setParent(box);
    layout->addWidget(field);
    return box;
}

void clearLayout(QVBoxLayout *layout)
{
    // takeAt hands over the item but leaves its widget alive, so both are deleted; for a spacer,
    // widget() is null and that delete does nothing. Widgets die at once, so don't call this from
    // a signal of one of them.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void styleAsPageTabs(QTabBar *tabs)
{
    tabs->setExpanding(true);
    tabs->setDrawBase(false);
    tabs->setFixedHeight(40);
    tabs->setStyleSheet(QStringLiteral(
        "QTabBar::tab { background: transparent; border: none; padding: 4px 8px; }"
        "QTabBar::tab:selected { color: palette(highlight); border-bottom: 2px solid palette(highlight); }"));
}

} // namespace tarvio
