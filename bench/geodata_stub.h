/*
 * Answers HTTP requests with fixed JSON and counts them, so a benchmark can measure its own work
 * without a network service. Each connection gathers bytes in a buffer of its own until a blank
 * line ends a request's head, and the head alone decides the answer. All of it runs in the event
 * loop of the owner's thread.
 */
#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace tarvio::bench {

// A geocoder on 127.0.0.1 for benchmarks: "/reverse" names a street in Milan and "/search"
// places any address there, with keep-alive connections as a real service offers them.
class GeodataStub {
public:
    GeodataStub()
    {
        // Without a port the system picks a free one, which baseUrl reads back.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    int requestCount() const { return m_requests; }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // Shared with the lambda, which keeps it alive as long as the connection's handler.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                qsizetype end;
                // One read may bring half a request or several; an unfinished rest waits for the
                // next.
                while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
                    const QByteArray head = buffer->left(end);
                    buffer->remove(0, end + 4);
                    answer(socket, head);
                }
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void answer(QTcpSocket *socket, const QByteArray &head)
    {
        ++m_requests;
        const QByteArray body = head.contains(" /reverse")
            ? QByteArray(R"({"place_id":1,"lat":"45.4642","lon":"9.19","display_name":"Via Roma 10, Milano",)"
                         R"("address":{"road":"Via Roma","house_number":"10","postcode":"20121",)"
                         R"("city":"Milano","country":"Italia"}})")
            : QByteArray(R"([{"place_id":2,"lat":"45.4700","lon":"9.2000","display_name":"Via Roma 10, Milano"}])");
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    QTcpServer m_server;
    int m_requests = 0;
};

} // namespace tarvio::bench
