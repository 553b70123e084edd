#pragma once

#include "protocol/caller.h"
#include "protocol/wire_codec.h"
#include "server_config.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>

class QWebSocket;

namespace tarvio {

class PushEncoder;
class ServerCore;

// One program connected over a WebSocket: its requests run against the server core under the
// identity of the ID token each carries, and its live listeners last as long as the connection.
class ClientSession : public QObject {
    Q_OBJECT
public:
    // Malformed frames a connection may send before it is closed.
    static constexpr int kMaxMalformedFrames = 5;
    // A client that stops reading must not make the server buffer without end.
    static constexpr qint64 kMaxUnsentBytes = 64LL * 1024 * 1024;

    ClientSession(std::unique_ptr<QWebSocket> socket, ServerCore &core, PushEncoder &pushEncoder,
                  const ServerLimits &limits, QObject *parent = nullptr);
    ~ClientSession() override;

    qsizetype listenerCount() const { return m_listenerIds.size(); }

Q_SIGNALS:
    // The connection is over; the session may be deleted.
    void finished();

private:
    // A frame as it was read: a request, or why it could not be read.
    struct Received {
        wire::Request request;
        std::optional<BackendError> unreadable;
        qsizetype frameBytes = 0;
    };
    void receiveFrame(const QByteArray &frame);
    void checkSilence();
    void listenerRoom() const;
    void handle(Received received);
    void commitAnswered();
    QCoro::Task<void> answerFunctionCall(wire::Request request);
    bool commitQueued(const wire::Request &request);
    void refuseTextFrame();
    wire::Reply answer(const wire::Request &request);
    QVariantMap perform(const Caller &caller, const wire::Request &request);
    QVariantMap listenDocument(const Caller &caller, const QVariantMap &args);
    QVariantMap listenQuery(const Caller &caller, const QVariantMap &args);
    QVariantMap unlisten(const QVariantMap &args);
    void push(const wire::Push &push);
    void pushError(quint64 listener, const BackendError &error);
    void sendReply(const wire::Reply &reply);
    void send(const QByteArray &frame);

    std::unique_ptr<QWebSocket> m_socket;
    ServerCore &m_core;
    PushEncoder &m_pushEncoder;
    QSet<quint64> m_listenerIds;
    int m_malformedFrames = 0;
    // Commits sent to the engine and not answered yet, and what arrived after them.
    int m_commitsInFlight = 0;
    std::deque<Received> m_waiting;
    qint64 m_waitingBytes = 0;
    // Closing: what still arrives is dropped.
    bool m_closing = false;
    int m_maxWaitingRequests;
    qint64 m_maxWaitingBytes;
    int m_maxListeners;
    // Whether anything came since the last look, and how many looks in a row found nothing.
    QTimer m_silenceTimer;
    bool m_heard = false;
    int m_silentLooks = 0;
};

} // namespace tarvio
