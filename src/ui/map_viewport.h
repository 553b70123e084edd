#pragma once

#include "platform/map_coordinate.h"

#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>

namespace tarvio {

// One frame of the map: the world pixel under the centre of the view at a zoom, and the view's
// size. The world repeats every worldSize() pixels sideways; a single point is placed on the copy
// nearest to the centre, so a marker just across 180° still shows next to its neighbours.
class MapViewport {
public:
    static constexpr double kTileSize = 256.0;
    static constexpr double kMaxLatitude = 85.05112878;
    static constexpr double kMinZoom = 0.0;
    static constexpr double kMaxZoom = 19.0;

    MapViewport(const QPointF &centerWorld, double zoom, const QSizeF &size);

    static double worldSize(double zoom);
    static QPointF project(const MapCoordinate &coordinate, double zoom);
    static MapCoordinate unproject(const QPointF &world, double zoom);

    double zoom() const { return m_zoom; }
    double worldSize() const { return m_worldSize; }
    QSizeF size() const { return m_size; }
    QPointF centerWorld() const { return m_centerWorld; }
    QPointF viewCenter() const;
    // World pixel of the top-left corner of the view (x may lie outside 0..worldSize()).
    QPointF topLeftWorld() const;

    QPointF pointForWorld(const QPointF &world) const;
    QPointF worldForPoint(const QPointF &point) const;
    QPointF pointForCoordinate(const MapCoordinate &coordinate) const;
    MapCoordinate coordinateForPoint(const QPointF &point) const;
    // A line through the points that never jumps across the whole world: each step takes the
    // shorter way round, and the first point sits on the copy nearest to the centre.
    QPolygonF pathForCoordinates(const QList<MapCoordinate> &coordinates) const;

private:
    QPointF m_centerWorld;
    double m_zoom;
    double m_worldSize;
    QSizeF m_size;
};

} // namespace tarvio
