/*
 * Turns an image address into a decoded QImage. load() sends addresses that Files claims as its
 * own through fetchOwn() and other http or https ones through fetchWeb(), then decodes the bytes
 * of both routes in one place. Web replies pass through a disk cache attached to the network
 * manager.
 */
#include "platform/network_image_loader.h"

#include "backend/files.h"
#include "protocol/backend_error.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

namespace tarvio {

namespace {

// Limits time without progress, not the whole download: a slow transfer that keeps moving may last
// longer.
constexpr int kTransferTimeoutMs = 30'000;

[[noreturn]] void throwUnavailable(const QString &detail)
{
    throw BackendError(ErrorCode::Unavailable,
                       QStringLiteral("Impossibile caricare l'immagine: %1").arg(detail));
}

QNetworkDiskCache *imageCache(QObject *parent)
{
    auto *cache = new QNetworkDiskCache(parent);
    cache->setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                             + QStringLiteral("/images"));
    return cache;
}

// The awaiting coroutine can resume inside the reply's own finished signal, where a plain delete
// would destroy the object still emitting.
struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

} // namespace

NetworkImageLoader::NetworkImageLoader(Files *files, QObject *parent)
    : QObject(parent), m_files(files), m_network(new QNetworkAccessManager(this))
{
    m_network->setCache(imageCache(m_network));
}

QCoro::Task<QImage> NetworkImageLoader::load(QString url)
{
    QByteArray bytes;
    if (m_files && m_files->isOwnUrl(url)) {
        bytes = co_await fetchOwn(url);
    } else {
        const QUrl webUrl(url);
        const QString scheme = webUrl.scheme().toLower();
        // A relative address such as "foto/a.png" parses as valid but has an empty scheme, so it
        // is refused here.
        if (!webUrl.isValid() || (scheme != u"http" && scheme != u"https"))
            throw BackendError(ErrorCode::InvalidArgument,
                               QStringLiteral("Indirizzo dell'immagine non valido: %1").arg(url));
        bytes = co_await fetchWeb(webUrl);
    }
    // The format is detected from the bytes; an empty body gives a null image and throws below.
    QImage image = QImage::fromData(bytes);
    if (image.isNull())
        throwUnavailable(QStringLiteral("formato non riconosciuto"));
    co_return image;
}

QCoro::Task<QByteArray> NetworkImageLoader::fetchOwn(QString url)
{
    try {
        co_return co_await m_files->bytes(url);
    } catch (const BackendError &error) {
        // Keeps the message but replaces the original error code with Unavailable.
        throwUnavailable(error.message());
    }
}

// Touches no member after the reply finished: the loader may be gone by then.
QCoro::Task<QByteArray> NetworkImageLoader::fetchWeb(QUrl url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::PreferCache);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(m_network->get(request));
    co_await reply.get();
    if (reply->error() != QNetworkReply::NoError)
        throwUnavailable(reply->errorString());
    co_return reply->readAll();
}

} // namespace tarvio
