/*
 * Puts the client side of the backend together for either an in-process server core or a remote
 * server. The two open functions differ only in the connector they make and in whether there is a
 * core; the documents, accounts, functions and files then work over that connector alike. Because
 * they hold plain pointers to it, creation runs from the core outwards and destruction runs the
 * other way.
 */
#include "backend.h"

#include "embedded_connector.h"
#include "remote_connector.h"
#include "server/server_core.h"

namespace tarvio {

std::unique_ptr<Backend> Backend::openEmbedded(const QString &dataDirectory, SessionPersistence *persistence)
{
    auto core = std::make_unique<ServerCore>(dataDirectory);
    auto connector = std::make_unique<EmbeddedConnector>(core.get());
    // Moving the owners does not move the core itself, so the pointer given to the connector stays
    // valid. The constructor is private, which rules out std::make_unique.
    return std::unique_ptr<Backend>(new Backend(std::move(core), std::move(connector), persistence));
}

std::unique_ptr<Backend> Backend::openRemote(const QUrl &serverUrl, SessionPersistence *persistence,
                                             ConnectionTimeouts timeouts)
{
    auto connector = std::make_unique<RemoteConnector>(serverUrl, timeouts);
    return std::unique_ptr<Backend>(new Backend(nullptr, std::move(connector), persistence));
}

// Members are initialised in the order the header declares them, so m_connector must stay declared
// before the four objects that take its pointer.
Backend::Backend(std::unique_ptr<ServerCore> core, std::unique_ptr<Connector> connector,
                 SessionPersistence *persistence)
    : m_core(std::move(core)), m_connector(std::move(connector)),
      m_documents(std::make_unique<Documents>(m_connector.get())),
      m_accounts(std::make_unique<Accounts>(m_connector.get(), persistence)),
      m_functions(std::make_unique<Functions>(m_connector.get())),
      m_files(std::make_unique<Files>(m_connector.get()))
{
    connect(m_connector.get(), &Connector::connectedChanged, this, &Backend::connectedChanged);
    connect(m_connector.get(), &Connector::reconnected, this, &Backend::reconnected);
}

QMetaObject::Connection Backend::onReconnected(QObject *context, std::function<void()> rederive)
{
    return connect(this, &Backend::reconnected, context, std::move(rederive));
}

Backend::~Backend()
{
    // Client objects first: they stop their listeners on the connector, which stops its own on
    // the core.
    m_files.reset();
    m_functions.reset();
    // Accounts takes its token source back from the connector as it goes, one more reason for the
    // connector to be still there.
    m_accounts.reset();
    m_documents.reset();
    m_connector.reset();
    m_core.reset();
}

} // namespace tarvio
