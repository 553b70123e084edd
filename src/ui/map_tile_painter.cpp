/*
 * Draws one frame of raster tiles and reports which ones were not in memory. The constructor picks
 * a whole tile zoom and the scale left over; painting then works out the visible columns and rows
 * and draws each tile from the loader's cache. A missing tile is covered by part of a coarser
 * tile, or failing that by finer ones, yet still goes on the returned list. Nothing is requested
 * here: the loader is only asked for pictures and for enough room to hold them.
 */
#include "ui/map_tile_painter.h"

#include "ui/map_tile_loader.h"
#include "ui/map_viewport.h"

#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace tarvio {

namespace {

constexpr int kTilePixels = 256;
constexpr int kMaxAncestorLevels = 6;

struct MissingTile {
    QString url;
    double distance;
};

} // namespace

// View zoom 12.3 uses tiles of zoom 12 enlarged by 2^0.3, about 1.23; 12.7 uses zoom 13 shrunk to
// about 0.81. The scale is computed from m_zoom, so m_zoom must stay declared before m_scale.
MapTilePainter::MapTilePainter(QPainter &painter, const MapViewport &viewport, MapTileLoader &loader)
    : m_painter(painter),
      m_viewport(viewport),
      m_loader(loader),
      m_zoom(tileZoomFor(viewport.zoom())),
      m_scale(std::exp2(viewport.zoom() - m_zoom))
{
}

int MapTilePainter::tileZoomFor(double zoom)
{
    return std::clamp(int(std::lround(zoom)), int(MapViewport::kMinZoom), int(MapViewport::kMaxZoom));
}

QStringList MapTilePainter::paint(const QString &urlTemplate)
{
    const int tilesPerSide = 1 << m_zoom;
    const double tileOnScreen = kTilePixels * m_scale;
    const QPointF topLeft = m_viewport.topLeftWorld() / m_scale; // world pixels at the tile zoom
    const QSizeF size = m_viewport.size();
    const int firstX = int(std::floor(topLeft.x() / kTilePixels));
    // The tiny subtraction keeps a tile that only touches the edge out of the range. At scale 1, a
    // left edge at 512 and a width of 512 give columns 2 to 3, not 4.
    const int lastX = int(std::floor((topLeft.x() + size.width() / m_scale - 1e-9) / kTilePixels));
    // Rows stop at the top and bottom of the world; columns are left unbounded because the world
    // repeats sideways.
    const int firstY = std::max(0, int(std::floor(topLeft.y() / kTilePixels)));
    const int lastY = std::min(tilesPerSide - 1,
                               int(std::floor((topLeft.y() + size.height() / m_scale - 1e-9) / kTilePixels)));
    // Room for twice the visible tiles, counting at least one row even if the view lies wholly
    // above or below the world.
    m_loader.ensureMemoryCapacity(2 * (lastX - firstX + 1) * std::max(1, lastY - firstY + 1));
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, std::abs(m_scale - 1.0) > 1e-6);

    QList<MissingTile> missing;
    const QPointF centre = m_viewport.viewCenter();
    for (int y = firstY; y <= lastY; ++y) {
        for (int x = firstX; x <= lastX; ++x) {
            // The remainder of a negative number is negative in C++, hence the second step. With 8
            // tiles per side, x = -1 gives -1, then 7; x = 9 gives 1.
            const Tile tile{x, y, ((x % tilesPerSide) + tilesPerSide) % tilesPerSide};
            // Whole pixels on both edges, so neighbouring tiles never leave a hairline between them.
            const int left = int(std::lround((x * kTilePixels - topLeft.x()) * m_scale));
            const int top = int(std::lround((y * kTilePixels - topLeft.y()) * m_scale));
            const int right = int(std::lround(((x + 1) * kTilePixels - topLeft.x()) * m_scale));
            const int bottom = int(std::lround(((y + 1) * kTilePixels - topLeft.y()) * m_scale));
            // QRect's corners are inclusive, so one is taken off the right and bottom edges, which
            // are the next tile's left and top.
            const QRect target(QPoint(left, top), QPoint(right - 1, bottom - 1));
            if (drawTile(urlTemplate, tile, target))
                continue;
            const QPointF offset = QRectF(target).center() - centre;
            // Distance from the view's centre, counted in tile widths.
            missing.append({MapTileLoader::tileUrl(urlTemplate, m_zoom, tile.wrappedX, y),
                            std::hypot(offset.x(), offset.y()) / tileOnScreen});
        }
    }
    std::stable_sort(missing.begin(), missing.end(),
                     [](const MissingTile &a, const MissingTile &b) { return a.distance < b.distance; });
    QStringList urls;
    // When the world shows more than once, the same address can come up for several places. The
    // first is kept, which after sorting is the nearest.
    for (const MissingTile &tile : std::as_const(missing)) {
        if (!urls.contains(tile.url))
            urls.append(tile.url);
    }
    return urls;
}

bool MapTilePainter::drawTile(const QString &urlTemplate, const Tile &tile, const QRect &target)
{
    if (const QPixmap *pixmap = m_loader.tile(MapTileLoader::tileUrl(urlTemplate, m_zoom, tile.wrappedX, tile.y))) {
        m_painter.drawPixmap(target, *pixmap);
        return true;
    }
    if (!drawFromAncestor(urlTemplate, tile, target))
        drawFromChildren(urlTemplate, tile, target);
    return false;
}

bool MapTilePainter::drawFromAncestor(const QString &urlTemplate, const Tile &tile, const QRect &target)
{
    // Goes from the nearest ancestor outwards, so the sharpest one in memory wins, and stops at
    // zoom 0 or after six levels.
    for (int levels = 1; levels <= std::min(m_zoom, kMaxAncestorLevels); ++levels) {
        const int ancestorX = tile.wrappedX >> levels;
        const int ancestorY = tile.y >> levels;
        const QPixmap *pixmap =
            m_loader.tile(MapTileLoader::tileUrl(urlTemplate, m_zoom - levels, ancestorX, ancestorY));
        if (!pixmap)
            continue;
        // Two levels up, a 256 pixel tile holds 4 x 4 of ours, each 64 pixels wide. Tile x = 13
        // has ancestor 3, which starts at 12, so the source begins at (13 - 12) * 64 = 64.
        const double part = double(pixmap->width()) / (1 << levels);
        const QRectF source((tile.wrappedX - (ancestorX << levels)) * part,
                            (tile.y - (ancestorY << levels)) * part, part, part);
        m_painter.drawPixmap(QRectF(target), *pixmap, source);
        return true;
    }
    return false;
}

void MapTilePainter::drawFromChildren(const QString &urlTemplate, const Tile &tile, const QRect &target)
{
    if (m_zoom >= int(MapViewport::kMaxZoom))
        return;
    // Each child covers a quarter of the target: tile x = 5 has children 10 and 11 one zoom
    // deeper. A child not in memory leaves its quarter as it was.
    const QSizeF half = QSizeF(target.size()) / 2.0;
    for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
            const QPixmap *pixmap = m_loader.tile(
                MapTileLoader::tileUrl(urlTemplate, m_zoom + 1, 2 * tile.wrappedX + dx, 2 * tile.y + dy));
            if (pixmap)
                m_painter.drawPixmap(QRectF(target.topLeft() + QPointF(dx * half.width(), dy * half.height()), half),
                                     *pixmap, QRectF(pixmap->rect()));
        }
    }
}

} // namespace tarvio
