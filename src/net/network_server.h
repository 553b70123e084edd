#pragma once

#include "codec_pool.h"
#include "fair_turns.h"
#include "large_frame_memory.h"
#include "push_encoder.h"
#include "server_config.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTcpServer>
#include <QUrl>
#include <memory>

class QHttpServer;

namespace tarvio {

class ClientSession;
class ConnectionGate;
class HttpRoutes;
class ServerCore;

// Serves one server core on one TCP port: programs talk the wire protocol over WebSocket
// binary frames, files and the password-reset page go over plain HTTP on the same port.
// TLS is used when the configuration names a certificate.
class NetworkServer : public QObject {
    Q_OBJECT
public:
    // `core` must outlive the server.
    NetworkServer(ServerCore &core, ServerConfig config, QObject *parent = nullptr);
    ~NetworkServer() override;

    // A socket listening as the configuration asks (validated first). Throws
    // BackendError(FailedPrecondition) when the configuration forbids it and Unavailable when
    // the address cannot be used or the certificate not read.
    static std::unique_ptr<QTcpServer> openSocket(const ServerConfig &config);

    void listen() { serve(openSocket(m_config)); }
    // Serves on a socket from openSocket(), for callers that need the port before the core.
    void serve(std::unique_ptr<QTcpServer> socket);

    bool isListening() const;
    QString address() const;
    quint16 port() const;
    // ws:// or wss:// on the listening address.
    QUrl webSocketUrl() const;
    qsizetype sessionCount() const { return m_sessions.size(); }
    // Connections open now, HTTP and WebSocket.
    int openConnections() const;

private:
    void acceptWebSockets();
    void acceptFailed(QAbstractSocket::SocketError error);

    ServerCore &m_core;
    ServerConfig m_config;
    std::unique_ptr<HttpRoutes> m_routes;
    std::unique_ptr<ConnectionGate> m_gate;
    std::unique_ptr<QHttpServer> m_http;
    QTcpServer *m_socket = nullptr;
    QList<ClientSession *> m_sessions;
    QElapsedTimer m_acceptFailureSaid;
    // Declared before the encoder that hands it work, so that it outlives it.
    CodecPool m_codecs;
    PushEncoder m_pushEncoder{&m_codecs};
    FairTurns m_turns;
    LargeFrameMemory m_frameMemory;
};

} // namespace tarvio
