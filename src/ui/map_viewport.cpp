/*
 * Converts between coordinates, world pixels at one zoom and points in the view, using Web
 * Mercator. Coordinates pass through project into world pixels and are then placed relative to the
 * view centre; unproject and worldForPoint lead back.
 */
#include "ui/map_viewport.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvio {

namespace {

// The multiple of the world width that brings `offset` closest to zero.
double nearestCopyShift(double offset, double worldSize)
{
    // In a world 256 wide, an offset of 200 gives a shift of 256, and subtracting it leaves -56.
    return worldSize * std::round(offset / worldSize);
}

} // namespace

MapViewport::MapViewport(const QPointF &centerWorld, double zoom, const QSizeF &size)
    : m_centerWorld(centerWorld), m_zoom(zoom), m_worldSize(worldSize(zoom)), m_size(size)
{
}

double MapViewport::worldSize(double zoom)
{
    return kTileSize * std::exp2(zoom);
}

QPointF MapViewport::project(const MapCoordinate &coordinate, double zoom)
{
    const double size = worldSize(zoom);
    // At the poles the logarithm below would have no finite value.
    const double latitude = std::clamp(coordinate.latitude, -kMaxLatitude, kMaxLatitude);
    const double sinLatitude = std::sin(latitude * std::numbers::pi / 180.0);
    const double x = (coordinate.longitude + 180.0) / 360.0;
    // Runs from 0 at the northern limit to 1 at the southern one, with the equator at 0.5.
    const double y = 0.5 - std::log((1.0 + sinLatitude) / (1.0 - sinLatitude)) / (4.0 * std::numbers::pi);
    return {x * size, y * size};
}

MapCoordinate MapViewport::unproject(const QPointF &world, double zoom)
{
    const double size = worldSize(zoom);
    const double longitude = world.x() / size * 360.0 - 180.0;
    // Undoes the projection of y: π at the top edge, 0 at the equator, -π at the bottom.
    const double n = std::numbers::pi - 2.0 * std::numbers::pi * world.y() / size;
    const double latitude = std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
    return MapCoordinate::normalized(latitude, longitude);
}

QPointF MapViewport::viewCenter() const
{
    return {m_size.width() / 2.0, m_size.height() / 2.0};
}

QPointF MapViewport::topLeftWorld() const
{
    return m_centerWorld - viewCenter();
}

QPointF MapViewport::pointForWorld(const QPointF &world) const
{
    QPointF offset = world - m_centerWorld;
    offset.rx() -= nearestCopyShift(offset.x(), m_worldSize);
    return viewCenter() + offset;
}

// Does not wrap, so the result may lie on a neighbouring copy of the world.
QPointF MapViewport::worldForPoint(const QPointF &point) const
{
    return m_centerWorld + (point - viewCenter());
}

QPointF MapViewport::pointForCoordinate(const MapCoordinate &coordinate) const
{
    return pointForWorld(project(coordinate, m_zoom));
}

MapCoordinate MapViewport::coordinateForPoint(const QPointF &point) const
{
    return unproject(worldForPoint(point), m_zoom);
}

QPolygonF MapViewport::pathForCoordinates(const QList<MapCoordinate> &coordinates) const
{
    QPolygonF path;
    path.reserve(coordinates.size());
    for (const MapCoordinate &coordinate : coordinates) {
        QPointF world = project(coordinate, m_zoom);
        if (path.isEmpty()) {
            path.append(pointForWorld(world));
            continue;
        }
        // Recovered from the placed point, so it includes the shifts of earlier steps.
        const QPointF previous = worldForPoint(path.last());
        world.rx() -= nearestCopyShift(world.x() - previous.x(), m_worldSize);
        // pointForWorld would snap the point back to the copy nearest the centre and could tear
        // the line.
        path.append(world - topLeftWorld());
    }
    return path;
}

} // namespace tarvio
