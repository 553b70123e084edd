/*
 * Animates an arc in place of a button's icon. The running timer is itself the busy flag, so
 * starting or stopping it is the whole change of state. One turn takes 12 frames of 50 ms, 600 ms.
 */
#include "worktime/session_details_busy_button.h"

#include <QPainter>
#include <QPixmap>

namespace tarvio {

namespace {

constexpr int kFrameMs = 50;
constexpr int kDegreesPerFrame = 30;
constexpr int kArcDegrees = 270;

QIcon arcIcon(int angle, const QColor &color, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts sixteenths of a degree, counter-clockwise; the minus makes the arc turn clockwise.
    // Angle 30 starts at -480.
    painter.drawArc(QRectF(2, 2, size - 4, size - 4), -angle * 16, kArcDegrees * 16);
    QIcon icon;
    // The button is disabled while busy: the arc keeps its colour instead of fading.
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Disabled);
    return icon;
}

} // namespace

SessionDetailsBusyButton::SessionDetailsBusyButton(QWidget *parent) : QPushButton(parent)
{
    m_frameTimer.setInterval(kFrameMs);
    connect(&m_frameTimer, &QTimer::timeout, this, &SessionDetailsBusyButton::showNextFrame);
}

void SessionDetailsBusyButton::setIdleIcon(const QIcon &icon)
{
    m_idleIcon = icon;
    // While busy the icon is only remembered; setBusy(false) puts it on.
    if (!isBusy())
        setIcon(icon);
}

void SessionDetailsBusyButton::setBusy(bool busy)
{
    // A repeated call must not restart the turn from the beginning.
    if (busy == isBusy())
        return;
    if (busy) {
        m_angle = 0;
        m_frameTimer.start();
        showNextFrame();
    } else {
        m_frameTimer.stop();
        setIcon(m_idleIcon);
    }
}

void SessionDetailsBusyButton::showNextFrame()
{
    m_angle = (m_angle + kDegreesPerFrame) % 360;
    setIcon(arcIcon(m_angle, palette().color(QPalette::Active, QPalette::ButtonText), iconSize().height()));
}

} // namespace tarvio
