/*
 * Downloads map tiles, decodes them and keeps the pictures in a memory cache keyed by address. A
 * new list of wanted tiles schedules a pass on the event loop, which aborts requests no longer on
 * the list and then fills the free slots in list order. A reply that finishes schedules the next
 * pass, so the list is worked off without further calls from the view. Failures are remembered
 * with their time, and those addresses are passed over until the wait has run out.
 */
#include "ui/map_tile_loader.h"

#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace tarvio {

namespace {

constexpr qint64 kDiskCacheBytes = 200LL * 1024 * 1024;
// Checked against the bytes received so far, so an oversized reply is cut off while it is still
// arriving.
constexpr qint64 kMaxTileBytes = 4LL * 1024 * 1024;
constexpr int kTransferTimeoutMs = 30'000;
// A tile that failed is asked for again only after this long, so a server that is down is not
// hammered on every repaint.
constexpr qint64 kRetryAfterMs = 60'000;
constexpr int kMaxRememberedFailures = 2048;

// Tile servers ask every program to name itself and its version.
const QByteArray kUserAgent = QByteArrayLiteral("Tarvio/" TARVIO_VERSION " (map view)");

QNetworkAccessManager *cachedNetwork(QObject *parent)
{
    auto *network = new QNetworkAccessManager(parent);
    auto *cache = new QNetworkDiskCache(network);
    cache->setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                             + QStringLiteral("/map-tiles"));
    cache->setMaximumCacheSize(kDiskCacheBytes);
    network->setCache(cache);
    return network;
}

QNetworkRequest tileRequest(const QString &url)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::UserAgentHeader, kUserAgent);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    // A redirect elsewhere would send our requests to a host nobody configured.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    return request;
}

} // namespace

MapTileLoader::MapTileLoader(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent), m_network(network ? network : cachedNetwork(this)), m_tiles(kDefaultMemoryTiles)
{
    // Failure times are read from this clock, so it has to run before the first request.
    m_clock.start();
}

MapTileLoader::~MapTileLoader()
{
    // Replies belong to the network manager, which may be the caller's and outlive the loader, so
    // they are stopped here. Entries whose reply is already deleted read as null.
    for (const QPointer<QNetworkReply> &reply : std::as_const(m_inFlight)) {
        if (reply)
            abandon(reply, this);
    }
}

QString MapTileLoader::tileUrl(const QString &urlTemplate, int zoom, int x, int y)
{
    // The result is also the key for the memory cache, the requests and the failures.
    // "{z}/{x}/{y}.png" with zoom 3, x 4 and y 2 gives "3/4/2.png".
    QString url = urlTemplate;
    url.replace(QLatin1String("{z}"), QString::number(zoom));
    url.replace(QLatin1String("{x}"), QString::number(x));
    url.replace(QLatin1String("{y}"), QString::number(y));
    url.replace(QLatin1String("{s}"), QLatin1String("a"));
    return url;
}

bool MapTileLoader::isUsableTemplate(const QString &urlTemplate)
{
    const QUrl url(tileUrl(urlTemplate, 0, 0, 0));
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

const QPixmap *MapTileLoader::tile(const QString &url) const
{
    // Looking a tile up also marks it as recently used, so tiles still being drawn are the last to
    // be evicted.
    return m_tiles.object(url);
}

void MapTileLoader::setWanted(const QStringList &urls)
{
    // The list keeps the order of importance and the set answers lookups quickly. Both are
    // replaced whole, so tiles already being fetched must be listed again or their requests are
    // aborted.
    m_wanted = urls;
    m_wantedSet = QSet<QString>(urls.cbegin(), urls.cend());
    scheduleRequests();
}

void MapTileLoader::ensureMemoryCapacity(int tiles)
{
    if (tiles > m_tiles.maxCost())
        m_tiles.setMaxCost(tiles);
}

int MapTileLoader::requestsInFlight() const
{
    return int(m_inFlight.size());
}

// Frames come in bursts while the user drags; one pass after the burst is enough.
void MapTileLoader::scheduleRequests()
{
    if (m_updateScheduled)
        return;
    m_updateScheduled = true;
    QTimer::singleShot(0, this, &MapTileLoader::updateRequests);
}

void MapTileLoader::updateRequests()
{
    // Cleared before the work, so anything that asks for a pass from here on gets a new one.
    m_updateScheduled = false;
    // Comes first because each dropped request frees a slot for the loop below.
    dropUnwanted();
    for (const QString &url : std::as_const(m_wanted)) {
        if (m_inFlight.size() >= kMaxRequestsInFlight)
            break;
        if (!m_inFlight.contains(url) && !m_tiles.contains(url) && !isWaitingForRetry(url))
            startRequest(url);
    }
}

void MapTileLoader::dropUnwanted()
{
    for (auto it = m_inFlight.begin(); it != m_inFlight.end();) {
        if (m_wantedSet.contains(it.key())) {
            ++it;
            continue;
        }
        // Abandoning cuts the signals before aborting; otherwise finishRequest would remove the
        // entry during this loop and leave the iterator invalid.
        if (it.value())
            abandon(it.value(), this);
        it = m_inFlight.erase(it);
    }
}

void MapTileLoader::startRequest(const QString &url)
{
    // The manager is held by a guarded pointer and may have been deleted by its owner.
    if (!m_network)
        return;
    QNetworkReply *reply = m_network->get(tileRequest(url));
    m_inFlight.insert(url, reply);
    connect(reply, &QNetworkReply::finished, this, [this, url, reply] { finishRequest(url, reply); });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, url, reply](qint64 received, qint64) {
        if (received <= kMaxTileBytes)
            return;
        // The entry goes before the abort, and the failure is recorded so that the same oversized
        // tile is not fetched again at once.
        m_inFlight.remove(url);
        abandon(reply, this);
        failTile(url);
    });
}

void MapTileLoader::finishRequest(const QString &url, QNetworkReply *reply)
{
    // Scheduled before the check below, so a reply that is no longer the current one for its
    // address is freed too.
    reply->deleteLater();
    if (m_inFlight.value(url) != reply)
        return;
    m_inFlight.remove(url);
    QPixmap pixmap;
    // A reply that arrives without error but is no readable picture, such as an error page, counts
    // as a failure too.
    if (reply->error() != QNetworkReply::NoError || !pixmap.loadFromData(reply->readAll())) {
        failTile(url);
    } else {
        m_failedAt.remove(url);
        // The cache owns the pixmap and counts each as cost 1, so its limit is a number of tiles.
        // It is stored before the signal, so a receiver can look it up.
        m_tiles.insert(url, new QPixmap(pixmap));
        emit tileLoaded(url);
    }
    scheduleRequests();
}

void MapTileLoader::failTile(const QString &url)
{
    // Forgetting everything keeps the table bounded; the price is that some addresses may be tried
    // again early.
    if (m_failedAt.size() >= kMaxRememberedFailures)
        m_failedAt.clear();
    m_failedAt.insert(url, m_clock.elapsed());
    emit tileFailed(url);
}

bool MapTileLoader::isWaitingForRetry(const QString &url) const
{
    const auto failed = m_failedAt.constFind(url);
    // A failure at 10 000 ms blocks the address up to 69 999 ms; at 70 000 ms it may be requested
    // again.
    return failed != m_failedAt.cend() && m_clock.elapsed() - failed.value() < kRetryAfterMs;
}

// Signals first: an aborted reply reports finished at once, and nobody should hear it.
void MapTileLoader::abandon(QNetworkReply *reply, QObject *receiver)
{
    reply->disconnect(receiver);
    reply->abort();
    reply->deleteLater();
}

} // namespace tarvio
