/*
 * Tests the map from its projection maths up to real tile downloads. The first group checks
 * coordinates, fitting and animation; the next sends mouse and wheel events to a shown view and
 * reads back its camera and signals; the last watches what is requested from small HTTP servers on
 * the local machine. Views built with empty tile settings draw a plain grid and need no server.
 * The disk cache and the settings are shared by the whole run, so initTestCase() first moves both
 * into a temporary folder, and tests that store settings remove them again.
 */
#include "ui/map_overlay_painter.h"
#include "ui/map_tile_loader.h"
#include "ui/map_view.h"
#include "ui/map_type_chips.h"
#include "ui/map_grid_painter.h"

#include "support/scoped_environment.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <memory>

using tarvio::MapCamera;
using tarvio::MapCoordinate;
using tarvio::MapLayer;
using tarvio::MapInfoBox;
using tarvio::MapMarker;
using tarvio::MapTileLoader;
using tarvio::MapTileSettings;
using tarvio::MapGridPainter;
using tarvio::MapTypeChips;
using tarvio::MapView;

namespace {

// A strong red that stands apart from the light grid background. PNG is lossless, so tests can
// compare a drawn pixel with this colour exactly.
const QColor kTileColor(0xd8, 0x2a, 0x2a);
const MapCoordinate kMilan{45.4642, 9.19};

// Builds the body of a tile reply in memory. The edge of 256 pixels is the tile size that the
// projection tests count with, so one tile covers a 256 × 256 view at zoom 0.
QByteArray solidPng(const QColor &color)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Answers every GET on 127.0.0.1 the way a tile server would, and remembers what it was asked.
class TileServer : public QObject {
public:
    // Hold reads the request but never replies, which keeps it in flight for as long as the test
    // needs. NotAnImage replies with success and an image type but a body that cannot be decoded,
    // so the failure only shows after the download.
    enum class Mode { Answer, Hold, NotFound, NotAnImage, RedirectTo };

    explicit TileServer(Mode mode = Mode::Answer) : m_mode(mode)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] { acceptConnections(); });
        // No port is given, so the system picks a free one, and several servers can run side by
        // side. port() and urlTemplate() are meaningful once this call has returned.
        m_server.listen(QHostAddress::LocalHost);
    }

    quint16 port() const { return m_server.serverPort(); }
    QString urlTemplate() const
    {
        // Only %1 is replaced here; the placeholders in braces stay for the loader to fill. {s} is
        // a path segment instead of part of the host name, so its value can be read from the
        // recorded path, as in /a/0/0/0.png.
        return QStringLiteral("http://127.0.0.1:%1/{s}/{z}/{x}/{y}.png").arg(port());
    }
    // Has to be called before the first request in RedirectTo mode, because the reply copies the
    // location as it is at that moment.
    void redirectTo(const QString &location) { m_location = location.toUtf8(); }

    // Filled in the order in which requests arrive. With several connections open at once, that
    // need not be the order in which they were made.
    QStringList paths;
    QList<QByteArray> userAgents;
    int closedConnections = 0;

private:
    void acceptConnections()
    {
        // One signal may stand for several waiting connections, so they are taken until none is
        // left.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequests(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                ++closedConnections;
                socket->deleteLater();
            });
        }
    }

    void readRequests(QTcpSocket *socket)
    {
        // TCP hands over bytes, not requests: one read may hold half a request or two of them.
        // What is left after the last full header stays here, per socket, for the next read.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        // A GET has no body, so the blank line after the headers ends the request. Four bytes more
        // than the position found are removed, which takes the separator along.
        for (qsizetype end = buffer.indexOf("\r\n\r\n"); end >= 0; end = buffer.indexOf("\r\n\r\n")) {
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            buffer.remove(0, end + 4);
            // The request line reads "GET /a/0/0/0.png HTTP/1.1", and its second word is the path.
            // value() gives an empty array for a line without one, where at() would assert.
            paths.append(QString::fromLatin1(lines.first().split(' ').value(1)));
            for (const QByteArray &line : lines) {
                // Header names are not case-sensitive, hence the lower-cased copy. The prefix is
                // 11 characters long, and trimming also removes the carriage return left by
                // splitting at line feeds alone.
                if (line.toLower().startsWith("user-agent:"))
                    userAgents.append(line.mid(11).trimmed());
            }
            answer(socket);
        }
    }

    void answer(QTcpSocket *socket)
    {
        switch (m_mode) {
        case Mode::Hold:
            return;
        case Mode::Answer:
            return send(socket, "200 OK", "image/png", solidPng(kTileColor));
        case Mode::NotFound:
            return send(socket, "404 Not Found", "text/plain", "missing");
        case Mode::NotAnImage:
            return send(socket, "200 OK", "image/png", "this is not a picture");
        case Mode::RedirectTo:
            socket->write("HTTP/1.1 302 Found\r\nLocation: " + m_location + "\r\nContent-Length: 0\r\n\r\n");
            return;
        }
    }

    static void send(QTcpSocket *socket, const QByteArray &status, const QByteArray &type, const QByteArray &body)
    {
        // The max-age of one day allows a client to store the tile, which the disk cache test
        // relies on. Content-Length tells the client where the body ends, so the connection can
        // stay open for the next request.
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type
                      + "\r\nCache-Control: max-age=86400\r\nContent-Length: " + QByteArray::number(body.size())
                      + "\r\n\r\n" + body);
    }

    Mode m_mode;
    QByteArray m_location;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// Counts every request, so a view that must stay offline can be shown to.
class CountingNetwork : public QNetworkAccessManager {
public:
    int requests = 0;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *data) override
    {
        // QNetworkAccessManager creates its replies through this method, whichever verb is called,
        // so counting here catches each request before it leaves.
        ++requests;
        return QNetworkAccessManager::createRequest(operation, request, data);
    }
};

bool isInside(const QPointF &point, const QRectF &rect)
{
    // A tight fit puts a corner right on the padded edge, where rounding could place it a hair
    // outside.
    constexpr double kTolerance = 1e-6;
    return point.x() >= rect.left() - kTolerance && point.x() <= rect.right() + kTolerance
           && point.y() >= rect.top() - kTolerance && point.y() <= rect.bottom() + kTolerance;
}

bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-6)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

// Compares plain differences, so longitudes 180 and -180 count as 360 degrees apart. A test near
// that line therefore also checks which of the two signs comes back.
bool near(const MapCoordinate &a, const MapCoordinate &b, double tolerance = 1e-9)
{
    return std::abs(a.latitude - b.latitude) <= tolerance && std::abs(a.longitude - b.longitude) <= tolerance;
}

// Sets the normal template only; the other tile layers fall back to it.
MapTileSettings tilesFrom(const TileServer &server)
{
    MapTileSettings tiles;
    tiles.normal = server.urlTemplate();
    return tiles;
}

void showAt(QWidget &widget, const QSize &size)
{
    widget.resize(size);
    widget.show();
    // A failure here is recorded but returns from this helper only; the calling test goes on.
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
}

// Draws the widget into an image instead of reading the screen, so windows lying on top do not
// matter. Each call paints anew, which makes it fit for polling.
QColor centrePixel(QWidget &widget)
{
    return widget.grab().toImage().pixelColor(widget.width() / 2, widget.height() / 2);
}

// The angle is in eighths of a degree, 120 for one notch of a common wheel. The pixel delta is
// left empty, so the view has to work from the angle. sendEvent() delivers at once, and the camera
// can be checked on the next line.
void sendWheel(QWidget &widget, const QPointF &position, int angle)
{
    QWheelEvent event(position, widget.mapToGlobal(position), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
}

} // namespace

class TestMapView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void projectsKnownPlaces_data();
    void projectsKnownPlaces();
    void unprojectRoundTrips_data();
    void unprojectRoundTrips();
    void countsTilesOfKnownCities_data();
    void countsTilesOfKnownCities();
    void unprojectWrapsLongitude();

    void fitsBoundsInsidePadding_data();
    void fitsBoundsInsidePadding();
    void fitsSinglePointAtStreetZoom();
    void fitsAgainOnceLaidOut();
    void animatesTheShortWayRound();

    void tapReportsCoordinate();
    void markerHitFollowsIconAndAnchor_data();
    void markerHitFollowsIconAndAnchor();
    void infoBoxOpensOnMarkerAndClosesElsewhere();
    void infoBoxShowsWhole_data();
    void infoBoxShowsWhole();
    void dragPansByMouseDelta_data();
    void dragPansByMouseDelta();
    void wheelZoomsAboutCursor();
    void doubleClickZoomsIn();
    void gesturesSwitchedOffLeaveTheCameraAlone();
    void strokeLayerTakesEveryPointerInput();
    void aClickOnTheStrokeLayerDrawsNothing();
    void zoomButtonsZoomAboutTheCentre();
    void mapAndChipsFollowTheTheme_data();
    void mapAndChipsFollowTheTheme();

    void fetchesVisibleTilesFromTemplate();
    void secondViewReusesDiskCache();
    void loaderKeepsSixInFlightAndDropsUnwanted();
    void failedTileIsNotAskedAgainAtOnce_data();
    void failedTileIsNotAskedAgainAtOnce();
    void plainBackgroundNeedsNoNetwork_data();
    void plainBackgroundNeedsNoNetwork();
    void layerFallsBackToNormalTemplate_data();
    void layerFallsBackToNormalTemplate();
    void readsTemplatesFromSettings();
    void tilesDefaultToOpenStreetMap_data();
    void tilesDefaultToOpenStreetMap();
    void attributionCreditsTheTiles_data();
    void attributionCreditsTheTiles();

private:
    std::unique_ptr<QTemporaryDir> m_home;
    QByteArray m_savedHome;
};

// The disk cache and the settings land in a folder of this run, never in the user's own.
void TestMapView::initTestCase()
{
    // The folder must replace HOME before the standard paths are first used, or the cache could
    // end up in the user's own. The last check confirms that it took effect; when it fails, Qt
    // Test runs none of the tests.
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    m_savedHome = qgetenv("HOME");
    qputenv("HOME", m_home->path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(QStandardPaths::writableLocation(QStandardPaths::CacheLocation).startsWith(m_home->path()));
}

void TestMapView::cleanupTestCase()
{
    qputenv("HOME", m_savedHome);
}

void TestMapView::projectsKnownPlaces_data()
{
    QTest::addColumn<MapCoordinate>("coordinate");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("world");

    QTest::newRow("origin at zoom 0") << MapCoordinate{0, 0} << 0.0 << QPointF(128, 128);
    // The world is 256 pixels wide at zoom 0 and doubles with each level: 1024 at zoom 2, so its
    // middle is at 512.
    QTest::newRow("origin at zoom 2") << MapCoordinate{0, 0} << 2.0 << QPointF(512, 512);
    QTest::newRow("west edge") << MapCoordinate{0, -180} << 0.0 << QPointF(0, 128);
    QTest::newRow("north edge") << MapCoordinate{85.05112878, 0} << 0.0 << QPointF(128, 0);
    // The projection runs to infinity towards the poles, so latitudes past about 85.05 degrees are
    // held at the edge of the square world.
    QTest::newRow("beyond north edge is held at it") << MapCoordinate{89.9, 0} << 0.0 << QPointF(128, 0);
    QTest::newRow("beyond south edge is held at it") << MapCoordinate{-90, 0} << 0.0 << QPointF(128, 256);
}

void TestMapView::projectsKnownPlaces()
{
    QFETCH(MapCoordinate, coordinate);
    QFETCH(double, zoom);
    QFETCH(QPointF, world);

    const QPointF projected = MapView::projectToWorld(coordinate, zoom);
    // The latitude of the north edge is given with eight decimals only, so its row needs more room
    // than the default tolerance.
    QVERIFY2(near(projected, world, 1e-4),
             qPrintable(QStringLiteral("%1, %2").arg(projected.x()).arg(projected.y())));
}

void TestMapView::unprojectRoundTrips_data()
{
    QTest::addColumn<MapCoordinate>("coordinate");
    QTest::addColumn<double>("zoom");

    QTest::newRow("Milan, street zoom") << kMilan << 15.0;
    QTest::newRow("Rome, fractional zoom") << MapCoordinate{41.9028, 12.4964} << 11.37;
    QTest::newRow("south-west, zoom 0") << MapCoordinate{-33.8688, -151.2093} << 0.0;
    QTest::newRow("near the top, deepest zoom") << MapCoordinate{84.9, 179.99} << 19.0;
    // The west edge must come back as -180; the same meridian written as 180 would fail the
    // comparison.
    QTest::newRow("west edge") << MapCoordinate{10, -180} << 7.0;
}

void TestMapView::unprojectRoundTrips()
{
    QFETCH(MapCoordinate, coordinate);
    QFETCH(double, zoom);

    const MapCoordinate back = MapView::unprojectFromWorld(MapView::projectToWorld(coordinate, zoom), zoom);
    QVERIFY(near(back, coordinate));
}

// Tile numbers as every tile server counts them.
void TestMapView::countsTilesOfKnownCities_data()
{
    QTest::addColumn<MapCoordinate>("city");
    QTest::addColumn<int>("tileX");
    QTest::addColumn<int>("tileY");

    QTest::newRow("Milan") << kMilan << 17220 << 11727;
    QTest::newRow("Rome") << MapCoordinate{41.9028, 12.4964} << 17521 << 12175;
}

void TestMapView::countsTilesOfKnownCities()
{
    QFETCH(MapCoordinate, city);
    QFETCH(int, tileX);
    QFETCH(int, tileY);

    // Dividing by 256 turns world pixels into tile numbers. For Milan the column is (9.19 + 180) /
    // 360 × 32768, about 17220.49, which rounds down to 17220.
    const QPointF tile = MapView::projectToWorld(city, 15) / 256.0;
    QCOMPARE(int(std::floor(tile.x())), tileX);
    QCOMPARE(int(std::floor(tile.y())), tileY);
}

void TestMapView::unprojectWrapsLongitude()
{
    // At zoom 3 the world is 2048 pixels wide. An x of 2560 lies a quarter of a world past the
    // east edge and wraps to -90 degrees; an x of -512 lies a quarter before the west edge and
    // wraps to 90.
    const double worldSize = 256.0 * 8.0;
    const MapCoordinate east = MapView::unprojectFromWorld(QPointF(worldSize + worldSize / 4.0, worldSize / 2.0), 3);
    QVERIFY(near(east, MapCoordinate{0, -90}));
    const MapCoordinate west = MapView::unprojectFromWorld(QPointF(-worldSize / 4.0, worldSize / 2.0), 3);
    QVERIFY(near(west, MapCoordinate{0, 90}));
}

void TestMapView::fitsBoundsInsidePadding_data()
{
    QTest::addColumn<MapCoordinate>("southWest");
    QTest::addColumn<MapCoordinate>("northEast");

    QTest::newRow("a city") << MapCoordinate{45.40, 9.10} << MapCoordinate{45.52, 9.28};
    QTest::newRow("wider than high") << MapCoordinate{40.0, -10.0} << MapCoordinate{42.0, 30.0};
    QTest::newRow("higher than wide") << MapCoordinate{-40.0, 10.0} << MapCoordinate{60.0, 12.0};
    // The western corner has the larger longitude here. Read as plain numbers the box would span
    // 340 degrees, yet it is only 20 wide.
    QTest::newRow("across 180 degrees") << MapCoordinate{-20.0, 170.0} << MapCoordinate{-10.0, -170.0};
    QTest::newRow("two points a metre apart") << MapCoordinate{45.46420, 9.19000} << MapCoordinate{45.46421, 9.19001};
    QTest::newRow("closer than the deepest zoom shows") << MapCoordinate{45.0, 9.0}
                                                        << MapCoordinate{45.0000001, 9.0000001};
}

void TestMapView::fitsBoundsInsidePadding()
{
    QFETCH(MapCoordinate, southWest);
    QFETCH(MapCoordinate, northEast);
    constexpr int kPadding = 50;

    MapView view(MapTileSettings{}, nullptr);
    showAt(view, QSize(600, 400));
    view.fitBounds(southWest, northEast, kPadding);

    // For a view of 600 × 400 this is the area from (50, 50) to (550, 350).
    const QRectF padded = QRectF(view.rect()).adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const QPointF a = view.pointForCoordinate(southWest);
    const QPointF b = view.pointForCoordinate(northEast);
    QVERIFY(isInside(a, padded));
    QVERIFY(isInside(b, padded));
    // The middle is taken in pixels, not in degrees: the projection stretches latitudes, so the
    // mean latitude of a tall box does not lie halfway between its edges.
    QVERIFY(near((a + b) / 2.0, QPointF(300, 200), 1e-3));

    const MapCamera fitted = view.camera();
    // At the deepest zoom the padding is not what limits the fit, so there is no tighter camera to
    // compare with.
    if (fitted.zoom >= 19.0)
        return;
    // Shows that the fit is the closest one, not merely one that contains both corners. A step of
    // 0.01 enlarges everything by about 0.7 percent, so a corner 250 pixels from the centre moves
    // out by nearly two.
    view.moveCamera({fitted.target, fitted.zoom + 0.01});
    QVERIFY(!isInside(view.pointForCoordinate(southWest), padded)
            || !isInside(view.pointForCoordinate(northEast), padded));
}

void TestMapView::fitsSinglePointAtStreetZoom()
{
    MapView view(MapTileSettings{}, nullptr);
    showAt(view, QSize(600, 400));
    // Both corners are the same, so the box has no size to derive a zoom from, and the view takes
    // 15 instead.
    view.fitBounds(kMilan, kMilan, 50);

    QCOMPARE(view.camera().zoom, 15.0);
    QVERIFY(near(view.camera().target, kMilan));
}

void TestMapView::fitsAgainOnceLaidOut()
{
    const MapCoordinate southWest{45.40, 9.10};
    const MapCoordinate northEast{45.52, 9.28};
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *view = new MapView(MapTileSettings{}, nullptr, &window);
    layout->addWidget(view);
    // The view has not been laid out yet, so its size is not the final one. The fit must be done
    // again once the layout gives it its real size, which the checks below measure.
    view->fitBounds(southWest, northEast, 50, 0);
    showAt(window, QSize(900, 700));

    const QRectF padded = QRectF(view->rect()).adjusted(50, 50, -50, -50);
    QVERIFY(isInside(view->pointForCoordinate(southWest), padded));
    QVERIFY(isInside(view->pointForCoordinate(northEast), padded));
    const MapCamera fitted = view->camera();
    view->moveCamera({fitted.target, fitted.zoom + 0.01});
    QVERIFY(!isInside(view->pointForCoordinate(southWest), padded)
            || !isInside(view->pointForCoordinate(northEast), padded));
}

void TestMapView::animatesTheShortWayRound()
{
    MapView view(MapTileSettings{}, nullptr);
    showAt(view, QSize(400, 300));
    // Longitudes 179 and -179 are two degrees apart across the 180 line but 358 the other way. The
    // camera is placed before the signal is connected, so this jump is not among the recorded
    // frames.
    view.moveCamera({MapCoordinate{10, 179.0}, 6});
    QList<MapCamera> frames;
    connect(&view, &MapView::cameraMoved, this, [&frames](const MapCamera &camera) { frames.append(camera); });

    const MapCamera target{MapCoordinate{12, -179.0}, 8};
    view.animateCamera(target, 300);

    // The tolerance is zero, so the animation has to end on the target itself and not on a rounded
    // step close to it.
    QTRY_VERIFY(near(view.camera().target, target.target, 0) && view.camera().zoom == target.zoom);
    // Two frames or more show that the camera travelled instead of jumping.
    QVERIFY(frames.size() >= 2);
    // On the short way each longitude stays within a degree of the 180 line, on either side; the
    // long way would pass through 0.
    for (const MapCamera &frame : std::as_const(frames))
        QVERIFY2(std::abs(frame.target.longitude) >= 179.0 - 1e-9, qPrintable(QString::number(frame.target.longitude)));
}

void TestMapView::tapReportsCoordinate()
{
    MapView view(MapTileSettings{}, nullptr);
    showAt(view, QSize(400, 300));
    view.moveCamera({kMilan, 14});
    QSignalSpy tapped(&view, &MapView::tapped);
    QSignalSpy markerTapped(&view, &MapView::markerTapped);

    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(123, 77));

    QCOMPARE(tapped.size(), 1);
    QCOMPARE(markerTapped.size(), 0);
    // The signal must carry the very value that coordinateForPoint() gives for the clicked pixel,
    // so no tolerance is used.
    QCOMPARE(tapped.first().first().value<MapCoordinate>(), view.coordinateForPoint(QPointF(123, 77)));
}

void TestMapView::markerHitFollowsIconAndAnchor_data()
{
    QTest::addColumn<QImage>("icon");
    QTest::addColumn<QPointF>("anchor");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<bool>("hits");

    // Anchored at its middle, this icon reaches 10 pixels in each direction: an offset of 8 hits
    // it and 14 misses.
    QImage square(20, 20, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::blue);
    QImage sharp(40, 40, QImage::Format_ARGB32_Premultiplied);
    sharp.fill(Qt::green);
    // At a ratio of 2 the 40 pixels count as 20 on screen. Anchored at its bottom the icon reaches
    // from 0 up to -20, so -15 hits; -28 would hit only if the raw pixel size were used.
    sharp.setDevicePixelRatio(2.0);

    // A null image stands for the built-in pin, whose tip is at the marker's position.
    QTest::newRow("default pin, its head") << QImage() << QPointF(0.5, 1.0) << QPoint(0, -25) << true;
    QTest::newRow("default pin, below its tip") << QImage() << QPointF(0.5, 1.0) << QPoint(0, 6) << false;
    QTest::newRow("centred icon, below centre") << square << QPointF(0.5, 0.5) << QPoint(0, 8) << true;
    QTest::newRow("centred icon, past its edge") << square << QPointF(0.5, 0.5) << QPoint(0, 14) << false;
    QTest::newRow("double-density icon, inside") << sharp << QPointF(0.5, 1.0) << QPoint(0, -15) << true;
    QTest::newRow("double-density icon, above its logical size") << sharp << QPointF(0.5, 1.0) << QPoint(0, -28)
                                                                << false;
}

void TestMapView::markerHitFollowsIconAndAnchor()
{
    QFETCH(QImage, icon);
    QFETCH(QPointF, anchor);
    QFETCH(QPoint, offset);
    QFETCH(bool, hits);

    MapView view(MapTileSettings{}, nullptr);
    showAt(view, QSize(400, 300));
    view.moveCamera({kMilan, 15});
    MapMarker marker;
    marker.id = QStringLiteral("start");
    marker.position = kMilan;
    marker.icon = icon;
    marker.anchor = anchor;
    view.setMarkers({marker});
    QSignalSpy tapped(&view, &MapView::tapped);
    QSignalSpy markerTapped(&view, &MapView::markerTapped);

    QTest::mouseClick(&view, Qt::LeftButton, {}, view.pointForCoordinate(kMilan).toPoint() + offset);

    // A click goes either to the marker or to the map, never to both.
    QCOMPARE(markerTapped.size(), hits ? 1 : 0);
    QCOMPARE(tapped.size(), hits ? 0 : 1);
    if (hits)
        QCOMPARE(markerTapped.first().first().toString(), QStringLiteral("start"));
}

void TestMapView::infoBoxOpensOnMarkerAndClosesElsewhere()
{
    MapView view(MapTileSettings{}, nullptr);
    showAt(view, QSize(400, 300));
    view.moveCamera({kMilan, 15});
    MapMarker start;
    start.id = QStringLiteral("start");
    start.position = kMilan;
    start.title = QStringLiteral("Inizio Sessione");
    start.snippet = QStringLiteral("01/03/2024 08:30\nVia Roma 1, Milano");
    MapMarker silent;
    silent.id = QStringLiteral("silent");
    // Placed 120 pixels to the right of the first pin, so that clicks on one do not reach the
    // other. It has neither a title nor a snippet.
    silent.position = view.coordinateForPoint(view.pointForCoordinate(kMilan) + QPointF(120, 0));
    view.setMarkers({start, silent});
    QSignalSpy tapped(&view, &MapView::tapped);
    QSignalSpy markerTapped(&view, &MapView::markerTapped);
    const QPoint pin = view.pointForCoordinate(kMilan).toPoint();

    QTest::mouseClick(&view, Qt::LeftButton, {}, pin + QPoint(0, -25));
    QCOMPARE(view.infoMarkerId(), QStringLiteral("start"));

    // The box itself sits above the pin and swallows clicks.
    QTest::mouseClick(&view, Qt::LeftButton, {}, pin + QPoint(0, -60));
    QCOMPARE(view.infoMarkerId(), QStringLiteral("start"));
    QCOMPARE(tapped.size(), 0);
    QCOMPARE(markerTapped.size(), 1);

    // A marker with nothing to say opens no box.
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.pointForCoordinate(silent.position).toPoint() + QPoint(0, -25));
    // The silent marker still reports its tap, and clicking it also closes the box of the first
    // one.
    QCOMPARE(markerTapped.size(), 2);
    QCOMPARE(view.infoMarkerId(), QString());

    QTest::mouseClick(&view, Qt::LeftButton, {}, pin + QPoint(0, -25));
    QCOMPARE(view.infoMarkerId(), QStringLiteral("start"));
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(20, 280));
    // The click on empty map closes the box and is reported as a tap as well.
    QCOMPARE(tapped.size(), 1);
    QCOMPARE(view.infoMarkerId(), QString());
}

void TestMapView::infoBoxShowsWhole_data()
{
    QTest::addColumn<double>("pinTop");
    QTest::addColumn<bool>("below");
    QTest::newRow("middle of the view") << 150.0 << false;
    QTest::newRow("near the top edge") << 10.0 << true;
    QTest::newRow("at the top edge") << 0.0 << true;
}

// The box of a marker near the top edge goes below it instead of losing its title.
void TestMapView::infoBoxShowsWhole()
{
    QFETCH(double, pinTop);
    QFETCH(bool, below);
    const QSizeF view(400, 300);
    // The pin is 40 pixels high. With its top at 150 there is room for the box above; at 10 or 0
    // there is not, so the box has to go below.
    const QRectF pin(190, pinTop, 28, 40);
    const MapInfoBox info = MapInfoBox::forMarker(pin, QStringLiteral("Inizio Sessione"),
                                                  QStringLiteral("01/03/2024 08:30\nVia Roma 1, Milano"),
                                                  QApplication::font(), view);
    QVERIFY(QRectF(QPointF(0, 0), view).contains(info.box));
    QCOMPARE(info.pointsDown(), !below);
    QVERIFY(!info.box.intersects(pin));
    if (below)
        QVERIFY(info.box.top() >= pin.bottom());
    else
        QVERIFY(info.box.bottom() <= pin.top());
}

void TestMapView::dragPansByMouseDelta_data()
{
    QTest::addColumn<MapCamera>("start");
    QTest::addColumn<QList<QPoint>>("path");
    QTest::addColumn<bool>("isTap");

    QTest::newRow("drag") << MapCamera{kMilan, 14} << QList<QPoint>{{100, 100}, {130, 150}, {160, 190}} << false;
    // At zoom 12 the world is 1048576 pixels wide, so a drag of 250 pixels to the left moves the
    // camera about 0.086 degrees east: from 179.95 past 180, to about -179.964.
    QTest::newRow("drag across 180 degrees") << MapCamera{MapCoordinate{10, 179.95}, 12}
                                             << QList<QPoint>{{300, 150}, {200, 150}, {50, 150}} << false;
    // The pointer strays three pixels to the right and one down, which is still too little for a
    // drag.
    QTest::newRow("a jitter is still a tap") << MapCamera{kMilan, 14}
                                             << QList<QPoint>{{100, 100}, {102, 101}, {103, 101}} << true;
}

void TestMapView::dragPansByMouseDelta()
{
    QFETCH(MapCamera, start);
    QFETCH(QList<QPoint>, path);
    QFETCH(bool, isTap);

    MapView view(MapTileSettings{}, nullptr);
    showAt(view, QSize(400, 300));
    view.moveCamera(start);
    // The place under the pointer at the press. A drag must keep it under the pointer, which
    // checks distance and direction at once.
    const MapCoordinate grabbed = view.coordinateForPoint(path.first());
    QSignalSpy tapped(&view, &MapView::tapped);

    QTest::mousePress(&view, Qt::LeftButton, {}, path.first());
    for (qsizetype i = 1; i < path.size(); ++i)
        QTest::mouseMove(&view, path.at(i));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, path.last());

    QCOMPARE(tapped.size(), isTap ? 1 : 0);
    // A tap leaves the camera alone, so the place stays where the press was rather than where the
    // pointer ended.
    const QPointF expected = isTap ? QPointF(path.first()) : QPointF(path.last());
    QVERIFY2(near(view.pointForCoordinate(grabbed), expected, 1e-4),
             qPrintable(QStringLiteral("%1, %2").arg(view.pointForCoordinate(grabbed).x())
                            .arg(view.pointForCoordinate(grabbed).y())));
    // The range is half open: the 180 line is written as -180, never as 180.
    QVERIFY(view.camera().target.longitude >= -180.0 && view.camera().target.longitude < 180.0);
}

void TestMapView::gesturesSwitchedOffLeaveTheCameraAlone()
{
    MapView view(MapTileSettings{}, nullptr);
    showAt(view, QSize(400, 300));
    view.moveCamera({kMilan, 12});
    view.setGesturesEnabled(false);
    QSignalSpy tapped(&view, &MapView::tapped);
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(&view, QPoint(200, 180));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(200, 180));
    // A drag with gestures off moves nothing and does not turn into a tap either.
    QCOMPARE(tapped.size(), 0);
    sendWheel(view, QPointF(100, 100), 240);
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(50, 50));
    QCOMPARE(view.camera().target, kMilan);
    QCOMPARE(view.camera().zoom, 12.0);
    // A click still reports where it was, as a tap.
    tapped.clear();
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(70, 70));
    QCOMPARE(tapped.size(), 1);
    view.setGesturesEnabled(true);
    // The same wheel turn that was ignored above now zooms, so the earlier result came from the
    // switch and not from a wheel event that never arrived.
    sendWheel(view, QPointF(100, 100), 240);
    QVERIFY(view.camera().zoom > 12.0);
}

void TestMapView::strokeLayerTakesEveryPointerInput()
{
    MapView view(MapTileSettings{}, nullptr);
    showAt(view, QSize(400, 300));
    view.moveCamera({kMilan, 12});
    view.setStrokeCapture(true);
    QVERIFY(view.isCapturingStrokes());
    QSignalSpy tapped(&view, &MapView::tapped);
    QSignalSpy started(&view, &MapView::strokeStarted);
    QSignalSpy moved(&view, &MapView::strokeMoved);
    QSignalSpy finished(&view, &MapView::strokeFinished);
    QWidget *layer = view.strokeLayer();
    // The layer lies over the whole view, so its coordinates equal the view's and the stroke
    // points need no conversion.
    QCOMPARE(layer->geometry(), view.rect());
    QTest::mousePress(layer, Qt::LeftButton, {}, QPoint(40, 40));
    // Built by hand so that the event states the held left button; a move that names no button
    // would not look like drawing.
    QMouseEvent move(QEvent::MouseMove, QPointF(90, 60), layer->mapToGlobal(QPointF(90, 60)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(layer, &move);
    QTest::mouseRelease(layer, Qt::LeftButton, {}, QPoint(90, 60));
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.first().first().toPointF(), QPointF(40, 40));
    QCOMPARE(moved.size(), 1);
    QCOMPARE(moved.first().first().toPointF(), QPointF(90, 60));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(tapped.size(), 0);
    QCOMPARE(view.camera().target, kMilan);
    view.setStrokeCapture(false);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(40, 40));
    // With capture off the same kind of click reaches the map again.
    QCOMPARE(tapped.size(), 1);
}

// A press is no stroke until the pointer has moved: a click, a double-click or a press that
// trembles by a pixel reports nothing, so nothing drawn before is wiped by it.
void TestMapView::aClickOnTheStrokeLayerDrawsNothing()
{
    MapView view(MapTileSettings{}, nullptr);
    showAt(view, QSize(400, 300));
    view.setStrokeCapture(true);
    QSignalSpy started(&view, &MapView::strokeStarted);
    QSignalSpy moved(&view, &MapView::strokeMoved);
    QSignalSpy finished(&view, &MapView::strokeFinished);
    QWidget *layer = view.strokeLayer();
    // Sends a move with the left button held straight to the layer.
    const auto moveTo = [layer](QPointF point) {
        QMouseEvent move(QEvent::MouseMove, point, layer->mapToGlobal(point), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(layer, &move);
    };
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseDClick(layer, Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mousePress(layer, Qt::LeftButton, {}, QPoint(60, 60));
    moveTo(QPointF(61, 60));
    QTest::mouseRelease(layer, Qt::LeftButton, {}, QPoint(61, 60));
    QCOMPARE(started.size() + moved.size() + finished.size(), 0);

    // Once it moves, the stroke starts where the button went down.
    QTest::mousePress(layer, Qt::LeftButton, {}, QPoint(100, 100));
    // One pixel is still a tremble and reports nothing. The next move starts the stroke:
    // strokeStarted carries the press point (100, 100), and the single strokeMoved follows.
    moveTo(QPointF(101, 100));
    moveTo(QPointF(130, 110));
    QTest::mouseRelease(layer, Qt::LeftButton, {}, QPoint(130, 110));
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.first().first().toPointF(), QPointF(100, 100));
    QCOMPARE(moved.size(), 1);
    QCOMPARE(finished.size(), 1);
}

void TestMapView::mapAndChipsFollowTheTheme_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Without tiles the grid is the map: in the dark theme it is dark, as are the map-type chips on it.
void TestMapView::mapAndChipsFollowTheTheme()
{
    QFETCH(bool, dark);
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? QColor(0x12, 0x12, 0x12) : QColor(0xfa, 0xfa, 0xfa));
    MapView view(MapTileSettings{}, nullptr);
    view.setPalette(palette);
    showAt(view, QSize(400, 300));
    view.moveCamera({kMilan, 12});
    const QImage shot = view.grab().toImage();
    // Away from the grid's lines and labels and from the zoom buttons.
    const qreal lightness = shot.pixelColor(QPoint(150, 160)).lightnessF();
    // The two limits lie far apart, so a mid-grey background fails in both themes.
    QVERIFY2(dark ? lightness < 0.3 : lightness > 0.8, qPrintable(QString::number(lightness)));
    const MapGridPainter::Colors colors = MapGridPainter::colorsFor(palette);
    // The labels must stay readable, so they have to differ clearly in lightness from the ground
    // behind them.
    QVERIFY(std::abs(colors.label.lightnessF() - colors.background.lightnessF()) > 0.4);

    MapTypeChips chips;
    chips.setPalette(palette);
    // The chips are in no layout and are never shown, so they get their size here before they are
    // drawn.
    chips.resize(chips.sizeHint());
    const QImage chipShot = chips.grab().toImage();
    const qreal chipLightness = chipShot.pixelColor(QPoint(chipShot.width() / 2, 2)).lightnessF();
    QVERIFY2(dark ? chipLightness < 0.35 : chipLightness > 0.8, qPrintable(QString::number(chipLightness)));
}

void TestMapView::zoomButtonsZoomAboutTheCentre()
{
    MapView view(MapTileSettings{}, nullptr);
    showAt(view, QSize(400, 300));
    view.moveCamera({kMilan, 12});
    // They stay usable while strokes are drawn.
    view.setStrokeCapture(true);
    auto *zoomIn = view.findChild<QToolButton *>(QStringLiteral("mapZoomIn"));
    auto *zoomOut = view.findChild<QToolButton *>(QStringLiteral("mapZoomOut"));
    QVERIFY(zoomIn && zoomOut);
    QVERIFY(zoomIn->isVisible());
    QTest::mouseClick(zoomIn, Qt::LeftButton);
    // The new zoom is polled for, as it need not be reached within the click.
    QTRY_COMPARE(view.camera().zoom, 13.0);
    QVERIFY(near(view.pointForCoordinate(kMilan), QPointF(200, 150), 1e-3));
    QTest::mouseClick(zoomOut, Qt::LeftButton);
    QTRY_COMPARE(view.camera().zoom, 12.0);
    view.setZoomButtonsVisible(false);
    QVERIFY(!zoomIn->isVisible());
}

void TestMapView::wheelZoomsAboutCursor()
{
    MapView view(MapTileSettings{}, nullptr);
    showAt(view, QSize(400, 300));
    view.moveCamera({kMilan, 12});
    // Away from the centre on purpose: zooming about the centre would shift the place under this
    // point.
    const QPointF cursor(80, 210);
    const MapCoordinate underCursor = view.coordinateForPoint(cursor);

    // Two notches make one level, from 12 to 13.
    sendWheel(view, cursor, 240);
    QCOMPARE(view.camera().zoom, 13.0);
    QVERIFY(near(view.coordinateForPoint(cursor), underCursor, 1e-9));

    // Forty notches back would be twenty levels, from 13 down to -7; the zoom stops at 0.
    sendWheel(view, cursor, -120 * 40);
    QCOMPARE(view.camera().zoom, 0.0);
}

void TestMapView::doubleClickZoomsIn()
{
    MapView view(MapTileSettings{}, nullptr);
    showAt(view, QSize(400, 300));
    view.moveCamera({kMilan, 12.4});
    const QPoint cursor(300, 60);
    const MapCoordinate underCursor = view.coordinateForPoint(cursor);

    QTest::mouseDClick(&view, Qt::LeftButton, {}, cursor);

    // A double click adds a whole level and keeps the fraction; it does not snap to 13.
    QTRY_COMPARE(view.camera().zoom, 13.4);
    QVERIFY(near(view.coordinateForPoint(cursor), underCursor, 1e-9));
}

void TestMapView::fetchesVisibleTilesFromTemplate()
{
    TileServer server;
    MapView view(tilesFrom(server), nullptr);
    // The camera is set before the view is shown, so that no tiles are requested for its starting
    // position and the count below stays at nine.
    view.moveCamera({kMilan, 15});
    showAt(view, QSize(600, 400));

    // 600 × 400 around Milan's tile (17220, 11727) at zoom 15 covers three columns and three rows.
    QTRY_COMPARE(server.paths.size(), 9);
    // The "a" is what {s} was replaced with.
    const QRegularExpression pattern(QStringLiteral("^/a/15/(\\d+)/(\\d+)\\.png$"));
    QSet<QString> distinct;
    for (const QString &path : std::as_const(server.paths)) {
        const QRegularExpressionMatch match = pattern.match(path);
        QVERIFY2(match.hasMatch(), qPrintable(path));
        QVERIFY(match.captured(1).toInt() >= 17219 && match.captured(1).toInt() <= 17221);
        QVERIFY(match.captured(2).toInt() >= 11726 && match.captured(2).toInt() <= 11728);
        distinct.insert(path);
    }
    // Nine different paths among nine requests mean that no tile was asked for twice.
    QCOMPARE(distinct.size(), 9);
    QVERIFY(distinct.contains(QStringLiteral("/a/15/17220/11727.png")));
    QCOMPARE(server.userAgents.size(), 9);
    const QRegularExpression userAgent(QStringLiteral("^Tarvio/[0-9]+\\.[0-9]+\\.[0-9]+ \\(map view\\)$"));
    for (const QByteArray &sent : std::as_const(server.userAgents))
        QVERIFY2(userAgent.match(QString::fromLatin1(sent)).hasMatch(), sent.constData());

    // The server has seen the requests by now, but the replies still have to be received and
    // decoded, so the pixel is polled for.
    QTRY_COMPARE(centrePixel(view), kTileColor);
    const QImage frame = view.grab().toImage();
    QVERIFY(frame.pixelColor(view.width() - 3, view.height() - 3) != kTileColor); // the attribution
}

void TestMapView::secondViewReusesDiskCache()
{
    TileServer server;
    // At zoom 0 the whole world is one tile, which fills a view of 256 × 256.
    const MapCamera wholeWorld{MapCoordinate{0, 0}, 0};
    {
        MapView first(tilesFrom(server), nullptr);
        first.moveCamera(wholeWorld);
        showAt(first, QSize(256, 256));
        QTRY_COMPARE(centrePixel(first), kTileColor);
    }
    QCOMPARE(server.paths, QStringList{QStringLiteral("/a/0/0/0.png")});

    // The first view has been destroyed, so its tile has to come from a store that outlives a
    // view. The server is the same one, and with it the port, so both views ask for the same URL.
    MapView second(tilesFrom(server), nullptr);
    second.moveCamera(wholeWorld);
    showAt(second, QSize(256, 256));
    QTRY_COMPARE(centrePixel(second), kTileColor);
    QCOMPARE(server.paths.size(), 1);
}

void TestMapView::loaderKeepsSixInFlightAndDropsUnwanted()
{
    // Without replies no request finishes, so the number in flight only changes when the loader
    // starts or drops one.
    TileServer server(TileServer::Mode::Hold);
    QNetworkAccessManager network;
    MapTileLoader loader(&network);
    QStringList first;
    for (int x = 0; x < 20; ++x)
        first.append(MapTileLoader::tileUrl(server.urlTemplate(), 10, x, 7));

    loader.setWanted(first);
    // Six of the twenty go out, and the other fourteen wait for a free place.
    QTRY_COMPARE(server.paths.size(), 6);
    QCOMPARE(loader.requestsInFlight(), 6);
    QStringList asked;
    for (const QString &url : first.first(6))
        asked.append(QUrl(url).path());
    // The first six of the list are asked first. They are compared as sets because they may reach
    // the server in any order.
    QCOMPARE(QSet<QString>(server.paths.cbegin(), server.paths.cend()), QSet<QString>(asked.cbegin(), asked.cend()));

    const QStringList second{MapTileLoader::tileUrl(server.urlTemplate(), 11, 3, 4),
                             MapTileLoader::tileUrl(server.urlTemplate(), 11, 3, 5)};
    loader.setWanted(second);
    // The six old requests are dropped and the two new ones go out at once, so the server has seen
    // 6 + 2 = 8.
    QTRY_COMPARE(server.paths.size(), 8);
    QCOMPARE(loader.requestsInFlight(), 2);
    QVERIFY(server.paths.contains(QStringLiteral("/a/11/3/5.png")));
    // Dropping a request closes its connection, which the server notices a little later.
    QTRY_VERIFY(server.closedConnections >= 6);
}

void TestMapView::failedTileIsNotAskedAgainAtOnce_data()
{
    QTest::addColumn<TileServer::Mode>("mode");

    QTest::newRow("not found") << TileServer::Mode::NotFound;
    QTest::newRow("not an image") << TileServer::Mode::NotAnImage;
    QTest::newRow("redirect to another host") << TileServer::Mode::RedirectTo;
}

void TestMapView::failedTileIsNotAskedAgainAtOnce()
{
    QFETCH(TileServer::Mode, mode);

    // Runs on the same address and differs in its port only. Its empty list of paths shows that
    // the redirect was not followed.
    TileServer elsewhere;
    TileServer server(mode);
    server.redirectTo(QStringLiteral("http://127.0.0.1:%1/a/0/0/0.png").arg(elsewhere.port()));
    QNetworkAccessManager network;
    MapTileLoader loader(&network);
    QSignalSpy failed(&loader, &MapTileLoader::tileFailed);
    const QString url = MapTileLoader::tileUrl(server.urlTemplate(), 0, 0, 0);

    loader.setWanted({url});
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(loader.tile(url), nullptr);
    QCOMPARE(elsewhere.paths.size(), 0);

    // Wanting the URL again right after its failure must not start a second request; the count on
    // the server stays at one.
    loader.setWanted({url});
    QCoreApplication::processEvents();
    QCOMPARE(loader.requestsInFlight(), 0);
    QCOMPARE(server.paths.size(), 1);
}

void TestMapView::plainBackgroundNeedsNoNetwork_data()
{
    QTest::addColumn<QString>("urlTemplate");
    QTest::addColumn<MapLayer>("layer");

    QTest::newRow("no template") << QString() << MapLayer::Normal;
    QTest::newRow("plain layer") << QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png") << MapLayer::Plain;
    // A template that is neither http nor https is treated like none at all.
    QTest::newRow("local file template") << QStringLiteral("file:///tmp/{z}/{x}/{y}.png") << MapLayer::Normal;
}

void TestMapView::plainBackgroundNeedsNoNetwork()
{
    QFETCH(QString, urlTemplate);
    QFETCH(MapLayer, layer);

    // Declared before the view, so it outlives the view that uses it.
    CountingNetwork network;
    MapTileSettings tiles;
    tiles.normal = urlTemplate;
    MapView view(tiles, &network);
    view.setLayer(layer);
    view.moveCamera({kMilan, 9});
    showAt(view, QSize(400, 300));

    // Painting comes before counting, and the events are processed in between, so a request that
    // painting sets off or queues would be counted.
    const QImage frame = view.grab().toImage();
    QCoreApplication::processEvents();
    QCOMPARE(network.requests, 0);
    // Light background, crossed by a few grid lines with their labels.
    const QColor background = frame.pixelColor(frame.width() - 2, frame.height() - 2);
    QVERIFY(background.lightness() > 230);
    qsizetype drawn = 0;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x)
            drawn += frame.pixelColor(x, y) != background ? 1 : 0;
    }
    // The frame has 120000 pixels, so the grid must ink more than 300 of them and fewer than
    // 12000: something is drawn, but most of the area stays empty.
    QVERIFY2(drawn > 300 && drawn < frame.width() * frame.height() / 10, qPrintable(QString::number(drawn)));
}

void TestMapView::layerFallsBackToNormalTemplate_data()
{
    QTest::addColumn<MapLayer>("layer");
    QTest::addColumn<QString>("expected");

    // The plain layer has no template even though a normal one is set; the fallback is for tile
    // layers alone.
    QTest::newRow("plain") << MapLayer::Plain << QString();
    QTest::newRow("normal") << MapLayer::Normal << QStringLiteral("normal");
    QTest::newRow("satellite, none of its own") << MapLayer::Satellite << QStringLiteral("normal");
    QTest::newRow("terrain") << MapLayer::Terrain << QStringLiteral("terrain");
    QTest::newRow("hybrid, none of its own") << MapLayer::Hybrid << QStringLiteral("normal");
}

void TestMapView::layerFallsBackToNormalTemplate()
{
    QFETCH(MapLayer, layer);
    QFETCH(QString, expected);

    MapTileSettings tiles;
    tiles.normal = QStringLiteral("normal");
    tiles.terrain = QStringLiteral("terrain");
    QCOMPARE(tiles.templateFor(layer), expected);
}

void TestMapView::readsTemplatesFromSettings()
{
    // Unset for this test, because a value in the environment would win over the stored one.
    const tarvio::test::ScopedEnvironment fromFile({{"TARVIO_MAP_TILEURL", std::nullopt}});
    {
        // The inner scope destroys this object, which writes its changes out before fromSettings()
        // reads them.
        QSettings settings;
        // The blanks around the value are there to be trimmed.
        settings.setValue(QStringLiteral("map/tileUrl"), QStringLiteral("  https://tiles.example/{z}/{x}/{y}.png "));
        settings.setValue(QStringLiteral("map/satelliteTileUrl"), QStringLiteral("https://sat.example/{z}/{y}/{x}"));
    }
    const MapTileSettings tiles = MapTileSettings::fromSettings();
    QCOMPARE(tiles.normal, QStringLiteral("https://tiles.example/{z}/{x}/{y}.png"));
    QCOMPARE(tiles.satellite, QStringLiteral("https://sat.example/{z}/{y}/{x}"));
    // Layers without a setting stay empty here; falling back to the normal template is left to
    // templateFor().
    QCOMPARE(tiles.terrain, QString());
    QCOMPARE(tiles.hybrid, QString());
    QSettings().remove(QStringLiteral("map"));
}

// With nothing configured the map shows the public OpenStreetMap tiles; "none" or an empty
// value switches tiles off, and the environment wins over the settings file.
void TestMapView::tilesDefaultToOpenStreetMap_data()
{
    // An invalid QVariant means that nothing is set, while a valid one may hold an empty string.
    // The rows need both, since the first gives the default tiles and the second switches them
    // off.
    QTest::addColumn<QVariant>("inSettings");
    QTest::addColumn<QVariant>("inEnvironment");
    QTest::addColumn<QString>("expected");

    const QVariant unset;
    const QString own = QStringLiteral("https://tiles.alfa.example/{z}/{x}/{y}.png");
    QTest::newRow("nothing configured") << unset << unset
                                        << QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
    QTest::newRow("none in the settings") << QVariant(QStringLiteral("none")) << unset << QString();
    QTest::newRow("empty in the settings") << QVariant(QString()) << unset << QString();
    // Leading blanks and upper case do not matter, and the environment wins over a usable template
    // in the settings.
    QTest::newRow("None in the environment") << QVariant(own) << QVariant(QStringLiteral(" None")) << QString();
    QTest::newRow("one of one's own") << unset << QVariant(own) << own;
}

void TestMapView::tilesDefaultToOpenStreetMap()
{
    QFETCH(QVariant, inSettings);
    QFETCH(QVariant, inEnvironment);
    QFETCH(QString, expected);
    QSettings().remove(QStringLiteral("map"));
    if (inSettings.isValid())
        QSettings().setValue(QStringLiteral("map/tileUrl"), inSettings);
    const std::optional<QByteArray> environment =
        inEnvironment.isValid() ? std::optional(inEnvironment.toString().toUtf8()) : std::nullopt;
    const tarvio::test::ScopedEnvironment scoped({{"TARVIO_MAP_TILEURL", environment}});

    const MapTileSettings tiles = MapTileSettings::fromSettings();
    // Removed before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the value behind for later tests.
    QSettings().remove(QStringLiteral("map"));
    QCOMPARE(tiles.normal, expected);
    QCOMPARE(tiles.templateFor(MapLayer::Satellite), expected);
}

void TestMapView::attributionCreditsTheTiles_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::newRow("tiles shown") << true;
    QTest::newRow("tiles out of reach") << false;
}

// The tiles' licence asks for the credit on every map that shows them, offline too: the box in
// the lower right corner is as wide as the whole text and holds dark text.
void TestMapView::attributionCreditsTheTiles()
{
    QFETCH(bool, reachable);
    TileServer server;
    QTcpServer closed;
    // Listens only to obtain a free port. The port has to be read before close(), since a closed
    // server reports 0; afterwards nothing answers there.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    MapTileSettings settings = tilesFrom(server);
    if (!reachable)
        settings.normal = QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(closed.serverPort());
    closed.close();
    MapView view(settings, nullptr);
    view.moveCamera({kMilan, 15});
    showAt(view, QSize(600, 400));
    QFont small = view.font();
    // Has to match the size in which the view writes its credit, or the widths cannot be compared:
    // 80 percent of the view's font, but at least 6.5 points. A font of 10 points gives 8, and one
    // of 8 points gives 6.5 instead of 6.4.
    small.setPointSizeF(std::max(6.5, view.font().pointSizeF() * 0.8));
    const qreal textWidth = QFontMetricsF(small).horizontalAdvance(QStringLiteral("© OpenStreetMap contributors"));
    // The tiles beside the box are in before the box is measured against them.
    const QPoint besideTheBox(view.width() - int(textWidth) - 16, view.height() - 2);
    if (reachable)
        QTRY_COMPARE(view.grab().toImage().pixelColor(besideTheBox), kTileColor);

    // Across the bottom row, the box is where a pixel differs from the one just above the box.
    const QImage frame = view.grab().toImage();
    const int row = frame.height() - 2;
    const int above = frame.height() - 30;
    int boxWidth = 0;
    // Walks left from the right edge, one column at a time, until the bottom row looks like the
    // row 30 pixels above the lower edge. The steps taken are the width of the box, and the first
    // condition ends the walk at the left edge of the frame.
    while (boxWidth < frame.width()
           && frame.pixelColor(frame.width() - 1 - boxWidth, row) != frame.pixelColor(frame.width() - 1 - boxWidth, above))
        ++boxWidth;
    // The box is 8 pixels wider than its text, give or take 2 for rounding.
    QVERIFY2(std::abs(boxWidth - textWidth - 8) <= 2,
             qPrintable(QStringLiteral("box %1 px, text %2 px").arg(boxWidth).arg(textWidth)));
    int darkPixels = 0;
    for (int x = frame.width() - boxWidth; x < frame.width(); ++x) {
        // Only the lowest 14 rows are searched for text. The red of the tiles has a lightness of
        // (216 + 42) / 2 = 129, above the limit of 110, so a tile alone does not count as dark.
        for (int y = frame.height() - 14; y < frame.height(); ++y)
            darkPixels += frame.pixelColor(x, y).lightness() < 110 ? 1 : 0;
    }
    QVERIFY2(darkPixels > 40, qPrintable(QString::number(darkPixels)));
}

QTEST_MAIN(TestMapView)
#include "tst_map_view.moc"
