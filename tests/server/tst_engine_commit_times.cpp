// Commit times only grow, also from one instance to another on the same database, whatever the
// transaction that used the last one wrote: documents, nothing at all, or a group whose last
// commit changed nothing. The stored last time is set ahead of the clock, so that only what the
// database keeps can give the next instance a later one. A document a commit changes is read
// inside its write with its own times, which an update keeps or moves on.
// TARVIO_TEST_ENGINE=postgres runs the same on PostgreSQL.
#include "protocol/caller.h"
#include "protocol/write.h"
#include "server/engine/document_engine.h"
#include "server/engine/sql_store.h"
#include "support/postgres_cluster.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

bool onPostgres()
{
    return qEnvironmentVariable("TARVIO_TEST_ENGINE") == u"postgres";
}

// How the instance that commits first uses its commit times.
enum class FirstCommit { ChangesDocuments, ChangesNothing, GroupEndingWithNoChange, GroupOfChanges };

Write note(const QString &id, qint64 n)
{
    return Write::set(u"notes/"_s + id, {{u"n"_s, n}});
}

// Removing a document nobody wrote changes nothing and logs nothing, but still takes a time.
Write noChange()
{
    return Write::remove(u"notes/never-written"_s);
}

} // namespace

Q_DECLARE_METATYPE(FirstCommit)

class EngineCommitTimesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void nextInstanceCommitsLater_data();
    void nextInstanceCommitsLater();
    void updateKeepsWhatTheWriteReadBack();
    void instanceGoesOnAfterOthersCommits_data();
    void instanceGoesOnAfterOthersCommits();

private:
    void setStoredTimeAhead(Timestamp ahead);
    Timestamp storedTimeAheadOfClock();
    DocumentEngine::Options options() const;
    // The last commit time of every transaction so far: the latest one reported.
    Timestamp commitFirst(DocumentEngine &engine, FirstCommit how);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<test::ScratchSchema> m_schema;
};

void EngineCommitTimesTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    if (onPostgres()) {
        m_schema = std::make_unique<test::ScratchSchema>();
        QVERIFY2(m_schema->isValid(), qPrintable(test::PostgresCluster::shared().errorString()));
    }
}

void EngineCommitTimesTest::cleanup()
{
    m_schema.reset();
    m_dir.reset();
}

DocumentEngine::Options EngineCommitTimesTest::options() const
{
    DocumentEngine::Options options{m_dir->filePath(u"documents.sqlite"_s)};
    if (m_schema)
        options.postgresConnection = m_schema->connection();
    return options;
}

Timestamp EngineCommitTimesTest::commitFirst(DocumentEngine &engine, FirstCommit how)
{
    switch (how) {
    case FirstCommit::ChangesDocuments:
        return engine.commit(Caller::server(), {note(u"a"_s, 1)}).commitTime;
    case FirstCommit::ChangesNothing:
        return engine.commit(Caller::server(), {noChange()}).commitTime;
    case FirstCommit::GroupEndingWithNoChange:
    case FirstCommit::GroupOfChanges:
        break;
    }
    const Write last = how == FirstCommit::GroupOfChanges ? note(u"c"_s, 3) : noChange();
    QList<Timestamp> times;
    int answered = 0;
    for (const Write &write : {note(u"b"_s, 2), last}) {
        engine.enqueueCommit(Caller::server(), {write}, this,
                             [&](const DocumentEngine::CommitOutcome &outcome) {
                                 ++answered;
                                 if (outcome.result)
                                     times << outcome.result->commitTime;
                             });
    }
    const quint64 groupsBefore = engine.groupsWritten();
    if (!QTest::qWaitFor([&] { return answered == 2; }, 10000))
        return {};
    // Both in one transaction, which used two times.
    if (engine.groupsWritten() != groupsBefore + 1 || times.size() != 2 || !(times[0] < times[1]))
        return {};
    return times[1];
}

void EngineCommitTimesTest::nextInstanceCommitsLater_data()
{
    QTest::addColumn<FirstCommit>("first");
    QTest::newRow("a commit that changes documents") << FirstCommit::ChangesDocuments;
    QTest::newRow("a commit that changes nothing") << FirstCommit::ChangesNothing;
    QTest::newRow("a group whose last commit changes nothing") << FirstCommit::GroupEndingWithNoChange;
    QTest::newRow("a group of changes") << FirstCommit::GroupOfChanges;
}

void EngineCommitTimesTest::setStoredTimeAhead(Timestamp ahead)
{
    std::unique_ptr<SqlStore> store = m_schema
        ? std::make_unique<SqlStore>(PostgresConnection::parse(m_schema->connection()))
        : std::make_unique<SqlStore>(options().databaseFile);
    store->beginWrite(Timestamp::now());
    store->setMetaValue(u"last_commit"_s, ahead.micros());
    store->commitWrite();
}

// A database with one commit, whose stored last time is an hour ahead of the clock.
Timestamp EngineCommitTimesTest::storedTimeAheadOfClock()
{
    const Timestamp ahead = Timestamp::fromMicros(Timestamp::now().micros() + 3'600'000'000);
    {
        DocumentEngine engine(options());
        engine.commit(Caller::server(), {note(u"start"_s, 0)});
    }
    setStoredTimeAhead(ahead);
    return ahead;
}

void EngineCommitTimesTest::nextInstanceCommitsLater()
{
    QFETCH(FirstCommit, first);
    const Timestamp ahead = storedTimeAheadOfClock();
    DocumentEngine firstInstance(options());
    const Timestamp used = commitFirst(firstInstance, first);
    QVERIFY2(ahead < used, "the first instance went on from the stored time");

    DocumentEngine nextInstance(options());
    const Timestamp next = nextInstance.commit(Caller::server(), {note(u"z"_s, 9)}).commitTime;
    QVERIFY2(used < next, qPrintable(u"%1 after %2"_s.arg(next.micros()).arg(used.micros())));
    QCOMPARE(nextInstance.getUnchecked(u"notes/z"_s)->updateTime, next);
}

// The update merges into the document as its write read it: fields, their types and its create
// time come through; its update time is the commit's.
void EngineCommitTimesTest::updateKeepsWhatTheWriteReadBack()
{
    DocumentEngine engine(options());
    const QVariantMap stored{{u"n"_s, qint64(1)}, {u"label"_s, u"prima"_s}, {u"ratio"_s, 0.5},
                             {u"blob"_s, QByteArray("\x00\xff", 2)}};
    const Timestamp created = engine.commit(Caller::server(), {Write::set(u"notes/u"_s, stored)}).commitTime;
    // Twice, so that the document read back has two different times.
    Timestamp updated;
    for (const qint64 n : {2, 3}) {
        updated = engine.commit(Caller::server(),
                                {Write::update(u"notes/u"_s, {{FieldPath::fromDotted(u"n"_s), n}})})
                      .commitTime;
    }
    QVERIFY(created < updated);
    const std::optional<StoredDocument> read = engine.getUnchecked(u"notes/u"_s);
    QVERIFY(read);
    QVariantMap expected = stored;
    expected.insert(u"n"_s, qint64(3));
    QCOMPARE(read->data, expected);
    QCOMPARE(read->data.value(u"ratio"_s).typeId(), QMetaType::Double);
    QCOMPARE(read->createTime, created);
    QCOMPARE(read->updateTime, updated);
}

namespace {
// What happens on the database between two commits of one instance.
enum class Meanwhile { StoredTimeRaised, OtherInstanceChanges, OtherInstanceChangesNothing, OwnGroup };
} // namespace

Q_DECLARE_METATYPE(Meanwhile)

void EngineCommitTimesTest::instanceGoesOnAfterOthersCommits_data()
{
    QTest::addColumn<Meanwhile>("meanwhile");
    QTest::newRow("another connection raised the stored time") << Meanwhile::StoredTimeRaised;
    QTest::newRow("another instance changed documents") << Meanwhile::OtherInstanceChanges;
    QTest::newRow("another instance changed nothing") << Meanwhile::OtherInstanceChangesNothing;
    QTest::newRow("the instance's own group writer committed") << Meanwhile::OwnGroup;
}

// An instance that committed last knows the time it stored; whatever another connection, its own
// group writer included, committed since must count instead. The stored time is ahead of the
// clock, so only what the instance reads from the database gives it a later time.
void EngineCommitTimesTest::instanceGoesOnAfterOthersCommits()
{
    QFETCH(Meanwhile, meanwhile);
    const Timestamp ahead = storedTimeAheadOfClock();
    DocumentEngine engine(options());
    Timestamp latest = engine.commit(Caller::server(), {note(u"a"_s, 1)}).commitTime;
    QVERIFY(ahead < latest);

    switch (meanwhile) {
    case Meanwhile::StoredTimeRaised:
        latest = Timestamp::fromMicros(latest.micros() + 1'000'000);
        setStoredTimeAhead(latest);
        break;
    case Meanwhile::OtherInstanceChanges:
    case Meanwhile::OtherInstanceChangesNothing: {
        DocumentEngine other(options());
        const Write write = meanwhile == Meanwhile::OtherInstanceChanges ? note(u"b"_s, 2) : noChange();
        const Timestamp theirs = other.commit(Caller::server(), {write}).commitTime;
        // A commit that changes nothing reports the time of what it left, not the one it used:
        // the next one of the same instance tells which that was.
        latest = meanwhile == Meanwhile::OtherInstanceChanges
            ? theirs
            : other.commit(Caller::server(), {note(u"b2"_s, 2)}).commitTime;
        QVERIFY(ahead < latest);
        break;
    }
    case Meanwhile::OwnGroup: {
        std::optional<Timestamp> grouped;
        engine.enqueueCommit(Caller::server(), {note(u"c"_s, 3)}, this,
                             [&](const DocumentEngine::CommitOutcome &outcome) {
                                 grouped = outcome.result ? outcome.result->commitTime : Timestamp();
                             });
        QTRY_VERIFY_WITH_TIMEOUT(grouped.has_value(), 10000);
        QVERIFY(latest < *grouped);
        latest = *grouped;
        break;
    }
    }
    const Timestamp next = engine.commit(Caller::server(), {note(u"z"_s, 9)}).commitTime;
    QVERIFY2(latest < next, qPrintable(u"%1 after %2"_s.arg(next.micros()).arg(latest.micros())));
}

QTEST_GUILESS_MAIN(EngineCommitTimesTest)
#include "tst_engine_commit_times.moc"
