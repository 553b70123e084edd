#pragma once

#include "protocol/value_codec.h"
#include "protocol/wire_codec.h"

#include <QCborMap>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <optional>

// Clients that speak to tarvio-server by hand, so that they can also speak badly: the wire
// protocol over a WebSocket, and plain bytes over TCP.
namespace tarvio::test {

constexpr int kRawWaitMs = 10000;

class RawClient {
public:
    explicit RawClient(const QUrl &url)
    {
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, &socket,
                         [this](const QByteArray &frame) { frames.append(frame); });
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] { closed = true; });
        socket.setMaxAllowedIncomingMessageSize(wire::kMaxFrameBytes);
        socket.open(url);
    }

    bool waitConnected()
    {
        return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }, kRawWaitMs);
    }

    // The next frame, or nullopt when the connection closed first.
    std::optional<QByteArray> next()
    {
        [[maybe_unused]] const bool ended = QTest::qWaitFor([this] { return !frames.isEmpty() || closed; }, kRawWaitMs);
        if (frames.isEmpty())
            return std::nullopt;
        return frames.takeFirst();
    }

    std::optional<wire::Reply> send(const QByteArray &frame)
    {
        socket.sendBinaryMessage(frame);
        const std::optional<QByteArray> answer = next();
        if (!answer)
            return std::nullopt;
        return wire::decodeReply(*answer);
    }

    QWebSocket socket;
    QList<QByteArray> frames;
    bool closed = false;
};

// A TCP connection to the server's port, from `from` (any address of the loopback range).
class RawTcp {
public:
    explicit RawTcp(quint16 port, const QHostAddress &from = QHostAddress(QHostAddress::LocalHost))
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [this] { closed = true; });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, &socket, [this] { closed = true; });
        socket.bind(from);
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    }

    bool waitConnected()
    {
        return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState || closed; },
                               kRawWaitMs)
               && !closed;
    }

    void send(const QByteArray &bytes) { socket.write(bytes); }

    // The status of the first answer once its head has arrived; 0 when the connection closed
    // or nothing came.
    int status()
    {
        [[maybe_unused]] const bool ended =
            QTest::qWaitFor([this] { return received.contains("\r\n\r\n") || closed; }, kRawWaitMs);
        if (!received.startsWith("HTTP/1.1 ") || !received.contains("\r\n\r\n"))
            return 0;
        return received.mid(9, 3).toInt();
    }

    bool waitClosed(int timeoutMs = kRawWaitMs)
    {
        return QTest::qWaitFor([this] { return closed; }, timeoutMs);
    }

    QTcpSocket socket;
    QByteArray received;
    bool closed = false;
};

inline QByteArray encode(const QCborMap &message)
{
    return message.toCborValue().toCbor();
}

inline QCborMap request(const QCborValue &id, const QCborValue &op, const QCborValue &token, const QCborValue &args)
{
    QCborMap message;
    message.insert(QStringLiteral("id"), id);
    message.insert(QStringLiteral("op"), op);
    message.insert(QStringLiteral("token"), token);
    message.insert(QStringLiteral("args"), args);
    return message;
}

inline QCborValue cborOf(const QVariantMap &map)
{
    return valueToCbor(map);
}

} // namespace tarvio::test
