// The tarvio-server program itself: configuration from the environment, the line it prints once
// listening (once all of its processes listen), refusal of unsafe configurations, a clean stop on SIGTERM, and running out of file
// descriptors.
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <tuple>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTest>

#include <sys/resource.h>

#include <memory>
#include <vector>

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

// Starts the server and returns its port, 0 when it did not say it listens.
quint16 startServer(QProcess &server)
{
    server.start(QStringLiteral(TARVIO_SERVER_EXECUTABLE), {});
    if (!server.waitForStarted(kWaitMs))
        return 0;
    [[maybe_unused]] const bool said = QTest::qWaitFor(
        [&server] { return server.canReadLine() || server.state() == QProcess::NotRunning; }, kWaitMs);
    const QString line = QString::fromUtf8(server.readLine()).trimmed();
    const QRegularExpressionMatch listening =
        QRegularExpression(QStringLiteral(R"(^In ascolto su 127\.0\.0\.1:(\d+)$)")).match(line);
    return listening.hasMatch() ? quint16(listening.captured(1).toUInt()) : 0;
}

// Sockets listening on `port` of 127.0.0.1, as the system lists them: one per process that
// shares the port.
int listeningSockets(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    constexpr char kListen[] = "0A";
    int count = 0;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields.at(1) == local && fields.at(3) == kListen)
            ++count;
    }
    return count;
}

QByteArray health(quint16 port)
{
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(
        network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/health").arg(port)))));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!finished.wait(kWaitMs))
        return {};
    return reply->readAll();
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

    void saysItListensOnceEveryProcessDoes_data()
    {
        QTest::addColumn<int>("processes");
        QTest::newRow("one") << 1;
        QTest::newRow("three") << 3;
    }

    // Whoever connects as soon as the line is out must find every process there: a process that
    // listens alone takes every connection, beyond its share of the limits.
    void saysItListensOnceEveryProcessDoes()
    {
        QFETCH(int, processes);
        QTemporaryDir dir;
        QProcess server;
        QProcessEnvironment environment = serverEnvironment(dir.path());
        environment.insert(QStringLiteral("TARVIO_SERVER_PROCESSES"), QString::number(processes));
        server.setProcessEnvironment(environment);
        const quint16 port = startServer(server);
        QVERIFY2(port, server.readAllStandardError().constData());
        QCOMPARE(listeningSockets(port), processes);
        QCOMPARE(health(port), QByteArray("ok"));
        // Nothing more is said while they run: the line is the one a starting script waits for.
        QVERIFY(!server.canReadLine());

        server.terminate();
        QVERIFY(server.waitForFinished(kWaitMs));
        QCOMPARE(server.exitCode(), 0);
        QCOMPARE(listeningSockets(port), 0);
    }

    void acceptsAgainOnceDescriptorsAreFree()
    {
        QTemporaryDir dir;
        QProcess server;
        QProcessEnvironment environment = serverEnvironment(dir.path());
        // The undefined-behaviour checker tells readable memory by writing it into a pipe, which
        // it cannot open while the server is out of descriptors: it then takes every object for
        // one of an invalid type. Here it reports and goes on; the other tests keep it strict.
        if (environment.contains(QStringLiteral("UBSAN_OPTIONS")))
            environment.insert(QStringLiteral("UBSAN_OPTIONS"),
                               environment.value(QStringLiteral("UBSAN_OPTIONS")) + QStringLiteral(":halt_on_error=0"));
        server.setProcessEnvironment(environment);
        server.setChildProcessModifier([] {
            const rlimit few{128, 128};
            ::setrlimit(RLIMIT_NOFILE, &few);
        });
        const quint16 port = startServer(server);
        QVERIFY2(port, server.readAllStandardError().constData());
        QByteArray log;
        const auto logged = [&] {
            log += server.readAllStandardError();
            return log.contains("accepting connections failed");
        };

        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < 200; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress::LocalHost, port);
        }
        // Either the server says it ran out, or the wait ends; its answer afterwards is the test.
        std::ignore = QTest::qWaitFor(logged, kWaitMs);
        idle.clear();
        const QByteArray answer = health(port);
        log += server.readAllStandardError();
        QVERIFY2(answer == "ok", QByteArray(answer + " after the server said: " + log).constData());

        server.terminate();
        QVERIFY(server.waitForFinished(kWaitMs));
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
