#include "ui/switch_button.h"

#include <QPainter>

namespace tarvio {

namespace {

const QColor kOnColor(0xFF8FC436);
const QColor kOffColor(0xFFF44336);

} // namespace

SwitchButton::SwitchButton(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void SwitchButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(2, 6, -2, -6);
    // Thumb and track in one colour, the track at half strength: a white thumb on the green track
    // left only half a bar to be seen on a dark card.
    const QColor thumbColor = isChecked() ? kOnColor : kOffColor;
    QColor trackColor = thumbColor;
    trackColor.setAlphaF(0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal diameter = height() - 4.0;
    const qreal left = isChecked() ? width() - diameter - 2.0 : 2.0;
    painter.setBrush(thumbColor);
    painter.drawEllipse(QRectF(left, 2.0, diameter, diameter));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
    }
}

} // namespace tarvio
