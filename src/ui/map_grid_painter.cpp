/*
 * Paints a grid of degrees for a viewport: background first, then meridians, then parallels, with
 * their labels. One step in degrees, picked from the zoom, drives both directions and the number
 * of decimals in the labels. Lines are found by converting the edges of the view to degrees,
 * walking the multiples of the step between them and converting each back to pixels. The painter
 * and the viewport are held by reference, so both must outlive the object.
 */
#include "ui/map_grid_painter.h"

#include "ui/map_viewport.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace tarvio {

namespace {

constexpr double kMinLineSpacingPixels = 96.0;
constexpr std::array kGridSteps{0.0001, 0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05,
                                0.1,    0.2,    0.5,    1.0,   2.0,   5.0,   10.0, 15.0, 30.0, 45.0, 90.0};
constexpr double kLabelMargin = 3.0;


// Just enough decimals to tell neighbouring lines apart: a step of 0.05 gives ceil(1.301) = 2. The
// 1e-9 keeps an exact power of ten, whose logarithm may come out a hair too high, from gaining a
// digit.
int decimalsFor(double step)
{
    return step >= 1.0 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
}

// The sign becomes a letter: -12.5 at step 0.5 with N and S reads "12.5° S".
QString degreesLabel(double value, double step, QChar positive, QChar negative)
{
    const int decimals = decimalsFor(step);
    // Lines at ±0 and at a rounding hair from zero read as the equator or the prime meridian.
    const double rounded = std::abs(value) < step / 2.0 ? 0.0 : value;
    QString label = QString::number(std::abs(rounded), 'f', decimals) + QStringLiteral("°");
    // The equator, the prime meridian and the date line lie on neither side.
    if (rounded != 0.0 && std::abs(rounded) != 180.0)
        label += QLatin1Char(' ') + (rounded > 0 ? positive : negative);
    return label;
}

} // namespace

MapGridPainter::Colors MapGridPainter::colorsFor(const QPalette &palette)
{
    if (palette.color(QPalette::Window).lightnessF() < 0.5)
        return {QColor(0x26, 0x2a, 0x2f), QColor(0x1b, 0x1e, 0x22), QColor(0x3d, 0x43, 0x4a), QColor(0x9a, 0xa3, 0xad)};
    return {QColor(0xf4, 0xf6, 0xf8), QColor(0xe3, 0xe7, 0xec), QColor(0xc9, 0xcf, 0xd6), QColor(0x7a, 0x84, 0x8f)};
}

MapGridPainter::MapGridPainter(QPainter &painter, const MapViewport &viewport, Colors colors)
    : m_painter(painter), m_viewport(viewport), m_colors(std::move(colors))
{
}

// Takes the first, thus finest, step that is wide enough, so kGridSteps must stay ascending. In a
// world 1024 pixels wide a degree takes 2.84 pixels: 30 degrees give 85, too few, and 45 give 128.
// Below 384 pixels even 90 degrees fall short, and 90 is returned.
double MapGridPainter::gridStepFor(double zoom)
{
    const double pixelsPerDegree = MapViewport::worldSize(zoom) / 360.0;
    for (double step : kGridSteps) {
        if (step * pixelsPerDegree >= kMinLineSpacingPixels)
            return step;
    }
    return kGridSteps.back();
}

QString MapGridPainter::latitudeLabel(double latitude, double step)
{
    return degreesLabel(latitude, step, QLatin1Char('N'), QLatin1Char('S'));
}

QString MapGridPainter::longitudeLabel(double longitude, double step)
{
    // Italian compass points: Ovest for west.
    return degreesLabel(longitude, step, QLatin1Char('E'), QLatin1Char('O'));
}

void MapGridPainter::paint()
{
    const QRectF view(QPointF(0, 0), m_viewport.size());
    m_painter.fillRect(view, m_colors.outsideWorld);
    // A view that starts 50 pixels above the world has a top of -50, so the band begins at y = 50.
    // It spans the full width: the outside colour can show above and below the world, not beside
    // it.
    const double worldTop = -m_viewport.topLeftWorld().y();
    m_painter.fillRect(QRectF(0, worldTop, view.width(), m_viewport.worldSize()).intersected(view),
                       m_colors.background);

    QFont font = m_painter.font();
    font.setPointSizeF(7.5);
    m_painter.save();
    // Set before the two calls below, which measure their labels with the painter's current font.
    m_painter.setFont(font);
    const double step = gridStepFor(m_viewport.zoom());
    paintMeridians(step);
    paintParallels(step);
    m_painter.restore();
}

void MapGridPainter::paintMeridians(double step)
{
    const double worldSize = m_viewport.worldSize();
    const double left = m_viewport.topLeftWorld().x();
    const double leftLongitude = left / worldSize * 360.0 - 180.0;
    const double rightLongitude = (left + m_viewport.size().width()) / worldSize * 360.0 - 180.0;
    const QFontMetricsF metrics(m_painter.font());
    // Counts whole multiples and multiplies by the step, so rounding errors don't add up from line
    // to line.
    for (double line = std::ceil(leftLongitude / step); line * step <= rightLongitude; line += 1.0) {
        const double unwrapped = line * step;
        // The extra half pixel centres the line on a pixel column, which keeps a thin line sharp
        // under antialiasing.
        const double x = std::round((unwrapped + 180.0) / 360.0 * worldSize - left) + 0.5;
        m_painter.setPen(m_colors.line);
        m_painter.drawLine(QPointF(x, 0), QPointF(x, m_viewport.size().height()));
        // The position above uses the unwrapped value, so a line past the date line stays in place
        // and just its label is normalised.
        const double longitude = MapCoordinate::normalized(0.0, unwrapped).longitude;
        m_painter.setPen(m_colors.label);
        m_painter.drawText(QPointF(x + kLabelMargin, kLabelMargin + metrics.ascent()),
                           longitudeLabel(longitude, step));
    }
}

void MapGridPainter::paintParallels(double step)
{
    const double top = m_viewport.topLeftWorld().y();
    const double height = m_viewport.size().height();
    // Both edges are clamped to the world first, since the view can reach beyond it.
    const double northLatitude = MapViewport::unproject(QPointF(0, std::max(0.0, top)), m_viewport.zoom()).latitude;
    const double southLatitude =
        MapViewport::unproject(QPointF(0, std::min(m_viewport.worldSize(), top + height)), m_viewport.zoom()).latitude;
    const double firstLine = std::ceil(std::max(southLatitude, -MapViewport::kMaxLatitude) / step);
    // Labels of parallels stay out of the row of meridian labels along the top.
    const QFontMetricsF metrics(m_painter.font());
    const double firstLabelBaseline = metrics.height() + 2 * kLabelMargin + metrics.ascent();
    for (double line = firstLine; line * step <= std::min(northLatitude, MapViewport::kMaxLatitude); line += 1.0) {
        const double latitude = line * step;
        const double y =
            std::round(MapViewport::project(MapCoordinate{latitude, 0.0}, m_viewport.zoom()).y() - top) + 0.5;
        m_painter.setPen(m_colors.line);
        m_painter.drawLine(QPointF(0, y), QPointF(m_viewport.size().width(), y));
        // The line is already drawn; near the top edge it merely goes without a label.
        if (y - kLabelMargin < firstLabelBaseline)
            continue;
        m_painter.setPen(m_colors.label);
        m_painter.drawText(QPointF(kLabelMargin, y - kLabelMargin), latitudeLabel(latitude, step));
    }
}

} // namespace tarvio
