#pragma once

#include "server/server_core.h"

#include <QHostAddress>
#include <QString>

namespace tarvio {

// What one connection, and one address, may hold of the server: every key in the [limits]
// section of the configuration ("limits/maxConnections", TARVIO_LIMITS_MAXCONNECTIONS, ...).
struct ServerLimits {
    // Open connections in all and from one address; more are closed as soon as they arrive.
    // The open-files limit of the process must leave room for them.
    int maxConnections = 1000;
    int maxConnectionsPerAddress = 250;
    // The request line and headers of an HTTP request, the WebSocket upgrade included, must
    // arrive within this time of the connection opening or of the request before; a connection
    // kept open between requests is closed then too.
    int headerTimeoutMs = 10000;
    int maxHeaderBytes = 16 * 1024;
    // A request body that stops arriving for this long, and a WebSocket connection that sends
    // nothing for this long, answering no ping, are closed. The server pings connections that
    // have been silent for half of it; programs ping every 20 seconds on their own.
    int idleTimeoutMs = 60000;
    // Bodies of requests other than file uploads (the password-reset form); uploads are bound by
    // the file size limit of the store.
    qint64 maxFormBytes = 64 * 1024;
    // Requests that wait, with their frames' bytes, behind a connection's commits.
    int maxWaitingRequests = 10000;
    qint64 maxWaitingBytes = 64LL * 1024 * 1024;
    int maxListenersPerConnection = 1000;
};

// How tarvio-server listens and where it keeps its data: read from an INI file
// ("tarvio-server.conf"), each key overridable by an environment variable TARVIO_<SECTION>_<KEY>
// (e.g. TARVIO_SERVER_PORT). Settings of the backend itself (mail, Google sign-in) stay in the
// data folder's backend.conf. Secrets are never given defaults and never logged.
struct ServerConfig {
    enum class EngineKind { Sqlite, Postgresql };

    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    // 0 picks a free port.
    quint16 port = 8765;
    QString dataDirectory;
    EngineKind engineKind = EngineKind::Sqlite;
    // PostgreSQL connection string; may hold a password.
    QString engineConnection;
    QString tlsCertificate;
    QString tlsPrivateKey;
    // Plain WebSocket/HTTP beyond this machine exposes tokens and passwords: only on request.
    bool allowPlainRemote = false;
    // The address clients use ("https://tarvio.example.com"); download addresses start with it.
    QString publicUrl;
    // The file the configuration came from (absolute), empty when there was none. Its [geodata]
    // keys reach the backend settings too (geodata/geocoderUrl, geodata/overpassUrl,
    // geodata/timeoutMs, geodata/userAgent), below backend.conf and the environment.
    QString configFile;
    ServerLimits limits;
    // Server processes serving the port together (server/processes), each with its own event
    // loop, connections and database connections, all on one database; 0 or 1: one. On SQLite
    // the processes hear of each other's commits only by polling the file.
    int processes = 0;
    // Set in the processes the first one starts: it listens on the port the first one chose,
    // sharing it, and starts no processes itself.
    bool sharesPort = false;

    // `file` may be empty: then only the environment counts. Throws BackendError(InvalidArgument)
    // for a value that cannot be used, naming the key.
    static ServerConfig load(const QString &file);

    bool usesTls() const { return !tlsCertificate.isEmpty(); }
    // Throws BackendError(FailedPrecondition) with the reason the server must not start.
    void validate() const;
    // The processes to run: `processes`, at least one.
    int effectiveProcesses() const;
    // The limits of one process of `effectiveProcesses()`: those per address and in all are
    // shared out among them, rounded up.
    ServerLimits limitsPerProcess() const;
    // The public address, or the listening one when none is configured.
    QString effectivePublicUrl(quint16 listeningPort) const;

    // Options for the server core of this configuration.
    ServerCore::Options coreOptions() const;
    // Makes the backend settings, read when a server core starts, build download addresses
    // (and password-reset links, unless backend.conf names another page) on `publicUrl`.
    void publishUrlToBackend(const QString &publicUrl) const;
};

} // namespace tarvio
