#pragma once

#include "backend/accounts.h"
#include "backend/documents.h"
#include "backend/embedded_connector.h"
#include "backend/remote_connector.h"
#include "protocol/backend_error.h"
#include "protocol/write.h"
#include "server/accounts/account_service.h"
#include "server/engine/document_engine.h"
#include "server/server_core.h"
#include "support/postgres_cluster.h"
#include "support/remote_test_server.h"

#include <QTemporaryDir>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace tarvio::test {

// One program talking to the backend: its connector, documents and sign-in state. Members are
// destroyed in reverse order, so the client objects stop their listeners before the connector goes.
struct ClientProgram {
    explicit ClientProgram(std::unique_ptr<Connector> ownConnector)
        : connector(std::move(ownConnector))
    {
    }

    std::unique_ptr<Connector> connector;
    Documents documents{connector.get()};
    Accounts accounts{connector.get()};
};

// A backend with the access rules on, reached the way the environment says:
// TARVIO_TEST_CONNECTOR=remote goes through tarvio-server and the network connector,
// TARVIO_TEST_ENGINE=postgres keeps the documents in a throw-away PostgreSQL schema. Any number
// of programs connect to it, each signed in as someone else; the server side seeds the data.
class RulesBackend {
public:
    RulesBackend()
    {
        if (!m_dir.isValid())
            throw BackendError(ErrorCode::Unavailable, QStringLiteral("Cartella temporanea non disponibile"));
        const QString postgres = postgresConnection();
        if (isRemote())
            m_remote = std::make_unique<RemoteTestServer>(false, postgres);
        else
            m_embedded = std::make_unique<ServerCore>(ServerCore::Options{m_dir.path(), false, postgres});
    }

    static bool isRemote() { return qEnvironmentVariable("TARVIO_TEST_CONNECTOR") == u"remote"; }
    static bool isOnPostgres() { return qEnvironmentVariable("TARVIO_TEST_ENGINE") == u"postgres"; }

    ServerCore &core() { return m_embedded ? *m_embedded : m_remote->core(); }

    std::unique_ptr<ClientProgram> newClient()
    {
        if (m_remote)
            return std::make_unique<ClientProgram>(std::make_unique<RemoteConnector>(m_remote->url()));
        return std::make_unique<ClientProgram>(std::make_unique<EmbeddedConnector>(m_embedded.get()));
    }

    QString createAccount(const QString &email, const QString &password)
    {
        return core().accounts().createAccount(email, password, {}).uid;
    }

    void commitAsServer(const QList<Write> &writes) { core().documents().commit(Caller::server(), writes); }

    std::optional<QVariantMap> readAsServer(const QString &path)
    {
        const std::optional<StoredDocument> stored = core().documents().getUnchecked(path);
        return stored ? std::optional(stored->data) : std::nullopt;
    }

    // Puts the document back as it was: `data`, or absent.
    void restoreAsServer(const QString &path, const std::optional<QVariantMap> &data)
    {
        if (readAsServer(path) == data)
            return;
        commitAsServer({data ? Write::set(path, *data) : Write::remove(path)});
    }

private:
    // Argon2id at its interactive preset costs ~0.2 s per sign-in; the core reads the cost when
    // it opens, so this runs before any member that opens one.
    struct CheapPasswordHashing {
        CheapPasswordHashing()
        {
            qputenv("TARVIO_ACCOUNTS_PASSWORDOPSLIMIT", "1");
            qputenv("TARVIO_ACCOUNTS_PASSWORDMEMLIMIT", "8192");
        }
    };

    // Never falls back to SQLite quietly: the run would pass without testing PostgreSQL.
    QString postgresConnection() const
    {
        if (!m_schema)
            return {};
        if (!m_schema->isValid()) {
            const QString why = PostgresCluster::shared().errorString();
            qCritical("no PostgreSQL for the test: %s", qPrintable(why));
            throw BackendError(ErrorCode::Unavailable,
                               QStringLiteral("PostgreSQL di prova non disponibile: ") + why);
        }
        return m_schema->connection();
    }

    CheapPasswordHashing m_cheapHashing;
    QTemporaryDir m_dir;
    std::unique_ptr<ScratchSchema> m_schema{isOnPostgres() ? std::make_unique<ScratchSchema>() : nullptr};
    std::unique_ptr<ServerCore> m_embedded;
    std::unique_ptr<RemoteTestServer> m_remote;
};

} // namespace tarvio::test
