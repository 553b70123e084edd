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

// A WebSocket spoken by hand over TCP, so that it can stop reading what it is sent: the server
// then finds its bytes unread, as it would with a program that asks and never takes the answers.
class RawWebSocket {
public:
    explicit RawWebSocket(quint16 port) { socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port); }

    // Connected and upgraded; what comes after the upgrade's answer stays unread. Waits with the
    // event loop running, so that a server in the same process answers.
    bool open()
    {
        if (!QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }, kRawWaitMs))
            return false;
        socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QByteArray head;
        while (!head.endsWith("\r\n\r\n")) {
            if (socket.bytesAvailable() == 0
                && !QTest::qWaitFor([this] { return socket.bytesAvailable() > 0; }, kRawWaitMs))
                return false;
            head += socket.read(1);
        }
        return head.startsWith("HTTP/1.1 101");
    }

    // Takes no more than a little of what arrives until readMessages() is called.
    void stopReading() { socket.setReadBufferSize(64 * 1024); }

    // A binary message, masked as a client must.
    void send(const QByteArray &message) { socket.write(frame(message)); }

    static QByteArray frame(const QByteArray &payload)
    {
        QByteArray frame;
        frame.append(char(0x82));
        const quint64 size = quint64(payload.size());
        if (size < 126) {
            frame.append(char(0x80 | size));
        } else if (size < 65536) {
            frame.append(char(0x80 | 126));
            for (int shift = 8; shift >= 0; shift -= 8)
                frame.append(char((size >> shift) & 0xff));
        } else {
            frame.append(char(0x80 | 127));
            for (int shift = 56; shift >= 0; shift -= 8)
                frame.append(char((size >> shift) & 0xff));
        }
        const char mask[4] = {0x12, 0x34, 0x56, 0x78};
        frame.append(mask, 4);
        for (qsizetype i = 0; i < payload.size(); ++i)
            frame.append(char(payload.at(i) ^ mask[i % 4]));
        return frame;
    }

    // Reads until `count` messages have come (or the connection closed, or nothing came for a
    // while); keeps the last one whole and counts the others.
    int readMessages(int count)
    {
        socket.setReadBufferSize(0);
        while (received < count && !closed) {
            if (socket.bytesAvailable() == 0
                && !QTest::qWaitFor([this] { return socket.bytesAvailable() > 0 || socket.state() != QAbstractSocket::ConnectedState; },
                                    kRawWaitMs))
                break;
            buffer += socket.readAll();
            parse();
        }
        closed = closed || socket.state() != QAbstractSocket::ConnectedState;
        return received;
    }

    QTcpSocket socket;
    int received = 0;
    QByteArray last;
    bool closed = false;

private:
    void parse()
    {
        qsizetype at = 0;
        while (buffer.size() - at >= 2) {
            const auto byte = [&](qsizetype i) { return quint8(buffer.at(at + i)); };
            const bool fin = byte(0) & 0x80;
            const int opcode = byte(0) & 0x0f;
            quint64 size = byte(1) & 0x7f;
            qsizetype head = 2;
            if (size >= 126) {
                const int bytes = size == 126 ? 2 : 8;
                if (buffer.size() - at < 2 + bytes)
                    break;
                size = 0;
                for (int i = 0; i < bytes; ++i)
                    size = (size << 8) | byte(2 + i);
                head += bytes;
            }
            if (quint64(buffer.size() - at - head) < size)
                break;
            const QByteArray payload = buffer.mid(at + head, qsizetype(size));
            at += head + qsizetype(size);
            if (opcode == 0x8) {
                closed = true;
                break;
            }
            if (opcode >= 0x8)
                continue;
            partial += payload;
            if (fin) {
                last = std::exchange(partial, {});
                ++received;
            }
        }
        buffer.remove(0, at);
    }

    QByteArray buffer;
    QByteArray partial;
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
