/*
 * Turns mouse positions on a hue and saturation disc into a colour and hands the confirmed one to
 * a settings row. The disc and the mouse handling share one geometry, wheelRect(), so what is
 * painted under the cursor is what gets picked. A press or drag updates the wheel's own colour and
 * repaints it; the row is untouched until the dialog closes with that colour as its result. The
 * row then stores it, repaints its swatch and calls its callback, in that order.
 */
#include "ui/color_picker_tile.h"

#include "ui/app_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtMath>

namespace tarvio {

ColorWheel::ColorWheel(const QColor &color, QWidget *parent) : QWidget(parent), m_color(color)
{
    setObjectName(QStringLiteral("colorWheel"));
    setMinimumSize(200, 200);
    setCursor(Qt::CrossCursor);
}

// The largest centred square that leaves 4 pixels free on each side of the shorter dimension, room
// for part of the marker ring at the rim. A 240 by 240 widget gives a square of 232 at (4, 4).
QRectF ColorWheel::wheelRect() const
{
    const qreal side = qMin(width(), height()) - 8.0;
    return {(width() - side) / 2.0, (height() - side) / 2.0, side, side};
}

// Angle gives the hue, counterclockwise from the right, and distance from the centre gives the
// saturation. With a 240 by 240 widget the centre is (120, 120) and the radius 116: the point
// (120, 62) lies 58 above the centre, so hue 90 and saturation 128. The result is opaque, whatever
// alpha the starting colour had.
QColor ColorWheel::colorAt(const QPoint &point) const
{
    const QRectF wheel = wheelRect();
    const QPointF offset = QPointF(point) - wheel.center();
    const qreal radius = wheel.width() / 2.0;
    const qreal distance = std::hypot(offset.x(), offset.y());
    // The test on the radius also keeps the division below from dividing by zero in a widget 8
    // pixels wide or high.
    if (radius <= 0 || distance > radius)
        return {};
    // Widget y grows downwards, so it is negated to make angles run counterclockwise; atan2 gives
    // -180 to 180, and the negative half is moved up to 180 to 360.
    qreal hue = qRadiansToDegrees(std::atan2(-offset.y(), offset.x()));
    if (hue < 0)
        hue += 360.0;
    const int value = m_color.isValid() ? qMax(m_color.value(), 1) : 255;
    // Rounding can yield 360, which fromHsv does not accept, hence the bound at 359.
    return QColor::fromHsv(qBound(0, qRound(hue), 359), qBound(0, qRound(255 * distance / radius), 255), value);
}

void ColorWheel::paintEvent(QPaintEvent *)
{
    const QRectF wheel = wheelRect();
    const QSize size = wheel.size().toSize();
    // The cached image is null at first, so the first paint fills it. It does not depend on the
    // current colour, which lets a drag repaint without recomputing the pixels.
    if (m_wheel.size() != size) {
        // Drawn once per size: every pixel's hue is its angle, its saturation its distance.
        m_wheel = QImage(size, QImage::Format_ARGB32_Premultiplied);
        m_wheel.fill(Qt::transparent);
        const qreal radius = size.width() / 2.0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const qreal dx = x - radius;
                const qreal dy = y - radius;
                const qreal distance = std::hypot(dx, dy);
                if (distance > radius)
                    continue;
                qreal hue = qRadiansToDegrees(std::atan2(-dy, dx));
                if (hue < 0)
                    hue += 360.0;
                m_wheel.setPixelColor(x, y, QColor::fromHsv(qBound(0, int(hue), 359),
                                                            qBound(0, int(255 * distance / radius), 255), 255));
            }
        }
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(wheel.topLeft(), m_wheel);
    // The brightness the chosen colour keeps, laid over the full-brightness wheel.
    const int value = m_color.isValid() ? m_color.value() : 255;
    // Black at alpha 255 - value scales a full-brightness pixel down to that value: at value 100
    // the alpha is 155, and a channel of 255 comes out as 100.
    painter.setBrush(QColor(0, 0, 0, 255 - value));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(wheel);
    if (!m_color.isValid())
        return;
    // The inverse of colorAt(), so the marker lands where the colour was picked. Greys report hue
    // -1, taken as 0 here; their saturation is 0, so the marker sits at the centre whatever the
    // angle.
    const qreal angle = qDegreesToRadians(qreal(qMax(m_color.hsvHue(), 0)));
    const qreal reach = wheel.width() / 2.0 * m_color.hsvSaturation() / 255.0;
    const QPointF marker = wheel.center() + QPointF(std::cos(angle) * reach, -std::sin(angle) * reach);
    painter.setBrush(Qt::NoBrush);
    // A white ring inside a thin black one stays visible on both light and dark parts of the
    // wheel.
    painter.setPen(QPen(Qt::white, 3));
    painter.drawEllipse(marker, 7, 7);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawEllipse(marker, 8.5, 8.5);
}

// A point off the disc leaves the colour as it was, so a drag that runs over the rim keeps the
// last colour inside it.
void ColorWheel::pick(const QPoint &point)
{
    const QColor picked = colorAt(point);
    if (!picked.isValid())
        return;
    m_color = picked;
    update();
    Q_EMIT colorChanged(m_color);
}

void ColorWheel::mousePressEvent(QMouseEvent *event)
{
    pick(event->position().toPoint());
}

void ColorWheel::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        pick(event->position().toPoint());
}

ColorPickerTile::ColorPickerTile(const QString &title, const QColor &color,
                                 std::function<void(const QColor &)> onChanged, QWidget *parent)
    : QWidget(parent), m_title(title), m_color(color), m_onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("colorPickerTile"));
    auto *label = new QLabel(title, this);
    m_swatch = new QPushButton(this);
    m_swatch->setObjectName(QStringLiteral("colorSwatch"));
    m_swatch->setFixedSize(44, 44);
    m_swatch->setCursor(Qt::PointingHandCursor);
    m_swatch->setAccessibleName(QStringLiteral("Seleziona ") + title);
    // The returned task is dropped on purpose: a QCoro task starts at once and carries on without
    // its handle.
    connect(m_swatch, &QPushButton::clicked, this, [this] { pick(); });
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->addWidget(label, 1);
    layout->addWidget(m_swatch);
    paintSwatch();
}

// Does not call the callback, so an owner can set the colour without being notified of its own
// change.
void ColorPickerTile::setColor(const QColor &color)
{
    m_color = color;
    paintSwatch();
}

// The rule selects the button by its object name, so the name set in the constructor and the one
// here must match. HexArgb keeps the colour's alpha.
void ColorPickerTile::paintSwatch()
{
    m_swatch->setStyleSheet(QStringLiteral("QPushButton#colorSwatch { background: %1; border: 1px solid palette(mid);"
                                           " border-radius: 4px; }")
                                .arg(m_color.name(QColor::HexArgb)));
}

QCoro::Task<void> ColorPickerTile::pick()
{
    // The tile may be destroyed while the dialog is open, so after the wait this pointer is
    // checked before any member is touched.
    QPointer<ColorPickerTile> self(this);
    const QColor start = m_color;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("colorPickerDialog"));
    auto *title = new QLabel(QStringLiteral("Seleziona ") + m_title, content);
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    title->setFont(titleFont);
    auto *wheel = new ColorWheel(start, content);
    wheel->setFixedSize(wheel->sizeHint());
    content->setMinimumWidth(340);
    auto *cancel = new QPushButton(QStringLiteral("Annulla"), content);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *confirm = new QPushButton(QStringLiteral("Conferma"), content);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    confirm->setDefault(true);
    connect(cancel, &QPushButton::clicked, content, [content] { closeAppDialog(content); });
    // The colour is read before closing, since the wheel is deleted along with the content.
    connect(confirm, &QPushButton::clicked, content, [content, wheel] { closeAppDialog(content, wheel->color()); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    auto *layout = new QVBoxLayout(content);
    layout->addWidget(title);
    layout->addWidget(wheel, 1, Qt::AlignHCenter);
    layout->addLayout(buttons);

    const QVariant chosen = co_await showAppDialog(this, content);
    // A cancelled or dismissed picker leaves the tile and its owner as they were.
    if (!self || !chosen.canConvert<QColor>() || !chosen.value<QColor>().isValid())
        co_return;
    const QColor result = chosen.value<QColor>();
    // Stored before the callback runs, so a callback that reads color() sees the new value.
    setColor(result);
    if (m_onChanged)
        m_onChanged(result);
}

} // namespace tarvio
