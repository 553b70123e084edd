/*
 * Runs a server core and its network side in this process on a loopback port that the system
 * picks. The constructor opens the socket first, because the core's options need the port, and
 * then serves on that same socket. Stopping and restarting replace the network object alone, so
 * the core keeps its data in between.
 */
#include "remote_test_server.h"

#include "protocol/backend_error.h"

namespace tarvio::test {

RemoteTestServer::RemoteTestServer(bool openAccess, const QString &postgresConnection,
                                   const ServerLimits &limits)
{
    if (!m_dir.isValid())
        throw BackendError(ErrorCode::Unavailable, QStringLiteral("No temporary folder"));
    m_config.address = QHostAddress(QHostAddress::LocalHost);
    m_config.port = 0;
    m_config.dataDirectory = m_dir.path();
    m_config.limits = limits;
    // The port is known only once the socket listens, and the core must know it to write
    // download addresses.
    std::unique_ptr<QTcpServer> socket = NetworkServer::openSocket(m_config);
    m_config.port = socket->serverPort();
    m_config.publicUrl = m_config.effectivePublicUrl(m_config.port);
    m_config.publishUrlToBackend(m_config.publicUrl);
    ServerCore::Options options = m_config.coreOptions();
    options.openAccess = openAccess;
    options.postgresConnection = postgresConnection;
    m_core = std::make_unique<ServerCore>(options);
    m_server = std::make_unique<NetworkServer>(*m_core, m_config);
    m_server->serve(std::move(socket));
}

RemoteTestServer::~RemoteTestServer()
{
    // NetworkServer was built on a reference to the core, so it has to go first.
    m_server.reset();
    m_core.reset();
}

QUrl RemoteTestServer::url() const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_config.port));
}

void RemoteTestServer::stop()
{
    m_server.reset();
}

void RemoteTestServer::restart()
{
    // The port in m_config is no longer 0 but the one found at construction, so earlier url()
    // results stay valid.
    m_server = std::make_unique<NetworkServer>(*m_core, m_config);
    m_server->listen();
}

} // namespace tarvio::test
