/*
 * Plays a small HTTPS site for tests. Starting it makes a one-day certificate with the openssl
 * tool, listens on a free port and adds the certificate to the process-wide default TLS
 * configuration; the destructor puts the old default back. Each connection gathers its request
 * head, is answered from the table of responses and is then closed. Tests fill that table by path
 * and read the recorded heads afterwards.
 */
#pragma once

#include <QHash>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>

namespace tarvio::test {

// Serves recorded pages over HTTPS on 127.0.0.1 with a certificate made for the run, which the
// program trusts while the server lives. Each path answers with its canned response; an unknown
// path answers 404.
class TlsPageServer : public QObject {
public:
    struct Response {
        QByteArray status = "200 OK";
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        // Sends the head and the first half of the body, then waits this long for the rest.
        int stallMs = 0;
    };

    QHash<QByteArray, Response> responses;
    // Request heads, in arrival order.
    QList<QByteArray> requests;

    // Empty when it runs; otherwise why not (no openssl: the test skips).
    QString start()
    {
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty())
            return QStringLiteral("openssl is needed to make a test certificate");
        const QString certificatePath = m_dir.filePath(QStringLiteral("cert.pem"));
        const QString keyPath = m_dir.filePath(QStringLiteral("key.pem"));
        QProcess make;
        make.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                             QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                             QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"),
                             QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                             QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                             QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certificatePath});
        // Blocks for up to 30 seconds. A run that ends with a non-zero exit code is reported in
        // the same way as one that does not finish.
        if (!make.waitForFinished(30000) || make.exitCode() != 0)
            return QStringLiteral("openssl could not make a certificate");
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificatePath);
        QFile keyFile(keyPath);
        if (certificates.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
            return QStringLiteral("the test certificate cannot be read");
        QSslConfiguration serverConfig = QSslConfiguration::defaultConfiguration();
        serverConfig.setLocalCertificate(certificates.first());
        // The key type must match the "ec" key that openssl was asked for above, or the file would
        // not load as a private key.
        serverConfig.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
        m_server.setSslConfiguration(serverConfig);
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, &TlsPageServer::accept);
        if (!m_server.listen(QHostAddress::LocalHost))
            return m_server.errorString();

        // The default changes only after listening worked, so a failed start leaves the process as
        // it was and m_previous empty, which tells the destructor there is nothing to restore.
        m_previous = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = *m_previous;
        trusting.addCaCertificates(certificates);
        QSslConfiguration::setDefaultConfiguration(trusting);
        return {};
    }

    ~TlsPageServer() override
    {
        if (m_previous)
            QSslConfiguration::setDefaultConfiguration(*m_previous);
    }

    // "127.0.0.1:port", as the host setting takes it.
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }
    QString url(const QString &path) const { return QStringLiteral("https://") + host() + path; }
    qsizetype requestCount(const QByteArray &path) const
    {
        // The second word of the head is the request target: "GET /page HTTP/1.1" gives "/page". A
        // query string is part of it and must be given in `path` too.
        return std::count_if(requests.begin(), requests.end(),
                             [&](const QByteArray &head) { return head.split(' ').value(1) == path; });
    }

private:
    void accept()
    {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void serve(QTcpSocket *socket)
    {
        // A head can arrive in pieces. What came so far is kept as a property of the socket until
        // the blank line that ends the head is there.
        const QByteArray request = socket->property("request").toByteArray() + socket->readAll();
        socket->setProperty("request", request);
        if (!request.contains("\r\n\r\n"))
            return;
        socket->setProperty("request", QByteArray());
        requests.append(request.left(request.indexOf("\r\n\r\n")));
        const QByteArray path = request.split(' ').value(1);
        const Response response = responses.value(path, Response{"404 Not Found", "non trovato", {}, 0});
        QByteArray head = "HTTP/1.1 " + response.status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                        + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n";
        for (const auto &[name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        head += "\r\n";
        if (response.stallMs <= 0) {
            socket->write(head + response.body);
            socket->disconnectFromHost();
            return;
        }
        // Content-Length has already announced the whole body, so the client knows that more is
        // due. A body of 5 bytes goes out as 2 and then 3.
        const qsizetype half = response.body.size() / 2;
        socket->write(head + response.body.left(half));
        // The socket is the timer's context: if the client leaves and the socket is deleted, the
        // second half is dropped instead of being written to a dead object.
        QTimer::singleShot(response.stallMs, socket, [socket, rest = response.body.mid(half)] {
            socket->write(rest);
            socket->disconnectFromHost();
        });
    }

    QTemporaryDir m_dir;
    QSslServer m_server;
    std::optional<QSslConfiguration> m_previous;
};

} // namespace tarvio::test
