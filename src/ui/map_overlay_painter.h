#pragma once

#include <QFont>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

namespace tarvio {

class MapViewport;
struct MapMarker;
struct MapPolygon;
struct MapPolyline;

// A marker ready to draw: its picture converted once, and its size in view pixels (a picture
// with a device pixel ratio of 2 shows at half its pixel size).
struct MapMarkerSprite {
    QPixmap pixmap;
    QSizeF size;
    QPointF anchor;

    static MapMarkerSprite fromMarker(const MapMarker &marker);
    QRectF rectAt(const QPointF &anchorPoint) const;
};

// The info box above a marker: where it sits and what it says.
struct MapInfoBox {
    QRectF box;
    QPointF tip; // the point of the little arrow, just above (or below) the marker's picture
    QString title;
    QString snippet;

    // Above the marker; below it when the view's top edge would cut the box and there is room
    // below, so that the title always shows. Kept inside the view sideways when the view is wide
    // enough.
    static MapInfoBox forMarker(const QRectF &markerRect, const QString &title, const QString &snippet,
                                const QFont &font, const QSizeF &viewSize);
    bool pointsDown() const { return tip.y() >= box.bottom(); }
};

// Draws what lies on top of the map: shapes, markers, the info box and the attribution.
class MapOverlayPainter {
public:
    MapOverlayPainter(QPainter &painter, const MapViewport &viewport);

    void drawPolygon(const MapPolygon &polygon);
    void drawPolyline(const MapPolyline &polyline);
    void drawMarker(const MapMarkerSprite &sprite, const QPointF &anchorPoint);
    void drawInfoBox(const MapInfoBox &info, const QFont &font);
    void drawAttribution(const QString &text, const QFont &font);

    // The pin drawn for markers without a picture of their own.
    static QImage defaultPinImage();

private:
    QPainter &m_painter;
    const MapViewport &m_viewport;
};

} // namespace tarvio
