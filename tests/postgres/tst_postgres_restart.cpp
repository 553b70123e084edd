// The PostgreSQL server, or only an engine's session, goes away under running engines and comes
// back: calls fail as Unavailable meanwhile, and afterwards work again without a new engine, with
// listeners that still hear of every change.
#include "backend/remote_connector.h"
#include "protocol/backend_error.h"
#include "protocol/caller.h"
#include "protocol/query_spec.h"
#include "protocol/write.h"
#include "server/engine/document_engine.h"
#include "server/engine/listener_hub.h"
#include "support/await.h"
#include "support/postgres_cluster.h"
#include "support/remote_test_server.h"

#include <QtTest>
#include <functional>
#include <memory>
#include <optional>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// Long enough that within a test only announced commits reach another instance.
constexpr int kNoPollingMs = 600'000;
constexpr int kDeliveryTimeoutMs = 5000;

// Named, so that the test can end this engine's session alone.
std::unique_ptr<DocumentEngine> openEngine(const QString &connection, const QString &name,
                                           int pollIntervalMs = kNoPollingMs)
{
    DocumentEngine::Options options;
    options.postgresConnection = connection + u" application_name="_s + name;
    options.changePollIntervalMs = pollIntervalMs;
    return std::make_unique<DocumentEngine>(options);
}

std::optional<BackendError> errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const BackendError &error) {
        return error;
    }
    return std::nullopt;
}

QString describe(const std::optional<BackendError> &error)
{
    return error ? error->toString() : u"no error"_s;
}

bool isUnavailable(const std::optional<BackendError> &error)
{
    return error && error->code() == ErrorCode::Unavailable;
}

Write note(const QString &path, const QString &text)
{
    return Write::set(path, {{u"testo"_s, text}});
}

QString textOf(const std::optional<StoredDocument> &document)
{
    return document ? document->data.value(u"testo"_s).toString() : QString();
}

QuerySpec notes()
{
    QuerySpec spec;
    spec.collectionPath = u"note"_s;
    return spec;
}

// What the listeners of one hub were last told: one on note/a, one on the whole collection.
class NoteWatch {
public:
    explicit NoteWatch(DocumentEngine *engine) : m_hub(engine)
    {
        const auto onError = [this](const BackendError &e) { errors << e.toString(); };
        m_hub.listenDocument(
            Caller::server(), u"note/a"_s,
            [this](const std::optional<StoredDocument> &document) {
                m_document = document;
                ++deliveries;
            },
            onError);
        m_hub.listenQuery(
            Caller::server(), notes(),
            [this](const QList<StoredDocument> &documents) { m_collection = documents; },
            onError);
    }

    QString text() const { return textOf(m_document); }
    qsizetype collectionSize() const { return m_collection.size(); }

    int deliveries = 0;
    QStringList errors;

private:
    ListenerHub m_hub;
    std::optional<StoredDocument> m_document;
    QList<StoredDocument> m_collection;
};

} // namespace

class PostgresRestartTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void restartUnderRunningInstances();
    void firstCallAfterAnUnnoticedDisconnectWorks_data();
    void firstCallAfterAnUnnoticedDisconnectWorks();
    void listenersCatchUpAndListenAgainAfterReconnecting();

private:
    test::PostgresCluster &cluster() { return test::PostgresCluster::shared(); }
    void endSessionsOf(const QString &applicationName);

    std::unique_ptr<test::ScratchDatabase> m_database;
};

void PostgresRestartTest::initTestCase()
{
    QVERIFY2(cluster().isRunning(), qPrintable(cluster().errorString()));
}

void PostgresRestartTest::init()
{
    m_database = std::make_unique<test::ScratchDatabase>();
    QVERIFY2(m_database->isValid(), qPrintable(cluster().errorString()));
}

void PostgresRestartTest::cleanup()
{
    // A failed test may leave the server stopped.
    if (!cluster().isRunning())
        cluster().startAgain();
    m_database.reset();
}

void PostgresRestartTest::endSessionsOf(const QString &applicationName)
{
    const int ended = cluster().endSessions(m_database->name(), applicationName);
    QVERIFY2(ended > 0, qPrintable(u"no session ended: "_s + cluster().errorString()));
}

// Two engines on one database, as two servers behind a balancer, and a tarvio-server with a
// program connected to it (a third instance). The listening engine polls as a server does;
// the other never does.
void PostgresRestartTest::restartUnderRunningInstances()
{
    const auto listening = openEngine(m_database->connection(), u"ascolto"_s, 200);
    const auto other = openEngine(m_database->connection(), u"altro"_s);
    NoteWatch watch(listening.get());
    test::RemoteTestServer server(true, m_database->connection());
    RemoteConnector program(server.url());
    QTRY_VERIFY(program.isConnected());
    listening->commit(Caller::server(), {note(u"note/a"_s, u"prima"_s)});
    QTRY_COMPARE(watch.text(), u"prima"_s);

    QVERIFY2(cluster().stop(), qPrintable(cluster().errorString()));
    const auto commitError = errorOf(
        [&] { listening->commit(Caller::server(), {note(u"note/a"_s, u"durante"_s)}); });
    QVERIFY2(isUnavailable(commitError), qPrintable(describe(commitError)));
    QVERIFY(!commitError->message().isEmpty());
    const auto getError = errorOf([&] { listening->get(Caller::server(), u"note/a"_s); });
    QVERIFY2(isUnavailable(getError), qPrintable(describe(getError)));
    const auto queryError = errorOf([&] { listening->query(Caller::server(), notes()); });
    QVERIFY2(isUnavailable(queryError), qPrintable(describe(queryError)));
    const auto otherError =
        errorOf([&] { other->commit(Caller::server(), {note(u"note/b"_s, u"durante"_s)}); });
    QVERIFY2(isUnavailable(otherError), qPrintable(describe(otherError)));
    // The program is told Unavailable, never an internal error, and stays connected.
    QList<Write> fromProgram{note(u"note/a"_s, u"dal programma"_s)};
    test::expectError(program.commit(fromProgram), ErrorCode::Unavailable);
    test::expectError(program.getDocument(u"note/a"_s), ErrorCode::Unavailable);
    QVERIFY(program.isConnected());
    QVERIFY2(cluster().startAgain(), qPrintable(cluster().errorString()));

    other->commit(Caller::server(), {note(u"note/a"_s, u"dopo"_s)});
    QTRY_COMPARE_WITH_TIMEOUT(watch.text(), u"dopo"_s, kDeliveryTimeoutMs);
    test::await(program.commit(fromProgram));
    QTRY_COMPARE_WITH_TIMEOUT(watch.text(), u"dal programma"_s, kDeliveryTimeoutMs);
    QCOMPARE(textOf(test::await(program.getDocument(u"note/a"_s))), u"dal programma"_s);
    listening->commit(Caller::server(), {note(u"note/c"_s, u"propria"_s)});
    QTRY_COMPARE_WITH_TIMEOUT(watch.collectionSize(), 2, kDeliveryTimeoutMs);
    QVERIFY(!listening->get(Caller::server(), u"note/b"_s));
    QVERIFY2(watch.errors.isEmpty(), qPrintable(watch.errors.join(u'\n')));
}

void PostgresRestartTest::firstCallAfterAnUnnoticedDisconnectWorks_data()
{
    QTest::addColumn<bool>("write");
    QTest::newRow("a read") << false;
    QTest::newRow("a write") << true;
}

// The session ends while the event loop does not run: the engine finds the dead connection
// only when its next statement fails, and runs that statement again on a new connection.
void PostgresRestartTest::firstCallAfterAnUnnoticedDisconnectWorks()
{
    QFETCH(bool, write);
    const auto engine = openEngine(m_database->connection(), u"unico"_s);
    engine->commit(Caller::server(), {note(u"note/a"_s, u"uno"_s)});
    endSessionsOf(u"unico"_s);

    const auto error = errorOf([&] {
        if (write)
            engine->commit(Caller::server(), {note(u"note/a"_s, u"due"_s)});
        else
            engine->get(Caller::server(), u"note/a"_s);
    });
    QVERIFY2(!error, qPrintable(describe(error)));
    QCOMPARE(textOf(engine->get(Caller::server(), u"note/a"_s)), write ? u"due"_s : u"uno"_s);
}

// Neither engine polls, so what reaches the listening one comes only from announcements and
// from the catch-up after it reconnected.
void PostgresRestartTest::listenersCatchUpAndListenAgainAfterReconnecting()
{
    const auto listening = openEngine(m_database->connection(), u"ascolto"_s);
    const auto other = openEngine(m_database->connection(), u"altro"_s);
    NoteWatch watch(listening.get());
    // Written by the listening engine itself, so that no announcement is still on its way.
    listening->commit(Caller::server(), {note(u"note/a"_s, u"prima"_s)});
    QTRY_COMPARE(watch.text(), u"prima"_s);

    endSessionsOf(u"ascolto"_s);
    QCoreApplication::processEvents();
    // Announced while the listening engine had no connection.
    other->commit(Caller::server(), {note(u"note/a"_s, u"mentre ero via"_s)});
    QCoreApplication::processEvents();
    QCOMPARE(watch.text(), u"prima"_s);
    // Any call reconnects, here one that reads something else.
    listening->get(Caller::server(), u"note/altro"_s);
    QTRY_COMPARE_WITH_TIMEOUT(watch.text(), u"mentre ero via"_s, kDeliveryTimeoutMs);

    other->commit(Caller::server(), {note(u"note/a"_s, u"annunciata"_s), note(u"note/b"_s, u"b"_s)});
    QTRY_COMPARE_WITH_TIMEOUT(watch.text(), u"annunciata"_s, kDeliveryTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(watch.collectionSize(), 2, kDeliveryTimeoutMs);
    QVERIFY2(watch.errors.isEmpty(), qPrintable(watch.errors.join(u'\n')));
}

QTEST_GUILESS_MAIN(PostgresRestartTest)
#include "tst_postgres_restart.moc"
