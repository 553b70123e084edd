#pragma once

#include "platform/map_coordinate.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <memory>

class QNetworkAccessManager;

namespace tarvio {

// Which tile template the view draws with; Plain draws no tiles at all.
enum class MapLayer { Plain, Normal, Satellite, Terrain, Hybrid };

struct MapMarker {
    QString id;
    MapCoordinate position;
    QString title;
    QString snippet;  // shown under the title in the info box
    QImage icon;      // the default pin when null
    QPointF anchor = QPointF(0.5, 1.0); // fraction of the icon that sits on the position
};

struct MapPolygon {
    QString id;
    QList<MapCoordinate> points;
    QColor strokeColor = QColor(0x1e, 0x88, 0xe5);
    QColor fillColor = QColor(0x1e, 0x88, 0xe5, 60);
    qreal strokeWidth = 2.0;
};

struct MapPolyline {
    QString id;
    QList<MapCoordinate> points;
    QColor color = QColor(0x1e, 0x88, 0xe5);
    qreal width = 3.0;
    Qt::PenCapStyle cap = Qt::RoundCap;
    Qt::PenJoinStyle join = Qt::RoundJoin;
};

struct MapCamera {
    MapCoordinate target;
    double zoom = 15.0; // Web-Mercator zoom level, 0 (whole world in one 256-px tile) to 19
};

// Tile addresses per layer, OpenStreetMap-style templates with {z}, {x} and {y}. Read from the
// program's settings, group "map": "tileUrl" (normal, the public OpenStreetMap tiles when not
// set; "none" or an empty value switches tiles off), "satelliteTileUrl", "terrainTileUrl",
// "hybridTileUrl"; a layer without a template of its own falls back to the normal one, and with
// none at all the view draws its plain background with a coordinate grid. TARVIO_MAP_TILEURL
// and the like win over the file, as for the server's settings.
struct MapTileSettings {
    QString normal;
    QString satellite;
    QString terrain;
    QString hybrid;

    QString templateFor(MapLayer layer) const;
    static MapTileSettings fromSettings();

    static inline const QString kPublicTileUrl = QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
};

// A slippy map of our own: Web-Mercator projection, raster tiles fetched with a disk cache and
// credited to their makers in the corner ("© OpenStreetMap contributors"),
// markers with info boxes, polygons and polylines, camera moves and fit-to-bounds; drag to
// pan, wheel to zoom, a click reports its coordinate. The pan and zoom gestures can be switched
// off (the zoom buttons stay), and a drawing layer can take every pointer input over the map:
// a drag then becomes a free-hand stroke reported point by point, and nothing reaches the map.
class MapView : public QWidget {
    Q_OBJECT
public:
    explicit MapView(QWidget *parent = nullptr);
    MapView(MapTileSettings tiles, QNetworkAccessManager *network, QWidget *parent = nullptr);
    ~MapView() override;

    void setLayer(MapLayer layer);
    MapLayer layer() const;

    void setMarkers(const QList<MapMarker> &markers);
    void setPolygons(const QList<MapPolygon> &polygons);
    void setPolylines(const QList<MapPolyline> &polylines);
    const QList<MapMarker> &markers() const;
    // The marker whose info box is open, empty when none is.
    QString infoMarkerId() const;

    MapCamera camera() const;
    void moveCamera(const MapCamera &camera);
    void animateCamera(const MapCamera &camera, int durationMs = 500);
    // Moves the camera so that the box fits inside the view less `paddingPixels` on each side.
    void fitBounds(const MapCoordinate &southWest, const MapCoordinate &northEast,
                   int paddingPixels = 50, int durationMs = 0);

    // Projection for the current camera and size.
    QPointF pointForCoordinate(const MapCoordinate &coordinate) const;
    MapCoordinate coordinateForPoint(const QPointF &point) const;

    // Web-Mercator world pixel coordinates at `zoom` (256 px per tile).
    static QPointF projectToWorld(const MapCoordinate &coordinate, double zoom);
    static MapCoordinate unprojectFromWorld(const QPointF &world, double zoom);

    QSize sizeHint() const override;

    // Drag to pan, the wheel and double-click to zoom; on by default.
    void setGesturesEnabled(bool enabled);
    bool gesturesEnabled() const;
    // The "+" and "-" buttons in the corner; shown by default.
    void setZoomButtonsVisible(bool visible);
    // The drawing layer over the whole view; off by default.
    void setStrokeCapture(bool capture);
    bool isCapturingStrokes() const;
    // The drawing layer, for tests that drive a stroke with the mouse.
    QWidget *strokeLayer() const;

Q_SIGNALS:
    // Points of a free-hand stroke on the drawing layer, in view pixels.
    void strokeStarted(QPointF point);
    void strokeMoved(QPointF point);
    void strokeFinished(QPointF point);
    void tapped(tarvio::MapCoordinate coordinate);
    void markerTapped(const QString &markerId);
    void cameraMoved(tarvio::MapCamera camera);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tarvio
