// Two tarvio-server programs on one PostgreSQL database, as when a company runs more than one
// behind a balancer: an account made through one signs in through the other, and a change
// written through one reaches the listeners of the other, which learns of it only through the
// database. One server of several processes on one port is the same within one machine: each
// connection keeps its order, and every listener hears every change once, in commit order.
#include "../backend/document_fixture.h"

#include "backend/accounts.h"
#include "backend/remote_connector.h"
#include "server/accounts/account_service.h"

#include <QEventLoop>
#include <algorithm>
#include <memory>
#include <vector>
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
    ServerProcess(const QString &dataDirectory, const QString &engineConnection, int processes = 1)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TARVIO_SERVER_ADDRESS"_s, u"127.0.0.1"_s);
        environment.insert(u"TARVIO_SERVER_PORT"_s, u"0"_s);
        environment.insert(u"TARVIO_SERVER_DATADIRECTORY"_s, dataDirectory);
        environment.insert(u"TARVIO_ENGINE_KIND"_s, u"postgresql"_s);
        environment.insert(u"TARVIO_ENGINE_CONNECTION"_s, engineConnection);
        environment.insert(u"TARVIO_SERVER_PROCESSES"_s, QString::number(processes));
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
    void severalProcessesKeepEachConnectionsOrderAndTheCommitOrder();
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

void TestTwoServers::severalProcessesKeepEachConnectionsOrderAndTheCommitOrder()
{
    constexpr int kProcesses = 3;
    // With eight connections the system puts them all on one of three processes once in 2,000
    // runs; the test then checks one process only, which it passes too.
    constexpr int kListeningClients = 7;
    constexpr int kWrites = 40;
    ScratchDatabase database;
    QVERIFY2(database.isValid(), qPrintable(PostgresCluster::shared().errorString()));
    QTemporaryDir dataDirectory;
    QVERIFY(dataDirectory.isValid());
    const QString password = u"segreta123"_s;
    QStringList emails;
    {
        ServerCore::Options options;
        options.dataDirectory = dataDirectory.path();
        options.postgresConnection = database.connection();
        ServerCore core(options);
        QList<Write> members;
        for (int client = 0; client <= kListeningClients; ++client) {
            emails << u"tecnico%1@example.com"_s.arg(client);
            const QString uid = core.accounts().createAccount(emails.last(), password, {}).uid;
            members << Write::set(u"users/"_s + uid, {{u"companyId"_s, u"ordine"_s}, {u"role"_s, u"dipendente"_s}});
        }
        core.documents().commit(Caller::server(), members);
    }
    ServerProcess server(dataDirectory.path(), database.connection(), kProcesses);
    QString why;
    QVERIFY2(server.start(&why), qPrintable(why));

    std::vector<std::unique_ptr<Client>> clients;
    for (const QString &email : std::as_const(emails)) {
        clients.push_back(std::make_unique<Client>(server.url()));
        await(clients.back()->accounts.signInWithEmailAndPassword(email, password));
    }
    std::vector<std::unique_ptr<QueryRecorder>> recorders;
    std::vector<Subscription> subscriptions;
    for (size_t client = 1; client < clients.size(); ++client) {
        recorders.push_back(std::make_unique<QueryRecorder>());
        QueryRecorder &recorder = *recorders.back();
        subscriptions.push_back(clients[client]
                                    ->db.collection(u"clients"_s)
                                    .where(u"companyId"_s, FilterOp::Equal, u"ordine"_s)
                                    .listen(&recorder, recorder.onSnapshot(), recorder.onError()));
    }
    for (const std::unique_ptr<QueryRecorder> &recorder : recorders)
        QTRY_VERIFY_WITH_TIMEOUT(recorder->count() > 0, kPropagationTimeoutMs);

    // Sent at once, without waiting: each read must see the write sent before it.
    Documents &writer = clients.front()->db;
    std::vector<QCoro::Task<void>> writes;
    std::vector<QCoro::Task<DocumentSnapshot>> reads;
    for (int write = 1; write <= kWrites; ++write) {
        const QString path = u"clients/c%1"_s.arg(write, 3, 10, QChar(u'0'));
        writes.push_back(writer.doc(path).set({{u"companyId"_s, u"ordine"_s}, {u"seq"_s, qint64(write)}}));
        reads.push_back(writer.doc(path).get());
    }
    for (int write = 0; write < kWrites; ++write) {
        await(std::move(writes[size_t(write)]));
        const DocumentSnapshot read = await(std::move(reads[size_t(write)]));
        QVERIFY2(read.exists(), qPrintable(u"read %1 did not see its write"_s.arg(write + 1)));
        QCOMPARE(read.get(u"seq"_s).toLongLong(), qint64(write + 1));
    }

    // The connection's commits are made in the order sent, so each listener, wherever it is
    // served, hears the documents added in that order, each once.
    for (const std::unique_ptr<QueryRecorder> &recorder : recorders) {
        QTRY_VERIFY_WITH_TIMEOUT(recorder->last().docs().size() == kWrites, kPropagationTimeoutMs);
        QList<qint64> heard;
        for (const QuerySnapshot &snapshot : std::as_const(recorder->snapshots)) {
            QList<qint64> added;
            for (const DocumentChange &change : snapshot.docChanges()) {
                QCOMPARE(change.type, DocumentChange::Type::Added);
                added << change.document.get(u"seq"_s).toLongLong();
            }
            std::sort(added.begin(), added.end());
            heard << added;
        }
        QList<qint64> expected;
        for (int write = 1; write <= kWrites; ++write)
            expected << write;
        QCOMPARE(heard, expected);
        QVERIFY(recorder->errors.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestTwoServers)
#include "tst_two_servers.moc"
