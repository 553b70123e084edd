#pragma once

#include "connector.h"

#include <QByteArrayList>
#include <QHash>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QWebSocket;

namespace tarvio {

namespace wire {
struct Reply;
struct Push;
} // namespace wire

// Talks to tarvio-server over one WebSocket (ws:// or wss://); files go over HTTP(S) on the same
// address. Calls while the server cannot be reached fail at once with Unavailable, and calls
// waiting for an answer fail the same way when the connection drops. The connector keeps
// reconnecting, each wait twice the last (from 0.5 s up to 30 s), and then starts every live
// listener again, which delivers a fresh snapshot.
class RemoteConnector : public Connector {
    Q_OBJECT
public:
    static constexpr int kFirstRetryMs = 500;
    static constexpr int kMaxRetryMs = 30000;
    static constexpr int kConnectTimeoutMs = 10000;
    // A connection that answers no ping within this time is taken for lost.
    static constexpr int kHeartbeatMs = 20000;
    static constexpr int kHttpTimeoutMs = 60000;

    explicit RemoteConnector(QUrl serverUrl, QObject *parent = nullptr);
    ~RemoteConnector() override;

    const QUrl &serverUrl() const { return m_url; }
    bool isConnected() const { return m_phase == Phase::Connected; }

    QCoro::Task<std::optional<StoredDocument>> getDocument(QString path) override;
    QCoro::Task<QList<StoredDocument>> runQuery(QuerySpec query) override;
    QCoro::Task<qint64> runCount(QuerySpec query) override;
    QCoro::Task<CommitResult> commit(QList<Write> writes) override;
    quint64 listenDocument(const QString &path, DocumentCallback onChange,
                           ErrorCallback onError) override;
    quint64 listenQuery(const QuerySpec &query, QueryCallback onChange,
                        ErrorCallback onError) override;
    void stopListening(quint64 listenerId) override;
    QCoro::Task<QVariantMap> callService(QString service, QString operation,
                                         QVariantMap arguments) override;
    QString filesBaseUrl() const override { return m_filesBaseUrl; }
    void identityChanged() override;

Q_SIGNALS:
    void connectedChanged(bool connected);

private:
    enum class Phase { Connecting, Connected, Waiting };
    using ReplyHandler = std::function<void(const wire::Reply &)>;
    struct Listener {
        bool isQuery = false;
        QString path;
        QuerySpec query;
        DocumentCallback onDocument;
        QueryCallback onQuery;
        ErrorCallback onError;
        qint64 serverId = 0;
        // A query's result as the server last described it: it sends only what changes.
        QList<StoredDocument> result;
        // Tells the answer of the latest start from those of earlier ones.
        quint64 generation = 0;
    };

    QCoro::Task<QVariantMap> call(QString op, QVariantMap args, bool withIdentity);
    // Throws Unavailable while no connection is up or coming.
    void send(const QString &op, const QVariantMap &args, const QString &token, ReplyHandler onReply);
    void sendUnlisten(qint64 serverId);
    void receive(const QByteArray &frame);
    qint64 answeredRequest(const wire::Reply &reply) const;
    void deliverPush(const wire::Push &push);
    void socketStateChanged();
    void connectionOpened();
    void connectionLost();
    void reconnect();
    void heartbeat();

    quint64 addListener(Listener listener);
    void attach(quint64 clientId);
    QCoro::Task<void> attachWithIdentity(quint64 clientId, quint64 generation);
    void attached(quint64 clientId, quint64 generation, const wire::Reply &reply);
    void endListener(quint64 clientId, const BackendError &error);

    QCoro::Task<QVariantMap> uploadFile(QVariantMap arguments);
    QCoro::Task<QVariantMap> downloadFile(QVariantMap arguments);

    QUrl m_url;
    QString m_filesBaseUrl;
    QWebSocket *m_socket;
    QNetworkAccessManager *m_network;
    Phase m_phase = Phase::Connecting;
    bool m_closing = false;
    QTimer m_retryTimer;
    QTimer m_connectTimer;
    QTimer m_heartbeatTimer;
    int m_retryDelayMs = kFirstRetryMs;
    bool m_awaitingPong = false;
    qint64 m_nextRequestId = 1;
    QHash<qint64, ReplyHandler> m_pending;
    // Requests made while the connection is being opened, sent once it is up.
    QByteArrayList m_queued;
    quint64 m_nextListenerId = 1;
    QHash<quint64, Listener> m_listeners;
    QHash<qint64, quint64> m_listenerByServerId;
};

} // namespace tarvio
