#include "embedded_connector.h"

#include "event_loop_turn.h"
#include "server/server_core.h"

namespace tarvio {

EmbeddedConnector::EmbeddedConnector(ServerCore *core, QObject *parent)
    : Connector(parent), m_core(core)
{
}

EmbeddedConnector::~EmbeddedConnector()
{
    for (quint64 id : std::as_const(m_listenerIds))
        m_core->listeners().remove(id);
}

QCoro::Task<std::optional<StoredDocument>> EmbeddedConnector::getDocument(QString path)
{
    co_await EventLoopTurn{};
    co_return m_core->documents().get(m_caller, path);
}

QCoro::Task<QList<StoredDocument>> EmbeddedConnector::runQuery(QuerySpec query)
{
    co_await EventLoopTurn{};
    co_return m_core->documents().query(m_caller, query);
}

QCoro::Task<qint64> EmbeddedConnector::runCount(QuerySpec query)
{
    co_await EventLoopTurn{};
    co_return m_core->documents().count(m_caller, query);
}

QCoro::Task<CommitResult> EmbeddedConnector::commit(QList<Write> writes)
{
    co_await EventLoopTurn{};
    co_return m_core->documents().commit(m_caller, writes);
}

quint64 EmbeddedConnector::listenDocument(const QString &path, DocumentCallback onChange,
                                          ErrorCallback onError)
{
    const quint64 id = m_core->listeners().listenDocument(m_caller, path, std::move(onChange),
                                                          std::move(onError));
    m_listenerIds.insert(id);
    return id;
}

quint64 EmbeddedConnector::listenQuery(const QuerySpec &query, QueryCallback onChange,
                                       ErrorCallback onError)
{
    const quint64 id = m_core->listeners().listenQuery(m_caller, query, std::move(onChange),
                                                       std::move(onError));
    m_listenerIds.insert(id);
    return id;
}

void EmbeddedConnector::stopListening(quint64 listenerId)
{
    m_listenerIds.remove(listenerId);
    m_core->listeners().remove(listenerId);
}

} // namespace tarvio
