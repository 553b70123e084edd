/*
 * Draws a tile map with overlays in one widget and turns mouse input into camera moves, taps and
 * strokes. Once constructed, the view changes its camera through Private::setCamera, which limits
 * the request, drops it if nothing changes, schedules a repaint and emits cameraMoved. Painting
 * builds a fresh MapViewport from camera and widget size, and hit tests build theirs the same way,
 * so both agree on where things lie. Markers and their sprites are parallel lists, and an info box
 * is looked up by marker id at each use. Animations feed setCamera frame by frame until a newer
 * request or a press stops them.
 */
#include "ui/map_view.h"

#include "ui/map_grid_painter.h"
#include "ui/map_overlay_painter.h"
#include "ui/map_tile_loader.h"
#include "ui/map_tile_painter.h"
#include "ui/map_viewport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QSettings>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>

namespace tarvio {

namespace {

// A press that travels exactly this far still counts as a tap; dragging needs more.
constexpr double kTapSlopPixels = 4.0;
// Used for a box without extent, where dividing by its size could give no zoom.
constexpr double kSinglePointZoom = 15.0;
// Two notches make one level, which doubles the scale.
constexpr double kZoomPerWheelNotch = 0.5;
constexpr int kDoubleClickZoomMs = 250;
constexpr double kWorldZeroSize = MapViewport::kTileSize;

// The tiles' licence asks for this on every map that shows them.
const QString kAttribution = QStringLiteral("© OpenStreetMap contributors");

// Needed besides the clamping, because NaN compares false with both limits and would pass through
// it.
bool isFinite(const MapCoordinate &coordinate)
{
    return std::isfinite(coordinate.latitude) && std::isfinite(coordinate.longitude);
}

// Brings a request into the range the projection can draw: zoom 25 becomes 19, and latitude 90
// becomes 85.05112878.
MapCamera normalizedCamera(const MapCamera &camera)
{
    const MapCoordinate target = MapCoordinate::normalized(
        std::clamp(camera.target.latitude, -MapViewport::kMaxLatitude, MapViewport::kMaxLatitude),
        camera.target.longitude);
    return {target, std::clamp(camera.zoom, MapViewport::kMinZoom, MapViewport::kMaxZoom)};
}

// The comparison is exact and made after normalising, so asking for a zoom beyond the limit at the
// same target counts as no change.
bool sameCamera(const MapCamera &a, const MapCamera &b)
{
    return a.target == b.target && a.zoom == b.zoom;
}

double interpolate(double from, double to, double progress)
{
    return from + (to - from) * progress;
}

// Transparent, over the whole map: while shown it takes every press, move and release there and
// reports them as a stroke, so the map itself neither pans nor sees taps. A stroke starts only
// once the pointer has really moved from its press (at the press point): a click or a stray
// double-click draws nothing, so it cannot wipe what was drawn before.
class StrokeLayer : public QWidget {
public:
    explicit StrokeLayer(MapView *map) : QWidget(map), m_map(map)
    {
        // The layer starts hidden because isCapturingStrokes reads its hidden flag as the capture
        // state.
        setObjectName(QStringLiteral("mapStrokeLayer"));
        setAttribute(Qt::WA_NoSystemBackground);
        setCursor(Qt::CrossCursor);
        hide();
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Returning without ignoring the event leaves it accepted, so other buttons do not reach
        // the map underneath either.
        if (event->button() != Qt::LeftButton)
            return;
        m_press = event->position();
        m_drawing = false;
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // m_press is set only between a left press and its release, so moves outside that span are
        // dropped.
        if (!m_press)
            return;
        if (!m_drawing) {
            // The distance is horizontal plus vertical travel: with a drag distance of 10, moving
            // 6 right and 4 down already starts the stroke.
            if ((event->position() - *m_press).manhattanLength() < QApplication::startDragDistance())
                return;
            m_drawing = true;
            // The first real move reports two points, the press point here and the current
            // position below, so the stroke has no gap at its start.
            emit m_map->strokeStarted(*m_press);
        }
        emit m_map->strokeMoved(event->position());
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton || !m_press)
            return;
        // Both members are back to idle before strokeFinished goes out, so a receiver meets a
        // layer ready for the next stroke.
        m_press.reset();
        if (std::exchange(m_drawing, false))
            emit m_map->strokeFinished(event->position());
    }
    // Qt delivers the second press of a quick pair as a double-click; handling it as a press lets
    // a stroke begin there too.
    void mouseDoubleClickEvent(QMouseEvent *event) override { mousePressEvent(event); }
    // Accepting keeps the wheel from travelling up to the parent map, which would zoom under the
    // stroke being drawn.
    void wheelEvent(QWheelEvent *event) override { event->accept(); }

private:
    MapView *m_map;
    std::optional<QPointF> m_press;
    bool m_drawing = false;
};

QToolButton *zoomButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setFixedSize(30, 30);
    button->setCursor(Qt::PointingHandCursor);
    // A click on the button leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    QFont font = button->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QToolButton { background: rgba(255,255,255,230); color: #202124;"
                                         " border: 1px solid #c6c9cc; border-radius: 4px; }"
                                         "QToolButton:hover { background: #f1f3f4; }"));
    return button;
}

} // namespace

// An empty result means no tiles: that is the case for Plain, and for the other layers when both
// their own template and the normal one are empty.
QString MapTileSettings::templateFor(MapLayer layer) const
{
    const auto orNormal = [this](const QString &urlTemplate) -> QString {
        return urlTemplate.isEmpty() ? normal : urlTemplate;
    };
    switch (layer) {
    case MapLayer::Plain:
        return {};
    case MapLayer::Normal:
        return normal;
    case MapLayer::Satellite:
        return orNormal(satellite);
    case MapLayer::Terrain:
        return orNormal(terrain);
    case MapLayer::Hybrid:
        return orNormal(hybrid);
    }
    return {};
}

MapTileSettings MapTileSettings::fromSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("map"));
    const auto read = [&settings](const QString &key, const QString &fallback) -> QString {
        // The key "satelliteTileUrl" is looked up as TARVIO_MAP_SATELLITETILEURL.
        const QByteArray variable = "TARVIO_MAP_" + key.toUpper().toLatin1();
        // A variable that is set but empty still wins over the stored value, so it can clear a
        // template.
        const QString value = qEnvironmentVariableIsSet(variable.constData())
            ? qEnvironmentVariable(variable.constData())
            : settings.value(key, fallback).toString();
        // "none" in any letter case becomes an empty template. For the satellite, terrain and
        // hybrid layers that means falling back to the normal tiles, not switching tiles off.
        const QString trimmed = value.trimmed();
        return trimmed.compare(u"none", Qt::CaseInsensitive) == 0 ? QString() : trimmed;
    };
    return {read(QStringLiteral("tileUrl"), kPublicTileUrl), read(QStringLiteral("satelliteTileUrl"), {}),
            read(QStringLiteral("terrainTileUrl"), {}), read(QStringLiteral("hybridTileUrl"), {})};
}

struct MapView::Private {
    // pressCenterWorld is in world pixels of the zoom at which it was taken, so both anchors have
    // to be renewed when the zoom changes during a drag.
    struct Gesture {
        bool pressed = false;
        bool dragging = false;
        QPointF pressPoint;
        QPointF pressCenterWorld;
    };
    // A fit asked for while the view was not visible, kept so that resizeEvent can work it out
    // again.
    struct PendingFit {
        MapCoordinate southWest;
        MapCoordinate northEast;
        int paddingPixels;
    };

    Private(MapView *view, MapTileSettings tileSettings, QNetworkAccessManager *network)
        : q(view), tiles(std::move(tileSettings)), loader(network)
    {
    }

    // Built anew on each call, so it cannot lag behind a camera move or a resize.
    MapViewport viewport() const
    {
        return MapViewport(MapViewport::project(camera.target, camera.zoom), camera.zoom, QSizeF(q->size()));
    }

    // Reduces both "no template" and "template the loader cannot use" to an empty string, the one
    // case callers have to test.
    QString tileTemplate() const
    {
        const QString urlTemplate = tiles.templateFor(layer);
        return MapTileLoader::isUsableTemplate(urlTemplate) ? urlTemplate : QString();
    }

    void setCamera(const MapCamera &requested)
    {
        // An unknown position never moves the map into a state nothing can be drawn from.
        if (!isFinite(requested.target) || !std::isfinite(requested.zoom))
            return;
        // Limits come before the comparison, so a request that ends up at the present camera
        // neither repaints nor signals.
        const MapCamera next = normalizedCamera(requested);
        if (sameCamera(next, camera))
            return;
        camera = next;
        q->update();
        // Emitted after the new camera is stored, so a receiver that asks for camera() or projects
        // a point gets the new state.
        emit q->cameraMoved(camera);
    }

    // The camera at `zoom` that keeps the place under `point` where it is.
    MapCamera zoomedAbout(const QPointF &point, double zoom) const
    {
        const MapViewport current = viewport();
        const MapCoordinate anchor = current.coordinateForPoint(point);
        const double nextZoom = std::clamp(zoom, MapViewport::kMinZoom, MapViewport::kMaxZoom);
        // The anchor is projected at the new zoom and its distance from the view centre taken off:
        // for a point 100 px right of the centre, the new centre lies 100 world pixels left of the
        // anchor. Near the poles setCamera may still clamp the latitude, and the anchor then
        // shifts.
        const QPointF centre = MapViewport::project(anchor, nextZoom) - (point - current.viewCenter());
        return {MapViewport::unproject(centre, nextZoom), nextZoom};
    }

    void animate(int durationMs, std::function<MapCamera(double)> frame)
    {
        stopAnimation();
        // Stored before start(), which may deliver the first value at once.
        animationFrame = std::move(frame);
        animation.setDuration(std::max(1, durationMs));
        animation.setStartValue(0.0);
        animation.setEndValue(1.0);
        animation.setEasingCurve(QEasingCurve::InOutCubic);
        animation.start();
    }

    // Clearing the frame function as well makes the valueChanged handler ignore anything that
    // still arrives.
    void stopAnimation()
    {
        animation.stop();
        animationFrame = nullptr;
    }

    // A newer camera request, or the user's own hand, wins over whatever earlier one is under way.
    void takeOverCamera()
    {
        stopAnimation();
        // Left in place, an old fit would pull the camera back to its box at the next resize.
        pendingFit.reset();
    }

    MapCamera fittedCamera(const PendingFit &fit) const;

    // Keeps sprites index for index in step with markers; markerAt, infoBox and paintEvent use one
    // index for both lists.
    void rebuildSprites()
    {
        sprites.clear();
        sprites.reserve(markers.size());
        for (const MapMarker &marker : std::as_const(markers))
            sprites.append(MapMarkerSprite::fromMarker(marker));
    }

    int markerAt(const QPointF &point) const
    {
        const MapViewport frame = viewport();
        // Runs backwards because painting runs forwards: where markers overlap, the one drawn last
        // is on top and has to take the tap.
        for (qsizetype i = markers.size() - 1; i >= 0; --i) {
            if (sprites.at(i).rectAt(frame.pointForCoordinate(markers.at(i).position)).contains(point))
                return int(i);
        }
        return -1;
    }

    std::optional<MapInfoBox> infoBox() const
    {
        // With duplicate ids the first marker in the list gets the box.
        const auto shown = std::find_if(markers.cbegin(), markers.cend(),
                                        [this](const MapMarker &marker) { return marker.id == infoMarkerId; });
        // An empty id means no box is open, even if some marker has an empty id. An id that is no
        // longer in the list gives no box either.
        if (infoMarkerId.isEmpty() || shown == markers.cend())
            return std::nullopt;
        const qsizetype index = shown - markers.cbegin();
        // Worked out from the current camera on each call, which makes the box follow its marker
        // while the map moves.
        const QRectF markerRect = sprites.at(index).rectAt(viewport().pointForCoordinate(shown->position));
        return MapInfoBox::forMarker(markerRect, shown->title, shown->snippet, q->font(), QSizeF(q->size()));
    }

    // Signals go out last: a receiver may close the window holding the map.
    void handleTap(const QPointF &point)
    {
        // The order follows what lies on top for the user's purposes: a marker first, then the
        // open info box, then the map itself.
        const int hit = markerAt(point);
        if (hit >= 0) {
            const MapMarker &marker = markers.at(hit);
            // Tapping a marker with neither title nor snippet closes any box that was open.
            infoMarkerId = marker.title.isEmpty() && marker.snippet.isEmpty() ? QString() : marker.id;
            q->update();
            // The id is copied because marker refers into the list, which a receiver may replace
            // by calling setMarkers.
            emit q->markerTapped(QString(marker.id));
            return;
        }
        const std::optional<MapInfoBox> info = infoBox();
        // A tap on the box is swallowed: it stays open and no coordinate is reported.
        if (info && info->box.contains(point))
            return;
        // A tap beside the box closes it and is still reported as a tap on the map.
        if (!infoMarkerId.isEmpty()) {
            infoMarkerId.clear();
            q->update();
        }
        emit q->tapped(viewport().coordinateForPoint(point));
    }

    MapView *q;
    MapTileSettings tiles;
    MapLayer layer = MapLayer::Normal;
    MapTileLoader loader;
    MapCamera camera;
    QList<MapMarker> markers;
    QList<MapMarkerSprite> sprites;
    QList<MapPolygon> polygons;
    QList<MapPolyline> polylines;
    // May name a marker that has since left the list, so whether a box is shown is decided by
    // infoBox().
    QString infoMarkerId;
    QVariantAnimation animation;
    std::function<MapCamera(double)> animationFrame;
    Gesture gesture;
    std::optional<PendingFit> pendingFit;
    bool gesturesEnabled = true;
    // The layer and the buttons are children of the view, which deletes them; these pointers do
    // not own them.
    StrokeLayer *strokeLayer = nullptr;
    QToolButton *zoomIn = nullptr;
    QToolButton *zoomOut = nullptr;

    void zoomBy(double levels)
    {
        // Stops a running zoom where it stands, and the step counts from there: a second click at
        // zoom 10.6 on the way to 11 heads for 11.6.
        takeOverCamera();
        const QPointF centre(q->width() / 2.0, q->height() / 2.0);
        const MapCamera to = zoomedAbout(centre, camera.zoom + levels);
        q->animateCamera(to, 200);
    }

    // Needs the layer and both buttons to exist. In a 400 x 300 view with 30 px buttons, "+" lands
    // at (362, 210) and the minus button at (362, 244).
    void placeOverlays()
    {
        strokeLayer->setGeometry(q->rect());
        const int right = q->width() - zoomIn->width() - 8;
        const int bottom = q->height() - 26;
        zoomOut->move(right, bottom - zoomOut->height());
        zoomIn->move(right, bottom - zoomOut->height() - zoomIn->height() - 4);
        // Above the drawing layer: the buttons still zoom while strokes are drawn.
        zoomIn->raise();
        zoomOut->raise();
    }
};

// The largest zoom at which the box fits the view less the padding, worked out at zoom 0 where
// one world pixel doubles with every zoom level.
MapCamera MapView::Private::fittedCamera(const PendingFit &fit) const
{
    const QPointF southWest = MapViewport::project(fit.southWest, 0.0);
    const QPointF northEast = MapViewport::project(fit.northEast, 0.0);
    // Negative when the west edge has the larger x: from 170° to -170° this is 7.1 - 248.9 =
    // -241.8, and adding 256 gives the true width of 14.2.
    double width = northEast.x() - southWest.x();
    if (width < 0)
        width += kWorldZeroSize; // the box crosses 180°
    const double height = std::abs(southWest.y() - northEast.y());
    // The middle is taken in projected pixels, not in degrees, so the box sits centred on screen.
    // Its x may pass 256; unproject brings the longitude back into range.
    const QPointF centre(southWest.x() + width / 2.0, (southWest.y() + northEast.y()) / 2.0);
    const MapCoordinate target = MapViewport::unproject(centre, 0.0);
    if (width == 0.0 && height == 0.0)
        return {target, kSinglePointZoom};

    // The floor of 1 keeps the logarithm below defined when the padding is larger than the view.
    const double availableWidth = std::max(1.0, q->width() - 2.0 * fit.paddingPixels);
    const double availableHeight = std::max(1.0, q->height() - 2.0 * fit.paddingPixels);
    // The tighter direction decides, and one without extent is skipped to avoid dividing by zero.
    // A width of 14.2 in 300 free pixels gives log2(21.1), about zoom 4.4. A box too large even at
    // zoom 0 stays at 0 and overflows the view.
    double zoom = MapViewport::kMaxZoom;
    if (width > 0)
        zoom = std::min(zoom, std::log2(availableWidth / width));
    if (height > 0)
        zoom = std::min(zoom, std::log2(availableHeight / height));
    return {target, std::max(MapViewport::kMinZoom, zoom)};
}

MapView::MapView(QWidget *parent)
    : MapView(MapTileSettings::fromSettings(), nullptr, parent)
{
}

MapView::MapView(MapTileSettings tiles, QNetworkAccessManager *network, QWidget *parent)
    : QWidget(parent), d(std::make_unique<Private>(this, std::move(tiles), network))
{
    // Qt no longer clears the widget before paintEvent, which therefore has to cover the whole
    // area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::OpenHandCursor);
    d->camera = normalizedCamera(d->camera);
    connect(&d->loader, &MapTileLoader::tileLoaded, this, [this] { update(); });
    connect(&d->animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Empty once stopAnimation has run.
        if (!d->animationFrame)
            return;
        // The frame function has returned before setCamera signals. A receiver of cameraMoved may
        // move the camera, which clears that function, and this must not happen while it runs.
        const MapCamera next = d->animationFrame(value.toDouble());
        d->setCamera(next);
    });
    d->strokeLayer = new StrokeLayer(this);
    d->zoomIn = zoomButton(QStringLiteral("+"), QStringLiteral("mapZoomIn"), this);
    d->zoomOut = zoomButton(QStringLiteral("\u2212"), QStringLiteral("mapZoomOut"), this);
    d->zoomIn->setToolTip(QStringLiteral("Ingrandisci"));
    d->zoomOut->setToolTip(QStringLiteral("Riduci"));
    connect(d->zoomIn, &QToolButton::clicked, this, [this] { d->zoomBy(1.0); });
    connect(d->zoomOut, &QToolButton::clicked, this, [this] { d->zoomBy(-1.0); });
    // Comes last because it uses all three overlay widgets created above.
    d->placeOverlays();
}

MapView::~MapView() = default;

void MapView::setLayer(MapLayer layer)
{
    if (d->layer == layer)
        return;
    d->layer = layer;
    // paintEvent leaves the loader alone when there is no template, so the tiles wanted for the
    // previous layer are dropped here.
    if (d->tileTemplate().isEmpty())
        d->loader.setWanted({});
    update();
}

MapLayer MapView::layer() const
{
    return d->layer;
}

// The open info box is kept by id: it stays with a new marker of the same id and disappears when
// there is none.
void MapView::setMarkers(const QList<MapMarker> &markers)
{
    d->markers = markers;
    d->rebuildSprites();
    update();
}

void MapView::setPolygons(const QList<MapPolygon> &polygons)
{
    d->polygons = polygons;
    update();
}

void MapView::setPolylines(const QList<MapPolyline> &polylines)
{
    d->polylines = polylines;
    update();
}

const QList<MapMarker> &MapView::markers() const
{
    return d->markers;
}

// Goes through infoBox() so that an id whose marker is gone is reported as empty.
QString MapView::infoMarkerId() const
{
    return d->infoBox() ? d->infoMarkerId : QString();
}

MapCamera MapView::camera() const
{
    return d->camera;
}

void MapView::moveCamera(const MapCamera &camera)
{
    d->takeOverCamera();
    d->setCamera(camera);
}

void MapView::animateCamera(const MapCamera &camera, int durationMs)
{
    d->takeOverCamera();
    // Limited beforehand, so the animation heads for a camera that can be reached instead of
    // stalling at a limit partway.
    const MapCamera to = normalizedCamera(camera);
    if (durationMs <= 0) {
        d->setCamera(to);
        return;
    }
    const MapCamera from = d->camera;
    // Positions are taken at zoom 0 so that the path does not depend on the zoom, which changes
    // along the way.
    const QPointF fromWorld = MapViewport::project(from.target, 0.0);
    // From 170° (x 248.9) to -170° (x 7.1) the gap is -241.8, which rounds to -1 world width; the
    // goal moves to 263.1 and the camera travels 14.2 east.
    QPointF toWorld = MapViewport::project(to.target, 0.0);
    // The shorter way round the world.
    toWorld.rx() -= kWorldZeroSize * std::round((toWorld.x() - fromWorld.x()) / kWorldZeroSize);
    // Captures by value because the function outlives this call.
    d->animate(durationMs, [from, to, fromWorld, toWorld](double progress) -> MapCamera {
        // The last frame lands exactly on the requested camera, not on a rounding next to it.
        if (progress >= 1.0)
            return to;
        const QPointF world(interpolate(fromWorld.x(), toWorld.x(), progress),
                            interpolate(fromWorld.y(), toWorld.y(), progress));
        return {MapViewport::unproject(world, 0.0), interpolate(from.zoom, to.zoom, progress)};
    });
}

void MapView::fitBounds(const MapCoordinate &southWest, const MapCoordinate &northEast, int paddingPixels,
                        int durationMs)
{
    const Private::PendingFit fit{MapCoordinate::normalized(southWest.latitude, southWest.longitude),
                                  MapCoordinate::normalized(northEast.latitude, northEast.longitude),
                                  std::max(0, paddingPixels)};
    // Has to come before pendingFit is stored, since animateCamera discards any pending fit.
    animateCamera(d->fittedCamera(fit), durationMs);
    // Before the view has its real size the fit is only a guess; it is done again once it has.
    if (!isVisible())
        d->pendingFit = fit;
}

QPointF MapView::pointForCoordinate(const MapCoordinate &coordinate) const
{
    return d->viewport().pointForCoordinate(coordinate);
}

MapCoordinate MapView::coordinateForPoint(const QPointF &point) const
{
    return d->viewport().coordinateForPoint(point);
}

QPointF MapView::projectToWorld(const MapCoordinate &coordinate, double zoom)
{
    return MapViewport::project(coordinate, zoom);
}

MapCoordinate MapView::unprojectFromWorld(const QPointF &world, double zoom)
{
    return MapViewport::unproject(world, zoom);
}

QSize MapView::sizeHint() const
{
    return {400, 300};
}

void MapView::setGesturesEnabled(bool enabled)
{
    d->gesturesEnabled = enabled;
    // Forgets a press under way, so its release is not taken for a tap. With gestures off, later
    // clicks are still reported.
    d->gesture = {};
    setCursor(enabled ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

bool MapView::gesturesEnabled() const
{
    return d->gesturesEnabled;
}

void MapView::setZoomButtonsVisible(bool visible)
{
    d->zoomIn->setVisible(visible);
    d->zoomOut->setVisible(visible);
}

void MapView::setStrokeCapture(bool capture)
{
    // A press begun on the map does not carry on as a drag once the layer is switched.
    d->gesture = {};
    d->strokeLayer->setVisible(capture);
    d->placeOverlays();
}

bool MapView::isCapturingStrokes() const
{
    // Tests the hidden flag rather than visibility, so capture reads as on even before the window
    // is shown.
    return !d->strokeLayer->isHidden();
}

QWidget *MapView::strokeLayer() const
{
    return d->strokeLayer;
}

void MapView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const MapViewport frame = d->viewport();
    // The calls below run from bottom to top: grid, tiles, polygons, polylines, markers, info box,
    // credit.
    const QString urlTemplate = d->tileTemplate();
    // The grid shows wherever no tile has come (offline, say), so the map is never a blank.
    MapGridPainter(painter, frame, MapGridPainter::colorsFor(palette())).paint();
    if (!urlTemplate.isEmpty())
        d->loader.setWanted(MapTilePainter(painter, frame, d->loader).paint(urlTemplate));

    painter.setRenderHint(QPainter::Antialiasing);
    MapOverlayPainter overlay(painter, frame);
    for (const MapPolygon &polygon : std::as_const(d->polygons))
        overlay.drawPolygon(polygon);
    for (const MapPolyline &polyline : std::as_const(d->polylines))
        overlay.drawPolyline(polyline);
    for (qsizetype i = 0; i < d->markers.size(); ++i)
        overlay.drawMarker(d->sprites.at(i), frame.pointForCoordinate(d->markers.at(i).position));
    if (const std::optional<MapInfoBox> info = d->infoBox())
        overlay.drawInfoBox(*info, font());
    // Depends on the template, not on tiles having arrived, so the credit is there from the first
    // frame.
    if (!urlTemplate.isEmpty())
        overlay.drawAttribution(kAttribution, font());
}

void MapView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Stops the animation before the centre is read, so the drag starts from a camera that stands
    // still.
    d->takeOverCamera();
    d->gesture = {true, false, event->position(), d->viewport().centerWorld()};
    event->accept();
}

void MapView::mouseMoveEvent(QMouseEvent *event)
{
    Private::Gesture &gesture = d->gesture;
    if (!gesture.pressed) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Measured from the press rather than the previous move, so rounding does not add up over a
    // long drag.
    const QPointF delta = event->position() - gesture.pressPoint;
    // Moving 3 px right and 3 px down (4.24) is a drag. The flag stays set until release, so
    // returning to the press point does not make a tap, and it is also tracked with gestures off
    // for that reason.
    if (!gesture.dragging && std::hypot(delta.x(), delta.y()) > kTapSlopPixels) {
        gesture.dragging = true;
        if (d->gesturesEnabled)
            setCursor(Qt::ClosedHandCursor);
    }
    // The centre moves against the pointer: dragging 50 px right puts it 50 world pixels further
    // left.
    if (gesture.dragging && d->gesturesEnabled)
        d->setCamera({MapViewport::unproject(gesture.pressCenterWorld - delta, d->camera.zoom), d->camera.zoom});
    event->accept();
}

void MapView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !d->gesture.pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Saved because the gesture is cleared before the tap is handled; handleTap stays last, as its
    // receivers may close the map.
    const bool wasDragging = d->gesture.dragging;
    d->gesture = {};
    setCursor(d->gesturesEnabled ? Qt::OpenHandCursor : Qt::ArrowCursor);
    event->accept();
    if (!wasDragging)
        d->handleTap(event->position());
}

// The second click of a double-click arrives here in place of a press: it zooms instead of tapping.
void MapView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // With panning and zooming off, the second click is an ordinary press, so both clicks of a
    // quick pair count as taps.
    if (!d->gesturesEnabled) {
        mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    d->takeOverCamera();
    // Leaves no press recorded, so the release that follows does not count as a second tap.
    d->gesture = {};
    const QPointF point = event->position();
    const MapViewport start = d->viewport();
    const MapCoordinate anchor = start.coordinateForPoint(point);
    const QPointF offset = point - start.viewCenter();
    const double fromZoom = d->camera.zoom;
    // From zoom 18.6 the step ends at 19, not at 19.6.
    const double toZoom = std::min(MapViewport::kMaxZoom, fromZoom + 1.0);
    // Each frame is worked out from the anchor, which keeps the place under the pointer fixed
    // throughout and not just at the end.
    d->animate(kDoubleClickZoomMs, [anchor, offset, fromZoom, toZoom](double progress) -> MapCamera {
        const double zoom = interpolate(fromZoom, toZoom, std::min(1.0, progress));
        return {MapViewport::unproject(MapViewport::project(anchor, zoom) - offset, zoom), zoom};
    });
    event->accept();
}

void MapView::wheelEvent(QWheelEvent *event)
{
    // Qt reports 120 for one notch; finer devices send less, and a delta of 30 zooms by 0.125
    // level.
    const double notches = event->angleDelta().y() / 120.0;
    // A purely horizontal scroll, or any while gestures are off, is left for the parent widget.
    if (notches == 0.0 || !d->gesturesEnabled) {
        event->ignore();
        return;
    }
    d->takeOverCamera();
    d->setCamera(d->zoomedAbout(event->position(), d->camera.zoom + notches * kZoomPerWheelNotch));
    // A drag goes on from the new zoom rather than jumping back to where it began.
    if (d->gesture.pressed) {
        d->gesture.pressPoint = event->position();
        d->gesture.pressCenterWorld = d->viewport().centerWorld();
    }
    event->accept();
}

void MapView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    d->placeOverlays();
    if (d->pendingFit) {
        // Copied because setCamera signals, and a receiver that moves the camera resets
        // pendingFit.
        const Private::PendingFit fit = *d->pendingFit;
        // Stops just the animation; takeOverCamera would also discard the fit, which a view still
        // not visible needs for its next resize.
        d->stopAnimation();
        d->setCamera(d->fittedCamera(fit));
        // Once the view is visible the fit is settled, and later resizes leave the camera alone.
        if (isVisible())
            d->pendingFit.reset();
    }
}

} // namespace tarvio
