/*
 * Caps open connections in total and per peer address, and follows the HTTP bytes on each one so
 * that a malformed, unwanted or stalled request is answered or cut off here. The gate's admits
 * only checks the caps; watch does the counting and hangs a guard on the socket. The guard peeks
 * at arriving bytes, cuts them into heads and bodies, and keeps its place in a phase that also
 * decides what its single timer means. Gate and guards share one counts object, and the release
 * callback given to each guard takes its connection out of it once.
 */
#include "connection_guard.h"

#include "http_routes.h"
#include "protocol/backend_error.h"

#include <QJsonDocument>
#include <QTcpSocket>

#include <sys/socket.h>

#include <algorithm>

namespace tarvio {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

Refusal refusal(int status, ErrorCode code, const QString &message)
{
    return Refusal::of(BackendError(code, message), status);
}

Refusal malformed()
{
    return refusal(400, ErrorCode::InvalidArgument, QStringLiteral("Richiesta HTTP non valida"));
}

// Where the empty line that ends a head ends, or -1; lines may end in CRLF or LF alone.
qsizetype headEnd(const QByteArray &bytes, qsizetype from)
{
    const qsizetype bare = bytes.indexOf("\n\n", from);
    const qsizetype crlf = bytes.indexOf("\n\r\n", from);
    // Whichever ending comes first wins. In "A: b\r\n\r\n" the match starts at 5, so the result is
    // 8, the index just past the head.
    if (bare < 0)
        return crlf < 0 ? -1 : crlf + 3;
    if (crlf < 0 || bare < crlf)
        return bare + 2;
    return crlf + 3;
}

bool isTokenCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
           || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(const QByteArray &text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), isTokenCharacter);
}

// Only the framing that QHttpServer's parser itself would read the same way: whatever is
// unclear is refused, so that a body never passes here for a head and the other way round.
std::optional<RequestHead> parseHead(const QByteArray &head)
{
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // Empty lines before the request line are skipped; a head made of nothing else yields no
    // result, which decide tells apart from a malformed one.
    while (!lines.isEmpty() && lines.constFirst().isEmpty())
        lines.removeFirst();
    while (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return std::nullopt;
    const QList<QByteArray> requestLine = lines.takeFirst().split(' ');
    // Splitting on single spaces makes a doubled space an extra, empty part, so such a request
    // line is refused too.
    if (requestLine.size() != 3 || !isToken(requestLine.at(0)) || !requestLine.at(2).startsWith("HTTP/"))
        return std::nullopt;
    RequestHead parsed;
    parsed.method = requestLine.at(0);
    const QByteArray &target = requestLine.at(1);
    const qsizetype query = target.indexOf('?');
    parsed.path = query < 0 ? target : target.first(query);
    for (const QByteArray &line : std::as_const(lines)) {
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).toLower();
        // A space is no token character, so this also refuses "Content-Length : 5" and
        // continuation lines that begin with a blank.
        if (colon < 0 || !isToken(name))
            return std::nullopt;
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (parsed.headers.contains(name)) {
            // Either of these twice would leave the body's length open to two readings, so even
            // equal values are refused. Other repeated headers are joined with commas.
            if (name == "content-length" || name == "transfer-encoding")
                return std::nullopt;
            parsed.headers[name] += ", " + value;
        } else {
            parsed.headers.insert(name, value);
        }
    }
    if (parsed.headers.contains("content-length")) {
        const QByteArray length = parsed.header("content-length");
        // Eighteen digits always fit in 64 bits, so the conversion cannot overflow. Signs and
        // comma lists fail the digit test; an empty value passes it but then fails in toLongLong.
        bool ok = length.size() <= 18 && std::all_of(length.cbegin(), length.cend(), [](char c) {
            return c >= '0' && c <= '9';
        });
        parsed.contentLength = ok ? length.toLongLong(&ok) : 0;
        if (!ok)
            return std::nullopt;
    }
    return parsed;
}

// IPv4 peers of a dual-stack socket count as the IPv4 addresses they are.
QHostAddress plainAddress(const QHostAddress &peer)
{
    bool mapped = false;
    const quint32 ipv4 = peer.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4) : peer;
}

QHostAddress peerOf(qintptr descriptor)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // Peers whose address cannot be read all get the null address, and so share one per-address
    // count.
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return {};
    return plainAddress(QHostAddress(reinterpret_cast<const sockaddr *>(&address)));
}

bool asksUpgrade(const RequestHead &head)
{
    // CONNECT turns the connection into something other than HTTP without needing an Upgrade
    // header.
    if (head.method == "CONNECT")
        return true;
    if (!head.headers.contains("upgrade"))
        return false;
    // The Upgrade header counts only if Connection names it as well; "keep-alive, Upgrade" does,
    // since each option is trimmed and compared without regard to case.
    const QList<QByteArray> options = head.header("connection").split(',');
    return std::any_of(options.cbegin(), options.cend(), [](const QByteArray &option) {
        return option.trimmed().compare("upgrade", Qt::CaseInsensitive) == 0;
    });
}

} // namespace

Refusal Refusal::of(const BackendError &error, int status)
{
    const QJsonObject body{{QStringLiteral("error"), HttpRoutes::errorObject(error)}};
    // A status of 0 means the one that HttpRoutes assigns to the error.
    return Refusal{status ? status : HttpRoutes::statusFor(error),
                   QJsonDocument(body).toJson(QJsonDocument::Compact)};
}

struct ConnectionGate::Counts {
    int total = 0;
    QHash<QHostAddress, int> byAddress;
    // The guards by peer: a WebSocket names its connection no other way.
    QHash<std::pair<QHostAddress, quint16>, ConnectionGuard *> guards;
};

ConnectionGate::ConnectionGate(const ServerLimits &limits, RequestScreen screen)
    : m_limits(limits), m_screen(std::move(screen)), m_counts(std::make_shared<Counts>())
{
}

ConnectionGate::~ConnectionGate() = default;

bool ConnectionGate::admits(qintptr descriptor) const
{
    // Nothing is reserved here. With a per-address limit of 8, a peer with 7 counted connections
    // is admitted and one with 8 is not; an unknown address counts as 0.
    return m_counts->total < m_limits.maxConnections
           && m_counts->byAddress.value(peerOf(descriptor)) < m_limits.maxConnectionsPerAddress;
}

void ConnectionGate::watch(QTcpSocket *socket)
{
    const QHostAddress peer = peerOf(socket->socketDescriptor());
    const std::pair<QHostAddress, quint16> key{peer, socket->peerPort()};
    ++m_counts->total;
    ++m_counts->byAddress[peer];
    // A closed connection's guard may still be there when its port is used again.
    auto self = std::make_shared<ConnectionGuard *>(nullptr);
    // The callback holds the counts themselves, so it still works if the gate is destroyed before
    // the guard. It reaches the guard through `self` because the guard is built only after the
    // callback; comparing the two keeps a late release from removing a newer guard under the same
    // key.
    auto release = [counts = m_counts, key, self] {
        --counts->total;
        if (counts->guards.value(key) == *self)
            counts->guards.remove(key);
        const auto it = counts->byAddress.find(key.first);
        // Dropping addresses at zero keeps the table no larger than the set of peers now counted.
        if (--*it == 0)
            counts->byAddress.erase(it);
    };
    *self = new ConnectionGuard(socket, m_limits, m_screen, std::move(release));
    m_counts->guards.insert(key, *self);
}

QTcpSocket *ConnectionGate::upgraded(const QHostAddress &peer, quint16 peerPort, QObject *owner)
{
    ConnectionGuard *guard = m_counts->guards.value({plainAddress(peer), peerPort});
    if (!guard)
        return nullptr;
    // The guard was a child of the socket; from here it lives as long as the owner, and the
    // connection stays counted until then.
    guard->setParent(owner);
    guard->upgraded();
    return guard->socket();
}

int ConnectionGate::openConnections() const
{
    return m_counts->total;
}

ConnectionGuard::ConnectionGuard(QTcpSocket *socket, const ServerLimits &limits,
                                 const RequestScreen &screen, std::function<void()> release)
    : QObject(socket), m_socket(socket), m_limits(limits), m_screen(screen), m_release(std::move(release))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ConnectionGuard::expire);
    // Connected before QHttpServer takes the socket, so the screen sees each byte first.
    connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::inspect);
    startHead();
}

ConnectionGuard::~ConnectionGuard()
{
    releaseOnce();
}

void ConnectionGuard::upgraded()
{
    m_phase = Phase::Upgraded;
    m_timer.stop();
    m_head.clear();
}

void ConnectionGuard::startHead()
{
    m_phase = Phase::Head;
    // No real count of unsent bytes is -1, so the first expiry that finds an answer still going
    // out always grants more time.
    m_lastUnsent = -1;
    m_timer.start(m_limits.headerTimeoutMs);
}

void ConnectionGuard::inspect()
{
    if (!m_socket || (m_phase != Phase::Head && m_phase != Phase::Body))
        return;
    // QHttpServer reads everything that arrived whenever it is told of new bytes, so what is
    // still unread here is exactly what it has not seen.
    const QByteArray chunk = m_socket->peek(m_socket->bytesAvailable());
    qsizetype at = 0;
    while (at < chunk.size()) {
        if (m_phase == Phase::Body) {
            // One chunk may hold the end of a body and the start of the next request. With 10
            // bytes left and 30 arrived, 10 are taken here and the loop reads the other 20 as a
            // head.
            const qint64 taken = std::min<qint64>(m_bodyLeft, chunk.size() - at);
            m_bodyLeft -= taken;
            at += qsizetype(taken);
            if (m_bodyLeft > 0)
                m_timer.start(m_limits.idleTimeoutMs);
            else
                startHead();
        } else if (m_phase == Phase::Head) {
            if (!readHead(chunk, at))
                return;
        } else {
            return;
        }
    }
}

bool ConnectionGuard::readHead(const QByteArray &chunk, qsizetype &at)
{
    const qsizetype before = m_head.size();
    // The buffer never grows past the limit plus 3 bytes, the length of the longest ending
    // searched for. An earlier call that went on left at most the limit, so there is room for at
    // least 3 more.
    const qsizetype room = qsizetype(m_limits.maxHeaderBytes) + 3 - before;
    m_head.append(chunk.constData() + at, std::min(room, chunk.size() - at));
    // Searching from two bytes back finds an ending split between chunks: "\n\r" kept from before
    // and "\n" arriving now.
    const qsizetype end = headEnd(m_head, std::max<qsizetype>(0, before - 2));
    if (end < 0) {
        at = chunk.size();
        if (m_head.size() > m_limits.maxHeaderBytes) {
            refuse(refusal(431, ErrorCode::ResourceExhausted, QStringLiteral("Intestazioni della richiesta troppo lunghe")));
            return false;
        }
        return true;
    }
    // Only the bytes this chunk added are consumed, since `before` of them came from earlier
    // chunks. What follows the head stays for the loop in inspect.
    at += end - before;
    const QByteArray head = std::exchange(m_head, {}).left(end);
    decide(head);
    return m_phase == Phase::Head || m_phase == Phase::Body;
}

void ConnectionGuard::decide(const QByteArray &head)
{
    const std::optional<RequestHead> parsed = parseHead(head);
    // The timer is left as startHead set it, so a client sending only blank lines gains no time.
    if (!parsed) {
        // Blank lines alone between requests are no request at all.
        if (!head.trimmed().isEmpty())
            refuse(malformed());
        return;
    }
    // Bodies are followed by their Content-Length alone, so one framed in another way would hide
    // where the next head starts.
    if (parsed->headers.contains("transfer-encoding")) {
        refuse(refusal(411, ErrorCode::InvalidArgument, QStringLiteral("Serve la lunghezza del contenuto (Content-Length)")));
        return;
    }
    if (asksUpgrade(*parsed)) {
        // The rest belongs to the WebSocket, which has limits of its own; the upgrade itself
        // must be done within the time left.
        if (parsed->contentLength > 0)
            refuse(malformed());
        else
            m_phase = Phase::Upgrading;
        return;
    }
    if (const std::optional<Refusal> refused = m_screen(*parsed)) {
        refuse(*refused);
        return;
    }
    if (parsed->contentLength > 0) {
        m_phase = Phase::Body;
        m_bodyLeft = parsed->contentLength;
        m_timer.start(m_limits.idleTimeoutMs);
    } else {
        startHead();
    }
}

void ConnectionGuard::refuse(const Refusal &refusal)
{
    m_phase = Phase::Closing;
    m_head.clear();
    // Nothing of this request may reach QHttpServer, which reads after this.
    m_socket->read(m_socket->bytesAvailable());
    m_socket->write("HTTP/1.1 " + QByteArray::number(refusal.status) + ' ' + reasonPhrase(refusal.status)
                    + "\r\nContent-Type: application/json\r\nContent-Length: "
                    + QByteArray::number(refusal.json.size()) + "\r\nConnection: close\r\n\r\n" + refusal.json);
    // Closes only after the pending answer is written; the timer below cuts off a client that does
    // not take it.
    m_socket->disconnectFromHost();
    m_timer.start(m_limits.headerTimeoutMs);
}

void ConnectionGuard::expire()
{
    if (!m_socket)
        return;
    // A long answer still going out to a reader that keeps reading is no stall.
    const qint64 unsent = m_socket->bytesToWrite();
    // With 5000 bytes unsent at one expiry and 3000 at the next, the connection gets another idle
    // period; 5000 both times ends it. An upgrade gets no such extension.
    if (m_phase != Phase::Upgrading && unsent > 0 && unsent != m_lastUnsent) {
        m_lastUnsent = unsent;
        m_timer.start(m_limits.idleTimeoutMs);
        return;
    }
    // Read before the phase is overwritten, as it decides below who deletes the socket.
    const bool httpOwned = m_phase != Phase::Upgrading;
    m_phase = Phase::Closing;
    m_socket->abort();
    // Frees the connection's place now instead of when the guard is deleted.
    releaseOnce();
    // QHttpServer leaves a socket it could not parse open and undeleted; the WebSocket side
    // deletes its own.
    if (httpOwned)
        m_socket->deleteLater();
}

void ConnectionGuard::releaseOnce()
{
    // Emptied before it is called, so the destructor finds nothing left to release after an
    // expiry.
    if (m_release)
        std::exchange(m_release, {})();
}

} // namespace tarvio
