/*
 * Paints a rounded card in three layers: two faint black shapes shifted downwards as the shadow,
 * then the filled and bordered card over them.
 */
#include "worktime/all_sessions_card_frame.h"

#include <QPainter>

namespace tarvio {

AllSessionsCardFrame::AllSessionsCardFrame(int radius, QWidget *parent) : QFrame(parent), m_radius(radius) {}

void AllSessionsCardFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 2 pixels left free at the bottom hold the shadow, whose second step reaches 1.4 pixels
    // down.
    const QRectF card = QRectF(rect()).adjusted(1, 0.5, -1, -2);
    painter.setPen(Qt::NoPen);
    for (int step = 1; step <= 2; ++step) {
        painter.setBrush(QColor(0, 0, 0, 16 - step * 5));
        painter.drawRoundedRect(card.translated(0, step * 0.7), m_radius, m_radius);
    }
    painter.setBrush(palette().color(QPalette::Base));
    QColor border = palette().color(QPalette::Mid);
    border.setAlpha(70);
    painter.setPen(QPen(border, 1));
    painter.drawRoundedRect(card, m_radius, m_radius);
}

} // namespace tarvio
