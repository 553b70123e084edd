/*
 * Sends GET and form POST requests to a configured base address and returns the body of a
 * successful answer, or throws BackendError. A request is built by urlFor and requestFor, sent by
 * send and awaited through watch, which ties the reply's signals to a PendingAnswer shared with
 * the waiting coroutine. Both limits work by aborting the reply, so a timeout or an oversized body
 * ends in the same finished handler as an ordinary answer. failureOf then turns the outcome into a
 * phrase, empty on success.
 */
#include "server/functions/geodata_http_client.h"

#include "server/logging.h"

#include "protocol/backend_error.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace tarvio {

namespace {

// Answered only means that the exchange ended without one of our own aborts: HTTP errors and
// failed connections are included, and failureOf tells them apart.
enum class Outcome { Answered, TimedOut, TooLarge, Lost };

// Starts as Lost, so an answer that the finished handler never filled in is reported as an
// interrupted request.
struct HttpAnswer {
    Outcome outcome = Outcome::Lost;
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
};

// Filled from the reply's signals. The waiting coroutine resumes from the event loop, never
// inside a signal of the reply, so that nothing it does next can pull the reply away under Qt.
struct PendingAnswer {
    HttpAnswer answer;
    bool done = false;
    // Both flags are set before abort(), because the finished handler reads them to tell our own
    // abort from a network error.
    bool timedOut = false;
    bool tooLarge = false;
    std::coroutine_handle<> waiter;

    // Called from both finished and destroyed; only the first call counts. If nobody waits yet,
    // done alone is enough, since await_ready then skips the suspension.
    void complete()
    {
        if (done)
            return;
        done = true;
        if (const std::coroutine_handle<> handle = std::exchange(waiter, {}))
            QTimer::singleShot(0, [handle] { handle.resume(); });
    }
};

class AnswerAwaiter {
public:
    explicit AnswerAwaiter(std::shared_ptr<PendingAnswer> pending) : m_pending(std::move(pending)) {}
    bool await_ready() const noexcept { return m_pending->done; }
    void await_suspend(std::coroutine_handle<> handle) { m_pending->waiter = handle; }
    HttpAnswer await_resume() { return std::move(m_pending->answer); }

private:
    std::shared_ptr<PendingAnswer> m_pending;
};

// A reply destroyed before it finished (its server core closed meanwhile) counts as lost.
AnswerAwaiter watch(QNetworkReply *reply, const GeodataHttpClient::Limits &limits)
{
    auto pending = std::make_shared<PendingAnswer>();
    const qint64 maxBytes = limits.maxResponseBytes;
    // An unknown total is reported as -1 and passes the check, so the bytes received decide. With
    // an 8 MiB limit, an announced total of 9 MiB is stopped at the first progress signal.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, pending, maxBytes](qint64 received, qint64 total) {
                         if (received <= maxBytes && total <= maxBytes)
                             return;
                         pending->tooLarge = true;
                         reply->abort();
                     });
    // The reply is the timer's context, so the timer dies with it and never touches a deleted
    // reply.
    QTimer::singleShot(limits.timeoutMs, reply, [reply, pending] {
        pending->timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, pending] {
        HttpAnswer &answer = pending->answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.error = reply->error();
        answer.outcome = pending->tooLarge  ? Outcome::TooLarge
                         : pending->timedOut ? Outcome::TimedOut
                                             : Outcome::Answered;
        if (answer.outcome == Outcome::Answered)
            answer.body = reply->readAll();
        pending->complete();
        reply->deleteLater();
    });
    // After a normal end, deleteLater leads here as well, and complete() returns at once because
    // done is already set.
    QObject::connect(reply, &QObject::destroyed, [pending] { pending->complete(); });
    return AnswerAwaiter(pending);
}

// What went wrong, in words that say nothing of the service's insides.
QString failureOf(const HttpAnswer &answer)
{
    switch (answer.outcome) {
    case Outcome::TimedOut: return QStringLiteral("tempo di risposta scaduto");
    case Outcome::TooLarge: return QStringLiteral("risposta troppo grande");
    case Outcome::Lost: return QStringLiteral("richiesta interrotta");
    case Outcome::Answered: break;
    }
    // Redirects are not followed, so a 3xx arrives here as the final answer.
    if (answer.status >= 300 && answer.status < 400)
        return QStringLiteral("reindirizzamento non ammesso");
    if (answer.status >= 400)
        return QStringLiteral("errore HTTP %1").arg(answer.status);
    // Checked after the status, because Qt reports an HTTP error status as a network error too: a
    // 404 must read "errore HTTP 404", not as a failed connection. Status 0 means that no HTTP
    // status was received.
    if (answer.status == 0 || answer.error != QNetworkReply::NoError)
        return QStringLiteral("connessione non riuscita");
    return {};
}

bool isSameService(const QUrl &url, const QUrl &base)
{
    return url.scheme() == base.scheme() && url.host() == base.host() && url.port() == base.port()
        && url.path().startsWith(base.path());
}

QNetworkRequest requestFor(const QUrl &url, const GeodataHttpClient::Limits &limits)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // One caller's cookies must never travel with another caller's lookup.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setHeader(QNetworkRequest::UserAgentHeader, limits.userAgent);
    request.setRawHeader("Accept", "application/json");
    return request;
}

// The base has lost its trailing slashes in serviceBase, so the path brings its own leading one:
// "/api" and "/search" give "/api/search". The result is compared with the base again before
// anything is sent.
QUrl urlFor(const QUrl &base, const QString &path, const GeodataHttpClient::Parameters &query)
{
    QUrl url = base;
    url.setPath(base.path() + path);
    if (!query.isEmpty())
        url.setQuery(QString::fromLatin1(GeodataHttpClient::encodeParameters(query)), QUrl::StrictMode);
    if (!url.isValid() || !isSameService(url, base))
        throw BackendError(ErrorCode::Internal, QStringLiteral("Indirizzo del servizio geodati non valido"));
    return url;
}

} // namespace

GeodataHttpClient::GeodataHttpClient(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this))
{
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

GeodataHttpClient::~GeodataHttpClient() = default;

std::optional<QUrl> GeodataHttpClient::serviceBase(const QString &configured)
{
    QString text = configured.trimmed();
    while (text.endsWith(u'/'))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    const bool web = url.scheme() == u"http" || url.scheme() == u"https";
    if (text.isEmpty() || !url.isValid() || !web || url.host().isEmpty() || url.hasQuery()
        || url.hasFragment())
        return std::nullopt;
    return url;
}

// Encoding keeps a value from starting a parameter of its own: "a&b c" becomes "a%26b%20c". Order
// and duplicate keys are kept.
QByteArray GeodataHttpClient::encodeParameters(const Parameters &parameters)
{
    QByteArray encoded;
    for (const auto &[key, value] : parameters) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return encoded;
}

QCoro::Task<QByteArray> GeodataHttpClient::get(QUrl base, QString path, Parameters query, Limits limits)
{
    const QNetworkRequest request = requestFor(urlFor(base, path, query), limits);
    QCoro::Task<QByteArray> sent = send(request, {}, false, limits);
    co_return co_await std::move(sent);
}

// The parameters travel in the body; the URL is built without a query.
QCoro::Task<QByteArray> GeodataHttpClient::postForm(QUrl base, QString path, Parameters form, Limits limits)
{
    QNetworkRequest request = requestFor(urlFor(base, path, {}), limits);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    QCoro::Task<QByteArray> sent = send(request, encodeParameters(form), true, limits);
    co_return co_await std::move(sent);
}

// Nothing of `this` is used once the answer is awaited: the client may be gone by then.
QCoro::Task<QByteArray> GeodataHttpClient::send(QNetworkRequest request, QByteArray form, bool isPost,
                                                Limits limits)
{
    QNetworkReply *reply = isPost ? m_network->post(request, form) : m_network->get(request);
    const HttpAnswer answer = co_await watch(reply, limits);
    const QString failure = failureOf(answer);
    if (failure.isEmpty())
        co_return QByteArray(answer.body);
    // Only the host is logged: the query holds what a caller looked up and stays out of the log.
    qCWarning(lcServer) << "geodata service" << request.url().host() << "failed:" << failure << answer.error;
    throw BackendError(ErrorCode::Unavailable, u"Servizio geodati non raggiungibile: " % failure % u'.');
}

} // namespace tarvio
