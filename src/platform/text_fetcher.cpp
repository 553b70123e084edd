/*
 * Downloads one HTTPS page per get() call and returns its status, text and final address. The
 * coroutine starts the request, then waits while callbacks on the reply collect the body and
 * enforce the limits on time, size and redirects. A callback that ends the transfer records why in
 * the shared Transfer and aborts the reply; the finished signal then wakes the coroutine through
 * Wake, and it either throws for the recorded reason or decodes the body.
 */
#include "platform/text_fetcher.h"

#include "protocol/backend_error.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <utility>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// Why the transfer was cut short by this code; None covers both a complete answer and a failure of
// the network itself.
enum class Stop { None, TimedOut, TooLarge, RedirectRefused, FetcherGone };

// Shared by the coroutine and the reply's callbacks through a shared_ptr, so it outlives whichever
// of them goes first.
struct Transfer {
    QByteArray body;
    Stop stop = Stop::None;
};

// The reply goes once the answer is read; when its manager went first, it is gone already.
struct ReplyGuard {
    QPointer<QNetworkReply> reply;
    ~ReplyGuard()
    {
        if (reply)
            reply->deleteLater();
    }
};

// The end of a transfer, told to the waiting coroutine on a later turn of the event loop and
// never inside the call that ended it: a fetcher destroyed by its owner's destructor must not
// resume its owner's code while that owner is half taken apart.
struct Wake {
    std::coroutine_handle<> waiting;
    bool done = false;
};

struct WakeAwaiter {
    std::shared_ptr<Wake> wake;
    // When the transfer ended before the wait began, the coroutine goes on without suspending; the
    // queued call then finds no handle and does nothing.
    bool await_ready() const noexcept { return wake->done; }
    void await_suspend(std::coroutine_handle<> handle) const noexcept { wake->waiting = handle; }
    void await_resume() const noexcept {}
};

void wakeLater(const std::shared_ptr<Wake> &wake)
{
    // Only the first call queues a wake-up. A second resume of the same coroutine would be
    // undefined behaviour, which is also why the handle is cleared before it is resumed.
    if (std::exchange(wake->done, true))
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [wake] {
            if (wake->waiting)
                std::exchange(wake->waiting, {}).resume();
        },
        Qt::QueuedConnection);
}

QString mebibytes(qint64 bytes)
{
    // Three significant digits: 4194304 bytes give "4" and 1572864 give "1.5".
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'g', 3);
}

void stopTransfer(QNetworkReply *reply, Transfer &transfer, Stop stop)
{
    // The first reason wins, so a timeout that fires after a size stop does not change the error
    // reported.
    if (transfer.stop != Stop::None)
        return;
    // Recorded before abort(), which emits finished() before it returns.
    transfer.stop = stop;
    reply->abort();
}

[[noreturn]] void throwStopped(Stop stop, const TextFetcher::Limits &limits, const QUrl &url)
{
    const QString host = url.host();
    switch (stop) {
    case Stop::TimedOut:
        throw BackendError(ErrorCode::DeadlineExceeded,
                           u"%1 non ha risposto entro %2 secondi"_s.arg(host).arg(limits.timeLimitMs / 1000.0));
    case Stop::TooLarge:
        throw BackendError(ErrorCode::ResourceExhausted,
                           u"la pagina di %1 supera il limite di %2 MiB"_s.arg(host, mebibytes(limits.maxBodyBytes)));
    case Stop::RedirectRefused:
        throw BackendError(ErrorCode::Unavailable,
                           u"%1 rimanda a un indirizzo non consentito"_s.arg(host));
    case Stop::FetcherGone:
        throw BackendError(ErrorCode::Cancelled, u"richiesta a %1 annullata"_s.arg(host));
    case Stop::None:
        break;
    }
    throw BackendError(ErrorCode::Internal, u"trasferimento interrotto"_s);
}

} // namespace

TextFetcher::TextFetcher(QObject *parent) : TextFetcher(Limits{}, parent) {}

TextFetcher::TextFetcher(Limits limits, QObject *parent)
    : QObject(parent), m_limits(limits), m_network(new QNetworkAccessManager(this))
{
    // With this policy each redirect waits until redirectAllowed() is emitted, which lets get()
    // check the target first.
    m_network->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

bool TextFetcher::isHttps(const QUrl &url)
{
    return url.isValid() && url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 && !url.host().isEmpty();
}

bool TextFetcher::isSameHttpsOrigin(const QUrl &a, const QUrl &b)
{
    return isHttps(a) && isHttps(b) && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(443) == b.port(443);
}

// Touches no member after the request went out: the fetcher may be gone by then.
QCoro::Task<TextFetcher::Page> TextFetcher::get(QUrl url, Headers headers)
{
    if (!isHttps(url))
        throw BackendError(ErrorCode::InvalidArgument,
                           u"indirizzo non consentito (serve HTTPS): %1"_s.arg(url.toDisplayString()));
    // Copied into the coroutine and its callbacks because m_limits disappears with the fetcher.
    const Limits limits = m_limits;
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    request.setMaximumRedirectsAllowed(limits.maxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

    QNetworkReply *raw = m_network->get(request);
    const ReplyGuard guard{raw};
    auto transfer = std::make_shared<Transfer>();
    // Counts from the request to the end of the whole answer, not between chunks. With the reply
    // as context, the timer does nothing once the reply is deleted.
    QTimer::singleShot(limits.timeLimitMs, Qt::PreciseTimer, raw,
                       [raw, transfer] { stopTransfer(raw, *transfer, Stop::TimedOut); });
    auto wake = std::make_shared<Wake>();
    connect(raw, &QNetworkReply::finished, raw, [wake] { wakeLater(wake); });
    // The manager deletes its replies without finishing them: aborted first, the reply finishes
    // and the wait below ends instead of staying suspended; the reply is gone by then.
    connect(this, &QObject::destroyed, raw, [raw, transfer] { stopTransfer(raw, *transfer, Stop::FetcherGone); });
    connect(raw, &QNetworkReply::redirected, raw, [raw, transfer, url](const QUrl &target) {
        // Each target is compared with the address first asked for, not with the previous hop.
        if (isSameHttpsOrigin(url, target))
            Q_EMIT raw->redirectAllowed();
        else
            stopTransfer(raw, *transfer, Stop::RedirectRefused);
    });
    connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, transfer, limits] {
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        // Refuses an oversized answer from its declared length, before the body is downloaded. The
        // length may be absent, so the bytes received are counted as well.
        if (length.isValid() && length.toLongLong() > limits.maxBodyBytes)
            stopTransfer(raw, *transfer, Stop::TooLarge);
    });
    connect(raw, &QNetworkReply::readyRead, raw, [raw, transfer, limits] {
        if (transfer->stop != Stop::None)
            return;
        transfer->body += raw->readAll();
        // A body of exactly the limit is accepted; one byte more stops the transfer.
        if (transfer->body.size() > limits.maxBodyBytes)
            stopTransfer(raw, *transfer, Stop::TooLarge);
    });
    if (raw->isFinished())
        wakeLater(wake);
    const WakeAwaiter ended{wake};
    co_await ended;
    // Must come before any use of the reply: when the fetcher was destroyed, even between the end
    // of the transfer and this point, the reply is already deleted and the reason is FetcherGone.
    if (transfer->stop != Stop::None)
        throwStopped(transfer->stop, limits, url);
    // Takes what arrived after the last readyRead, so the size is checked once more.
    transfer->body += raw->readAll();
    if (transfer->body.size() > limits.maxBodyBytes)
        throwStopped(Stop::TooLarge, limits, url);

    // The attribute is missing when no HTTP answer arrived, and toInt() then gives 0. A 404 or a
    // 500 is an answer and goes back to the caller as a page.
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0)
        throw BackendError(ErrorCode::Unavailable,
                           u"%1 non raggiungibile: %2"_s.arg(url.host(), raw->errorString()));
    QStringDecoder decoder(QStringDecoder::Utf8);
    Page page{status, decoder.decode(transfer->body), raw->url()};
    if (decoder.hasError())
        throw BackendError(ErrorCode::DataLoss, u"la pagina di %1 non è testo UTF-8"_s.arg(url.host()));
    co_return page;
}

} // namespace tarvio
