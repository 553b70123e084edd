#pragma once

#include <QCache>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QStringList>

class QNetworkAccessManager;
class QNetworkReply;

namespace tarvio {

// Fetches map tiles by address, a few at a time, and keeps the decoded ones in memory. The view
// says after every frame which tiles it still misses; whatever it no longer misses is dropped, so
// a quick pan across a country never leaves a queue of tiles nobody will see.
class MapTileLoader : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRequestsInFlight = 6;
    static constexpr int kDefaultMemoryTiles = 256;

    // Without a network of its own the loader makes one, with a disk cache under the user's
    // cache folder ("map-tiles"), so tiles seen once also show offline.
    explicit MapTileLoader(QNetworkAccessManager *network = nullptr, QObject *parent = nullptr);
    ~MapTileLoader() override;

    // The address of one tile: {z}, {x} and {y} of the template replaced, {s} by "a".
    static QString tileUrl(const QString &urlTemplate, int zoom, int x, int y);
    // Only http and https templates are fetched.
    static bool isUsableTemplate(const QString &urlTemplate);

    // The decoded tile, or null while it is missing; the pointer is valid until the next load.
    const QPixmap *tile(const QString &url) const;
    // Tiles missing from the current frame, most important first.
    void setWanted(const QStringList &urls);
    // Keeps at least this many decoded tiles, so a large window does not evict its own tiles.
    void ensureMemoryCapacity(int tiles);
    int requestsInFlight() const;

Q_SIGNALS:
    void tileLoaded(const QString &url);
    void tileFailed(const QString &url);

private:
    void scheduleRequests();
    void updateRequests();
    void dropUnwanted();
    void startRequest(const QString &url);
    void finishRequest(const QString &url, QNetworkReply *reply);
    void failTile(const QString &url);
    bool isWaitingForRetry(const QString &url) const;
    static void abandon(QNetworkReply *reply, QObject *receiver);

    QPointer<QNetworkAccessManager> m_network;
    QCache<QString, QPixmap> m_tiles;
    QHash<QString, QPointer<QNetworkReply>> m_inFlight;
    QStringList m_wanted;
    QSet<QString> m_wantedSet;
    QHash<QString, qint64> m_failedAt;
    QElapsedTimer m_clock;
    bool m_updateScheduled = false;
};

} // namespace tarvio
