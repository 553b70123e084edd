/*
 * Plays an HTTP server inside the test's own process, so it answers only while that thread's Qt
 * event loop runs. Incoming bytes gather per socket until they form a whole request, which is then
 * recorded and answered by the route set for its path. Each connection carries one request, and
 * whatever follows the first is read and dropped. Routes are looked up when a request arrives, so
 * a test can change them between calls.
 */
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <memory>
#include <optional>

namespace tarvio::test {

// An OpenStreetMap-style service on 127.0.0.1 for the geodata functions to talk to: each path
// answers as the test says (usually with an answer recorded under tests/server/data), and every
// request is kept so the test can see what the server asked.
class GeodataUpstream {
public:
    struct Request {
        QByteArray method;
        QString path;
        QUrlQuery query;
        QByteArray body;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        qint64 receivedAtMs = 0;               // on the stand-in's own clock, when the whole request was in
        // QUrlQuery leaves a plus sign as it is, so a space shows up only if the sender wrote it
        // as %20.
        QUrlQuery form() const { return QUrlQuery(QString::fromUtf8(body)); }
    };

    enum class Behaviour {
        Answer,
        Redirect,
        // Sends more bytes than any caller should read, with or without announcing the length.
        OversizedAnnounced,
        OversizedStreamed,
        // Reads the request and never answers.
        Silent,
    };

    GeodataUpstream()
    {
        // Port 0 lets the system pick a free port, which baseUrl() then reads back.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
        m_clock.start();
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    // A second call for the same path replaces the earlier route, whichever of answer() or
    // behave() set it.
    void answer(const QString &path, const QByteArray &body, int status = 200)
    {
        m_routes.insert(path, Route{Behaviour::Answer, status, body});
    }
    // A file of tests/server/data.
    void answerWithFixture(const QString &path, const QString &fixture)
    {
        answer(path, fixtureBytes(fixture));
    }
    // Only Redirect uses the detail, as its Location header; the other special behaviours ignore
    // it.
    void behave(const QString &path, Behaviour behaviour, const QByteArray &detail = {})
    {
        m_routes.insert(path, Route{behaviour, 200, detail});
    }

    // The reference is to the live list, which grows as further requests come in.
    const QList<Request> &requests() const { return m_requests; }

    static QByteArray fixtureBytes(const QString &name)
    {
        QFile file(QStringLiteral(GEODATA_FIXTURES "/") + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing fixture");
    }

    // 9 MiB, that is 9,437,184 bytes of body.
    static constexpr qint64 kOversizedBytes = 9LL * 1024 * 1024;

private:
    struct Route {
        Behaviour behaviour = Behaviour::Answer;
        int status = 200;
        QByteArray body;
    };

    struct Connection {
        QByteArray received;
        bool answered = false;
    };

    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // Shared with the readyRead handler, so the partial request lives as long as the
            // socket's connection to it.
            auto connection = std::make_shared<Connection>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, connection] {
                connection->received += socket->readAll();
                if (connection->answered)
                    return;
                if (std::optional<Request> request = parse(connection->received)) {
                    connection->answered = true;
                    request->receivedAtMs = m_clock.elapsed();
                    respond(socket, *request);
                }
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    // Starts again from the first byte on each call and returns nullopt while the headers or the
    // body are incomplete.
    static std::optional<Request> parse(const QByteArray &received)
    {
        const qsizetype headerEnd = received.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return std::nullopt;
        const QList<QByteArray> lines = received.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Request request;
        request.method = requestLine.value(0);
        const QUrl target(QString::fromLatin1(requestLine.value(1)));
        request.path = target.path();
        // Kept encoded until QUrlQuery has split it, so an escaped & within a value is not taken
        // for a separator.
        request.query = QUrlQuery(target.query(QUrl::FullyEncoded));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                       lines.at(i).mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // The 4 is the blank line's "\r\n\r\n": with headerEnd at 100 and a length of 20, the
        // request is complete at 124 bytes.
        if (received.size() - headerEnd - 4 < length)
            return std::nullopt;
        request.body = received.mid(headerEnd + 4, length);
        return request;
    }

    void respond(QTcpSocket *socket, const Request &request)
    {
        // Recorded before the route is chosen, so silent and unknown paths are kept too; an
        // unknown path gets a 404 with "{}".
        m_requests.append(request);
        const Route route = m_routes.value(request.path, Route{Behaviour::Answer, 404, "{}"});
        switch (route.behaviour) {
        case Behaviour::Answer:
            send(socket, route.status, route.body, true);
            return;
        case Behaviour::Redirect:
            socket->write("HTTP/1.1 302 Found\r\nLocation: " + route.body
                          + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        case Behaviour::OversizedAnnounced:
            send(socket, 200, QByteArray(kOversizedBytes, ' '), true);
            return;
        case Behaviour::OversizedStreamed:
            send(socket, 200, QByteArray(kOversizedBytes, ' '), false);
            return;
        // The socket stays open, so the wait ends only when the caller gives up.
        case Behaviour::Silent:
            return;
        }
    }

    static void send(QTcpSocket *socket, int status, const QByteArray &body, bool announceLength)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Risposta\r\n"
                          "Content-Type: application/json; charset=utf-8\r\nConnection: close\r\n";
        // Without a length, the closing of the connection marks the end of the body.
        if (announceLength)
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        socket->write(head + "\r\n" + body);
        // Closes only after the pending bytes are written, so a large body is not cut short.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QElapsedTimer m_clock;
    QHash<QString, Route> m_routes;
    QList<Request> m_requests;
};

} // namespace tarvio::test
