/*
 * Paints a card from back to front: three shadow layers, then the filled face with its border.
 * paintRaisedCard opens its own painter on the widget, so it has to run inside that widget's
 * paintEvent, as RaisedCardFrame does.
 */
#include "ui/raised_card.h"

#include <QPainter>
#include <QWidget>

namespace tarvio {

void paintRaisedCard(QWidget *widget, double radius)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(widget->rect()).adjusted(2, 1, -2, -3);
    painter.setPen(Qt::NoPen);
    for (int step = 1; step <= 3; ++step) {
        // The alpha falls from 11 to 8 to 5 while the layers sink by 0.7, 1.4 and 2.1 pixels and
        // widen, so the shadow is darkest near the card.
        painter.setBrush(QColor(0, 0, 0, 14 - step * 3));
        painter.drawRoundedRect(card.translated(0, step * 0.7).adjusted(-step * 0.5, 0, step * 0.5, step * 0.5),
                                radius, radius);
    }
    painter.setBrush(widget->palette().color(QPalette::Base));
    QColor border = widget->palette().color(QPalette::Mid);
    border.setAlpha(70);
    painter.setPen(QPen(border, 1));
    painter.drawRoundedRect(card, radius, radius);
}

RaisedCardFrame::RaisedCardFrame(QWidget *parent) : QFrame(parent)
{
    // Leaves the corners outside the rounded shape see-through.
    setAttribute(Qt::WA_TranslucentBackground);
}

void RaisedCardFrame::paintEvent(QPaintEvent *)
{
    paintRaisedCard(this, kRadius);
}

} // namespace tarvio
