#pragma once

#include "accounts.h"
#include "connection_timeouts.h"
#include "documents.h"
#include "files.h"
#include "functions.h"

#include <QObject>
#include <QUrl>
#include <memory>

namespace tarvio {

class ServerCore;
class SessionPersistence;

namespace test {
struct EmbeddedCoreAccess;
}

// The whole client side of the backend for one program: documents, accounts, functions and
// files over one connector.
class Backend : public QObject {
    Q_OBJECT
public:
    // The default: a backend of our own on the data folder, in this process.
    // Throws BackendError(Unavailable) when the data folder cannot be used.
    static std::unique_ptr<Backend> openEmbedded(const QString &dataDirectory,
                                                 SessionPersistence *persistence = nullptr);
    // A tarvio-server at `serverUrl` (ws:// or wss://). Calls fail with Unavailable while the
    // server cannot be reached.
    static std::unique_ptr<Backend> openRemote(const QUrl &serverUrl,
                                               SessionPersistence *persistence = nullptr,
                                               ConnectionTimeouts timeouts = {});
    ~Backend() override;

    // Whether calls can reach the backend now; the embedded one always can.
    bool isConnected() const { return m_connector->isConnected(); }
    // Calls `rederive` each time the connection opens again after it was lost or could not be
    // made, until `context` is destroyed: for what was derived from calls that failed meanwhile.
    QMetaObject::Connection onReconnected(QObject *context, std::function<void()> rederive);

    Connector &connector() { return *m_connector; }
    Documents &documents() { return *m_documents; }
    Accounts &accounts() { return *m_accounts; }
    Functions &functions() { return *m_functions; }
    Files &files() { return *m_files; }

Q_SIGNALS:
    // See Connector::connectedChanged and Connector::reconnected.
    void connectedChanged(bool connected);
    void reconnected();

private:
    // Tests and benchmarks reach the in-process server core through tests/support/embedded_core.h;
    // nothing of the program can.
    friend struct test::EmbeddedCoreAccess;

    Backend(std::unique_ptr<ServerCore> core, std::unique_ptr<Connector> connector,
            SessionPersistence *persistence);

    std::unique_ptr<ServerCore> m_core;
    std::unique_ptr<Connector> m_connector;
    std::unique_ptr<Documents> m_documents;
    std::unique_ptr<Accounts> m_accounts;
    std::unique_ptr<Functions> m_functions;
    std::unique_ptr<Files> m_files;
};

} // namespace tarvio
