/*
 * Holds the polygon while it is drawn and thins it for the street lookup. Vertices are appended by
 * taps, by sampled stroke points and by found addresses. A stroke runs from beginStroke() to
 * endStroke(), and m_lastDrawPoint has a value just for that time. startOver() is the one place
 * that empties the drawing, reopens it and raises the generation.
 */
#include "domain/territory/polygon_builder.h"

#include <algorithm>
#include <cmath>

namespace tarvio {

bool PolygonBuilder::addTap(const MapCoordinate &position)
{
    if (m_closed)
        return false;
    m_vertices.append(position);
    return true;
}

void PolygonBuilder::beginStroke(const QPointF &start)
{
    startOver();
    m_lastDrawPoint = start;
}

bool PolygonBuilder::sampleStroke(const QPointF &point)
{
    if (m_lastDrawPoint) {
        const QPointF step = point - *m_lastDrawPoint;
        // From (0, 0), a move to (6, 8) measures exactly 10 and counts; one to (6, 7) measures
        // about 9.2 and does not, and the reference point stays at (0, 0).
        if (std::hypot(step.x(), step.y()) < kStrokeSampleDistance)
            return false;
    }
    m_lastDrawPoint = point;
    return true;
}

void PolygonBuilder::addStrokeVertex(const MapCoordinate &position)
{
    m_vertices.append(position);
}

bool PolygonBuilder::endStroke()
{
    // The stroke ends even when it left too few vertices; those stay in the open polygon.
    m_lastDrawPoint.reset();
    return m_vertices.size() >= 3;
}

void PolygonBuilder::addFoundAddress(const MapCoordinate &position)
{
    if (m_closed)
        startOver();
    m_vertices.append(position);
}

bool PolygonBuilder::close()
{
    if (m_vertices.size() < 3)
        return false;
    m_closed = true;
    return true;
}

void PolygonBuilder::reset()
{
    startOver();
}

void PolygonBuilder::startOver()
{
    m_vertices.clear();
    m_closed = false;
    m_lastDrawPoint.reset();
    ++m_generation;
}

std::optional<PolygonBuilder::Bounds> PolygonBuilder::bounds() const
{
    if (m_vertices.isEmpty())
        return std::nullopt;
    Bounds box{m_vertices.first(), m_vertices.first()};
    for (const MapCoordinate &vertex : m_vertices) {
        box.southWest.latitude = std::min(box.southWest.latitude, vertex.latitude);
        box.southWest.longitude = std::min(box.southWest.longitude, vertex.longitude);
        box.northEast.latitude = std::max(box.northEast.latitude, vertex.latitude);
        box.northEast.longitude = std::max(box.northEast.longitude, vertex.longitude);
    }
    return box;
}

QList<MapCoordinate> thinnedPolygon(const QList<MapCoordinate> &vertices, qsizetype maxVertices)
{
    // A limit below three could not describe a polygon, so the list is returned whole; this also
    // keeps the division below from dividing by zero.
    if (maxVertices < 3 || vertices.size() <= maxVertices)
        return vertices;
    QList<MapCoordinate> thinned;
    thinned.reserve(maxVertices);
    // Five vertices cut to three give a step of 4 / 2 = 2 and the positions 0, 2 and 4. The step
    // is above 1 here, so no vertex is picked twice.
    const double step = double(vertices.size() - 1) / double(maxVertices - 1);
    for (qsizetype i = 0; i < maxVertices; ++i)
        thinned.append(vertices.at(std::min(vertices.size() - 1, qsizetype(std::llround(i * step)))));
    return thinned;
}

} // namespace tarvio
