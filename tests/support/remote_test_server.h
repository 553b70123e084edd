#pragma once

#include "backend/connection_timeouts.h"
#include "net/network_server.h"
#include "server/server_core.h"

#include <QTemporaryDir>
#include <QUrl>
#include <memory>

namespace tarvio::test {

// Short enough that a test sees a silent server given up and a restarted one found again soon.
inline ConnectionTimeouts quickTimeouts()
{
    ConnectionTimeouts timeouts;
    timeouts.answerMs = 400;
    timeouts.connectMs = 400;
    timeouts.firstRetryMs = 50;
    timeouts.maxRetryMs = 200;
    return timeouts;
}

// A tarvio-server inside the test process: a server core on a temporary data folder, served on
// a free loopback port. Stopping ends the network side only, so that a test can change the
// data while programs are cut off and then serve again on the same port.
class RemoteTestServer {
public:
    // `openAccess` skips the access rules, for tests that are not about them.
    // `postgresConnection` keeps the documents in that PostgreSQL database instead of SQLite.
    // `limits` bound what connections may hold, as the [limits] settings do.
    explicit RemoteTestServer(bool openAccess = true, const QString &postgresConnection = {},
                              const ServerLimits &limits = {});
    ~RemoteTestServer();

    ServerCore &core() { return *m_core; }
    const QString &dataDirectory() const { return m_config.dataDirectory; }
    quint16 port() const { return m_config.port; }
    // ws://127.0.0.1:<port>
    QUrl url() const;
    // http://127.0.0.1:<port>
    QString httpUrl() const { return m_config.publicUrl; }

    bool isRunning() const { return m_server != nullptr; }
    // Closes the port and every connection.
    void stop();
    // Serves again on the same port.
    void restart();
    NetworkServer *server() const { return m_server.get(); }

private:
    QTemporaryDir m_dir;
    ServerConfig m_config;
    std::unique_ptr<ServerCore> m_core;
    std::unique_ptr<NetworkServer> m_server;
};

} // namespace tarvio::test
