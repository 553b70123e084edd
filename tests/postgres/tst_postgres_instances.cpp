/*
 * Runs several engines against one PostgreSQL database and checks what they must guarantee one
 * another: one shared schema, commits announced across engines, no lost update, and commits that
 * survive conflicts. Each test gets a fresh scratch database in init and gives it up in cleanup.
 * Instances runs a piece of work on several threads, each with an engine of its own, and gathers
 * errors and commits per thread. The test thread reads those results only after finish has
 * returned true. RawSession adds plain SQL sessions, which hold a lock or look at the server from
 * outside the engines.
 */
#include "protocol/backend_error.h"
#include "protocol/caller.h"
#include "protocol/field_value.h"
#include "protocol/query_spec.h"
#include "protocol/write.h"
#include "server/engine/document_engine.h"
#include "server/engine/listener_hub.h"
#include "server/engine/sql_store.h"
#include "support/postgres_cluster.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <latch>
#include <memory>
#include <optional>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

constexpr int kIncrementsPerInstance = 100;
// Long enough that within a test only announced commits can arrive.
constexpr int kNoPollingMs = 600'000;
// The document the counting tests contend for. Each of them sets it before the instances start,
// because their work updates it and reads it without checking that it exists.
const QString kCounter = u"contatori/unico"_s;

std::unique_ptr<DocumentEngine> openEngine(const QString &connection, int pollIntervalMs = 200)
{
    DocumentEngine::Options options;
    options.postgresConnection = connection;
    options.changePollIntervalMs = pollIntervalMs;
    return std::make_unique<DocumentEngine>(options);
}

// Returns -1 for a missing document, so that it can't be mistaken for a counter still at 0.
qint64 counterValue(DocumentEngine &engine)
{
    const std::optional<StoredDocument> counter = engine.getUnchecked(kCounter);
    return counter ? counter->data.value(u"n"_s).toLongLong() : -1;
}

// Sends the amount to add rather than a new total, so the writer needs neither a read nor a
// precondition.
Write increment(qint64 by)
{
    return Write::update(kCounter, {{FieldPath::fromDotted(u"n"_s), FieldValue::increment(by)}});
}

// What one instance's thread saw.
struct InstanceRun {
    // Empty unless a BackendError ended the work early.
    QString error;
    int preconditionFailures = 0;
    // Holds successful commits only. The first number means something just to the test that stores
    // it.
    QList<std::pair<qint64, Timestamp>> commits; // value written, commit time
};

using InstanceWork = std::function<void(DocumentEngine &, InstanceRun &)>;

// Instances on threads of their own, each with its own engine and connection, as separate
// servers would be. They open their engines together when `togetherFromTheStart`, else they
// start working together once all are open.
class Instances {
public:
    // Both lists get their full size before a thread starts, so the reference each thread keeps to
    // its own run stays valid and no two threads write to the same element.
    Instances(const QString &connection, int count, InstanceWork work, bool togetherFromTheStart = false)
        : m_runs(count), m_ready(count)
    {
        for (int i = 0; i < count; ++i) {
            InstanceRun &run = m_runs[i];
            // The connection string, the work and the flag are captured by copy, because the
            // constructor may have returned before the thread reads them. The run is captured by
            // reference, as it is where the results go.
            m_threads.emplace_back(QThread::create([=, this, &run] {
                try {
                    // Waiting before the engine is opened makes the openings themselves collide.
                    // In the other mode the wait comes after, so that slow openings don't spread
                    // out the work.
                    if (togetherFromTheStart)
                        m_ready.arrive_and_wait();
                    const auto engine = openEngine(connection);
                    if (!togetherFromTheStart)
                        m_ready.arrive_and_wait();
                    work(*engine, run);
                } catch (const BackendError &error) {
                    // A failed check on this thread could not end the test function, so the error
                    // is kept as text for the test thread to examine.
                    run.error = error.toString();
                }
            }));
            m_threads.back()->start();
        }
    }

    // Must return true before runs() is read, since the runs have no lock. Each thread is given up
    // to 60 seconds, and the first one that exceeds it makes the result false without waiting for
    // the rest.
    bool finish()
    {
        return std::all_of(m_threads.begin(), m_threads.end(), [](const auto &thread) {
            return thread->wait(QDeadlineTimer(60000));
        });
    }
    const QList<InstanceRun> &runs() const { return m_runs; }

private:
    QList<InstanceRun> m_runs;
    std::latch m_ready;
    // Declared last and so destroyed first, while the runs and the latch that the threads use
    // still exist.
    std::vector<std::unique_ptr<QThread>> m_threads;
};

// A plain session beside the engines, as another program on the same database would be.
class RawSession {
public:
    // The object's address makes the connection name unique among live sessions. Qt replaces a
    // connection when a name is added again, so two sessions in one test need different names.
    explicit RawSession(const QString &connection)
        : m_name(u"raw-"_s + QString::number(quintptr(this)))
    {
        const PostgresConnection where = PostgresConnection::parse(connection);
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, m_name);
        db.setHostName(where.host);
        db.setPort(where.port);
        db.setDatabaseName(where.database);
        db.setUserName(where.user);
        db.open();
    }
    ~RawSession()
    {
        // The handle is a temporary that is gone when this statement ends. Qt expects no handle to
        // be left when removeDatabase is called. Passing false keeps Qt from opening the
        // connection just to close it.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool exec(const QString &sql)
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        if (query.exec(sql))
            return true;
        qWarning() << sql << query.lastError().text();
        return false;
    }
    // Gives the first column of the first row, or -1 if the statement fails or returns no row.
    qint64 number(const QString &sql)
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        return query.exec(sql) && query.next() ? query.value(0).toLongLong() : -1;
    }

private:
    QString m_name;
};

} // namespace

class PostgresInstancesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void instancesStartingTogetherShareOneSchema();
    void commitOnOneInstanceReachesListenersOnAnother();
    void racingReadModifyWriteLosesNothing();
    void concurrentIncrementsAllCommit();
    void conflictWithAnotherWriterIsRetried();

private:
    std::unique_ptr<test::ScratchDatabase> m_database;
};

void PostgresInstancesTest::initTestCase()
{
    test::PostgresCluster &cluster = test::PostgresCluster::shared();
    // A failure here makes Qt Test skip every test function, so without a server there is one
    // clear error instead of one for each test.
    QVERIFY2(cluster.isRunning(), qPrintable(cluster.errorString()));
}

void PostgresInstancesTest::init()
{
    m_database = std::make_unique<test::ScratchDatabase>();
    QVERIFY2(m_database->isValid(), qPrintable(test::PostgresCluster::shared().errorString()));
}

void PostgresInstancesTest::cleanup()
{
    // Engines and sessions are locals of the test function, so they are gone by the time the
    // database is released.
    m_database.reset();
}

// CREATE TABLE IF NOT EXISTS run by two sessions at once can still collide.
void PostgresInstancesTest::instancesStartingTogetherShareOneSchema()
{
    constexpr int kInstances = 6;
    Instances instances(
        m_database->connection(), kInstances,
        [](DocumentEngine &engine, InstanceRun &run) {
            // A random id gives each instance a document of its own, so the commits don't
            // overwrite each other and can be counted afterwards.
            const CommitResult result = engine.commit(
                Caller::server(), {Write::set(u"avvii/"_s + QUuid::createUuid().toString(QUuid::Id128),
                                              {{u"x"_s, 1}})});
            run.commits.append({1, result.commitTime});
        },
        true);
    QVERIFY(instances.finish());
    for (const InstanceRun &run : instances.runs())
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QuerySpec all;
    all.collectionPath = u"avvii"_s;
    // A seventh engine does the counting. It finds all 6 documents only if the instances wrote to
    // the same tables.
    QCOMPARE(openEngine(m_database->connection())->queryUnchecked(all).size(), kInstances);
}

void PostgresInstancesTest::commitOnOneInstanceReachesListenersOnAnother()
{
    // Polling would come after 10 minutes, while the waits below end after 5 seconds, so a
    // delivery in time must come from an announcement.
    const auto writer = openEngine(m_database->connection(), kNoPollingMs);
    const auto reader = openEngine(m_database->connection(), kNoPollingMs);
    // The hub holds a plain pointer to the reader. Declared after it, the hub is destroyed first.
    ListenerHub hub(reader.get());
    std::optional<StoredDocument> seenDocument;
    QList<StoredDocument> seenQuery;
    int deliveries = 0;
    QString error;
    const auto onError = [&](const BackendError &e) { error = e.toString(); };
    hub.listenDocument(
        Caller::server(), u"note/a"_s,
        [&](const std::optional<StoredDocument> &doc) {
            seenDocument = doc;
            ++deliveries;
        },
        onError);
    QuerySpec urgent;
    urgent.collectionPath = u"note"_s;
    urgent.filter = Filter::field(u"urgente"_s, FilterOp::Equal, true);
    hub.listenQuery(
        Caller::server(), urgent,
        [&](const QList<StoredDocument> &docs) {
            seenQuery = docs;
            ++deliveries;
        },
        onError);
    // Each listener first reports the present state, here no document and an empty result. Waiting
    // for both keeps these answers apart from those the commits cause.
    QTRY_COMPARE(deliveries, 2);

    QElapsedTimer sinceCommit;
    sinceCommit.start();
    writer->commit(Caller::server(), {Write::set(u"note/a"_s, {{u"urgente"_s, true}})});
    QTRY_VERIFY_WITH_TIMEOUT(seenDocument && seenQuery.size() == 1, 5000);
    qInfo("the other instance's listeners saw the commit after %lld ms", sinceCommit.elapsed());

    writer->commit(Caller::server(), {Write::remove(u"note/a"_s)});
    // The same condition held before the document was written, so it proves the removal only
    // because the wait above saw the document arrive.
    QTRY_VERIFY_WITH_TIMEOUT(!seenDocument && seenQuery.isEmpty(), 5000);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Two first answers, two for the write and two for the removal. A higher number would mean
    // that a listener was told twice of one change.
    QCOMPARE(deliveries, 6);
}

// Read, then write only if nobody wrote in between: the precondition is checked inside the
// serialisable transaction, so of two instances that read the same version only one succeeds.
void PostgresInstancesTest::racingReadModifyWriteLosesNothing()
{
    openEngine(m_database->connection())
        ->commit(Caller::server(), {Write::set(kCounter, {{u"n"_s, 0}})});
    Instances instances(m_database->connection(), 2, [](DocumentEngine &engine, InstanceRun &run) {
        // The limit on attempts ends the loop if no commit gets through. The run then has fewer
        // than 100 commits and fails the size check below.
        for (int attempt = 0; run.commits.size() < kIncrementsPerInstance && attempt < 10000; ++attempt) {
            const std::optional<StoredDocument> read = engine.getUnchecked(kCounter);
            const qint64 next = read->data.value(u"n"_s).toLongLong() + 1;
            Write write = Write::update(kCounter, {{FieldPath::fromDotted(u"n"_s), next}});
            // If both instances read 7, both try to write 8. The first commit changes the update
            // time, so the second no longer matches and has to read again.
            write.precondition = Precondition::updatedAt(read->updateTime);
            try {
                // The commit runs before the append, so an attempt that throws leaves no entry
                // behind.
                run.commits.append({next, engine.commit(Caller::server(), {write}).commitTime});
            } catch (const BackendError &error) {
                // Aborted is the expected outcome of a lost race. Anything else leaves the work
                // and ends up in the run's error.
                if (error.code() != ErrorCode::Aborted)
                    throw;
                ++run.preconditionFailures;
            }
        }
    });
    QVERIFY(instances.finish());

    QList<std::pair<qint64, Timestamp>> commits;
    for (const InstanceRun &run : instances.runs()) {
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        QCOMPARE(run.commits.size(), kIncrementsPerInstance);
        commits += run.commits;
    }
    qInfo("lost races: %d and %d", instances.runs().at(0).preconditionFailures,
          instances.runs().at(1).preconditionFailures);
    QCOMPARE(counterValue(*openEngine(m_database->connection())), 2 * kIncrementsPerInstance);
    // Each value was written once, and commit times grow with them across both instances.
    std::sort(commits.begin(), commits.end());
    // After sorting, index 0 must hold 1 and index 199 must hold 200. If 8 had been written twice,
    // the second 8 would stand at index 8, where 9 is expected.
    for (int i = 0; i < commits.size(); ++i) {
        QCOMPARE(commits.at(i).first, qint64(i + 1));
        if (i > 0)
            QVERIFY(commits.at(i - 1).second < commits.at(i).second);
    }
}

// Writes that need no precondition must not fail because other instances write at the same
// moment, however many there are.
void PostgresInstancesTest::concurrentIncrementsAllCommit()
{
    constexpr int kInstances = 8;
    constexpr int kIncrements = 25;
    openEngine(m_database->connection())
        ->commit(Caller::server(), {Write::set(kCounter, {{u"n"_s, 0}})});
    Instances instances(m_database->connection(), kInstances,
                        [](DocumentEngine &engine, InstanceRun &) {
                            // Nothing here catches or repeats, so a conflict that commit lets
                            // through ends this loop and shows up in the run's error.
                            for (int i = 0; i < kIncrements; ++i)
                                engine.commit(Caller::server(), {increment(1)});
                        });
    QVERIFY(instances.finish());
    for (const InstanceRun &run : instances.runs())
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    // 8 times 25 makes 200. Less would mean a lost increment, more would mean one applied twice by
    // a retry.
    QCOMPARE(counterValue(*openEngine(m_database->connection())), kInstances * kIncrements);
}

// A writer outside the engine changes a row the engine's commit writes too; the engine's
// transaction waits for it, is refused as no longer serialisable, and is run again.
void PostgresInstancesTest::conflictWithAnotherWriterIsRetried()
{
    // Opened and used before the raw sessions, so that engine_meta and its last_commit row exist
    // when they are read.
    const auto engine = openEngine(m_database->connection());
    engine->commit(Caller::server(), {Write::set(kCounter, {{u"n"_s, 1}})});
    RawSession other(m_database->connection());
    // A second session is needed because PostgreSQL keeps its view of pg_stat_activity for the
    // length of a transaction. Polling from the session with the open transaction would keep
    // giving the first answer.
    RawSession watcher(m_database->connection());
    QVERIFY(other.exec(u"BEGIN ISOLATION LEVEL SERIALIZABLE"_s));
    // The row stays locked until the COMMIT below, which is what the engine's commit runs into.
    QVERIFY(other.exec(u"UPDATE engine_meta SET value = value + 1 WHERE name = 'last_commit'"_s));
    const qint64 otherCommitTime =
        other.number(u"SELECT value FROM engine_meta WHERE name = 'last_commit'"_s);

    // The commit blocks on that lock, so it needs its own thread while this one watches and then
    // releases it.
    Instances instances(m_database->connection(), 1, [](DocumentEngine &engine, InstanceRun &run) {
        run.commits.append({0, engine.commit(Caller::server(), {increment(1)}).commitTime});
    });
    // Committing before the engine waits on the lock could let it start from the new state, and no
    // conflict would arise.
    QTRY_COMPARE_WITH_TIMEOUT(
        watcher.number(u"SELECT count(*) FROM pg_stat_activity"
                       " WHERE datname = current_database() AND wait_event_type = 'Lock'"_s),
        qint64(1), 10000);
    QVERIFY(other.exec(u"COMMIT"_s));
    QVERIFY(instances.finish());

    const InstanceRun &run = instances.runs().constFirst();
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    // 1 plus a single increment: the refused attempt must leave no trace, although the work was
    // run twice.
    QCOMPARE(counterValue(*engine), qint64(2));
    // Run again on the state the other writer left, so its commit time still comes later.
    QVERIFY(run.commits.constFirst().second.micros() > otherCommitTime);
}

QTEST_GUILESS_MAIN(PostgresInstancesTest)
#include "tst_postgres_instances.moc"
