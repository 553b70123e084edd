#pragma once

#include "platform/map_coordinate.h"

#include <QList>
#include <QPointF>

#include <optional>

namespace tarvio {

// The work area being drawn: its vertices in the order they were added, whether it is closed,
// and the sampling of a free-hand stroke. Every change that makes the drawing another polygon
// (a reset, a new stroke, a found address that starts over) bumps the generation, so an answer
// asked for an earlier polygon can be recognised and dropped.
class PolygonBuilder {
public:
    // A stroke adds a vertex only when the pointer has moved this far from the last sampled point.
    static constexpr double kStrokeSampleDistance = 10.0;

    struct Bounds {
        MapCoordinate southWest;
        MapCoordinate northEast;
    };

    const QList<MapCoordinate> &vertices() const { return m_vertices; }
    bool isClosed() const { return m_closed; }
    quint64 generation() const { return m_generation; }
    bool isStroking() const { return m_lastDrawPoint.has_value(); }

    bool canClose() const { return m_vertices.size() >= 3 && !m_closed; }
    bool canReset() const { return !m_vertices.isEmpty(); }
    bool canFit() const { return m_vertices.size() >= 2; }

    // A tap on an open polygon appends a vertex; a closed one ignores it (false).
    bool addTap(const MapCoordinate &position);

    // A stroke replaces the drawing: it starts empty and open from `start`.
    void beginStroke(const QPointF &start);
    // Whether the pointer at `point` is far enough from the last sampled point to add a vertex;
    // when it is, it becomes the last sampled point.
    bool sampleStroke(const QPointF &point);
    void addStrokeVertex(const MapCoordinate &position);
    // Ends the stroke; true when it left enough vertices to close.
    bool endStroke();

    // A found address: the next vertex of an open polygon, or the first of a new one.
    void addFoundAddress(const MapCoordinate &position);

    // Closes a polygon of at least three vertices; false (and nothing changes) otherwise.
    bool close();
    void reset();

    // The smallest box holding every vertex (plain minimum and maximum); none without vertices.
    std::optional<Bounds> bounds() const;

private:
    void startOver();

    QList<MapCoordinate> m_vertices;
    bool m_closed = false;
    std::optional<QPointF> m_lastDrawPoint;
    quint64 m_generation = 0;
};

// The polygon as the street functions take it: at most `maxVertices` vertices, picked evenly along
// the drawing with the first and the last kept, so a long free-hand stroke can still be looked
// up. The drawn polygon itself is what gets stored.
QList<MapCoordinate> thinnedPolygon(const QList<MapCoordinate> &vertices, qsizetype maxVertices);

} // namespace tarvio
