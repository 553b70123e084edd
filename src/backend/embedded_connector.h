#pragma once

#include "connector.h"
#include "protocol/caller.h"

#include <QSet>

#include <memory>

namespace tarvio {

class ServerCore;
class SuspendedCalls;

// Serves the client API from a server core in the same process. Every call still completes
// asynchronously, so pages behave the same as against a remote server. Calls still waiting when
// the connector goes fail with Cancelled, as over a closed connection.
class EmbeddedConnector : public Connector {
    Q_OBJECT
public:
    explicit EmbeddedConnector(ServerCore *core, QObject *parent = nullptr);
    ~EmbeddedConnector() override;

    // Listeners start with the identity of the last call (or of the last identityChanged()).
    const Caller &caller() const { return m_caller; }

    QCoro::Task<std::optional<StoredDocument>> getDocument(QString path) override;
    QCoro::Task<QList<StoredDocument>> runQuery(QuerySpec query) override;
    QCoro::Task<qint64> runCount(QuerySpec query) override;
    QCoro::Task<CommitResult> commit(QList<Write> writes) override;
    quint64 listenDocument(const QString &path, DocumentCallback onChange,
                           ErrorCallback onError) override;
    quint64 listenQuery(const QuerySpec &query, QueryCallback onChange,
                        ErrorCallback onError) override;
    void stopListening(quint64 listenerId) override;
    bool isListening(quint64 listenerId) const override;
    QCoro::Task<QVariantMap> callService(QString service, QString operation,
                                         QVariantMap arguments) override;
    QString filesBaseUrl() const override;
    void identityChanged() override;

private:
    // The caller of the current ID token, also kept for listeners started afterwards.
    QCoro::Task<Caller> resolveCaller();
    QCoro::Task<void> moveListenersToCurrentIdentity();
    ErrorCallback forgettingOnError(std::shared_ptr<quint64> id, ErrorCallback onError);

    ServerCore *m_core;
    std::unique_ptr<SuspendedCalls> m_suspended;
    Caller m_caller;
    QSet<quint64> m_listenerIds;
};

} // namespace tarvio
