#pragma once

#include "connection_timeouts.h"
#include "connector.h"

#include <QByteArrayList>
#include <QElapsedTimer>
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
// waiting for an answer fail the same way when the connection drops or the server falls silent
// (ConnectionTimeouts). The connector keeps reconnecting with growing waits, and then starts
// every live listener again, which delivers a fresh snapshot.
class RemoteConnector : public Connector {
    Q_OBJECT
public:
    static constexpr int kHttpTimeoutMs = 60000;

    explicit RemoteConnector(QUrl serverUrl, ConnectionTimeouts timeouts = {}, QObject *parent = nullptr);
    ~RemoteConnector() override;

    const QUrl &serverUrl() const { return m_url; }
    const ConnectionTimeouts &timeouts() const { return m_timeouts; }
    bool isConnected() const override { return m_phase == Phase::Connected; }

    QCoro::Task<std::optional<StoredDocument>> getDocument(QString path) override;
    QCoro::Task<QList<StoredDocument>> runQuery(QuerySpec query) override;
    QCoro::Task<qint64> runCount(QuerySpec query) override;
    QCoro::Task<CommitResult> commit(QList<Write> writes) override;
    quint64 listenDocument(const QString &path, DocumentCallback onChange,
                           ErrorCallback onError) override;
    quint64 listenQuery(const QuerySpec &query, QueryCallback onChange,
                        ErrorCallback onError) override;
    void stopListening(quint64 listenerId) override;
    bool isListening(quint64 listenerId) const override { return m_listeners.contains(listenerId); }
    QCoro::Task<QVariantMap> callService(QString service, QString operation,
                                         QVariantMap arguments) override;
    QString filesBaseUrl() const override { return m_filesBaseUrl; }
    void identityChanged() override;

private:
    enum class Phase { Connecting, Connected, Waiting };
    using ReplyHandler = std::function<void(const wire::Reply &)>;
    struct PendingRequest {
        ReplyHandler onReply;
        // On m_clock; for a request queued while connecting, the moment the connection opened.
        qint64 sentAtMs = 0;
    };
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
        // Whether it ever delivered a state, and whether it was told, since it last did, that
        // the server cannot be reached.
        bool delivered = false;
        bool toldUnavailable = false;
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
    int nextRetryDelayMs();
    void heartbeat();
    void startWatchdog();
    void watch();
    void giveUpConnection();
    void heard();
    void failPending(const BackendError &error);
    void tellWaitingListeners();

    quint64 addListener(Listener listener);
    void attach(quint64 clientId);
    QCoro::Task<void> attachWithIdentity(quint64 clientId, quint64 generation);
    void attached(quint64 clientId, quint64 generation, const wire::Reply &reply);
    void endListener(quint64 clientId, const BackendError &error);

    QCoro::Task<QVariantMap> uploadFile(QVariantMap arguments);
    QCoro::Task<QVariantMap> downloadFile(QVariantMap arguments);

    QUrl m_url;
    ConnectionTimeouts m_timeouts;
    QString m_filesBaseUrl;
    QWebSocket *m_socket;
    QNetworkAccessManager *m_network;
    Phase m_phase = Phase::Connecting;
    bool m_closing = false;
    QTimer m_retryTimer;
    QTimer m_heartbeatTimer;
    QTimer m_watchdog;
    QElapsedTimer m_clock;
    qint64 m_lastHeardMs = 0;
    qint64 m_lastWatchMs = 0;
    qint64 m_connectStartedMs = 0;
    int m_retryDelayMs = 0;
    bool m_awaitingPong = false;
    // Whether "not connected" was announced since the last connection opened.
    bool m_downAnnounced = false;
    qint64 m_nextRequestId = 1;
    QHash<qint64, PendingRequest> m_pending;
    // Requests made while the connection is being opened, sent once it is up.
    QByteArrayList m_queued;
    quint64 m_nextListenerId = 1;
    QHash<quint64, Listener> m_listeners;
    QHash<qint64, quint64> m_listenerByServerId;
};

} // namespace tarvio
