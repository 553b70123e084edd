#include "client_session.h"
#include "net/logging.h"

#include "protocol/value.h"
#include "codec_pool.h"
#include "large_frame_memory.h"
#include "push_encoder.h"
#include "server/engine/listener_hub.h"
#include "server/rules/access_rules.h"
#include "server/server_core.h"

#include <QDebug>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QWebSocket>

namespace tarvio {

namespace {

[[noreturn]] void throwBadArgument(const QString &key, const QString &expected)
{
    throw BackendError(ErrorCode::InvalidArgument,
                       QStringLiteral("Argomento «%1» mancante o non %2").arg(key, expected));
}

QVariant argument(const QVariantMap &args, const QString &key, ValueKind kind, const QString &expected)
{
    const auto it = args.constFind(key);
    if (it == args.cend() || valueKind(*it) != kind)
        throwBadArgument(key, expected);
    return *it;
}

QString textArgument(const QVariantMap &args, const QString &key)
{
    return argument(args, key, ValueKind::String, QStringLiteral("un testo")).toString();
}

QVariantMap mapArgument(const QVariantMap &args, const QString &key)
{
    return argument(args, key, ValueKind::Map, QStringLiteral("una mappa")).toMap();
}

QVariantList listArgument(const QVariantMap &args, const QString &key)
{
    return argument(args, key, ValueKind::Array, QStringLiteral("un elenco")).toList();
}

QList<Write> writesArgument(const QVariantMap &args)
{
    QList<Write> writes;
    for (const QVariant &entry : listArgument(args, QStringLiteral("writes"))) {
        if (valueKind(entry) != ValueKind::Map)
            throwBadArgument(QStringLiteral("writes"), QStringLiteral("un elenco di scritture"));
        writes.append(wire::writeFromMap(entry.toMap()));
    }
    return writes;
}

QVariantList documentList(const QList<StoredDocument> &documents)
{
    QVariantList list;
    list.reserve(documents.size());
    for (const StoredDocument &document : documents)
        list.append(wire::documentToMap(document));
    return list;
}

// Reads whose work grows with what they read; they are answered from the engine's reader
// threads.
bool isReadAside(const wire::Request &request)
{
    return request.op == u"get" || request.op == u"query" || request.op == u"count";
}

QVariantMap readResult(DocumentEngine &documents, const Caller &caller, const wire::Request &request)
{
    const QVariantMap &args = request.args;
    if (request.op == u"get") {
        const auto document = documents.get(caller, textArgument(args, QStringLiteral("path")));
        return {{QStringLiteral("document"),
                 document ? QVariant(wire::documentToMap(*document)) : QVariant()}};
    }
    const QuerySpec query = wire::queryFromMap(mapArgument(args, QStringLiteral("query")));
    if (request.op == u"query")
        return {{QStringLiteral("documents"), documentList(documents.query(caller, query))}};
    return {{QStringLiteral("count"), documents.count(caller, query)}};
}

// The reply to a request: what `work` returns, or the error it met as the program may hear it.
template<class Work>
wire::Reply replyOf(const wire::Request &request, Work work)
{
    try {
        return wire::Reply{request.id, work(), std::nullopt};
    } catch (const BackendError &error) {
        return wire::Reply{request.id, {}, error};
    } catch (const std::exception &error) {
        // The details stay in the server's log: they may name files or database internals.
        qCWarning(lcNet) << "request" << request.op << "failed:" << error.what();
        return wire::Reply{request.id, {},
                           BackendError(ErrorCode::Internal, QStringLiteral("Errore interno del server"))};
    }
}

QByteArray replyFrame(const wire::Reply &reply)
{
    QByteArray frame = wire::encodeReply(reply);
    if (frame.size() <= wire::kMaxFrameBytes)
        return frame;
    return wire::encodeReply(wire::Reply{
        reply.id, {},
        BackendError(ErrorCode::ResourceExhausted,
                     QStringLiteral("La risposta supera la dimensione massima di un messaggio"))});
}

// Whether a reply's values are many enough that encoding and freeing them is worth a pool thread.
bool holdsManyValues(const wire::Reply &reply)
{
    constexpr qsizetype kManyValues = 256;
    for (auto it = reply.result.cbegin(); it != reply.result.cend(); ++it) {
        if (it.value().typeId() == QMetaType::QVariantList && it.value().toList().size() > kManyValues)
            return true;
        if (it.value().typeId() == QMetaType::QVariantMap && it.value().toMap().size() > kManyValues)
            return true;
    }
    return false;
}

bool isAnsweredLater(const wire::Request &request)
{
    return request.op == u"service"
        && ServerCore::answersLater(request.args.value(QStringLiteral("service")).toString(),
                                    request.args.value(QStringLiteral("operation")).toString());
}

// Uses nothing of the session, which may be gone when the function is done.
QCoro::Task<wire::Reply> functionReply(ServerCore &core, wire::Request request, QString clientAddress)
{
    std::optional<BackendError> failure;
    try {
        const Caller caller = core.callerFor(request.token);
        const QVariantMap &args = request.args;
        QCoro::Task<QVariantMap> handled = core.handleAsync(
            caller, textArgument(args, QStringLiteral("service")),
            textArgument(args, QStringLiteral("operation")), mapArgument(args, QStringLiteral("arguments")),
            clientAddress);
        const QVariantMap result = co_await std::move(handled);
        co_return wire::Reply{request.id, result, std::nullopt};
    } catch (const BackendError &error) {
        failure = error;
    } catch (const std::exception &error) {
        qCWarning(lcNet) << "request" << request.op << "failed:" << error.what();
        failure = BackendError(ErrorCode::Internal, QStringLiteral("Errore interno del server"));
    }
    co_return wire::Reply{request.id, {}, failure};
}

} // namespace

ClientSession::ClientSession(std::unique_ptr<QWebSocket> socket, ServerCore &core,
                             PushEncoder &pushEncoder, FairTurns &turns, LargeFrameMemory &frameMemory,
                             CodecPool &codecs, const ServerLimits &limits, QObject *parent)
    : QObject(parent), m_socket(std::move(socket)), m_core(core), m_pushEncoder(pushEncoder),
      m_turns(turns), m_frameMemory(frameMemory), m_codecs(codecs), m_maxWaitingRequests(limits.maxWaitingRequests),
      m_maxWaitingBytes(limits.maxWaitingBytes), m_maxListeners(limits.maxListenersPerConnection)
{
    m_socket->setParent(nullptr);
    m_socket->setMaxAllowedIncomingFrameSize(wire::kMaxFrameBytes);
    m_socket->setMaxAllowedIncomingMessageSize(wire::kMaxFrameBytes);
    connect(m_socket.get(), &QWebSocket::binaryMessageReceived, this, &ClientSession::receiveFrame);
    connect(m_socket.get(), &QWebSocket::textMessageReceived, this, &ClientSession::refuseTextFrame);
    connect(m_socket.get(), &QWebSocket::disconnected, this, &ClientSession::finished);
    connect(m_socket.get(), &QWebSocket::pong, this, [this] { m_heard = true; });
    // What waited for the program to take what it was sent goes on once it has.
    connect(m_socket.get(), &QWebSocket::bytesWritten, this, [this] {
        if (hasWorkNow())
            askForTurn();
    });
    // Looks twice per idle time: a silent connection is pinged at the first look that finds it
    // silent and closed at the second, so at least the idle time after it last sent anything.
    m_silenceTimer.setInterval(std::max(1, limits.idleTimeoutMs / 2));
    connect(&m_silenceTimer, &QTimer::timeout, this, &ClientSession::checkSilence);
    m_silenceTimer.start();
    m_pausedLook.setInterval(kPausedLookMs);
    connect(&m_pausedLook, &QTimer::timeout, this, &ClientSession::lookWhilePaused);
}

ClientSession::~ClientSession()
{
    for (quint64 id : std::as_const(m_listenerIds))
        m_core.listeners().remove(id);
    m_socket->disconnect(this);
    if (m_transport)
        m_transport->blockSignals(false);
    m_socket->abort();
}

void ClientSession::setTransport(QTcpSocket *transport)
{
    m_transport = transport;
}

void ClientSession::checkSilence()
{
    if (std::exchange(m_heard, false)) {
        m_silentLooks = 0;
        return;
    }
    if (++m_silentLooks < 2) {
        m_socket->ping();
        return;
    }
    qCWarning(lcNet) << "closing a connection that answers no ping";
    m_silenceTimer.stop();
    m_socket->abort();
}

void ClientSession::receiveFrame(const QByteArray &frame)
{
    m_heard = true;
    if (m_closing)
        return;
    // Decoded requests take more room than their frames: the bytes bound them as well as the count.
    if (qsizetype(m_waiting.size()) >= m_maxWaitingRequests || m_waitingBytes + frame.size() > m_maxWaitingBytes) {
        m_waiting.clear();
        m_waitingBytes = 0;
        m_closing = true;
        m_socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                        QStringLiteral("Troppe richieste in attesa"));
        return;
    }
    Received received;
    received.frameBytes = frame.size();
    if (frame.size() < kDecodeAsideBytes) {
        received.decoded = decode(frame);
    } else {
        // Decoding a large request takes as long as it is large; its place in the order is kept
        // meanwhile, and what the connection asks after it waits for it.
        auto aside = std::make_shared<Received::Aside>();
        received.aside = aside;
        auto result = std::make_shared<Decoded>();
        m_codecs.run([frame, result] { *result = decode(frame); }, this, [this, aside, result] {
            aside->decoded = std::move(*result);
            aside->ready = true;
            if (hasWorkNow())
                askForTurn();
        });
    }
    // Served in turn; a program reads what it wrote, since what it asks after a commit waits
    // until that is answered.
    m_waitingBytes += frame.size();
    m_waiting.push_back(std::move(received));
    pauseReadingIfFull();
    if (hasWorkNow())
        askForTurn();
}

ClientSession::Decoded ClientSession::decode(const QByteArray &frame)
{
    Decoded decoded;
    try {
        decoded.request = wire::decodeRequest(frame);
    } catch (const BackendError &error) {
        decoded.unreadable = error;
    }
    return decoded;
}

bool ClientSession::serveStep()
{
    if (!mayServe())
        return false;
    if (nextOutgoingIsReady()) {
        sendNextOutgoing();
    } else if (mayHandleNext()) {
        Received next = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_waitingBytes -= next.frameBytes;
        handle(next.aside ? std::move(next.aside->decoded) : std::move(next.decoded));
        resumeReadingIfRoom();
    }
    return hasWorkNow();
}

// A push waits while its documents are being encoded; what the program asked meanwhile is
// served, and its replies go out behind that push.
bool ClientSession::nextOutgoingIsReady() const
{
    return !m_outgoing.empty() && !m_outgoing.front().encodingAside;
}

bool ClientSession::mayHandleNext() const
{
    return !awaitsAnswer() && !m_waiting.empty() && m_waiting.front().isDecoded();
}

bool ClientSession::nextStepIsLarge() const
{
    return nextOutgoingIsReady() && m_outgoing.front().bytes > kOutgoingBytesPerStep;
}

qint64 ClientSession::unsentBytes() const
{
    return m_socket->bytesToWrite();
}

bool ClientSession::mayServe() const
{
    return !m_closing && m_socket->state() == QAbstractSocket::ConnectedState
        && unsentBytes() < kMaxUnsentWhileServing;
}

bool ClientSession::hasWorkNow() const
{
    return mayServe() && (nextOutgoingIsReady() || mayHandleNext());
}

bool ClientSession::awaitsAnswer() const
{
    return m_commitsInFlight > 0 || m_readInFlight;
}

void ClientSession::askForTurn()
{
    m_turns.want(this, this);
}

// Stops taking the connection's bytes, so that a program sending faster than it is served
// waits in its own socket. Its signals stay blocked until it is read again, which QWebSocket
// then hears of as of bytes just arrived.
void ClientSession::pauseReadingIfFull()
{
    if (m_readingPaused || !m_transport)
        return;
    if (qsizetype(m_waiting.size()) < kPauseReadingRequests && m_waitingBytes < kPauseReadingBytes)
        return;
    m_readingPaused = true;
    m_transport->setReadBufferSize(kPausedReadBufferBytes);
    m_transport->blockSignals(true);
    m_pausedLook.start();
}

void ClientSession::resumeReadingIfRoom()
{
    if (!m_readingPaused || qsizetype(m_waiting.size()) > kPauseReadingRequests / 2
        || m_waitingBytes > kPauseReadingBytes / 2)
        return;
    m_readingPaused = false;
    m_pausedLook.stop();
    if (!m_transport)
        return;
    m_transport->blockSignals(false);
    m_transport->setReadBufferSize(0);
    if (m_transport->state() != QAbstractSocket::ConnectedState) {
        Q_EMIT finished();
        return;
    }
    if (m_transport->bytesAvailable() > 0)
        Q_EMIT m_transport->readyRead();
}

// While its signals are blocked, nothing says that the program took its bytes, answered a
// ping or went away.
void ClientSession::lookWhilePaused()
{
    m_heard = true;
    if (!m_transport || m_transport->state() != QAbstractSocket::ConnectedState) {
        m_pausedLook.stop();
        Q_EMIT finished();
        return;
    }
    if (hasWorkNow())
        askForTurn();
}

void ClientSession::handle(Decoded received)
{
    if (received.unreadable) {
        // Without a readable id the reply can only say that some frame was wrong.
        sendReply(wire::Reply{0, {}, *received.unreadable});
        if (++m_malformedFrames >= kMaxMalformedFrames)
            m_socket->close(QWebSocketProtocol::CloseCodeProtocolError,
                            QStringLiteral("Troppi messaggi non validi"));
        return;
    }
    wire::Request &request = received.request;
    if (request.op == u"commit") {
        if (commitQueued(request))
            ++m_commitsInFlight;
        return;
    }
    if (isAnsweredLater(request)) {
        answerFunctionCall(std::move(request));
        return;
    }
    if (isReadAside(request)) {
        answerAside(request);
        return;
    }
    sendReply(answer(request));
}

void ClientSession::commitAnswered()
{
    --m_commitsInFlight;
    if (hasWorkNow())
        askForTurn();
}

// Server functions may wait for outside services, and sign-ins for their password hash: their
// reply comes when they are done, while the connection's other requests are answered meanwhile.
// A connection closed by then gets none.
QCoro::Task<void> ClientSession::answerFunctionCall(wire::Request request)
{
    QPointer<ClientSession> self(this);
    wire::Reply reply;
    {
        // Gone before the reply goes on, so that the reply holds the only copy of its values.
        QCoro::Task<wire::Reply> answering =
            functionReply(m_core, std::move(request), m_socket->peerAddress().toString());
        reply = co_await std::move(answering);
    }
    if (!self)
        co_return;
    if (!holdsManyValues(reply)) {
        self->sendReply(reply);
        co_return;
    }
    // A large answer (the streets of an area) is encoded, and its values freed, on a pool
    // thread: both take as long as it is large, time the loop owes every other connection.
    auto held = std::make_shared<wire::Reply>(std::move(reply));
    auto frame = std::make_shared<QByteArray>();
    self->m_codecs.run(
        [held, frame] {
            const wire::Reply encoded = std::move(*held);
            *frame = replyFrame(encoded);
        },
        self, [self, frame] {
            if (self)
                self->send(*frame);
        });
}

// Answered once the group of commits it joins is written, so that many connections' commits
// share one transaction and one flush to disk. False when it was refused at once.
bool ClientSession::commitQueued(const wire::Request &request)
{
    Caller caller;
    QList<Write> writes;
    try {
        caller = m_core.callerFor(request.token);
        writes = writesArgument(request.args);
    } catch (const BackendError &error) {
        sendReply(wire::Reply{request.id, {}, error});
        return false;
    }
    const qint64 id = request.id;
    m_core.documents().enqueueCommit(
        caller, writes, this, [this, id](const DocumentEngine::CommitOutcome &outcome) {
            if (outcome.error) {
                sendReply(wire::Reply{id, {}, *outcome.error});
            } else {
                const QVariant time = QVariant::fromValue(outcome.result->commitTime);
                sendReply(wire::Reply{id, {{QStringLiteral("commitTime"), time}}, std::nullopt});
            }
            commitAnswered();
        });
    return true;
}

void ClientSession::refuseTextFrame()
{
    m_socket->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported,
                    QStringLiteral("Sono accettati solo messaggi binari"));
}

wire::Reply ClientSession::answer(const wire::Request &request)
{
    // The rules read the caller's users document for each decision: once per request is enough.
    const DocumentEngine::ReadCacheScope cachedReads(m_core.documents());
    return replyOf(request, [&] { return perform(m_core.callerFor(request.token), request); });
}

// A read may take as long as its document or result is large: it is read, judged and encoded
// on a reader thread, and the connection's next request waits for its answer, so that the
// program is answered in the order it asked. Who asks is known before anything is read.
void ClientSession::answerAside(const wire::Request &request)
{
    std::optional<Caller> caller;
    const wire::Reply refused = replyOf(request, [&] {
        caller = m_core.callerFor(request.token);
        return QVariantMap();
    });
    if (!caller) {
        sendReply(refused);
        return;
    }
    m_readInFlight = true;
    DocumentEngine &documents = m_core.documents();
    auto frame = std::make_shared<QByteArray>();
    const bool queued = documents.readAside(
        readShareOf(*caller),
        [&documents, request, caller = *caller, frame] {
            const DocumentEngine::ReadCacheScope cachedReads(documents);
            *frame = replyFrame(replyOf(request, [&] { return readResult(documents, caller, request); }));
        },
        this,
        [this, frame] {
            m_readInFlight = false;
            send(*frame);
            if (hasWorkNow())
                askForTurn();
        });
    if (queued)
        return;
    m_readInFlight = false;
    sendReply(wire::Reply{request.id, {},
                          BackendError(ErrorCode::ResourceExhausted,
                                       QStringLiteral("Troppe letture in attesa per la tua azienda: riprova tra "
                                                      "qualche istante."))});
}

// Whose turn a read takes at the engine's readers: the caller's company, looked up once per
// account on this connection (a member moved to another company meanwhile only changes whose
// turn it is, never what the rules let it read).
QString ClientSession::readShareOf(const Caller &caller)
{
    if (caller.uid != m_readShareUid || m_readShare.isEmpty()) {
        m_readShareUid = caller.uid;
        const QString company = callerCompanyId(caller, m_core.documents());
        m_readShare = company.isEmpty() ? QStringLiteral("user:") + caller.uid : QStringLiteral("company:") + company;
    }
    return m_readShare;
}

QVariantMap ClientSession::perform(const Caller &caller, const wire::Request &request)
{
    const QVariantMap &args = request.args;
    if (isReadAside(request))
        return readResult(m_core.documents(), caller, request);
    if (request.op == u"listenDocument")
        return listenDocument(caller, args);
    if (request.op == u"listenQuery")
        return listenQuery(caller, args);
    if (request.op == u"unlisten")
        return unlisten(args);
    if (request.op == u"service")
        return m_core.handle(caller, textArgument(args, QStringLiteral("service")),
                             textArgument(args, QStringLiteral("operation")),
                             mapArgument(args, QStringLiteral("arguments")));
    throw BackendError(ErrorCode::Unimplemented,
                       QStringLiteral("Operazione sconosciuta: %1").arg(request.op));
}

void ClientSession::listenerRoom() const
{
    if (m_listenerIds.size() >= m_maxListeners)
        throw BackendError(ErrorCode::ResourceExhausted,
                           QStringLiteral("Troppi listener aperti su questa connessione (massimo %1)")
                               .arg(m_maxListeners));
}

QVariantMap ClientSession::listenDocument(const Caller &caller, const QVariantMap &args)
{
    listenerRoom();
    const QString path = textArgument(args, QStringLiteral("path"));
    // The id is known only once the hub returns it; callbacks come later, from the event loop.
    auto id = std::make_shared<quint64>(0);
    *id = m_core.listeners().listenDocument(
        caller, path,
        [this, id](const std::optional<StoredDocument> &document) {
            const QList<StoredDocument> documents =
                document ? QList<StoredDocument>{*document} : QList<StoredDocument>();
            push(wire::Push{qint64(*id), documents, std::nullopt});
        },
        [this, id](const BackendError &error) { pushError(*id, error); });
    m_listenerIds.insert(*id);
    return {{QStringLiteral("listener"), qint64(*id)}};
}

QVariantMap ClientSession::listenQuery(const Caller &caller, const QVariantMap &args)
{
    listenerRoom();
    const QuerySpec query = wire::queryFromMap(mapArgument(args, QStringLiteral("query")));
    const bool changesOnly = args.contains(QStringLiteral("changes"))
                             && argument(args, QStringLiteral("changes"), ValueKind::Boolean,
                                         QStringLiteral("un valore vero o falso"))
                                    .toBool();
    auto id = std::make_shared<quint64>(0);
    const auto onError = [this, id](const BackendError &error) { pushError(*id, error); };
    ListenerHub &hub = m_core.listeners();
    if (changesOnly) {
        *id = hub.listenQueryChanges(
            caller, query,
            [this, id](const ListenerHub::ResultChanges &changes) {
                push(wire::Push{qint64(*id), changes.documents, std::nullopt, !changes.complete,
                                changes.removed});
            },
            onError);
    } else {
        *id = hub.listenQuery(
            caller, query,
            [this, id](const QList<StoredDocument> &documents) {
                push(wire::Push{qint64(*id), documents, std::nullopt});
            },
            onError);
    }
    m_listenerIds.insert(*id);
    return {{QStringLiteral("listener"), qint64(*id)}};
}

QVariantMap ClientSession::unlisten(const QVariantMap &args)
{
    const QVariant listener = argument(args, QStringLiteral("listener"), ValueKind::Integer,
                                       QStringLiteral("un numero intero"));
    // Only this connection's own listeners: ids of other connections are not its to end.
    const quint64 id = quint64(listener.toLongLong());
    if (listener.toLongLong() <= 0 || !m_listenerIds.remove(id))
        throw BackendError(ErrorCode::NotFound, QStringLiteral("Listener inesistente"));
    m_core.listeners().remove(id);
    return {};
}

// Encoded when its turn comes, so that a large document going to many listeners is copied
// into one connection's frame at a time.
void ClientSession::push(const wire::Push &push)
{
    if (m_closing)
        return;
    // A whole result still waiting is overtaken by a newer one: a program that reads slowly
    // gets the latest version of a large document, not every version in between.
    if (!push.changesOnly && m_queuedSnapshots.contains(quint64(push.listener)))
        dropQueuedSnapshot(quint64(push.listener));
    const std::optional<qsizetype> encoded =
        m_pushEncoder.encodedBytes(push, this, [this] { documentsEncoded(); });
    // Until its documents are encoded, a push stands for as much as a document that is encoded
    // aside at least; then for what it holds.
    const qsizetype bytes = encoded.value_or(PushEncoder::kEncodeAsideBytes);
    if (m_outgoingBytes + bytes > kMaxUnsentBytes) {
        closeUnread();
        return;
    }
    m_outgoing.push_back(Outgoing{{}, push, bytes, !encoded});
    m_outgoingBytes += bytes;
    if (!encoded)
        ++m_encodingAside;
    if (!push.changesOnly)
        m_queuedSnapshots.insert(quint64(push.listener));
    if (hasWorkNow())
        askForTurn();
}

void ClientSession::documentsEncoded()
{
    for (auto it = m_outgoing.begin(); it != m_outgoing.end() && m_encodingAside > 0; ++it) {
        if (!it->encodingAside || m_pushEncoder.isEncodingAside(*it->push))
            continue;
        it->encodingAside = false;
        --m_encodingAside;
        const qsizetype bytes = m_pushEncoder.encodedBytes(*it->push);
        m_outgoingBytes += bytes - it->bytes;
        it->bytes = bytes;
    }
    if (m_outgoingBytes > kMaxUnsentBytes) {
        closeUnread();
        return;
    }
    if (hasWorkNow())
        askForTurn();
}

void ClientSession::dropQueuedSnapshot(quint64 listener)
{
    for (auto it = m_outgoing.rbegin(); it != m_outgoing.rend(); ++it) {
        if (it->push && !it->push->changesOnly && quint64(it->push->listener) == listener) {
            m_outgoingBytes -= it->bytes;
            if (it->encodingAside)
                --m_encodingAside;
            m_outgoing.erase(std::next(it).base());
            break;
        }
    }
    m_queuedSnapshots.remove(listener);
}

void ClientSession::sendNextOutgoing()
{
    // Small frames go out several at a time, large ones alone.
    qsizetype sent = 0;
    while (nextOutgoingIsReady() && sent < kOutgoingBytesPerStep && mayServe()) {
        Outgoing next = std::move(m_outgoing.front());
        m_outgoing.pop_front();
        m_outgoingBytes -= next.bytes;
        sent += next.bytes;
        if (!next.push) {
            write(next.frame);
            continue;
        }
        // A listener ended meanwhile is owed nothing more.
        const auto listener = quint64(next.push->listener);
        if (!next.push->changesOnly)
            m_queuedSnapshots.remove(listener);
        if (!m_listenerIds.contains(listener))
            continue;
        const wire::PushPieces pieces = m_pushEncoder.pieces(*next.push);
        if (pieces.fits) {
            writePush(pieces);
            continue;
        }
        m_listenerIds.remove(listener);
        m_core.listeners().remove(listener);
        const QString tooLarge = QStringLiteral("Il risultato supera la dimensione massima di un messaggio");
        pushError(listener, BackendError(ErrorCode::ResourceExhausted, tooLarge));
    }
}

void ClientSession::pushError(quint64 listener, const BackendError &error)
{
    m_listenerIds.remove(listener);
    send(wire::encodePush(wire::Push{qint64(listener), {}, error}));
}

void ClientSession::sendReply(const wire::Reply &reply)
{
    send(replyFrame(reply));
}

// Behind whatever waits to go out, so that the program hears everything in order.
void ClientSession::send(const QByteArray &frame)
{
    if (m_outgoing.empty()) {
        write(frame);
        return;
    }
    if (m_outgoingBytes + frame.size() > kMaxUnsentBytes) {
        closeUnread();
        return;
    }
    m_outgoing.push_back(Outgoing{frame, std::nullopt, frame.size()});
    m_outgoingBytes += frame.size();
    if (hasWorkNow())
        askForTurn();
}

bool ClientSession::roomFor(qsizetype bytes)
{
    if (m_closing || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    if (m_socket->bytesToWrite() + bytes > kMaxUnsentBytes) {
        closeUnread();
        return false;
    }
    m_frameMemory.noteFrame(bytes);
    return true;
}

void ClientSession::write(const QByteArray &frame)
{
    if (roomFor(frame.size()))
        m_socket->sendBinaryMessage(frame);
}

// One binary WebSocket frame, written straight onto the connection: the socket keeps the shared
// bytes of each document instead of a copy, so a document going to many listeners is copied
// only by the system as it sends it. A server's frames are not masked, and every frame goes out
// whole in one turn of the event loop, so they never mix with those of the WebSocket itself.
void ClientSession::writePush(const wire::PushPieces &pieces)
{
    if (!m_transport) {
        write(pieces.joined());
        return;
    }
    const qsizetype bytes = pieces.size();
    if (!roomFor(bytes))
        return;
    QByteArray head;
    head.reserve(10 + pieces.head.size());
    head.append(char(0x82)); // the last frame of a binary message
    if (bytes < 126) {
        head.append(char(bytes));
    } else if (bytes <= 0xffff) {
        head.append(char(126));
        head.append(char(bytes >> 8));
        head.append(char(bytes & 0xff));
    } else {
        head.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            head.append(char((quint64(bytes) >> shift) & 0xff));
    }
    head.append(pieces.head);
    m_transport->write(head);
    for (const QByteArray &document : pieces.documents)
        m_transport->write(document);
    if (!pieces.tail.isEmpty())
        m_transport->write(pieces.tail);
}

void ClientSession::closeUnread()
{
    qCWarning(lcNet) << "closing a connection that does not read what it is sent";
    m_closing = true;
    m_outgoing.clear();
    m_outgoingBytes = 0;
    m_encodingAside = 0;
    m_queuedSnapshots.clear();
    m_socket->abort();
}

} // namespace tarvio
