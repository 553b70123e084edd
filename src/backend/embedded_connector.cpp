#include "embedded_connector.h"

#include "suspended_calls.h"
#include "server/server_core.h"

#include <QPointer>

namespace tarvio {

EmbeddedConnector::EmbeddedConnector(ServerCore *core, QObject *parent)
    : Connector(parent), m_core(core), m_suspended(std::make_unique<SuspendedCalls>(this))
{
}

EmbeddedConnector::~EmbeddedConnector()
{
    m_suspended->cancelAll();
    for (quint64 id : std::as_const(m_listenerIds))
        m_core->listeners().remove(id);
}

QCoro::Task<Caller> EmbeddedConnector::resolveCaller()
{
    const QString token = co_await currentIdToken();
    co_await ConnectorTurn(*m_suspended);
    m_caller = m_core->callerFor(token);
    // A copy: QCoro moves from whatever lvalue is co_returned.
    co_return Caller(m_caller);
}

QCoro::Task<std::optional<StoredDocument>> EmbeddedConnector::getDocument(QString path)
{
    const Caller caller = co_await resolveCaller();
    co_return m_core->documents().get(caller, path);
}

QCoro::Task<QList<StoredDocument>> EmbeddedConnector::runQuery(QuerySpec query)
{
    const Caller caller = co_await resolveCaller();
    co_return m_core->documents().query(caller, query);
}

QCoro::Task<qint64> EmbeddedConnector::runCount(QuerySpec query)
{
    const Caller caller = co_await resolveCaller();
    co_return m_core->documents().count(caller, query);
}

namespace {

// Awaits a commit queued with the engine, which writes it together with the others of its turn.
// The coroutine resumes from the event loop, never from inside the writing of the group; once
// the connector is gone it resumes with SuspendedCalls::closed(), whether or not the engine
// answered.
class QueuedCommit {
public:
    QueuedCommit(DocumentEngine &engine, QObject *context, SuspendedCalls &calls, Caller caller,
                 QList<Write> writes)
        : m_engine(engine), m_context(context), m_calls(calls), m_caller(std::move(caller)),
          m_writes(std::move(writes))
    {
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_call = m_calls.suspend(handle);
        m_engine.enqueueCommit(m_caller, m_writes, m_context,
                               [this](const DocumentEngine::CommitOutcome &outcome) {
                                   m_outcome = outcome;
                                   m_calls.resumeLater(m_call);
                               });
    }
    CommitResult await_resume() const
    {
        if (m_call->cancelled)
            throw SuspendedCalls::closed();
        if (m_outcome.error)
            throw *m_outcome.error;
        return *m_outcome.result;
    }

private:
    DocumentEngine &m_engine;
    QObject *m_context;
    SuspendedCalls &m_calls;
    Caller m_caller;
    QList<Write> m_writes;
    std::shared_ptr<SuspendedCalls::Call> m_call;
    DocumentEngine::CommitOutcome m_outcome;
};

} // namespace

QCoro::Task<CommitResult> EmbeddedConnector::commit(QList<Write> writes)
{
    const Caller caller = co_await resolveCaller();
    co_return co_await QueuedCommit(m_core->documents(), this, *m_suspended, caller, std::move(writes));
}

QCoro::Task<QVariantMap> EmbeddedConnector::callService(QString service, QString operation,
                                                        QVariantMap arguments)
{
    // Signing in needs no identity; a stale token must not stand in its way.
    const bool needsCaller = service != u"accounts" || operation == u"updateProfile"
                             || operation == u"linkGoogle";
    Caller caller;
    if (needsCaller)
        caller = co_await resolveCaller();
    else
        co_await ConnectorTurn(*m_suspended);
    // Server functions may wait for outside services; the core answers them when they are done.
    QCoro::Task<QVariantMap> handled = m_core->handleAsync(caller, service, operation, arguments);
    co_return co_await std::move(handled);
}

QString EmbeddedConnector::filesBaseUrl() const
{
    return m_core->settings().filesBaseUrl;
}

void EmbeddedConnector::identityChanged()
{
    moveListenersToCurrentIdentity();
}

QCoro::Task<void> EmbeddedConnector::moveListenersToCurrentIdentity()
{
    QPointer<EmbeddedConnector> self(this);
    Caller caller;
    try {
        const QString token = co_await currentIdToken();
        if (!self)
            co_return;
        caller = m_core->callerFor(token);
    } catch (const BackendError &) {
        caller = Caller::anonymous();
    }
    if (!self)
        co_return;
    m_caller = caller;
    for (quint64 id : std::as_const(m_listenerIds))
        m_core->listeners().changeCaller(id, caller);
}

quint64 EmbeddedConnector::listenDocument(const QString &path, DocumentCallback onChange,
                                          ErrorCallback onError)
{
    auto id = std::make_shared<quint64>(0);
    *id = m_core->listeners().listenDocument(m_caller, path, std::move(onChange),
                                             forgettingOnError(id, std::move(onError)));
    m_listenerIds.insert(*id);
    return *id;
}

quint64 EmbeddedConnector::listenQuery(const QuerySpec &query, QueryCallback onChange,
                                       ErrorCallback onError)
{
    auto id = std::make_shared<quint64>(0);
    *id = m_core->listeners().listenQuery(m_caller, query, std::move(onChange),
                                          forgettingOnError(id, std::move(onError)));
    m_listenerIds.insert(*id);
    return *id;
}

bool EmbeddedConnector::isListening(quint64 listenerId) const
{
    return m_listenerIds.contains(listenerId);
}

// Any error ends a listener of the core; the id is known by then, since errors come from the
// event loop.
Connector::ErrorCallback EmbeddedConnector::forgettingOnError(std::shared_ptr<quint64> id,
                                                             ErrorCallback onError)
{
    return [this, id, onError = std::move(onError)](const BackendError &error) {
        m_listenerIds.remove(*id);
        if (onError)
            onError(error);
    };
}

void EmbeddedConnector::stopListening(quint64 listenerId)
{
    m_listenerIds.remove(listenerId);
    m_core->listeners().remove(listenerId);
}

} // namespace tarvio
