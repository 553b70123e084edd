#pragma once

#include "protocol/backend_error.h"
#include "protocol/query_spec.h"
#include "protocol/stored_document.h"
#include "protocol/write.h"

#include <QObject>
#include <QCoroTask>
#include <functional>
#include <optional>

namespace tarvio {

// The transport between the client API and a backend: in-process or over the network.
// Listener callbacks run on the thread that owns the connector, never from inside the call that
// registered them, and never after stopListening() returned for their id.
class Connector : public QObject {
    Q_OBJECT
public:
    using DocumentCallback = std::function<void(const std::optional<StoredDocument> &)>;
    using QueryCallback = std::function<void(const QList<StoredDocument> &)>;
    using ErrorCallback = std::function<void(const BackendError &)>;

    using QObject::QObject;

    virtual QCoro::Task<std::optional<StoredDocument>> getDocument(QString path) = 0;
    virtual QCoro::Task<QList<StoredDocument>> runQuery(QuerySpec query) = 0;
    virtual QCoro::Task<qint64> runCount(QuerySpec query) = 0;
    virtual QCoro::Task<CommitResult> commit(QList<Write> writes) = 0;

    // A listener gets the current state first, then the state after each commit that changed
    // it. An error ends the listener, except Unavailable: a listener that could not be started
    // because the backend cannot be reached is told so once, stays, and delivers the state when
    // the connection is back. One that has delivered stays quiet while the connection is down
    // and delivers the fresh state on reconnection.
    virtual quint64 listenDocument(const QString &path, DocumentCallback onChange,
                                   ErrorCallback onError) = 0;
    virtual quint64 listenQuery(const QuerySpec &query, QueryCallback onChange,
                                ErrorCallback onError) = 0;
    virtual void stopListening(quint64 listenerId) = 0;
    // Whether the listener still delivers: neither stopped nor ended by an error.
    virtual bool isListening(quint64 listenerId) const = 0;

    // Everything that is not a document operation (accounts, functions, files) travels as a
    // named operation of a service with a map of arguments, answered with a map.
    virtual QCoro::Task<QVariantMap> callService(QString service, QString operation,
                                                 QVariantMap arguments) = 0;

    // Download addresses of this backend's files start with this.
    virtual QString filesBaseUrl() const = 0;

    // Where calls get the ID token they carry; without one they are anonymous. Listeners keep
    // the identity they were started with until identityChanged() restarts them.
    using IdTokenSource = std::function<QCoro::Task<QString>()>;
    void setIdTokenSource(IdTokenSource source) { m_idTokenSource = std::move(source); }
    // Called when the signed-in account changed: running listeners take the new identity.
    virtual void identityChanged() = 0;

    // Whether calls can reach the backend now. The in-process connector always can.
    virtual bool isConnected() const { return true; }

Q_SIGNALS:
    // True when a connection opens, false when it is lost or, for a program that never had
    // one, when the first attempt fails.
    void connectedChanged(bool connected);
    // A connection opened after one was lost or could not be made: what was derived from calls
    // that failed meanwhile can be derived again.
    void reconnected();

protected:
    QCoro::Task<QString> currentIdToken() const;

private:
    IdTokenSource m_idTokenSource;
};

} // namespace tarvio
