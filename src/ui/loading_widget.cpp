/*
 * Draws a spinner whose shape depends on elapsed time alone. The timer merely asks for repaints;
 * paintEvent() reads the clock and arcAt() turns it into an arc, so late or dropped frames don't
 * slow the motion. Hiding stops the timer but not the clock, so a spinner shown again resumes at
 * the current phase.
 */
#include "ui/loading_widget.h"

#include <QEasingCurve>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarvio {

namespace {

constexpr int spinnerSize = 36;
constexpr qreal strokeWidth = 4;
constexpr int frameMs = 16;
// One cycle: the arc's head runs ahead in the first half, its tail catches up in the second.
constexpr qreal cycleMs = 1333;
constexpr qreal travelDegrees = 250;
constexpr qreal shortestArcDegrees = 10;
constexpr qreal rotationMsPerTurn = 2222;

struct Arc {
    qreal startDegrees;
    qreal spanDegrees;
};

// Half way through a cycle the head is at 250 degrees and the tail at 0, giving a span of 250 + 10
// = 260; at the end the tail has caught up and the span is back to 10.
Arc arcAt(qint64 elapsedMs)
{
    static const QEasingCurve ease(QEasingCurve::InOutCubic);
    const qreal cycles = elapsedMs / cycleMs;
    const qreal whole = std::floor(cycles);
    const qreal fraction = cycles - whole;
    const qreal head = ease.valueForProgress(std::min(1.0, fraction * 2)) * travelDegrees;
    const qreal tail = ease.valueForProgress(std::max(0.0, fraction * 2 - 1)) * travelDegrees;
    const qreal rotation = std::fmod(elapsedMs * 360.0 / rotationMsPerTurn, 360.0);
    // Head and tail restart from 0 with each cycle. Adding 250 degrees per finished cycle keeps
    // the arc from jumping back: after two cycles the offset is 500 - 360 = 140.
    const qreal offset = std::fmod(whole * travelDegrees, 360.0);
    return {offset + rotation + tail, head - tail + shortestArcDegrees};
}

} // namespace

LoadingWidget::LoadingWidget(QWidget *parent)
    : QWidget(parent), m_diameter(spinnerSize), m_stroke(strokeWidth)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_frameTimer.setInterval(frameMs);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] { update(); });
    m_clock.start();
}

QSize LoadingWidget::sizeHint() const
{
    return {m_diameter * 2, m_diameter * 2};
}

void LoadingWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(m_colorRole), m_stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The pen straddles its path, so half a stroke of inset keeps the ring within the diameter.
    const qreal inset = m_stroke / 2;
    QRectF circle(0, 0, m_diameter, m_diameter);
    circle.moveCenter(QRectF(rect()).center());
    circle.adjust(inset, inset, -inset, -inset);
    const Arc arc = arcAt(m_clock.elapsed());
    // Qt counts angles anticlockwise from three o'clock; the spinner turns clockwise from twelve.
    painter.drawArc(circle, int((90 - arc.startDegrees) * 16), int(-arc.spanDegrees * 16));
}

void LoadingWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_frameTimer.start();
}

void LoadingWidget::hideEvent(QHideEvent *event)
{
    m_frameTimer.stop();
    QWidget::hideEvent(event);
}

void LoadingWidget::setDiameter(int diameter, qreal stroke)
{
    m_diameter = diameter;
    m_stroke = stroke;
    // sizeHint() is twice the diameter, so the layout has to ask again.
    updateGeometry();
    update();
}

void LoadingWidget::setColorRole(QPalette::ColorRole role)
{
    m_colorRole = role;
    update();
}

} // namespace tarvio
