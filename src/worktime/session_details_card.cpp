/*
 * Paints a card by hand, without the base class: two faint shadows first, then the filled,
 * bordered surface over them.
 */
#include "worktime/session_details_card.h"

#include <QPainter>

namespace tarvio {

namespace {

constexpr int kRadius = 12;

} // namespace

SessionDetailsCard::SessionDetailsCard(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
}

void SessionDetailsCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The bottom inset of 2.5 leaves room for the lower shadow, which is shifted by 1.6.
    const QRectF card = QRectF(rect()).adjusted(1.5, 0.5, -1.5, -2.5);
    painter.setPen(Qt::NoPen);
    for (int step = 1; step <= 2; ++step) {
        // Alpha 11, then 6: the farther shadow is fainter.
        painter.setBrush(QColor(0, 0, 0, 16 - step * 5));
        painter.drawRoundedRect(card.translated(0, step * 0.8), kRadius, kRadius);
    }
    painter.setBrush(palette().color(QPalette::Base));
    QColor border = palette().color(QPalette::Mid);
    border.setAlpha(70);
    painter.setPen(QPen(border, 1));
    painter.drawRoundedRect(card, kRadius, kRadius);
}

} // namespace tarvio
