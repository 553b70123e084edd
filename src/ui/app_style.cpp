/*
 * Paints check box indicators from the palette and passes other primitives on to the wrapped
 * Fusion style. drawPrimitive draws the box, then one of two helpers adds a tick or a dash
 * measured from that same box. Colours are read from the option's palette on each call, so a new
 * palette shows at the next repaint.
 */
#include "ui/app_style.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace tarvio {

namespace {

constexpr qreal kOutlineWidth = 2.0;
constexpr qreal kCornerRadius = 2.0;

void drawCheckMark(QPainter &painter, const QRectF &box, const QColor &color)
{
    // The points are fractions of the box, so the tick scales with it: in a 13-pixel box it starts
    // 2.86 pixels in and 6.76 down.
    QPainterPath mark;
    mark.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
    mark.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
    mark.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
    painter.setPen(QPen(color, kOutlineWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(mark);
}

void drawPartialMark(QPainter &painter, const QRectF &box, const QColor &color)
{
    const qreal y = box.center().y();
    painter.setPen(QPen(color, kOutlineWidth, Qt::SolidLine, Qt::SquareCap));
    painter.drawLine(QPointF(box.left() + box.width() * 0.25, y), QPointF(box.right() - box.width() * 0.25, y));
}

} // namespace

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void AppStyle::polish(QWidget *widget)
{
    // A label already set to rich text or another explicit format keeps it.
    QProxyStyle::polish(widget);
    // Polished before its first show: the label never draws its text the other way.
    if (auto *label = qobject_cast<QLabel *>(widget); label && label->textFormat() == Qt::AutoText)
        label->setTextFormat(Qt::PlainText);
}

QColor AppStyle::checkBoxOutline(const QPalette &palette)
{
    // The scheme's secondary text colour: it keeps its contrast on the page and on cards alike.
    return palette.color(QPalette::PlaceholderText);
}

QColor AppStyle::checkBoxFill(const QPalette &palette)
{
    return palette.color(QPalette::Highlight);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    if (element != PE_IndicatorCheckBox || !option) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // The painter is the caller's: restore() undoes the pen, brush and antialiasing set here.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The 2-pixel pen is centred on the edge and reaches 1 pixel beyond the box, so the 1.5 inset
    // keeps the stroke inside the option's rectangle. A 16-pixel indicator gives a 13-pixel box.
    const QRectF box = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
    const bool ticked = option->state & State_On;
    const bool partial = option->state & State_NoChange;
    if (ticked || partial) {
        painter->setPen(QPen(checkBoxFill(option->palette), kOutlineWidth));
        painter->setBrush(checkBoxFill(option->palette));
        painter->drawRoundedRect(box, kCornerRadius, kCornerRadius);
        const QColor mark = option->palette.color(QPalette::HighlightedText);
        if (ticked)
            drawCheckMark(*painter, box, mark);
        else
            drawPartialMark(*painter, box, mark);
    } else {
        painter->setPen(QPen(checkBoxOutline(option->palette), kOutlineWidth));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(box, kCornerRadius, kCornerRadius);
    }
    painter->restore();
}

} // namespace tarvio
