// The tarvio-server program itself: configuration from the environment, the line it prints once
// listening, refusal of unsafe configurations, and a clean stop on SIGTERM.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kWaitMs = 20000;

QProcessEnvironment serverEnvironment(const QString &dataDirectory)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARVIO_SERVER_ADDRESS"), QStringLiteral("127.0.0.1"));
    environment.insert(QStringLiteral("TARVIO_SERVER_PORT"), QStringLiteral("0"));
    environment.insert(QStringLiteral("TARVIO_SERVER_DATADIRECTORY"), dataDirectory);
    return environment;
}

} // namespace

class TestServerProcess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void servesUntilTerminated()
    {
        QTemporaryDir dir;
        QProcess server;
        server.setProcessEnvironment(serverEnvironment(dir.path()));
        server.start(QStringLiteral(TARVIO_SERVER_EXECUTABLE), {});
        QVERIFY(server.waitForStarted(kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine() || server.state() == QProcess::NotRunning, kWaitMs);
        const QString line = QString::fromUtf8(server.readLine()).trimmed();
        const QRegularExpressionMatch listening =
            QRegularExpression(QStringLiteral(R"(^In ascolto su 127\.0\.0\.1:(\d+)$)")).match(line);
        QVERIFY2(listening.hasMatch(), qPrintable(line + QString::fromUtf8(server.readAllStandardError())));

        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(
            QUrl(QStringLiteral("http://127.0.0.1:%1/health").arg(listening.captured(1))))));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(kWaitMs));
        QCOMPARE(reply->readAll(), QByteArray("ok"));

        server.terminate();
        QVERIFY(server.waitForFinished(kWaitMs));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
        QVERIFY(server.readAllStandardOutput().contains("Server fermato"));
    }

    void refusesPlainRemoteListening()
    {
        QTemporaryDir dir;
        QProcess server;
        QProcessEnvironment environment = serverEnvironment(dir.path());
        environment.insert(QStringLiteral("TARVIO_SERVER_ADDRESS"), QStringLiteral("0.0.0.0"));
        server.setProcessEnvironment(environment);
        server.start(QStringLiteral(TARVIO_SERVER_EXECUTABLE), {});
        QVERIFY(server.waitForFinished(kWaitMs));
        QCOMPARE(server.exitCode(), 1);
        QVERIFY(!server.readAllStandardOutput().contains("In ascolto"));
        QVERIFY(QString::fromUtf8(server.readAllStandardError()).contains(QStringLiteral("server/allowPlainRemote")));
    }
};

QTEST_GUILESS_MAIN(TestServerProcess)
#include "tst_server_process.moc"
