/*
 * Prepares pins for the map: scatterMapPins() pulls apart pins that share a place, mapPinBounds()
 * gives the area they cover, mapPinIcon() draws the picture and toMapMarker() converts a pin to
 * the map's own marker. The icon and its anchor are tied together. mapPinTipFraction() measures
 * the same glyph at the same size as mapPinIcon() draws it, so a change to the glyph, its size,
 * its place or the image height has to reach both, or pins will point beside their spot.
 */
#include "ui/map_markers.h"

#include "ui/font_awesome.h"
#include "ui/icons.h"
#include "ui/map_view.h"

#include <QFontMetrics>
#include <QHash>
#include <QStringList>
#include <QPainter>

#include <algorithm>
#include <array>
#include <utility>

namespace tarvio {

namespace {

constexpr int kIconWidth = 120;
constexpr int kIconHeight = 150;
constexpr qreal kDisplayRatio = 2.0;
constexpr int kGlyphPixelSize = 110;
constexpr int kLabelPixelSize = 26;
constexpr int kMinLabelPixelSize = 12;
constexpr int kLabelInset = 6;
constexpr double kLabelTopFactor = 0.38;
constexpr char32_t kMapPinGlyph = icons::faMapMarker;

// In degrees; 0.00018 of latitude is about 20 metres. The first entry is zero, so the first pin at
// a spot keeps its place.
constexpr std::array<std::pair<double, double>, 7> kScatterOffsets{{
    {0.0, 0.0},
    {0.00018, 0.00018},
    {-0.00018, 0.00018},
    {0.00018, -0.00018},
    {-0.00018, -0.00018},
    {0.00025, 0.0},
    {0.0, 0.00025},
}};

// Five decimals are about a metre of latitude: 45.123451 and 45.123449 both become 45.12345 and
// count as one spot.
QString spotKey(const MapCoordinate &position)
{
    return QString::number(position.latitude, 'f', 5) + u':' + QString::number(position.longitude, 'f', 5);
}

QFont labelFont(int pixelSize)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return font;
}

// The label's usual size, made smaller when the text would run past the pin's head, where
// white letters would vanish against the map.
QFont labelFontWithin(const QString &label, int width)
{
    // Letter spacing counts towards the width, so the font is rebuilt and measured at each size.
    // The search ends at the minimum size even if the label is still too wide.
    int pixelSize = kLabelPixelSize;
    while (pixelSize > kMinLabelPixelSize && QFontMetrics(labelFont(pixelSize)).horizontalAdvance(label) > width)
        --pixelSize;
    return labelFont(pixelSize);
}

// The glyph's head has a round hole that shows the map through it, and the white label would sit
// on whatever the map draws there. The hole is filled with the pin's colour, so the label always
// stands on the colour. The glyph draws the hole centred in its head, 80 units wide on a 384-unit
// glyph.
void fillPinHole(QPainter &painter, const QFontMetrics &metrics, const QString &pin, const QRect &line,
                 const QColor &color)
{
    const QRect glyph = metrics.tightBoundingRect(pin);
    if (glyph.isEmpty())
        return;
    // Rebuilds where drawText() put the glyph: centred across the line, with the baseline one
    // ascent below the image's top. tightBoundingRect() is relative to that baseline, so its top
    // is negative for a glyph rising above it.
    const QRectF drawn(line.center().x() - glyph.width() / 2.0, metrics.ascent() + glyph.top(), glyph.width(),
                       glyph.height());
    // The head is treated as a circle as wide as the glyph, so its centre lies half a width below
    // the top. A glyph 84 pixels wide gets a radius of 84 * 80 / 384 + 1.5 = 19; the 1.5 covers
    // the hole's soft edge.
    const QPointF centre(drawn.center().x(), drawn.top() + drawn.width() / 2.0);
    const double radius = drawn.width() * 80.0 / 384.0 + 1.5;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(centre, radius, radius);
    painter.restore();
}

} // namespace

// A pin without an icon is anchored at the bottom centre. An icon that is set is taken to have
// mapPinIcon()'s layout.
MapMarker MapPin::toMapMarker() const
{
    MapMarker marker;
    marker.id = id;
    marker.position = position;
    marker.title = title;
    marker.snippet = infoText.value_or(QString());
    marker.icon = icon;
    // The pin's tip, not the bottom of the drawing, must sit on the place.
    marker.anchor = icon.isNull() ? QPointF(0.5, 1.0) : QPointF(0.5, mapPinTipFraction());
    return marker;
}

// Pins come back grouped by spot, in order of each spot's first pin: A, B, A becomes A, A, B.
QList<MapPin> scatterMapPins(const QList<MapPin> &markers)
{
    if (markers.size() < 2)
        return markers;
    // QHash has no defined iteration order, so this list keeps the result stable.
    QStringList spotOrder;
    QHash<QString, QList<MapPin>> spots;
    for (const MapPin &marker : markers) {
        const QString key = spotKey(marker.position);
        if (!spots.contains(key))
            spotOrder.append(key);
        spots[key].append(marker);
    }
    QList<MapPin> scattered;
    for (const QString &key : std::as_const(spotOrder)) {
        const QList<MapPin> &spot = spots[key];
        for (qsizetype index = 0; index < spot.size(); ++index) {
            MapPin moved = spot.at(index);
            // The index wraps after seven pins, so the eighth at a spot takes the first offset
            // again.
            const auto &[latitudeOffset, longitudeOffset] = kScatterOffsets.at(index % kScatterOffsets.size());
            moved.position = MapCoordinate::normalized(moved.position.latitude + latitudeOffset,
                                                       moved.position.longitude + longitudeOffset);
            scattered.append(moved);
        }
    }
    return scattered;
}

// Fewer than two pins have no extent to fit, hence no bounds. Two pins in one place do give
// bounds, of zero size.
std::optional<MapBounds> mapPinBounds(const QList<MapPin> &markers)
{
    if (markers.size() < 2)
        return std::nullopt;
    MapBounds bounds{markers.first().position, markers.first().position};
    for (const MapPin &marker : markers) {
        bounds.southWest.latitude = std::min(bounds.southWest.latitude, marker.position.latitude);
        bounds.southWest.longitude = std::min(bounds.southWest.longitude, marker.position.longitude);
        bounds.northEast.latitude = std::max(bounds.northEast.latitude, marker.position.latitude);
        bounds.northEast.longitude = std::max(bounds.northEast.longitude, marker.position.longitude);
    }
    return bounds;
}

double mapPinTipFraction()
{
    const QFontMetrics glyphMetrics(fontAwesomeFont(FontAwesomeStyle::Solid, kGlyphPixelSize));
    const QRect glyph = glyphMetrics.tightBoundingRect(QString::fromUcs4(&kMapPinGlyph, 1));
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the edge. With
    // an ascent of 100 and a bottom of 12 the tip is at 113, a fraction of 0.753.
    const double tip = glyphMetrics.ascent() + glyph.bottom() + 1;
    return std::clamp(tip / kIconHeight, 0.0, 1.0);
}

QImage mapPinIcon(const QColor &color, const QString &label, const QColor &labelColor)
{
    QImage image(kIconWidth, kIconHeight, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    // A new QImage holds uninitialised pixels.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);

    const QFont glyphFont = fontAwesomeFont(FontAwesomeStyle::Solid, kGlyphPixelSize);
    const QFontMetrics glyphMetrics(glyphFont);
    const QString pin = QString::fromUcs4(&kMapPinGlyph, 1);
    painter.setFont(glyphFont);
    painter.setPen(color);
    const QRect line(0, 0, kIconWidth, glyphMetrics.height());
    painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop, pin);
    // Has to come before the label, which would otherwise be painted over.
    fillPinHole(painter, glyphMetrics, pin, line, color);

    const QFont font = labelFontWithin(label, glyphMetrics.horizontalAdvance(pin) - 2 * kLabelInset);
    const int labelTop = qRound(glyphMetrics.height() * kLabelTopFactor);
    painter.setFont(font);
    painter.setPen(labelColor);
    painter.drawText(QRect(0, labelTop, kIconWidth, QFontMetrics(font).height()), Qt::AlignHCenter | Qt::AlignTop,
                     label);
    // The ratio is set after painting; set earlier, it would make the painter scale the pixel
    // coordinates used above by two.
    painter.end();
    // Drawn large for sharpness and shown at a pin's usual size on the map (60 x 75).
    image.setDevicePixelRatio(kDisplayRatio);
    return image;
}

} // namespace tarvio
