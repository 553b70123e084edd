#pragma once

#include <QRect>
#include <QStringList>

class QPainter;

namespace tarvio {

class MapTileLoader;
class MapViewport;

// Draws the raster tiles of one frame. A tile still loading is stood in for by an ancestor
// already in memory (scaled up) or by its children when zooming out, so the map never blinks
// to an empty background while the sharper tiles arrive.
class MapTilePainter {
public:
    MapTilePainter(QPainter &painter, const MapViewport &viewport, MapTileLoader &loader);

    // Returns the addresses of the tiles the frame is missing, nearest to the centre first.
    QStringList paint(const QString &urlTemplate);

    // The tile zoom that draws the view's zoom with the least scaling.
    static int tileZoomFor(double zoom);

private:
    struct Tile {
        int x;
        int y;
        int wrappedX;
    };

    bool drawTile(const QString &urlTemplate, const Tile &tile, const QRect &target);
    bool drawFromAncestor(const QString &urlTemplate, const Tile &tile, const QRect &target);
    void drawFromChildren(const QString &urlTemplate, const Tile &tile, const QRect &target);

    QPainter &m_painter;
    const MapViewport &m_viewport;
    MapTileLoader &m_loader;
    int m_zoom;
    double m_scale;
};

} // namespace tarvio
