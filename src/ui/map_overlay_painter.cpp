/*
 * Paints shapes, marker pictures, an info box and the attribution over the map with the caller's
 * QPainter. Polygons and polylines pass through the viewport, which turns their coordinates into a
 * path. Markers and info boxes take two steps: a plain value with the geometry is worked out
 * first, then drawn. The info box is measured and painted with the same fonts, padding and line
 * gap, so its layout and drawing code must change together. Drawing the info box or the
 * attribution restores the painter's state, while the shapes leave their pen and brush set.
 */
#include "ui/map_overlay_painter.h"

#include "ui/map_view.h"
#include "ui/map_viewport.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tarvio {

namespace {

constexpr double kInfoPadding = 8.0;
constexpr double kInfoMaxTextWidth = 240.0;
constexpr double kInfoArrowHeight = 8.0;
constexpr double kInfoArrowHalfWidth = 7.0;
constexpr double kInfoGapAboveMarker = 2.0;
constexpr double kInfoLineGap = 2.0;
constexpr double kViewMargin = 4.0;
constexpr double kPinLogicalWidth = 28.0;
constexpr double kPinLogicalHeight = 40.0;
constexpr qreal kPinPixelRatio = 2.0;

QFont titleFont(const QFont &font)
{
    QFont bold = font;
    bold.setBold(true);
    return bold;
}

// Wraps at 240 pixels, while the huge height lets the text run to as many lines as it needs.
QSizeF textSize(const QFont &font, const QString &text)
{
    if (text.isEmpty())
        return {};
    const QFontMetricsF metrics(font);
    return metrics.boundingRect(QRectF(0, 0, kInfoMaxTextWidth, 1e6), Qt::TextWordWrap, text).size();
}

QImage paintDefaultPin()
{
    // 56 x 80 device pixels at ratio 2, so the path below is written in 28 x 40 logical units.
    QImage image(QSize(int(kPinLogicalWidth * kPinPixelRatio), int(kPinLogicalHeight * kPinPixelRatio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kPinPixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double middle = kPinLogicalWidth / 2.0;
    QPainterPath pin;
    // The outline starts at the tip (14, 39), curves up the left side to (2, 14), runs clockwise
    // over the head to (26, 14) and returns to the tip. The negative sweep matters: a positive one
    // would go round under the head.
    pin.moveTo(middle, kPinLogicalHeight - 1.0);
    pin.cubicTo(middle - 4.0, 30.0, 2.0, 22.0, 2.0, 14.0);
    pin.arcTo(QRectF(2.0, 2.0, kPinLogicalWidth - 4.0, kPinLogicalWidth - 4.0), 180.0, -180.0);
    pin.cubicTo(kPinLogicalWidth - 2.0, 22.0, middle + 4.0, 30.0, middle, kPinLogicalHeight - 1.0);
    painter.setPen(QPen(QColor(0xa5, 0x1d, 0x16), 1.5));
    painter.setBrush(QColor(0xe5, 0x39, 0x35));
    painter.drawPath(pin);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x7f, 0x16, 0x10));
    painter.drawEllipse(QPointF(middle, 14.0), 4.5, 4.5);
    return image;
}

} // namespace

MapMarkerSprite MapMarkerSprite::fromMarker(const MapMarker &marker)
{
    const QImage image = marker.icon.isNull() ? MapOverlayPainter::defaultPinImage() : marker.icon;
    // The ratio divides the pixel size, so the 56 x 80 default pin comes out 28 x 40 in the view.
    const qreal ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    return {QPixmap::fromImage(image), QSizeF(image.size()) / ratio, marker.anchor};
}

QRectF MapMarkerSprite::rectAt(const QPointF &anchorPoint) const
{
    // The anchor is a fraction of the picture's size. With anchor (0.5, 1) a 28 x 40 picture at
    // point (100, 100) starts at (86, 60), its bottom centre on the point.
    const QPointF topLeft = anchorPoint - QPointF(anchor.x() * size.width(), anchor.y() * size.height());
    return QRectF(topLeft, size);
}

MapInfoBox MapInfoBox::forMarker(const QRectF &markerRect, const QString &title, const QString &snippet,
                                 const QFont &font, const QSizeF &viewSize)
{
    const QSizeF titleSize = textSize(titleFont(font), title);
    const QSizeF snippetSize = textSize(font, snippet);
    const double gap = title.isEmpty() || snippet.isEmpty() ? 0.0 : kInfoLineGap;
    const double width = std::max(titleSize.width(), snippetSize.width()) + 2 * kInfoPadding;
    const double height = titleSize.height() + gap + snippetSize.height() + 2 * kInfoPadding;
    QPointF tip(markerRect.center().x(), markerRect.top() - kInfoGapAboveMarker);
    double top = tip.y() - kInfoArrowHeight - height;
    const QPointF tipBelow(markerRect.center().x(), markerRect.bottom() + kInfoGapAboveMarker);
    const double topBelow = tipBelow.y() + kInfoArrowHeight;
    // Moves below only if the top is cut and the lower place fits; if neither fits, the box stays
    // above. With the marker's top at 30 and a box 50 high, the tip is at 28 and the box top at 28
    // - 8 - 50 = -30, so the lower place is tried.
    if (top < kViewMargin && topBelow + height <= viewSize.height() - kViewMargin) {
        tip = tipBelow;
        top = topBelow;
    }
    double left = tip.x() - width / 2.0;
    // std::clamp needs its lower bound not above its upper one, which this test ensures. In a
    // narrower view the box stays centred on the marker.
    if (viewSize.width() >= width + 2 * kViewMargin)
        left = std::clamp(left, kViewMargin, viewSize.width() - width - kViewMargin);
    return {QRectF(left, top, width, height), tip, title, snippet};
}

MapOverlayPainter::MapOverlayPainter(QPainter &painter, const MapViewport &viewport)
    : m_painter(painter), m_viewport(viewport)
{
}

void MapOverlayPainter::drawPolygon(const MapPolygon &polygon)
{
    // Two points are enough here and give a line without any area.
    if (polygon.points.size() < 2)
        return;
    m_painter.setPen(QPen(polygon.strokeColor, polygon.strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    m_painter.setBrush(polygon.fillColor);
    m_painter.drawPolygon(m_viewport.pathForCoordinates(polygon.points));
}

void MapOverlayPainter::drawPolyline(const MapPolyline &polyline)
{
    if (polyline.points.size() < 2)
        return;
    m_painter.setPen(QPen(polyline.color, polyline.width, Qt::SolidLine, polyline.cap, polyline.join));
    m_painter.setBrush(Qt::NoBrush);
    m_painter.drawPolyline(m_viewport.pathForCoordinates(polyline.points));
}

void MapOverlayPainter::drawMarker(const MapMarkerSprite &sprite, const QPointF &anchorPoint)
{
    // The whole picture is tested, not the anchor, so a marker whose point lies just outside the
    // view still shows the part that reaches in.
    const QRectF target = sprite.rectAt(anchorPoint);
    if (!target.intersects(QRectF(QPointF(0, 0), m_viewport.size())))
        return;
    m_painter.drawPixmap(target, sprite.pixmap, QRectF(sprite.pixmap.rect()));
}

void MapOverlayPainter::drawInfoBox(const MapInfoBox &info, const QFont &font)
{
    const QRectF box = info.box;
    // Keeps the arrow's base at least 4 pixels from the box's sides. The tip is not moved, so the
    // arrow leans towards the marker when the box was pushed sideways.
    const double arrowX = std::clamp(info.tip.x(), box.left() + kInfoArrowHalfWidth + 4.0,
                                     box.right() - kInfoArrowHalfWidth - 4.0);
    QPainterPath shape;
    shape.addRoundedRect(box, 6.0, 6.0);
    QPainterPath arrow;
    // The base lies one pixel inside the box so that the two shapes overlap and unite into one
    // outline, with no border line across the arrow.
    const double arrowBase = info.pointsDown() ? box.bottom() - 1.0 : box.top() + 1.0;
    arrow.moveTo(arrowX - kInfoArrowHalfWidth, arrowBase);
    arrow.lineTo(info.tip);
    arrow.lineTo(arrowX + kInfoArrowHalfWidth, arrowBase);
    arrow.closeSubpath();
    shape = shape.united(arrow);

    m_painter.save();
    m_painter.setPen(Qt::NoPen);
    // The shadow is the same shape 1.5 pixels lower, painted first so that the white box covers
    // all but its lower rim.
    m_painter.setBrush(QColor(0, 0, 0, 40));
    m_painter.drawPath(shape.translated(0, 1.5));
    m_painter.setPen(QPen(QColor(0xd0, 0xd4, 0xd9), 1.0));
    m_painter.setBrush(Qt::white);
    m_painter.drawPath(shape);

    const QRectF text = box.adjusted(kInfoPadding, kInfoPadding, -kInfoPadding, -kInfoPadding);
    const QFont bold = titleFont(font);
    // Measured as in forMarker, so the snippet starts right below the wrapped title, in the room
    // reserved for it.
    const double titleHeight = textSize(bold, info.title).height();
    m_painter.setPen(QColor(0x20, 0x21, 0x24));
    m_painter.setFont(bold);
    m_painter.drawText(text, Qt::TextWordWrap, info.title);
    m_painter.setPen(QColor(0x3c, 0x40, 0x43));
    m_painter.setFont(font);
    const double gap = info.title.isEmpty() ? 0.0 : kInfoLineGap;
    m_painter.drawText(text.adjusted(0, titleHeight + gap, 0, 0), Qt::TextWordWrap, info.snippet);
    m_painter.restore();
}

void MapOverlayPainter::drawAttribution(const QString &text, const QFont &font)
{
    QFont small = font;
    // A 10 point font becomes 8 points; an 8 point one stops at 6.5 instead of 6.4. A font sized
    // in pixels reports -1 and gets 6.5 as well.
    small.setPointSizeF(std::max(6.5, font.pointSizeF() * 0.8));
    const QFontMetricsF metrics(small);
    const QSizeF size(metrics.horizontalAdvance(text) + 8.0, metrics.height() + 2.0);
    const QRectF box(QPointF(m_viewport.size().width() - size.width(), m_viewport.size().height() - size.height()),
                     size);
    m_painter.save();
    m_painter.setPen(Qt::NoPen);
    m_painter.setBrush(QColor(255, 255, 255, 200));
    m_painter.drawRect(box);
    m_painter.setFont(small);
    m_painter.setPen(QColor(0x33, 0x33, 0x33));
    m_painter.drawText(box, Qt::AlignCenter, text);
    m_painter.restore();
}

QImage MapOverlayPainter::defaultPinImage()
{
    // Painted once, on the first call; later calls return copies that share the same pixels.
    static const QImage pin = paintDefaultPin();
    return pin;
}

} // namespace tarvio
