/*
 * Serves the connector API from a remote server: requests, replies and listener pushes are binary
 * frames on one WebSocket, while file contents go over HTTP. The phase decides whether a request
 * is sent (Connected), queued (Connecting) or refused (Waiting). A request stays in m_pending
 * until receive() matches its reply or a lost connection fails it. Listeners outlive connections:
 * each new connection or identity attaches them again under a new server id, and a generation
 * number exposes answers to earlier attempts. Callbacks may delete the connector, so state is
 * settled before they run.
 */
#include "remote_connector.h"
#include "backend/logging.h"

#include "protocol/file_url.h"
#include "protocol/result_merge.h"
#include "protocol/wire_codec.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QWebSocket>

#include <algorithm>
#include <limits>
#include <coroutine>

namespace tarvio {

namespace {

BackendError unreachable()
{
    return BackendError(ErrorCode::Unavailable, QStringLiteral("Server non raggiungibile"));
}

// Cancelled means this connector is closing for good, whereas Unavailable leaves room for the next
// connection; attached() ends no listener for either.
BackendError cancelled()
{
    return BackendError(ErrorCode::Cancelled, QStringLiteral("Connessione chiusa"));
}

// A result that arrives from a signal, awaited by one coroutine. The coroutine always resumes
// from the event loop, never inside the signal, so that whatever it does next cannot pull the
// emitting object away under its feet.
template<class T>
struct Completion {
    std::optional<T> value;
    std::coroutine_handle<> waiter;

    void complete(T result)
    {
        // The first result wins. An HTTP reply completes twice, once when finished and again when
        // destroyed, and the second must not overwrite the first.
        if (value)
            return;
        value = std::move(result);
        // With no waiter yet, the value just stays here and await_ready() later lets the coroutine
        // go on without suspending. The exchange clears the handle, so it is resumed once. The
        // timer has no context object because the emitter may be gone when it fires.
        if (const std::coroutine_handle<> handle = std::exchange(waiter, {}))
            QTimer::singleShot(0, [handle] { handle.resume(); });
    }
};

template<class T>
class CompletionAwaiter {
public:
    explicit CompletionAwaiter(std::shared_ptr<Completion<T>> completion)
        : m_completion(std::move(completion)) {}
    bool await_ready() const noexcept { return m_completion->value.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) { m_completion->waiter = handle; }
    // Moves the value out, so a completion can be awaited only once.
    T await_resume() { return std::move(*m_completion->value); }

private:
    std::shared_ptr<Completion<T>> m_completion;
};

struct HttpResult {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    bool failed = false;
};

// The HTTP reply as a value; a reply destroyed before it finished counts as failed.
CompletionAwaiter<HttpResult> finished(QNetworkReply *reply)
{
    auto completion = std::make_shared<Completion<HttpResult>>();
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, completion] {
        HttpResult result;
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        // Status 0 means that no HTTP answer came at all. An answer such as 404 is not failed here
        // and keeps its body, which httpError() reads.
        result.failed = result.status == 0;
        completion->complete(std::move(result));
        reply->deleteLater();
    });
    // Connected without a context object and capturing only the completion, since the reply is
    // already being torn down when this runs. After a normal finish it runs as well, through
    // deleteLater(), and changes nothing.
    QObject::connect(reply, &QObject::destroyed, [completion] {
        HttpResult result;
        result.failed = true;
        completion->complete(std::move(result));
    });
    return CompletionAwaiter<HttpResult>(completion);
}

BackendError httpError(const HttpResult &result)
{
    if (result.failed)
        return unreachable();
    // The server's own error object comes first, since it says more than the HTTP status. Only a
    // code above Ok and up to Unauthenticated is cast to the enum; anything else is judged by the
    // status below.
    const QJsonObject error =
        QJsonDocument::fromJson(result.body).object().value(QStringLiteral("error")).toObject();
    const int code = error.value(QStringLiteral("code")).toInt();
    if (code > int(ErrorCode::Ok) && code <= int(ErrorCode::Unauthenticated))
        return BackendError(ErrorCode(code), error.value(QStringLiteral("message")).toString(),
                            error.value(QStringLiteral("reason")).toString());
    if (result.status == 404)
        return BackendError(ErrorCode::NotFound, QStringLiteral("File inesistente"));
    return BackendError(ErrorCode::Unknown,
                        QStringLiteral("Risposta inattesa del server (HTTP %1)").arg(result.status));
}

QString httpFormOf(const QUrl &serverUrl)
{
    QUrl url = serverUrl.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash);
    url.setScheme(serverUrl.scheme() == u"wss" ? QStringLiteral("https") : QStringLiteral("http"));
    return url.toString(QUrl::FullyEncoded);
}

QVariantMap single(const QString &key, const QVariant &value)
{
    QVariantMap map;
    map.insert(key, value);
    return map;
}

QList<StoredDocument> documentsOf(const QVariantMap &result)
{
    QList<StoredDocument> documents;
    for (const QVariant &document : result.value(QStringLiteral("documents")).toList())
        documents.append(wire::documentFromMap(document.toMap()));
    return documents;
}

} // namespace

// The parameter is moved into m_url, and the files address is computed from the member, so m_url
// has to be declared before m_filesBaseUrl in the class.
RemoteConnector::RemoteConnector(QUrl serverUrl, ConnectionTimeouts timeouts, QObject *parent)
    : Connector(parent),
      m_url(std::move(serverUrl)),
      m_timeouts(timeouts),
      m_filesBaseUrl(httpFormOf(m_url) + QStringLiteral("/files")),
      m_socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this)),
      m_network(new QNetworkAccessManager(this))
{
    // The same limit that send() puts on outgoing frames.
    m_socket->setMaxAllowedIncomingFrameSize(wire::kMaxFrameBytes);
    m_socket->setMaxAllowedIncomingMessageSize(wire::kMaxFrameBytes);
    // Queued, so that callbacks run from the event loop and may delete this connector, and so
    // that a reply that came just before the connection dropped is still read in order.
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, &RemoteConnector::receive,
            Qt::QueuedConnection);
    connect(m_socket, &QWebSocket::stateChanged, this, &RemoteConnector::socketStateChanged,
            Qt::QueuedConnection);
    // Some failures (a bad address) come as an error without any change of state.
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            &RemoteConnector::socketStateChanged, Qt::QueuedConnection);
    connect(m_socket, &QWebSocket::pong, this, [this] {
        m_awaitingPong = false;
        heard();
    });

    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &RemoteConnector::reconnect);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &RemoteConnector::heartbeat);
    // Often enough that a silent server is noticed soon after its time is up.
    m_watchdog.setInterval(std::max(1, std::min(m_timeouts.answerMs, m_timeouts.connectMs) / 4));
    // With answerMs 20000 and connectMs 8000 it ticks every 2000 ms. It runs only while a
    // connection is opening or calls are waiting; watch() stops it otherwise.
    connect(&m_watchdog, &QTimer::timeout, this, &RemoteConnector::watch);

    // The clock and the first delay must be set before reconnect(), which reads the clock and may
    // lead to a retry.
    m_clock.start();
    m_retryDelayMs = m_timeouts.firstRetryMs;
    reconnect();
}

RemoteConnector::~RemoteConnector()
{
    // The order matters. The flag makes send() and resumed coroutines refuse further work,
    // clearing the listeners keeps their callbacks from running, and disconnecting the socket
    // keeps its signals from reaching a half-destroyed object. Only then are the waiting calls
    // failed.
    m_closing = true;
    m_listeners.clear();
    m_socket->disconnect(this);
    failPending(cancelled());
    // Aborting makes each reply finish, so coroutines waiting for a transfer still resume, from
    // the event loop, with a failed result.
    for (QNetworkReply *reply : m_network->findChildren<QNetworkReply *>())
        reply->abort();
    m_socket->abort();
}

// ---- Connection ---------------------------------------------------------------------------

void RemoteConnector::reconnect()
{
    // Set before open(), because socketStateChanged() accepts a connected socket only in this
    // phase.
    m_phase = Phase::Connecting;
    m_connectStartedMs = m_clock.elapsed();
    startWatchdog();
    m_socket->open(m_url);
}

void RemoteConnector::socketStateChanged()
{
    // The signals are queued, so the state is read afresh instead of taken from them. One drop can
    // lead here several times, by state change, by error and by giveUpConnection(); the phase lets
    // only the first count.
    const QAbstractSocket::SocketState state = m_socket->state();
    if (state == QAbstractSocket::ConnectedState && m_phase == Phase::Connecting)
        connectionOpened();
    else if (state == QAbstractSocket::UnconnectedState && m_phase != Phase::Waiting)
        connectionLost();
}

void RemoteConnector::connectionOpened()
{
    // Requests are small frames: none may wait, under Nagle's algorithm, for the server to
    // acknowledge the one before. The socket is the WebSocket's own child.
    if (auto *tcp = m_socket->findChild<QAbstractSocket *>()) {
        tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // A large answer still arriving is no silence, though it is read only once whole.
        connect(tcp, &QIODevice::readyRead, this, &RemoteConnector::heard, Qt::UniqueConnection);
    }
    m_phase = Phase::Connected;
    // A connection that opened ends the growing of the retry delays.
    m_retryDelayMs = m_timeouts.firstRetryMs;
    m_awaitingPong = false;
    m_heartbeatTimer.start(m_timeouts.heartbeatMs);
    // Must come before the loop below, which stamps the queued requests with m_lastHeardMs.
    heard();
    // Requests queued while connecting wait for their answer from now on.
    for (PendingRequest &request : m_pending)
        request.sentAtMs = m_lastHeardMs;
    // The watchdog started by reconnect() is still running, so these requests are watched without
    // starting it again.
    for (const QByteArray &frame : std::exchange(m_queued, {}))
        m_socket->sendBinaryMessage(frame);
    for (quint64 id : m_listeners.keys())
        attach(id);
    // Cleared before the signals go out. The first connection after a reported outage also emits
    // reconnected(); one that opens with no outage reported emits only connectedChanged(true). A
    // slot may delete the connector, hence the guard between the two.
    const bool wasDown = std::exchange(m_downAnnounced, false);
    QPointer<RemoteConnector> self(this);
    Q_EMIT connectedChanged(true);
    if (self && wasDown)
        Q_EMIT reconnected();
}

void RemoteConnector::connectionLost()
{
    const bool wasConnected = m_phase == Phase::Connected;
    // Set before any handler runs, so that a handler that calls again is refused at once and
    // further notices of the same drop are ignored.
    m_phase = Phase::Waiting;
    m_heartbeatTimer.stop();
    m_watchdog.stop();
    // The requests of these frames are failed below; sending them on the next connection would
    // carry out calls already reported as failed.
    m_queued.clear();
    // Listeners stay; they start again on the next connection.
    m_listenerByServerId.clear();
    for (Listener &listener : m_listeners) {
        // Server ids are dropped with their connection. The higher generation makes attempts still
        // waiting for a token or a reply stale.
        listener.serverId = 0;
        ++listener.generation;
    }
    // Started before the handlers are called, since after failPending() this object may no longer
    // exist.
    m_retryTimer.start(nextRetryDelayMs());
    // Listeners still waiting for their first state hear why from the event loop: a callback
    // run from here could delete the connector under this function.
    QTimer::singleShot(0, this, &RemoteConnector::tellWaitingListeners);
    QPointer<RemoteConnector> self(this);
    failPending(unreachable());
    if (self && (wasConnected || !m_downAnnounced)) {
        // An outage is announced once: a failed retry finds wasConnected false and this flag set,
        // and stays silent.
        m_downAnnounced = true;
        Q_EMIT connectedChanged(false);
    }
}

int RemoteConnector::nextRetryDelayMs()
{
    // With firstRetryMs 1000 and maxRetryMs 30000 the delays are 1000, 2000, 4000, 8000, 16000 and
    // then 30000, each before the random cut. For 1000 the cut is 0 to 250, so the wait is 750 to
    // 1000 ms. The + 1 keeps the bound above zero for delays under 4.
    const int delay = m_retryDelayMs;
    m_retryDelayMs = std::min(m_retryDelayMs * 2, m_timeouts.maxRetryMs);
    // Up to a quarter less, so that the programs of one restarted server spread out.
    return delay - int(QRandomGenerator::global()->bounded(delay / 4 + 1));
}

void RemoteConnector::failPending(const BackendError &error)
{
    // A handler may delete the connector: the requests are taken out first.
    const QHash<qint64, PendingRequest> pending = std::exchange(m_pending, {});
    // Each handler gets a reply built here, so a lost connection reaches callers the same way as
    // an error from the server. A request sent by a handler goes into the emptied table and is not
    // failed by this loop.
    for (auto it = pending.cbegin(); it != pending.cend(); ++it)
        it.value().onReply(wire::Reply{it.key(), {}, error});
}

void RemoteConnector::tellWaitingListeners()
{
    // This runs from a timer, and the connection may have opened in the meantime.
    if (m_phase == Phase::Connected)
        return;
    QPointer<RemoteConnector> self(this);
    for (quint64 id : m_listeners.keys()) {
        if (!self)
            return;
        // Looked up again on each round, because the callback before may have stopped this
        // listener.
        const auto it = m_listeners.find(id);
        if (it == m_listeners.end() || it->delivered || it->toldUnavailable || !it->onError)
            continue;
        // Marked before the call, so that later failed retries do not repeat the error. Unlike in
        // endListener(), the listener stays registered and starts with the next connection.
        it->toldUnavailable = true;
        // A copy, since the callback may remove the entry that holds it.
        const ErrorCallback onError = it->onError;
        onError(unreachable());
    }
}

void RemoteConnector::heard()
{
    m_lastHeardMs = m_clock.elapsed();
}

void RemoteConnector::startWatchdog()
{
    if (m_watchdog.isActive())
        return;
    // Reset on a fresh start only; otherwise the idle time before it would look like a late turn.
    m_lastWatchMs = m_clock.elapsed();
    m_watchdog.start();
}

// Gives up a connection that does not open in time, or a server that has said nothing since the
// oldest waiting call went out (asked for a pong halfway). A turn that comes late, because this
// program's own event loop was held up, is no evidence: the server may have answered meanwhile
// unread, so the count starts again.
void RemoteConnector::watch()
{
    const qint64 now = m_clock.elapsed();
    // With an interval of 2000 ms, a turn more than 4000 ms after the previous one is late.
    const bool late = now - m_lastWatchMs > 2 * m_watchdog.interval();
    m_lastWatchMs = now;
    if (m_phase == Phase::Connecting) {
        if (late)
            m_connectStartedMs = now;
        else if (now - m_connectStartedMs >= m_timeouts.connectMs)
            giveUpConnection();
        return;
    }
    if (m_pending.isEmpty() || m_phase != Phase::Connected) {
        // The next send() or reconnect() starts it again.
        m_watchdog.stop();
        return;
    }
    if (late) {
        heard();
        return;
    }
    qint64 oldestMs = std::numeric_limits<qint64>::max();
    for (const PendingRequest &request : std::as_const(m_pending))
        oldestMs = std::min(oldestMs, request.sentAtMs);
    // The later of the two times counts, so a call made after a long idle spell gets its full
    // time. With answerMs 20000, a call sent at 5000 and the last word heard at 9000, the ping
    // goes out from 19000 on and the connection is given up from 29000 on.
    const qint64 silentMs = m_clock.elapsed() - std::max(oldestMs, m_lastHeardMs);
    if (silentMs >= m_timeouts.answerMs) {
        // Nothing may touch a member after this call, as the handlers it runs may delete the
        // connector.
        giveUpConnection();
        return;
    }
    if (silentMs >= m_timeouts.answerMs / 2 && !m_awaitingPong) {
        // Shared with heartbeat(), so that only one ping is outstanding at a time.
        m_awaitingPong = true;
        m_socket->ping();
    }
}

void RemoteConnector::giveUpConnection()
{
    m_socket->abort();
    // Handles the loss right away instead of waiting for the queued signal, which then finds the
    // phase Waiting and does nothing.
    socketStateChanged();
}

void RemoteConnector::heartbeat()
{
    // Without this a connection whose other end vanished (no FIN) would look alive for hours.
    if (m_awaitingPong && m_clock.elapsed() - m_lastHeardMs >= m_timeouts.heartbeatMs) {
        // With heartbeatMs 15000, a ping sent at 30 s leads here at 45 s if nothing was heard
        // since. Any traffic counts, not just the pong. The queued state change then does the
        // rest.
        m_socket->abort();
        return;
    }
    if (!m_awaitingPong) {
        m_awaitingPong = true;
        m_socket->ping();
    }
}

// ---- Requests -----------------------------------------------------------------------------

void RemoteConnector::send(const QString &op, const QVariantMap &args, const QString &token,
                           ReplyHandler onReply)
{
    // Calls are refused between attempts, not kept for the next connection; only those made while
    // one is opening are queued.
    if (m_phase == Phase::Waiting || m_closing)
        throw unreachable();
    // Ids must keep growing in sending order, as answeredRequest() relies on it.
    const qint64 id = m_nextRequestId++;
    const QByteArray frame = wire::encodeRequest(wire::Request{id, op, token, args});
    if (frame.size() > wire::kMaxFrameBytes)
        throw BackendError(ErrorCode::InvalidArgument,
                           QStringLiteral("La richiesta supera la dimensione massima di un messaggio"));
    // Registered only after the size check, so a refused request leaves nothing behind. For a
    // queued request, connectionOpened() replaces the time set here.
    m_pending.insert(id, PendingRequest{std::move(onReply), m_clock.elapsed()});
    if (m_phase == Phase::Connected) {
        m_socket->sendBinaryMessage(frame);
        startWatchdog();
    } else {
        m_queued.append(frame);
    }
}

QCoro::Task<QVariantMap> RemoteConnector::call(QString op, QVariantMap args, bool withIdentity)
{
    QPointer<RemoteConnector> self(this);
    QString token;
    if (withIdentity)
        token = co_await currentIdToken();
    // The connector may have been destroyed while the token was fetched, so this comes before any
    // use of a member.
    if (!self || m_closing)
        throw cancelled();
    auto completion = std::make_shared<Completion<wire::Reply>>();
    send(op, args, token, [completion](const wire::Reply &reply) { completion->complete(reply); });
    CompletionAwaiter<wire::Reply> awaiter(completion);
    // Failing the pending calls in the destructor resumes this coroutine after the connector is
    // gone, so nothing below may use a member.
    const wire::Reply reply = co_await awaiter;
    if (reply.error)
        throw *reply.error;
    co_return QVariantMap(reply.result);
}

void RemoteConnector::receive(const QByteArray &frame)
{
    heard();
    try {
        if (wire::isPush(frame)) {
            deliverPush(wire::decodePush(frame));
            return;
        }
        const wire::Reply reply = wire::decodeReply(frame);
        // The entry is taken out before its handler runs, so a reply is handled once. An unknown
        // id yields an empty handler and is ignored.
        if (const ReplyHandler handler = m_pending.take(answeredRequest(reply)).onReply)
            handler(reply);
    } catch (const BackendError &error) {
        qCWarning(lcBackend) << "unreadable message from the server:" << error.toString();
    }
}

qint64 RemoteConnector::answeredRequest(const wire::Reply &reply) const
{
    if (reply.id != 0 || m_pending.isEmpty())
        return reply.id;
    // The server could not read a request, so it could not name it either. It answers every
    // frame in the order it came, and ids grow with each frame sent: the oldest open request
    // is the one.
    const QList<qint64> open = m_pending.keys();
    // The keys of a hash come in no particular order, hence the search: open ids 9, 7 and 8 give
    // 7.
    return *std::min_element(open.cbegin(), open.cend());
}

QCoro::Task<std::optional<StoredDocument>> RemoteConnector::getDocument(QString path)
{
    const QVariantMap args = single(QStringLiteral("path"), path);
    const QVariantMap result = co_await call(QStringLiteral("get"), args, true);
    const QVariant document = result.value(QStringLiteral("document"));
    // No "document" entry means that the document does not exist; a failure would have been thrown
    // by call().
    if (!document.isValid())
        co_return std::nullopt;
    co_return wire::documentFromMap(document.toMap());
}

QCoro::Task<QList<StoredDocument>> RemoteConnector::runQuery(QuerySpec query)
{
    const QVariantMap args = single(QStringLiteral("query"), wire::queryToMap(query));
    const QVariantMap result = co_await call(QStringLiteral("query"), args, true);
    co_return documentsOf(result);
}

QCoro::Task<qint64> RemoteConnector::runCount(QuerySpec query)
{
    const QVariantMap args = single(QStringLiteral("query"), wire::queryToMap(query));
    const QVariantMap result = co_await call(QStringLiteral("count"), args, true);
    co_return result.value(QStringLiteral("count")).toLongLong();
}

QCoro::Task<CommitResult> RemoteConnector::commit(QList<Write> writes)
{
    QVariantList encoded;
    encoded.reserve(writes.size());
    for (const Write &write : writes)
        encoded.append(wire::writeToMap(write));
    const QVariantMap args = single(QStringLiteral("writes"), encoded);
    const QVariantMap result = co_await call(QStringLiteral("commit"), args, true);
    CommitResult commitResult;
    commitResult.commitTime = result.value(QStringLiteral("commitTime")).value<Timestamp>();
    co_return commitResult;
}

QCoro::Task<QVariantMap> RemoteConnector::callService(QString service, QString operation,
                                                      QVariantMap arguments)
{
    // Uploads and downloads go over HTTP, which keeps their bytes clear of the frame size limit.
    // Other file operations, such as remove, use the socket like any service.
    if (service == u"files" && operation == u"put")
        return uploadFile(std::move(arguments));
    if (service == u"files" && operation == u"download")
        return downloadFile(std::move(arguments));
    // Signing in needs no identity; a stale token must not stand in its way.
    const bool withIdentity = service != u"accounts" || operation == u"updateProfile"
                              || operation == u"linkGoogle";
    QVariantMap args;
    args.insert(QStringLiteral("service"), service);
    args.insert(QStringLiteral("operation"), operation);
    args.insert(QStringLiteral("arguments"), arguments);
    return call(QStringLiteral("service"), args, withIdentity);
}

// ---- Files over HTTP ----------------------------------------------------------------------

QCoro::Task<QVariantMap> RemoteConnector::uploadFile(QVariantMap arguments)
{
    QPointer<RemoteConnector> self(this);
    const QString token = co_await currentIdToken();
    if (!self || m_closing)
        throw cancelled();
    const QString path = arguments.value(QStringLiteral("path")).toString();
    // The slashes are encoded too, so the whole object path is one segment of the address:
    // "a/b.png" becomes "a%2Fb.png".
    QNetworkRequest request(QUrl(m_filesBaseUrl + QStringLiteral("/o/")
                                 + QString::fromLatin1(QUrl::toPercentEncoding(path))));
    request.setTransferTimeout(kHttpTimeoutMs);
    const QString contentType = arguments.value(QStringLiteral("contentType")).toString();
    request.setRawHeader(QByteArrayLiteral("Content-Type"), contentType.isEmpty()
                                                                ? QByteArrayLiteral("application/octet-stream")
                                                                : contentType.toUtf8());
    if (!token.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + token.toLatin1());
    const QString inviteToken = arguments.value(QStringLiteral("inviteToken")).toString();
    if (!inviteToken.isEmpty())
        request.setRawHeader(QByteArrayLiteral("X-Tarvio-Invite"), inviteToken.toUtf8());
    QNetworkReply *reply = m_network->post(request, arguments.value(QStringLiteral("bytes")).toByteArray());
    CompletionAwaiter<HttpResult> awaiter = finished(reply);
    // The connector may be gone when this resumes; from here on only local values are used.
    const HttpResult result = co_await awaiter;
    if (result.status != 200)
        throw httpError(result);
    const QJsonObject stored = QJsonDocument::fromJson(result.body).object();
    QVariantMap file;
    file.insert(QStringLiteral("downloadUrl"), stored.value(QStringLiteral("downloadUrl")).toString());
    file.insert(QStringLiteral("path"), stored.value(QStringLiteral("path")).toString());
    file.insert(QStringLiteral("contentType"), stored.value(QStringLiteral("contentType")).toString());
    file.insert(QStringLiteral("size"), stored.value(QStringLiteral("size")).toInteger());
    co_return file;
}

QCoro::Task<QVariantMap> RemoteConnector::downloadFile(QVariantMap arguments)
{
    const QString url = arguments.value(QStringLiteral("url")).toString();
    // Only our own server's addresses: nothing of this program goes elsewhere on its behalf.
    if (!isFileDownloadUrl(m_filesBaseUrl, url))
        throw BackendError(ErrorCode::InvalidArgument,
                           QStringLiteral("Indirizzo di file non valido: %1").arg(url));
    QNetworkRequest request{QUrl(url)};
    // Unlike an upload, this request carries no token.
    request.setTransferTimeout(kHttpTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    CompletionAwaiter<HttpResult> awaiter = finished(reply);
    const HttpResult result = co_await awaiter;
    if (result.status != 200)
        throw httpError(result);
    QVariantMap file;
    file.insert(QStringLiteral("bytes"), result.body);
    file.insert(QStringLiteral("contentType"), QString::fromUtf8(result.contentType));
    co_return file;
}

// ---- Listeners ----------------------------------------------------------------------------

quint64 RemoteConnector::listenDocument(const QString &path, DocumentCallback onChange,
                                        ErrorCallback onError)
{
    Listener listener;
    listener.path = path;
    listener.onDocument = std::move(onChange);
    listener.onError = std::move(onError);
    return addListener(std::move(listener));
}

quint64 RemoteConnector::listenQuery(const QuerySpec &query, QueryCallback onChange,
                                     ErrorCallback onError)
{
    Listener listener;
    listener.isQuery = true;
    listener.query = query;
    listener.onQuery = std::move(onChange);
    listener.onError = std::move(onError);
    return addListener(std::move(listener));
}

quint64 RemoteConnector::addListener(Listener listener)
{
    // This id stays the same for the listener's whole life, while its server id changes with each
    // attachment. It must not be 0, which deliverPush() takes as unknown.
    const quint64 id = m_nextListenerId++;
    m_listeners.insert(id, std::move(listener));
    attach(id);
    // The notice posted by connectionLost() may have run already, so a listener added between
    // attempts needs its own. The timer lets the caller receive the id before onError runs.
    if (m_phase == Phase::Waiting)
        QTimer::singleShot(0, this, &RemoteConnector::tellWaitingListeners);
    return id;
}

void RemoteConnector::stopListening(quint64 listenerId)
{
    const auto it = m_listeners.constFind(listenerId);
    if (it == m_listeners.cend())
        return;
    const qint64 serverId = it->serverId;
    m_listeners.erase(it);
    // Without a server id the attachment has not been answered yet; attached() will find no
    // listener and end the one on the server.
    if (serverId) {
        m_listenerByServerId.remove(serverId);
        sendUnlisten(serverId);
    }
}

void RemoteConnector::identityChanged()
{
    for (quint64 id : m_listeners.keys())
        attach(id);
}

void RemoteConnector::sendUnlisten(qint64 serverId)
{
    // Nothing is left to end in this case: connectionLost() has dropped all server ids.
    if (m_phase != Phase::Connected)
        return;
    send(QStringLiteral("unlisten"), single(QStringLiteral("listener"), serverId), QString(),
         [](const wire::Reply &) {});
}

// (Re)starts a listener on the server under the current identity; one started earlier ends.
void RemoteConnector::attach(quint64 clientId)
{
    const auto it = m_listeners.find(clientId);
    if (it == m_listeners.end())
        return;
    // If the identity changes twice in a row, the attempts get generations 2 and 3, say; the
    // answer to 2 no longer matches, and attached() ends that listener on the server.
    const quint64 generation = ++it->generation;
    if (const qint64 oldServerId = std::exchange(it->serverId, 0)) {
        m_listenerByServerId.remove(oldServerId);
        sendUnlisten(oldServerId);
    }
    // Without a connection the listener waits: it starts when the connection is back.
    if (m_phase == Phase::Connected)
        attachWithIdentity(clientId, generation);
}

QCoro::Task<void> RemoteConnector::attachWithIdentity(quint64 clientId, quint64 generation)
{
    QPointer<RemoteConnector> self(this);
    QString token;
    try {
        token = co_await currentIdToken();
    } catch (const BackendError &error) {
        // Lost connection: the listener starts again with the next one. Otherwise the
        // listener goes on anonymously, as the embedded connector's do.
        if (error.code() == ErrorCode::Unavailable)
            co_return;
    }
    if (!self || m_closing)
        co_return;
    // During the wait for the token the listener may have been stopped or attached again, or the
    // connection lost; in each case this attempt has nothing more to do.
    const auto it = m_listeners.constFind(clientId);
    if (it == m_listeners.cend() || it->generation != generation || m_phase != Phase::Connected)
        co_return;
    const QString op = it->isQuery ? QStringLiteral("listenQuery") : QStringLiteral("listenDocument");
    QVariantMap args;
    if (it->isQuery) {
        args.insert(QStringLiteral("query"), wire::queryToMap(it->query));
        // Asks for pushes that carry only changes, which deliverPush() merges into the kept
        // result.
        args.insert(QStringLiteral("changes"), true);
    } else {
        args.insert(QStringLiteral("path"), it->path);
    }
    try {
        // Capturing the bare pointer works because the handler lives in m_pending and is called
        // only by this connector, at the latest from its destructor, when the listeners are
        // already cleared.
        send(op, args, token, [this, clientId, generation](const wire::Reply &reply) {
            attached(clientId, generation, reply);
        });
    } catch (const BackendError &error) {
        // Never from inside the call that registered the listener.
        QTimer::singleShot(0, this, [this, clientId, generation, error] {
            // Checked again, since the listener may have been stopped or attached anew before the
            // timer fired.
            const auto listener = m_listeners.constFind(clientId);
            if (listener != m_listeners.cend() && listener->generation == generation)
                endListener(clientId, error);
        });
    }
}

void RemoteConnector::attached(quint64 clientId, quint64 generation, const wire::Reply &reply)
{
    const auto it = m_listeners.find(clientId);
    const bool current = it != m_listeners.end() && it->generation == generation;
    if (reply.error) {
        const ErrorCode code = reply.error->code();
        // A lost or closing connection does not end the listener, which waits for the next one;
        // any other error is final.
        if (current && code != ErrorCode::Unavailable && code != ErrorCode::Cancelled)
            endListener(clientId, *reply.error);
        return;
    }
    const qint64 serverId = reply.result.value(QStringLiteral("listener")).toLongLong();
    if (!current) {
        // The server has started a listener that nobody here wants any more, so it is told to end
        // it.
        if (serverId > 0)
            sendUnlisten(serverId);
        return;
    }
    it->serverId = serverId;
    // Pushes find their listener through this entry; one read before it exists is dropped.
    m_listenerByServerId.insert(serverId, clientId);
}

void RemoteConnector::deliverPush(const wire::Push &push)
{
    // An id not in the table gives 0. This happens for pushes that were under way when their
    // listener was stopped or attached again.
    const quint64 clientId = m_listenerByServerId.value(push.listener);
    const auto it = m_listeners.find(clientId);
    if (clientId == 0 || it == m_listeners.end())
        return;
    if (push.error) {
        endListener(clientId, *push.error);
        return;
    }
    it->delivered = true;
    it->toldUnavailable = false;
    // Copies: the callback may stop its own listener, or delete this connector.
    if (it->isQuery) {
        if (push.changesOnly) {
            const QSet<QString> removed(push.removed.cbegin(), push.removed.cend());
            // Changes apply to the last result delivered, so it is kept up to date on each push; a
            // full push replaces it.
            it->result = mergeResult(it->result, it->query, removed, push.documents);
        } else {
            it->result = push.documents;
        }
        const QueryCallback onQuery = it->onQuery;
        const QList<StoredDocument> result = it->result;
        onQuery(result);
        return;
    }
    const DocumentCallback onDocument = it->onDocument;
    // A push without documents tells that the document does not exist.
    onDocument(push.documents.isEmpty() ? std::nullopt
                                        : std::optional<StoredDocument>(push.documents.first()));
}

void RemoteConnector::endListener(quint64 clientId, const BackendError &error)
{
    // Taken out before the callback runs, so the callback can add listeners or delete the
    // connector, and the local copy keeps the callback itself alive.
    const Listener listener = m_listeners.take(clientId);
    if (listener.serverId)
        m_listenerByServerId.remove(listener.serverId);
    if (listener.onError)
        listener.onError(error);
}

} // namespace tarvio
