/*
 * Paints a small turning arc and a large button in two shapes, with a frame timer that does
 * nothing but ask for repaints. The angle comes from a separate elapsed-time clock, so a late
 * frame costs smoothness and not speed. The button's setters store state and request a repaint;
 * paintEvent() then picks the round or the wide drawing, and both draw the idle icon and label
 * through paintContent(). While busy, the button draws the arc itself through the spinner's static
 * paintArc(), with no child widget.
 */
#include "worktime/punch_clock_widgets.h"

#include "ui/material_icon.h"
#include "ui/status_colors.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace tarvio {

namespace {

constexpr int kFrameMs = 16;
constexpr qreal kTurnMs = 1100;
constexpr qreal kArcDegrees = 270;
constexpr int kWideRadius = 10;
constexpr int kRoundIconSize = 56;
constexpr int kWideIconSize = 24;
constexpr int kRoundSpinner = 44;
constexpr int kWideSpinner = 22;

// The round shape blends light into dark and tints its shadow with dark; the wide bar is filled
// with flat.
struct ToneColors {
    QColor light;
    QColor dark;
    QColor flat;
};

ToneColors colorsOf(PunchClockButton::Tone tone)
{
    if (tone == PunchClockButton::Tone::Red)
        return {QColor(0xEF, 0x53, 0x50), statusColors::red900, QColor(0xE5, 0x39, 0x35)};
    return {QColor(0x66, 0xBB, 0x6A), statusColors::green800, statusColors::green600};
}

QFont labelFont(const QFont &base, int pixelSize)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return font;
}

} // namespace

// The timer is only set up here; showEvent() starts it, so a spinner not yet shown causes no
// repaints. The clock is not restarted later, so after being hidden the arc reappears at the angle
// that the total time gives.
PunchClockSpinner::PunchClockSpinner(int diameter, QWidget *parent)
    : QWidget(parent), m_color(palette().color(QPalette::Highlight))
{
    setFixedSize(diameter, diameter);
    m_frames.setInterval(kFrameMs);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_clock.start();
}

void PunchClockSpinner::setColor(const QColor &color)
{
    m_color = color;
    update();
}

// Works from its arguments alone, so the button can pass its own clock. save() and restore() keep
// the pen, brush and render hint changes away from the caller's painter.
void PunchClockSpinner::paintArc(QPainter &painter, const QRectF &square, const QColor &color, qreal stroke,
                                 qint64 elapsedMs)
{
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so a 4 px stroke needs the path 2 px further in to stay inside
    // the square.
    const qreal inset = stroke / 2;
    const qreal angle = std::fmod(elapsedMs * 360.0 / kTurnMs, 360.0);
    // drawArc() counts in sixteenths of a degree from three o'clock, and negative values run
    // clockwise. After 275 ms the angle is 275 * 360 / 1100 = 90, so the arc starts at -1440,
    // which is six o'clock, and spans -4320.
    painter.drawArc(square.adjusted(inset, inset, -inset, -inset), int(-angle * 16), int(-kArcDegrees * 16));
    painter.restore();
}

void PunchClockSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const qreal stroke = qMax(2.0, width() / 8.0);
    paintArc(painter, QRectF(rect()), m_color, stroke, m_clock.elapsed());
}

void PunchClockSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_frames.start();
}

void PunchClockSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_frames.stop();
}

PunchClockButton::PunchClockButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    m_frames.setInterval(kFrameMs);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_clock.start();
    setShape(Shape::Wide);
}

void PunchClockButton::setShape(Shape shape)
{
    m_shape = shape;
    if (shape == Shape::Round) {
        setFixedSize(kRoundDiameter, kRoundDiameter);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    } else {
        // setFixedSize() in the round branch sets both limits, so both are replaced here, or the
        // button would stay 200 px wide after a change from Round to Wide. A minimum width of 0
        // counts as unset and lets layouts use minimumSizeHint().
        setMinimumSize(0, kWideHeight);
        setMaximumSize(QWIDGETSIZE_MAX, kWideHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    updateGeometry();
    update();
}

void PunchClockButton::setTone(Tone tone)
{
    m_tone = tone;
    update();
}

void PunchClockButton::setGlyph(char32_t glyph)
{
    m_glyph = glyph;
    update();
}

void PunchClockButton::setBusy(bool busy)
{
    m_busy = busy;
    // A busy button does nothing when pressed again.
    setEnabled(!busy);
    updateAnimation();
    update();
}

// Has to run after a change of the busy state and on show and hide, since the timer depends on
// both conditions.
void PunchClockButton::updateAnimation()
{
    if (m_busy && isVisible())
        m_frames.start();
    else
        m_frames.stop();
}

QSize PunchClockButton::sizeHint() const
{
    if (m_shape == Shape::Round)
        return {kRoundDiameter, kRoundDiameter};
    return {240, kWideHeight};
}

QSize PunchClockButton::minimumSizeHint() const
{
    return m_shape == Shape::Round ? sizeHint() : QSize(120, kWideHeight);
}

void PunchClockButton::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    updateAnimation();
}

void PunchClockButton::hideEvent(QHideEvent *event)
{
    QAbstractButton::hideEvent(event);
    updateAnimation();
}

void PunchClockButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (m_shape == Shape::Round)
        paintRound(painter);
    else
        paintWide(painter);
}

void PunchClockButton::paintRound(QPainter &painter)
{
    const ToneColors colors = colorsOf(m_tone);
    // The uneven margins leave room for the shadow below and still give a circle of 188 by 188.
    // The furthest shadow ends at 192 + 4 + 2.4 = 198.4, inside the 200 px widget.
    const QRectF circle = QRectF(rect()).adjusted(6, 4, -6, -8);
    painter.setPen(Qt::NoPen);
    // A soft shadow under the circle, lighter the further it reaches.
    for (int step = 4; step >= 1; --step) {
        QColor shadow = colors.dark;
        // Steps run from the largest ellipse to the smallest, so the overlaps add up towards the
        // circle's edge: alpha is 18 at step 4 and 36 at step 1.
        shadow.setAlpha(18 + (4 - step) * 6);
        painter.setBrush(shadow);
        painter.drawEllipse(circle.translated(0, step).adjusted(-step * 0.6, -step * 0.2, step * 0.6, step * 0.6));
    }
    QRadialGradient gradient(circle.center(), circle.width() / 2);
    gradient.setColorAt(0, underMouse() && !m_busy ? colors.light.lighter(108) : colors.light);
    gradient.setColorAt(1, colors.dark);
    painter.setBrush(gradient);
    painter.drawEllipse(circle);
    if (m_busy) {
        QRectF spinner(0, 0, kRoundSpinner, kRoundSpinner);
        spinner.moveCenter(circle.center());
        PunchClockSpinner::paintArc(painter, spinner, Qt::white, 4, m_clock.elapsed());
        return;
    }
    paintContent(painter, circle.adjusted(16, 16, -16, -16), true);
}

void PunchClockButton::paintWide(QPainter &painter)
{
    const ToneColors colors = colorsOf(m_tone);
    const QRectF bar = QRectF(rect()).adjusted(1, 1, -1, -4);
    painter.setPen(Qt::NoPen);
    for (int step = 3; step >= 1; --step) {
        painter.setBrush(QColor(0, 0, 0, 16 + (3 - step) * 8));
        painter.drawRoundedRect(bar.translated(0, step * 0.8), kWideRadius, kWideRadius);
    }
    QColor fill = colors.flat;
    if (underMouse() && !m_busy)
        fill = fill.lighter(110);
    painter.setBrush(fill);
    painter.drawRoundedRect(bar, kWideRadius, kWideRadius);
    // The ring shows only when the keyboard moved the focus here, not on a window's first focus.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setPen(QPen(QColor(255, 255, 255, 160), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bar.adjusted(3, 3, -3, -3), kWideRadius - 3, kWideRadius - 3);
    }
    paintContent(painter, bar, false);
}

void PunchClockButton::paintContent(QPainter &painter, const QRectF &area, bool iconAbove)
{
    const QString label = text();
    painter.setPen(Qt::white);
    if (iconAbove) {
        const QFont font = labelFont(this->font(), 17);
        // In the 200 px circle the area runs from y 20 to 176 with its centre at 98, so the icon
        // covers 48 to 104 and the label starts at 110.
        const QRectF icon(area.center().x() - kRoundIconSize / 2.0, area.center().y() - kRoundIconSize + 6,
                          kRoundIconSize, kRoundIconSize);
        painter.drawPixmap(icon.topLeft(), materialIconPixmap(m_glyph, kRoundIconSize, Qt::white));
        painter.setFont(font);
        const QRectF text(area.left(), icon.bottom() + 6, area.width(), area.bottom() - icon.bottom() - 6);
        painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, label);
        return;
    }
    const QFont font = labelFont(this->font(), 15);
    const QFontMetricsF metrics(font);
    const qreal iconSize = m_busy ? kWideSpinner : kWideIconSize;
    const qreal gap = 10;
    // Icon, gap and label are centred as one group: a 100 px label gives 24 + 10 + 100 = 134, so
    // the icon starts 67 px left of the middle. The metrics must use the font that draws the
    // label.
    const qreal contentWidth = iconSize + gap + metrics.horizontalAdvance(label);
    const qreal left = area.center().x() - contentWidth / 2;
    const QRectF icon(left, area.center().y() - iconSize / 2, iconSize, iconSize);
    if (m_busy)
        PunchClockSpinner::paintArc(painter, icon, Qt::white, 3, m_clock.elapsed());
    else
        painter.drawPixmap(icon.topLeft(), materialIconPixmap(m_glyph, kWideIconSize, Qt::white));
    painter.setPen(Qt::white);
    painter.setFont(font);
    painter.drawText(QRectF(icon.right() + gap, area.top(), area.right() - icon.right() - gap, area.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, label);
}

} // namespace tarvio
