#pragma once

#include "server_config.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

namespace tarvio {

class BackendError;

// An HTTP request as far as its headers: what decides whether its body may be read at all.
struct RequestHead {
    QByteArray method;
    // The path of the request target, still percent-encoded.
    QByteArray path;
    // Header names in lower case.
    QHash<QByteArray, QByteArray> headers;
    qint64 contentLength = 0;

    QByteArray header(const QByteArray &lowerCaseName) const { return headers.value(lowerCaseName); }
};

// The answer a request gets instead of being read any further; the connection closes after it.
struct Refusal {
    int status = 400;
    QByteArray json;

    // The error as the routes report theirs; `status` 0 takes the one that stands for it.
    static Refusal of(const BackendError &error, int status = 0);
};

// Refuses a request on its headers, or lets its body be read.
using RequestScreen = std::function<std::optional<Refusal>(const RequestHead &)>;

// The open connections of one server, in all and by address: the gate admits a connection
// only within the limits, and watches each one it admitted until it closes.
class ConnectionGate {
public:
    ConnectionGate(const ServerLimits &limits, RequestScreen screen);
    ~ConnectionGate();

    // Whether one more connection from the peer of the accepted socket fits.
    bool admits(qintptr descriptor) const;
    // Counts the socket as open until it is gone, closes it when it stalls before its
    // requests are complete, and refuses requests on their headers.
    void watch(QTcpSocket *socket);
    // The connection from `peer`:`peerPort` finished its upgrade to a WebSocket; from now on
    // `owner` (the session) stands for it, and it counts as open as long as that lives. Gives
    // the connection's socket, or nullptr when it is not known.
    QTcpSocket *upgraded(const QHostAddress &peer, quint16 peerPort, QObject *owner);

    int openConnections() const;

private:
    struct Counts;
    ServerLimits m_limits;
    RequestScreen m_screen;
    std::shared_ptr<Counts> m_counts;
};

// Watches one connection until it is upgraded to a WebSocket: every request head must arrive
// within the header time limit and the size limit, every body must keep arriving, and each
// request passes the screen before QHttpServer, which reads the whole body before it hands the
// request on, sees a byte of its body. Lives as a child of the socket, or of the session that
// took the socket over.
class ConnectionGuard : public QObject {
    Q_OBJECT
public:
    ConnectionGuard(QTcpSocket *socket, const ServerLimits &limits, const RequestScreen &screen,
                    std::function<void()> release);
    ~ConnectionGuard() override;

    void upgraded();
    QTcpSocket *socket() const { return m_socket; }

private:
    enum class Phase { Head, Body, Upgrading, Upgraded, Closing };

    void inspect();
    // Takes bytes of `chunk` from `at` into the head; false once the connection is refused.
    bool readHead(const QByteArray &chunk, qsizetype &at);
    void decide(const QByteArray &head);
    void refuse(const Refusal &refusal);
    void expire();
    void startHead();
    void releaseOnce();

    QPointer<QTcpSocket> m_socket;
    const ServerLimits m_limits;
    const RequestScreen m_screen;
    std::function<void()> m_release;
    Phase m_phase = Phase::Head;
    QByteArray m_head;
    qint64 m_bodyLeft = 0;
    qint64 m_lastUnsent = -1;
    QTimer m_timer;
};

} // namespace tarvio
