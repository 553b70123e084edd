/*
 * Opens the listening TCP or TLS socket, puts an HTTP server on it and turns WebSocket upgrades
 * into client sessions. openSocket() comes first and returns a socket that already listens;
 * serve() then builds the routes, the gate that screens request heads through them, and the HTTP
 * server, which takes the socket over. From there a new descriptor meets the gate in
 * incomingConnection(), and one upgraded to WebSocket ends in acceptWebSockets() as a session
 * owned by the server. Until serve() has run, m_socket and m_gate are null, and the accessors at
 * the end answer with empty values or the configured ones.
 */
#include "network_server.h"
#include "net/logging.h"

#include "client_session.h"
#include "connection_guard.h"
#include "http_routes.h"
#include "protocol/backend_error.h"

#include <QFile>
#include <QHttpServer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <type_traits>

namespace tarvio {

namespace {

constexpr int kAcceptRetryMs = 500;

// A listening socket whose connections pass a gate once the server serves on it.
class GatedListener {
public:
    virtual ~GatedListener() = default;
    void setGate(ConnectionGate *gate) { m_gate = gate; }

protected:
    // Not owned, and null until serve() sets it; while it is null, connections are let in
    // unwatched.
    ConnectionGate *m_gate = nullptr;
};

// QSslServer derives from QTcpServer, so one template gives both kinds of socket the same gate,
// and openSocket() can return either as a plain QTcpServer.
template<class Server>
class GuardedServer : public Server, public GatedListener {
protected:
    void incomingConnection(qintptr descriptor) override
    {
        // No socket object has taken the descriptor over yet, so a refused one has to be closed by
        // hand or it would stay open.
        if (m_gate && !m_gate->admits(descriptor)) {
            ::close(int(descriptor));
            return;
        }
        // Pushes are small frames sent one after another. With Nagle's algorithm a frame waits
        // for the acknowledgement of the one before, which the program may hold back for 40 ms.
        const int on = 1;
        ::setsockopt(int(descriptor), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Plain and TLS sockets reach the HTTP server at different moments, so each branch
        // attaches the gate's watch at its own point.
        if constexpr (std::is_same_v<Server, QTcpServer>) {
            // Made here rather than by QTcpServer, which hands it on at once: the gate must
            // watch it before QHttpServer reads from it.
            auto *socket = new QTcpSocket(this);
            if (!socket->setSocketDescriptor(descriptor)) {
                delete socket;
                return;
            }
            if (m_gate)
                m_gate->watch(socket);
            // The base class's incomingConnection() is not called in this branch, so without this
            // line the socket would not come out of the pending queue.
            this->addPendingConnection(socket);
        } else {
            // The TLS handshake comes first, so the socket is handed on later; it is the newest
            // child by then.
            Server::incomingConnection(descriptor);
            if (!m_gate)
                return;
            const QObjectList &children = this->children();
            // A new child is appended at the end, so the walk from the back normally matches at
            // once. The descriptor is compared too, because the base class may have failed to set
            // the socket up, and the last child would then belong to another connection.
            for (auto it = children.crbegin(); it != children.crend(); ++it) {
                auto *socket = qobject_cast<QTcpSocket *>(*it);
                if (socket && socket->socketDescriptor() == descriptor) {
                    m_gate->watch(socket);
                    break;
                }
            }
        }
    }
};

[[noreturn]] void throwUnavailable(const QString &message)
{
    throw BackendError(ErrorCode::Unavailable, message);
}

QSslKey readPrivateKey(const QString &file)
{
    QFile keyFile(file);
    if (!keyFile.open(QIODevice::ReadOnly))
        throwUnavailable(QStringLiteral("Chiave privata TLS illeggibile: %1").arg(file));
    const QByteArray pem = keyFile.readAll();
    // QSslKey has to be told the algorithm and the configuration does not name it, so each is
    // tried until one parses. No passphrase is given, so an encrypted key comes out null every
    // time and ends in the error below.
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        QSslKey key(pem, algorithm);
        if (!key.isNull())
            return key;
    }
    throwUnavailable(
        QStringLiteral("Chiave privata TLS non valida (serve PEM senza passphrase): %1").arg(file));
}

// Support, certificate and key are checked before the server object is made, so a bad setting
// throws Unavailable with no port opened.
std::unique_ptr<QTcpServer> tlsSocket(const ServerConfig &config)
{
    if (!QSslSocket::supportsSsl())
        throwUnavailable(QStringLiteral("TLS non disponibile su questo sistema"));
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(config.tlsCertificate);
    if (chain.isEmpty())
        throwUnavailable(QStringLiteral("Certificato TLS illeggibile: %1").arg(config.tlsCertificate));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(readPrivateKey(config.tlsPrivateKey));
    // Clients are not asked for a certificate; the one configured here proves the server to them.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    auto server = std::make_unique<GuardedServer<QSslServer>>();
    server->setSslConfiguration(tls);
    return server;
}

// A listening socket that other processes of this server may listen on too (SO_REUSEPORT):
// the system then hands each new connection to one of them. -1 with `error` set on failure.
int sharedListeningDescriptor(const QHostAddress &address, quint16 port, QString *error)
{
    sockaddr_storage storage = {};
    socklen_t length = 0;
    // Any stands for both families: it becomes the IPv6 wildcard with IPV6_V6ONLY switched off
    // below, so that one socket takes IPv4 clients too.
    const bool anyFamily = address == QHostAddress::Any;
    const bool ipv6 = anyFamily || address.protocol() == QAbstractSocket::IPv6Protocol;
    if (ipv6) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = anyFamily ? Q_IPV6ADDR{} : address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
        length = sizeof(sockaddr_in6);
    } else {
        auto *in4 = reinterpret_cast<sockaddr_in *>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    }
    const int descriptor = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    const int off = 0;
    // The chain stops at the first call that fails, so errno still belongs to that call when the
    // message is made. The reuse options must be set before bind() to count for it.
    const bool ready = descriptor >= 0
                    && ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0
                    && ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) == 0
                    && (!anyFamily || ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0)
                    && ::bind(descriptor, reinterpret_cast<const sockaddr *>(&storage), length) == 0
                    && ::listen(descriptor, SOMAXCONN) == 0;
    if (ready)
        return descriptor;
    *error = QString::fromLocal8Bit(std::strerror(errno));
    // Closed after the message is taken, since close() may change errno.
    if (descriptor >= 0)
        ::close(descriptor);
    return -1;
}

// A wildcard can be listened on but is no address to connect to, so loopback stands in for it.
// IPv6 is left without brackets because QUrl::setHost() adds them.
QString hostOf(const QHostAddress &address)
{
    if (address == QHostAddress::Any || address == QHostAddress::AnyIPv4)
        return QStringLiteral("127.0.0.1");
    if (address == QHostAddress::AnyIPv6)
        return QStringLiteral("::1");
    return address.toString();
}

} // namespace

NetworkServer::NetworkServer(ServerCore &core, ServerConfig config, QObject *parent)
    : QObject(parent), m_core(core), m_config(std::move(config))
{
}

NetworkServer::~NetworkServer()
{
    // Sessions end their listeners on the core, which outlives this server.
    const QList<ClientSession *> sessions = findChildren<ClientSession *>(Qt::FindDirectChildrenOnly);
    // Sessions were handed the encoder, the codec pool and other members, so they go while those
    // still exist; QObject would delete its children after them. Searching the children rather
    // than m_sessions also finds sessions that have finished but still wait for deleteLater().
    qDeleteAll(sessions);
    // The listening socket is a child of m_http and goes with it, while the gate it points to
    // still exists.
    m_http.reset();
}

std::unique_ptr<QTcpServer> NetworkServer::openSocket(const ServerConfig &config)
{
    config.validate();
    std::unique_ptr<QTcpServer> socket = config.usesTls() ? tlsSocket(config)
                                                          : std::make_unique<GuardedServer<QTcpServer>>();
    const auto refuse = [&config](const QString &why) {
        throwUnavailable(QStringLiteral("Impossibile ascoltare su %1:%2: %3")
                             .arg(config.address.toString())
                             .arg(config.port)
                             .arg(why));
    };
    // sharesPort is tested as well because it makes effectiveProcesses() return 1: with
    // `processes` at 4 and sharesPort set, the count alone would choose the plain listen() on a
    // port that others hold too.
    if (config.effectiveProcesses() == 1 && !config.sharesPort) {
        if (!socket->listen(config.address, config.port))
            refuse(socket->errorString());
        return socket;
    }
    QString error;
    const int descriptor = sharedListeningDescriptor(config.address, config.port, &error);
    if (descriptor < 0)
        refuse(error);
    // On success the server object owns the descriptor; on failure it is still ours to close.
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        refuse(socket->errorString());
    }
    return socket;
}

void NetworkServer::serve(std::unique_ptr<QTcpServer> socket)
{
    // Read from the socket and not the configuration: with port 0 the system picks one, and the
    // file URLs must carry the real number.
    const quint16 port = socket->serverPort();
    const QString filesBaseUrl = m_config.effectivePublicUrl(port) + QStringLiteral("/files");
    const ServerLimits limits = m_config.limitsPerProcess();
    m_routes = std::make_unique<HttpRoutes>(m_core, filesBaseUrl, limits);
    // The gate keeps a bare pointer to the routes. The header declares m_routes before m_gate, so
    // the gate is destroyed first.
    m_gate = std::make_unique<ConnectionGate>(
        limits, [routes = m_routes.get()](const RequestHead &head) { return routes->screen(head); });
    // Set before the event loop can deliver a connection to this server; one accepted earlier
    // would pass unwatched.
    if (auto *gated = dynamic_cast<GatedListener *>(socket.get()))
        gated->setGate(m_gate.get());
    // Out of file descriptors, QTcpServer stops accepting and never starts again by itself.
    connect(socket.get(), &QTcpServer::acceptError, this, &NetworkServer::acceptFailed);
    m_http = std::make_unique<QHttpServer>();
    m_routes->install(*m_http);
    connect(m_http.get(), &QHttpServer::newWebSocketConnection, this, &NetworkServer::acceptWebSockets);
    m_socket = socket.release();
    m_http->bind(m_socket);
    // From here m_http owns the socket and m_socket is a plain view of it; after release() nothing
    // else would delete it.
    m_socket->setParent(m_http.get());
}

void NetworkServer::acceptWebSockets()
{
    while (m_http->hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = m_http->nextPendingWebSocketConnection();
        if (!socket)
            continue;
        // Read now, because the socket is moved into the session below and the gate needs both
        // values afterwards.
        const QHostAddress peer = socket->peerAddress();
        const quint16 peerPort = socket->peerPort();
        // The session gets the undivided limits: limitsPerProcess() changes just the two
        // connection counts, which are not about a single session.
        auto *session = new ClientSession(std::move(socket), m_core, m_pushEncoder, m_turns, m_frameMemory,
                                          m_codecs, m_config.limits, this);
        session->setTransport(m_gate->upgraded(peer, peerPort, session));
        m_sessions.append(session);
        // The session emits this signal itself, so it is deleted later from the event loop and not
        // under its own running code. sessionCount() drops at once.
        connect(session, &ClientSession::finished, this, [this, session] {
            m_sessions.removeOne(session);
            session->deleteLater();
        });
    }
}

void NetworkServer::acceptFailed(QAbstractSocket::SocketError error)
{
    if (!m_socket)
        return;
    // Tried again twice a second while it lasts: said once a minute.
    if (!m_acceptFailureSaid.isValid() || m_acceptFailureSaid.hasExpired(60000)) {
        m_acceptFailureSaid.start();
        qCWarning(lcNet).noquote() << QStringLiteral("accepting connections failed (%1: %2); trying again in %3 ms")
                                    .arg(int(error))
                                    .arg(m_socket->errorString())
                                    .arg(kAcceptRetryMs);
    }
    // The socket is the timer's context, so the retry is dropped if the socket is destroyed before
    // the pause ends.
    QTimer::singleShot(kAcceptRetryMs, m_socket, [socket = m_socket] { socket->resumeAccepting(); });
}

int NetworkServer::openConnections() const
{
    return m_gate ? m_gate->openConnections() : 0;
}

bool NetworkServer::isListening() const
{
    return m_socket && m_socket->isListening();
}

QString NetworkServer::address() const
{
    return m_socket ? m_socket->serverAddress().toString() : QString();
}

quint16 NetworkServer::port() const
{
    return m_socket ? m_socket->serverPort() : 0;
}

QUrl NetworkServer::webSocketUrl() const
{
    QUrl url;
    url.setScheme(m_config.usesTls() ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setHost(m_socket ? hostOf(m_socket->serverAddress()) : hostOf(m_config.address));
    url.setPort(port());
    return url;
}

} // namespace tarvio
