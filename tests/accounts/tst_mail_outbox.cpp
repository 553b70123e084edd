/*
 * Tests the two ways a mail can leave: as a file in an outbox folder under default settings, or
 * over SMTP when a host is set. For the second, a small SMTP peer on its own thread answers the
 * sender and records each line it reads. The test looks at that record once the thread has ended.
 * A port that was just closed plays the unreachable server.
 */
#include "protocol/backend_error.h"
#include "server/accounts/mail_outbox.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QSemaphore>
#include <QThread>

using namespace tarvio;

namespace {

// A minimal SMTP peer on its own thread, since the sender blocks while it talks.
class FakeSmtpServer : public QThread {
public:
    // Written by the server thread without a lock, so read it only after wait() has returned true.
    QByteArray transcript;
    // Set before m_listening is released, so it can be read once startListening returns. It is 0
    // if listening failed.
    quint16 port = 0;

    void startListening()
    {
        start();
        // Blocks until run has tried to listen. Reading the port right after start() would race
        // with the new thread.
        m_listening.acquire();
    }

protected:
    void run() override
    {
        // The server and its sockets belong to this thread from the start.
        QTcpServer server;
        // Port 0 lets the system pick a free one, so parallel test runs do not collide.
        const bool listening = server.listen(QHostAddress::LocalHost, 0);
        port = server.serverPort();
        // Released even when listening failed, or startListening would wait for ever.
        m_listening.release();
        if (!listening || !server.waitForNewConnection(10000))
            return;
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        reply(*socket, "220 fake ready");
        bool inData = false;
        while (socket->state() == QAbstractSocket::ConnectedState) {
            // Look at the buffer first: waitForReadyRead waits for new bytes, and could time out
            // while a complete line is already there.
            if (!socket->canReadLine() && !socket->waitForReadyRead(10000))
                return;
            // One read may bring several lines, so drain them all before waiting again.
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine();
                transcript += line;
                // Message lines get no reply until the lone dot that ends them. They also skip the
                // command checks, so a body line starting with QUIT would not end the session.
                if (inData) {
                    if (line == ".\r\n") {
                        inData = false;
                        reply(*socket, "250 queued");
                    }
                    continue;
                }
                // In a reply of several lines, "250-" means more follows and "250 " marks the last
                // one.
                if (line.startsWith("EHLO"))
                    reply(*socket, "250-fake\r\n250 AUTH PLAIN");
                else if (line.startsWith("AUTH PLAIN"))
                    reply(*socket, "235 ok");
                else if (line.startsWith("DATA")) {
                    inData = true;
                    reply(*socket, "354 go on");
                } else if (line.startsWith("QUIT")) {
                    reply(*socket, "221 bye");
                    // Returning destroys the socket and ends the thread, which is what wait() in
                    // the test is waiting for.
                    socket->waitForBytesWritten(1000);
                    return;
                } else
                    reply(*socket, "250 ok");
            }
        }
    }

private:
    static void reply(QTcpSocket &socket, const QByteArray &text)
    {
        socket.write(text + "\r\n");
        // This thread runs no event loop, so the bytes are pushed out by waiting here.
        socket.waitForBytesWritten(1000);
    }

    QSemaphore m_listening;
};

} // namespace

class TestMailOutbox : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void outboxMessageHasSafeHeaders()
    {
        QTemporaryDir dir;
        MailOutbox outbox(dir.path(), BackendSettings());
        // The subject tries to smuggle in a second header, and the body has a line with a single
        // dot, which would end an SMTP message early.
        outbox.send({QStringLiteral("anna@example.it"),
                     QStringLiteral("Reimposta\r\nBcc: tutti@example.it"),
                     QStringLiteral("Riga uno\n.\nRiga tre")});
        const QStringList files = QDir(outbox.outboxDirectory()).entryList({QStringLiteral("*.eml")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QFile file(QDir(outbox.outboxDirectory()).filePath(files.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray message = file.readAll();
        const QByteArray headers = message.left(message.indexOf("\r\n\r\n"));
        // A line break in a subject must not open a header of its own.
        QVERIFY(!headers.contains("\r\nBcc:"));
        QVERIFY(headers.contains("To: anna@example.it"));
        // Bare newlines become CRLF and the lone dot is doubled, so "\n.\n" is stored as
        // "\r\n..\r\n".
        QVERIFY(message.contains("Riga uno\r\n..\r\nRiga tre"));
    }

    void smtpDeliversTheMessage()
    {
        QTemporaryDir dir;
        FakeSmtpServer server;
        server.startListening();
        BackendSettings settings;
        settings.smtpHost = QStringLiteral("127.0.0.1");
        // Valid only because startListening has already returned.
        settings.smtpPort = server.port;
        // The fake server talks plain text and does not offer STARTTLS.
        settings.smtpStartTls = false;
        settings.smtpUser = QStringLiteral("mailer");
        settings.smtpPassword = QStringLiteral("segreto");
        MailOutbox outbox(dir.path(), settings);
        outbox.send({QStringLiteral("Anna <anna@example.it>"), QStringLiteral("Prova"), QStringLiteral("Ciao")});
        // The thread ends after QUIT, so a successful wait also means the transcript is complete.
        QVERIFY(server.wait(10000));
        QVERIFY(server.transcript.contains("RCPT TO:<anna@example.it>"));
        QVERIFY(server.transcript.contains("Subject: Prova"));
        QVERIFY(server.transcript.contains("AUTH PLAIN "));
        // Nothing lands in the outbox when the server took it.
        QVERIFY(!QDir(outbox.outboxDirectory()).exists()
                || QDir(outbox.outboxDirectory()).entryList(QDir::Files).isEmpty());
    }

    void unreachableSmtpFailsClearly()
    {
        QTemporaryDir dir;
        QTcpServer closed;
        // Listening and closing again yields a port number that was free a moment ago, so nothing
        // should answer there.
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        BackendSettings settings;
        settings.smtpHost = QStringLiteral("127.0.0.1");
        settings.smtpPort = port;
        MailOutbox outbox(dir.path(), settings);
        try {
            outbox.send({QStringLiteral("anna@example.it"), QStringLiteral("Prova"), QStringLiteral("Ciao")});
            QFAIL("sending to a closed port was reported as success");
        } catch (const BackendError &error) {
            // A failed connection must surface as a BackendError with this code. Any other
            // exception type is not caught here.
            QCOMPARE(error.code(), ErrorCode::Unavailable);
        }
    }
};

QTEST_GUILESS_MAIN(TestMailOutbox)
#include "tst_mail_outbox.moc"
