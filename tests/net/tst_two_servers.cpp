// Two tarvio-server programs on one PostgreSQL database, as when a company runs more than one
// behind a balancer: an account made through one signs in through the other, and a change
// written through one reaches the listeners of the other, which learns of it only through the
// database.
#include "../backend/document_fixture.h"

#include "backend/accounts.h"
#include "backend/remote_connector.h"

#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

using namespace tarvio;
using namespace Qt::Literals::StringLiterals;
using namespace tarvio::test;

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kPropagationTimeoutMs = 10000;

// One tarvio-server process; stopped as on SIGTERM when this goes.
class ServerProcess {
public:
    ServerProcess(const QString &dataDirectory, const QString &engineConnection)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TARVIO_SERVER_ADDRESS"_s, u"127.0.0.1"_s);
        environment.insert(u"TARVIO_SERVER_PORT"_s, u"0"_s);
        environment.insert(u"TARVIO_SERVER_DATADIRECTORY"_s, dataDirectory);
        environment.insert(u"TARVIO_ENGINE_KIND"_s, u"postgresql"_s);
        environment.insert(u"TARVIO_ENGINE_CONNECTION"_s, engineConnection);
        m_process.setProcessEnvironment(environment);
    }

    ~ServerProcess()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(kStartTimeoutMs))
            m_process.kill();
    }

    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Starts the program and waits for the line it prints once listening. On failure returns
    // false with what the program printed in `why`.
    bool start(QString *why)
    {
        m_process.start(QStringLiteral(TARVIO_SERVER_EXECUTABLE), {});
        const QString line = waitForFirstLine();
        const QRegularExpressionMatch listening =
            QRegularExpression(uR"(^In ascolto su 127\.0\.0\.1:(\d+)$)"_s).match(line);
        if (!listening.hasMatch()) {
            *why = line + QString::fromUtf8(m_process.readAllStandardError());
            return false;
        }
        m_url = QUrl(u"ws://127.0.0.1:"_s + listening.captured(1));
        return true;
    }

    const QUrl &url() const { return m_url; }

private:
    QString waitForFirstLine()
    {
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &loop, [&] {
            if (m_process.canReadLine())
                loop.quit();
        });
        QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&m_process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        timeout.start(kStartTimeoutMs);
        if (!m_process.canReadLine() && m_process.state() != QProcess::NotRunning)
            loop.exec();
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

    QProcess m_process;
    QUrl m_url;
};

// What one desktop program holds: its connection to one of the servers.
struct Client {
    explicit Client(const QUrl &url) : connector(url) {}

    RemoteConnector connector;
    Accounts accounts{&connector};
    Documents db{&connector};
};

} // namespace

class TestTwoServers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void changesThroughOneServerReachListenersOfTheOther();
};

void TestTwoServers::changesThroughOneServerReachListenersOfTheOther()
{
    // Declared first, so that it is dropped after both servers have stopped.
    ScratchDatabase database;
    QVERIFY2(database.isValid(), qPrintable(PostgresCluster::shared().errorString()));

    // One data folder, as in a deployment where the servers share the signing key; the second
    // starts once the first has made it.
    QTemporaryDir dataDirectory;
    QVERIFY(dataDirectory.isValid());
    ServerProcess first(dataDirectory.path(), database.connection());
    ServerProcess second(dataDirectory.path(), database.connection());
    QString why;
    QVERIFY2(first.start(&why), qPrintable(why));
    QVERIFY2(second.start(&why), qPrintable(why));
    QVERIFY(first.url() != second.url());

    Client writer(first.url());
    Client reader(second.url());
    const User anna = await(writer.accounts.createUserWithEmailAndPassword(
        u"anna@example.com"_s, u"segreta123"_s));
    QVERIFY(!anna.uid.isEmpty());
    const User sameAnna =
        await(reader.accounts.signInWithEmailAndPassword(u"anna@example.com"_s, u"segreta123"_s));
    QCOMPARE(sameAnna.uid, anna.uid);

    const QString profilePath = u"users/"_s + anna.uid;
    DocumentRecorder recorder;
    const Subscription subscription =
        reader.db.doc(profilePath).listen(&recorder, recorder.onSnapshot(), recorder.onError());
    QTRY_VERIFY_WITH_TIMEOUT(recorder.count() > 0, kPropagationTimeoutMs);

    await(writer.db.doc(profilePath).set({{u"name"_s, u"Anna Rossi"_s}}, SetOptions::merge()));
    QTRY_VERIFY_WITH_TIMEOUT(recorder.last().get(u"name"_s).toString() == u"Anna Rossi"_s,
                             kPropagationTimeoutMs);
    QVERIFY(recorder.errors.isEmpty());
}

QTEST_GUILESS_MAIN(TestTwoServers)
#include "tst_two_servers.moc"
