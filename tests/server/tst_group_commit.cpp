// Commits queued in one turn of the event loop are written in one transaction, each judged by the
// rules, timed and logged as if it were alone; one that is refused or fails takes none of the
// others with it, and a failure of the database or the process under the group leaves nothing of
// it. TARVIO_TEST_ENGINE=postgres runs the same on PostgreSQL.
#include "backend/documents.h"
#include "backend/embedded_connector.h"
#include "backend/remote_connector.h"
#include "protocol/backend_error.h"
#include "protocol/caller.h"
#include "protocol/write.h"
#include "server/engine/access_policy.h"
#include "server/engine/document_engine.h"
#include "server/engine/listener_hub.h"
#include "server/server_core.h"
#include "server/engine/sql_store.h"
#include "support/await.h"
#include "support/postgres_cluster.h"
#include "support/remote_test_server.h"

#include <QProcess>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <memory>
#include <optional>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace tarvio {
// QCOMPARE finds this overload through the namespace of its argument, so a mismatch prints the
// names of the two codes. The text is allocated by QTest::toString, and the test framework frees
// it.
inline char *toString(const ErrorCode &code)
{
    return QTest::toString(errorCodeName(code));
}
} // namespace tarvio

namespace {

const QString kCompany = u"c1"_s;
const QString kShared = u"appointments/shared"_s;
// In milliseconds, for the child process to start, write and die.
constexpr int kChildTimeoutMs = 30000;

// Has to match exactly: unset or any other value means that the tests run on SQLite.
bool onPostgres()
{
    return qEnvironmentVariable("TARVIO_TEST_ENGINE") == u"postgres";
}

// The default company is the one init() puts u1, u2 and u3 in. Another one, such as c2, makes a
// write that the rules refuse to these users.
QVariantMap appointment(const QString &company = kCompany)
{
    return {{u"companyId"_s, company}, {u"title"_s, u"Sopralluogo"_s}};
}

Write newAppointment(const QString &id, const QString &company = kCompany)
{
    return Write::set(u"appointments/"_s + id, appointment(company));
}

// What the engine answered one queued commit, once it did.
struct Answer {
    // Look at this before the outcome: an answer still awaited holds a default outcome, which has
    // no error either.
    bool settled = false;
    DocumentEngine::CommitOutcome outcome;

    // Empty for a commit that passed and also for one not yet answered, so the tests wait for
    // `settled` first.
    std::optional<ErrorCode> errorCode() const
    {
        return outcome.error ? std::optional(outcome.error->code()) : std::nullopt;
    }
    // A refused commit has no result and gives a default Timestamp, so compare times only of
    // commits known to have passed.
    Timestamp commitTime() const { return outcome.result ? outcome.result->commitTime : Timestamp(); }
};
using Answers = QList<std::shared_ptr<Answer>>;

// True of an empty list too, so a test has to queue something before it waits on this.
bool allSettled(const Answers &answers)
{
    return std::all_of(answers.cbegin(), answers.cend(),
                       [](const std::shared_ptr<Answer> &answer) { return answer->settled; });
}

// Lets everything through, but ends the engine's database session while judging one write:
// the commits before it in the group are then written to a transaction that is gone.
class SessionEndingPolicy : public OpenAccessPolicy {
public:
    SessionEndingPolicy(QString path, QString database, QString applicationName)
        : m_path(std::move(path)), m_database(std::move(database)),
          m_applicationName(std::move(applicationName))
    {
    }

    // The engine holds the policy as const, which is why the state changed here is mutable.
    void authorizeWrite(const Caller &, const Write &write, const std::optional<StoredDocument> &,
                        const std::optional<QVariantMap> &) const override
    {
        // The flag lets the sessions be ended once only. If the same path is judged again, the
        // write passes and the count of the first time stays as it was.
        if (write.path != m_path || m_ended)
            return;
        m_ended = true;
        m_endedSessions = test::PostgresCluster::shared().endSessions(m_database, m_applicationName);
    }

    // Read it after the commits are answered: the count is a plain int, set while the write is
    // being judged.
    int endedSessions() const { return m_endedSessions; }

private:
    QString m_path;
    QString m_database;
    QString m_applicationName;
    mutable bool m_ended = false;
    mutable int m_endedSessions = 0;
};

// Holds the writing of one document until the test lets it go.
class HoldingPolicy : public OpenAccessPolicy {
public:
    explicit HoldingPolicy(QString path) : m_path(std::move(path)) {}

    // Runs on the engine's writing side while the test goes on in its event loop, so the two share
    // only a semaphore and atomics.
    void authorizeWrite(const Caller &, const Write &write, const std::optional<StoredDocument> &,
                        const std::optional<QVariantMap> &) const override
    {
        if (write.path != m_path)
            return;
        // Set before the wait, so that a test which sees holding() knows that the writer is at
        // this document and cannot go past it until release().
        m_holding = true;
        // The semaphore starts at 0, so this blocks until release() adds one. The limit of ten
        // seconds keeps a test that failed early from hanging the writer for good; it is twice
        // what QTRY_VERIFY waits by default. After a timeout the result is false, and the write is
        // let through all the same.
        m_released = m_release.tryAcquire(1, 10000);
    }

    bool holding() const { return m_holding; }
    bool released() const { return m_released; }
    // Const because the test keeps the policy as a const object, the same way the engine sees it.
    void release() const { m_release.release(); }

private:
    QString m_path;
    mutable QSemaphore m_release;
    mutable std::atomic<bool> m_holding = false;
    mutable std::atomic<bool> m_released = false;
};

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// each test and around each row of its data. A slot ending in _data only fills the table for the
// test it is named after. Each run therefore has a database and a server core of its own, and no
// test sees what another wrote.
class GroupCommitTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void commitsOfOneTurnShareOneTransaction();
    void unchangedDocumentKeepsItsTimeInAGroup();
    void failedCommitIsUndoneAlone_data();
    void failedCommitIsUndoneAlone();
    void readChangedEarlierInTheGroupAborts();
    void rulesSeeEarlierCommitsOfTheGroup_data();
    void rulesSeeEarlierCommitsOfTheGroup();
    void ruleQueriesSeeEarlierCommitsOfTheGroup();
    void listenersHearTheGroupOnceAfterTheReplies();
    void readCacheForgetsWhatCommitsChange_data();
    void readCacheForgetsWhatCommitsChange();
    void lostConnectionMidGroupWritesNothing();
    void deadProcessMidGroupWritesNothing();
    void commitsOfSeveralProgramsShareAGroup();
    void networkRepliesReachTheirSenders();
    void readsAreAnsweredWhileAGroupIsWritten();
    void ownCommitsAreAnnouncedOnce();
    void engineGoesAwayWithWorkUnderWay();

private:
    std::shared_ptr<Answer> queue(const Caller &caller, const QList<Write> &writes);
    void addMember(const QString &uid, const QString &company = kCompany);
    bool exists(const QString &path) { return engine().getUnchecked(path).has_value(); }
    // Null on SQLite, where init() makes no schema; openStore() and poisonIndexRowsOf() take the
    // file instead.
    QString connection() const { return m_schema ? m_schema->connection() : QString(); }
    std::unique_ptr<SqlStore> openStore();
    // From now on the database itself refuses the index rows of `path`, as it would refuse rows
    // it cannot hold: the commit fails after it wrote its document.
    void poisonIndexRowsOf(const QString &path);
    // Reads through a store opened for this call, not through the engine under test, so it shows
    // what has really reached the database.
    QList<ChangeRecord> changesSince(qint64 sequence) { return openStore()->changesAfter(sequence); }
    qint64 latestChange() { return openStore()->latestChange(); }
    // Valid between init() and cleanup() only, since each run makes a new core.
    DocumentEngine &engine() { return m_core->documents(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<test::ScratchSchema> m_schema;
    std::unique_ptr<ServerCore> m_core;
};

// The schema has to exist before the core, which is given its connection string. The seeding goes
// through commit(), which returns when the data is written, so a test starts with nothing queued.
void GroupCommitTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    if (onPostgres()) {
        m_schema = std::make_unique<test::ScratchSchema>();
        QVERIFY2(m_schema->isValid(), qPrintable(test::PostgresCluster::shared().errorString()));
    }
    // With the access rules, as tarvio-server runs.
    m_core = std::make_unique<ServerCore>(ServerCore::Options{m_dir->path(), false, connection()});
    // Written as the server, because no user belongs to the company yet. The tests count on
    // kShared being there, with the title Sopralluogo.
    m_core->documents().commit(Caller::server(),
                               {Write::set(u"companies/"_s + kCompany, {{u"name"_s, u"Azienda"_s}}),
                                Write::set(kShared, appointment())});
    for (const QString &uid : {u"u1"_s, u"u2"_s, u"u3"_s})
        addMember(uid);
}

void GroupCommitTest::cleanup()
{
    // The core goes first: it still has the schema or the files in the directory open.
    m_core.reset();
    m_schema.reset();
    m_dir.reset();
}

// Queues one commit and returns before it is written; the answer is filled in during a later turn
// of the event loop. Calls made one after another without returning to the loop therefore land in
// the same group.
std::shared_ptr<Answer> GroupCommitTest::queue(const Caller &caller, const QList<Write> &writes)
{
    auto answer = std::make_shared<Answer>();
    // The callback holds the answer by shared pointer, so it may still write to it after a failed
    // check has ended the test and dropped the list.
    engine().enqueueCommit(caller, writes, this, [answer](const DocumentEngine::CommitOutcome &outcome) {
        answer->settled = true;
        answer->outcome = outcome;
    });
    return answer;
}

// The rules take a user's company from this document, so a user without one may not write
// appointments. The write is done when this returns, outside any group that a test queues.
void GroupCommitTest::addMember(const QString &uid, const QString &company)
{
    engine().commit(Caller::server(), {Write::set(u"users/"_s + uid, {{u"companyId"_s, company}})});
}

// Opens a second, independent way into the database the engine uses: the test's schema if there is
// one, else the core's documents file.
std::unique_ptr<SqlStore> GroupCommitTest::openStore()
{
    if (m_schema)
        return std::make_unique<SqlStore>(PostgresConnection::parse(m_schema->connection()));
    return std::make_unique<SqlStore>(ServerCore::documentsFile(m_dir->path()));
}

// Puts a trigger on field_index through a connection of its own. The path goes into the SQL text
// as it stands, so it must not contain a single quote. Other paths are untouched, so it can be
// installed for rows that never write the poisoned one.
void GroupCommitTest::poisonIndexRowsOf(const QString &path)
{
    const QString name = u"poison"_s;
    QStringList statements;
    {
        // The inner block ends the life of the handle and the query before removeDatabase() below,
        // which needs a connection that nobody uses any more.
        QSqlDatabase db;
        if (m_schema) {
            const PostgresConnection where = PostgresConnection::parse(m_schema->connection());
            db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
            db.setHostName(where.host);
            db.setPort(where.port);
            db.setDatabaseName(where.database);
            db.setUserName(where.user);
            // Qt's driver wants its options separated by semicolons.
            db.setConnectOptions(where.options.join(u';'));
            // The function comes first because the trigger refers to it. An exception raised here
            // leaves a PostgreSQL transaction unusable until it is rolled back, at least to a
            // savepoint, so a group survives it only if each commit can be undone by itself.
            statements << u"CREATE OR REPLACE FUNCTION poison() RETURNS trigger LANGUAGE plpgsql AS $$"
                          " BEGIN IF NEW.path = '"_s + path + u"' THEN RAISE EXCEPTION 'avvelenato';"
                          " END IF; RETURN NEW; END $$"_s
                       << u"CREATE OR REPLACE TRIGGER poison BEFORE INSERT ON field_index"
                          " FOR EACH ROW EXECUTE FUNCTION poison()"_s;
        } else {
            db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
            db.setDatabaseName(ServerCore::documentsFile(m_dir->path()));
            // ABORT undoes just the failing statement and leaves the SQLite transaction open with
            // the earlier rows in it. The document row of the same commit goes away only if the
            // engine takes it back.
            statements << u"CREATE TRIGGER IF NOT EXISTS poison BEFORE INSERT ON field_index"
                          " WHEN NEW.path = '"_s + path + u"' BEGIN SELECT RAISE(ABORT, 'avvelenato'); END"_s;
        }
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery query(db);
        for (const QString &sql : std::as_const(statements))
            QVERIFY2(query.exec(sql), qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase(name);
}

void GroupCommitTest::commitsOfOneTurnShareOneTransaction()
{
    // Both counters are compared with their value at the start, since init() has already
    // committed.
    const quint64 groupsBefore = engine().groupsWritten();
    const qint64 changeBefore = latestChange();
    const Answers answers{queue(Caller::user(u"u1"_s), {newAppointment(u"a1"_s)}),
                          queue(Caller::user(u"u2"_s), {newAppointment(u"a2"_s)}),
                          queue(Caller::user(u"u3"_s), {newAppointment(u"a3"_s)})};
    // The event loop has not turned since the first call, so all three commits are still waiting
    // and none is answered.
    QCOMPARE(engine().unansweredCommitCount(), qsizetype(3));
    QVERIFY(!allSettled(answers));
    QTRY_VERIFY(allSettled(answers));
    // One more group for three commits; writing each by itself would have made it three more.
    QCOMPARE(engine().groupsWritten(), groupsBefore + 1);

    const QList<ChangeRecord> changes = changesSince(changeBefore);
    QCOMPARE(changes.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const std::optional<BackendError> &error = answers[i]->outcome.error;
        QVERIFY2(!error, qPrintable(error ? error->toString() : QString()));
        const QString path = u"appointments/a"_s + QString::number(i + 1);
        // Each has a commit time of its own, in the order they were queued, and its own entry.
        QCOMPARE(engine().getUnchecked(path)->updateTime, answers[i]->commitTime());
        if (i > 0)
            QVERIFY(answers[i - 1]->commitTime() < answers[i]->commitTime());
        // The change log keeps one record for each commit although they share a transaction:
        // record 0 names appointments/a1 alone, record 1 a2 and record 2 a3.
        QCOMPARE(changes[i].paths, QStringList{path});
    }
}

// A commit that leaves a document as the group found it writes nothing and reports the time of
// the version it left; the next real change still gets a time of its own.
void GroupCommitTest::unchangedDocumentKeepsItsTimeInAGroup()
{
    // The first write changes the document init() stored, the second finds n at 1 already, and the
    // third makes it 2. That gives three answers but two entries in the change log.
    const qint64 changeBefore = latestChange();
    const QVariantMap one{{u"n"_s, qint64(1)}};
    const Answers answers{queue(Caller::server(), {Write::set(kShared, one)}),
                          queue(Caller::server(), {Write::set(kShared, one)}),
                          queue(Caller::server(), {Write::set(kShared, {{u"n"_s, qint64(2)}})})};
    QTRY_VERIFY(allSettled(answers));
    for (const std::shared_ptr<Answer> &answer : answers)
        QVERIFY(!answer->outcome.error);
    // The second commit wrote nothing, so it reports the version that the first one left.
    QCOMPARE(answers[1]->commitTime(), answers[0]->commitTime());
    QVERIFY(answers[2]->commitTime() > answers[0]->commitTime());
    QCOMPARE(engine().getUnchecked(kShared)->updateTime, answers[2]->commitTime());
    QCOMPARE(changesSince(changeBefore).size(), 2);

    // The same holds outside a group: commit() with the stored value adds no entry and returns the
    // time of the last real change.
    const CommitResult again = engine().commit(Caller::server(), {Write::set(kShared, {{u"n"_s, qint64(2)}})});
    QCOMPARE(again.commitTime, answers[2]->commitTime());
    QCOMPARE(changesSince(changeBefore).size(), 2);
}

// Except in the row of the rules and the size row, whose other writes fail as well, nothing but
// the last write of each row is at fault. Since m1 comes first and would pass alone, its absence
// shows that the whole commit was undone and not just the write that failed.
void GroupCommitTest::failedCommitIsUndoneAlone_data()
{
    QTest::addColumn<QList<Write>>("writes");
    QTest::addColumn<ErrorCode>("expected");
    QTest::addColumn<QStringList>("mustNotExist");

    QTest::newRow("refused by the rules")
        << QList<Write>{newAppointment(u"m1"_s), newAppointment(u"m2"_s, u"c2"_s)}
        << ErrorCode::PermissionDenied << QStringList{u"appointments/m1"_s, u"appointments/m2"_s};
    // Good by itself; the rows below put it in front of a write that fails.
    Write create = newAppointment(u"m1"_s);
    Write again = Write::set(kShared, appointment());
    // init() has stored kShared, so asking for it to be missing cannot hold.
    again.precondition = Precondition::missing();
    QTest::newRow("created where one exists")
        << QList<Write>{create, again} << ErrorCode::AlreadyExists << QStringList{u"appointments/m1"_s};
    QTest::newRow("update of a missing document")
        << QList<Write>{create, Write::update(u"appointments/ghost"_s,
                                              {{FieldPath::fromDotted(u"companyId"_s), kCompany},
                                               {FieldPath::fromDotted(u"title"_s), u"x"_s}})}
        << ErrorCode::NotFound << QStringList{u"appointments/m1"_s, u"appointments/ghost"_s};
    QVariantMap huge = appointment();
    // 1100 * 1024 is 1,126,400 characters, a little over one mebibyte in this field alone.
    huge.insert(u"notes"_s, QString(1100 * 1024, u'x'));
    QTest::newRow("document too large")
        << QList<Write>{create, Write::set(u"appointments/m2"_s, huge)} << ErrorCode::InvalidArgument
        << QStringList{u"appointments/m1"_s, u"appointments/m2"_s};
    // The engine finds nothing wrong with this one; the trigger refuses its index row when the
    // document is already written.
    QTest::newRow("failed in the database after writing rows")
        << QList<Write>{create, newAppointment(u"poison"_s)} << ErrorCode::Internal
        << QStringList{u"appointments/m1"_s, u"appointments/poison"_s};
    // A path of one segment names a collection, not a document.
    QTest::newRow("malformed")
        << QList<Write>{create, Write::set(u"appointments"_s, appointment())} << ErrorCode::InvalidArgument
        << QStringList{u"appointments/m1"_s};
}

void GroupCommitTest::failedCommitIsUndoneAlone()
{
    QFETCH(QList<Write>, writes);
    QFETCH(ErrorCode, expected);
    QFETCH(QStringList, mustNotExist);
    // Needed by one row only, but harmless to the others, which never write that path. It goes in
    // before changeBefore is taken and before anything is queued.
    poisonIndexRowsOf(u"appointments/poison"_s);
    const qint64 changeBefore = latestChange();
    // The failing commit stands between two good ones, so the test shows both that it does not
    // take back earlier work and that the group goes on after it.
    const Answers answers{queue(Caller::user(u"u1"_s), {newAppointment(u"before"_s)}),
                          queue(Caller::user(u"u2"_s), writes),
                          queue(Caller::user(u"u3"_s), {newAppointment(u"after"_s)})};
    QTRY_VERIFY(allSettled(answers));

    QCOMPARE(answers[1]->errorCode(), std::optional(expected));
    QVERIFY(!answers[0]->outcome.error);
    QVERIFY(!answers[2]->outcome.error);
    QVERIFY(exists(u"appointments/before"_s));
    QVERIFY(exists(u"appointments/after"_s));
    for (const QString &path : mustNotExist)
        QVERIFY2(!exists(path), qPrintable(path));
    // One entry each for the commits before and after; the failed one leaves none.
    QCOMPARE(changesSince(changeBefore).size(), 2);
    // The times of the others still only grow.
    QVERIFY(answers[0]->commitTime() < answers[2]->commitTime());
}

// A transaction checks the versions it read; a commit earlier in the same group that changed one
// of them makes it fail as it would have one transaction earlier.
void GroupCommitTest::readChangedEarlierInTheGroupAborts()
{
    const Timestamp readVersion = engine().getUnchecked(kShared)->updateTime;
    // Shaped like a client's transaction: a check of the version it read, then the write that
    // depends on it. The check writes nothing itself.
    const auto transaction = [&] {
        return QList<Write>{Write::check(kShared, Precondition::updatedAt(readVersion)),
                            newAppointment(u"from-transaction"_s)};
    };
    // The merge gives kShared a new update time, so readVersion is out of date by the time the
    // second commit is judged, although it was current when that commit was queued.
    const Answers answers{queue(Caller::user(u"u1"_s), {Write::merge(kShared, {{u"title"_s, u"Nuovo"_s}})}),
                          queue(Caller::user(u"u2"_s), transaction()),
                          queue(Caller::user(u"u3"_s), {newAppointment(u"after"_s)})};
    QTRY_VERIFY(allSettled(answers));
    // Aborted tells the client to read again and retry, unlike the AlreadyExists that a broken
    // "missing" precondition gives.
    QCOMPARE(answers[1]->errorCode(), std::optional(ErrorCode::Aborted));
    QVERIFY(!exists(u"appointments/from-transaction"_s));
    QVERIFY(!answers[0]->outcome.error);
    QVERIFY(!answers[2]->outcome.error);

    // Read again, the same transaction passes, also in a group behind a commit elsewhere.
    const Timestamp current = engine().getUnchecked(kShared)->updateTime;
    // The version is read again after the first group, so the check holds now. A commit ahead of
    // it that touches another document does not disturb it.
    const Answers retry{queue(Caller::user(u"u1"_s), {newAppointment(u"elsewhere"_s)}),
                        queue(Caller::user(u"u2"_s),
                              {Write::check(kShared, Precondition::updatedAt(current)),
                               newAppointment(u"from-transaction"_s)})};
    QTRY_VERIFY(allSettled(retry));
    QVERIFY(!retry[1]->outcome.error);
    QVERIFY(exists(u"appointments/from-transaction"_s));
}

void GroupCommitTest::rulesSeeEarlierCommitsOfTheGroup_data()
{
    QTest::addColumn<bool>("joinsFirst");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("made a member earlier in the group") << true << true;
    QTest::newRow("made a member later in the group") << false << false;
}

// The newcomer has no user document at the start, so the right to write comes only from the join
// commit. The order of the queue alone decides the result.
void GroupCommitTest::rulesSeeEarlierCommitsOfTheGroup()
{
    QFETCH(bool, joinsFirst);
    QFETCH(bool, allowed);
    const QList<Write> join{Write::set(u"users/newcomer"_s, {{u"companyId"_s, kCompany}})};
    const QList<Write> write{newAppointment(u"by-newcomer"_s)};
    Answers answers;
    if (joinsFirst)
        answers << queue(Caller::server(), join);
    answers << queue(Caller::user(u"newcomer"_s), write);
    if (!joinsFirst)
        answers << queue(Caller::server(), join);
    QTRY_VERIFY(allSettled(answers));

    // When the join is queued first, the newcomer's commit is the second answer; otherwise it is
    // the first.
    const std::shared_ptr<Answer> byNewcomer = joinsFirst ? answers[1] : answers[0];
    QCOMPARE(byNewcomer->errorCode(),
             allowed ? std::nullopt : std::optional(ErrorCode::PermissionDenied));
    QCOMPARE(exists(u"appointments/by-newcomer"_s), allowed);
    // Holds in both rows: a refusal ahead of the join in the group does not keep the join from
    // being written.
    QVERIFY(exists(u"users/newcomer"_s));
}

// The rules look for a running work session with a query; the first of two starts in one group
// is one.
void GroupCommitTest::ruleQueriesSeeEarlierCommitsOfTheGroup()
{
    // Both commits start a session for the same user, and init() stores none, so s1 from the same
    // group is all that the rules' query can find when s2 is judged.
    const QVariantMap session{{u"companyId"_s, kCompany}, {u"userId"_s, u"u1"_s}, {u"status"_s, u"active"_s}};
    const Answers answers{queue(Caller::user(u"u1"_s), {Write::set(u"workSessions/s1"_s, session)}),
                          queue(Caller::user(u"u1"_s), {Write::set(u"workSessions/s2"_s, session)})};
    QTRY_VERIFY(allSettled(answers));
    QVERIFY(!answers[0]->outcome.error);
    QCOMPARE(answers[1]->errorCode(), std::optional(ErrorCode::FailedPrecondition));
    QVERIFY(exists(u"workSessions/s1"_s));
    QVERIFY(!exists(u"workSessions/s2"_s));
}

// Replies first, in the order the commits were queued; then each listener once, with the state
// the whole group left.
void GroupCommitTest::listenersHearTheGroupOnceAfterTheReplies()
{
    QStringList events;
    ListenerHub &hub = m_core->listeners();
    hub.listenDocument(
        Caller::server(), kShared,
        [&events](const std::optional<StoredDocument> &document) {
            events << u"shared "_s + document->data.value(u"title"_s).toString();
        },
        [](const BackendError &error) { QFAIL(qPrintable(error.toString())); });
    // A new listener is first told the present state. Waiting for that and clearing it leaves only
    // what the commits cause in the list.
    QTRY_COMPARE(events, QStringList{u"shared Sopralluogo"_s});
    events.clear();

    for (const QString &title : {u"uno"_s, u"due"_s, u"tre"_s}) {
        engine().enqueueCommit(Caller::user(u"u1"_s), {Write::merge(kShared, {{u"title"_s, title}})},
                               this, [&events, title](const DocumentEngine::CommitOutcome &outcome) {
                                   events << (outcome.error ? u"failed "_s : u"reply "_s) + title;
                               });
    }
    // Three replies and one notice make four. A listener told after every commit would bring it to
    // six, with "shared uno" and "shared due" among them.
    QTRY_COMPARE(events.size(), 4);
    QCOMPARE(events, (QStringList{u"reply uno"_s, u"reply due"_s, u"reply tre"_s, u"shared tre"_s}));

    engine().enqueueCommit(Caller::user(u"u2"_s), {Write::merge(kShared, {{u"title"_s, u"quattro"_s}})},
                           this, [&events](const DocumentEngine::CommitOutcome &) { events << u"reply quattro"_s; });
    // Four events from before plus a reply and a notice. A late extra notice of the first group
    // would push itself in here and break the comparison from index 4 on.
    QTRY_COMPARE(events.size(), 6);
    QCOMPARE(events.mid(4), (QStringList{u"reply quattro"_s, u"shared quattro"_s}));
}

void GroupCommitTest::readCacheForgetsWhatCommitsChange_data()
{
    QTest::addColumn<bool>("queued");
    QTest::newRow("a queued commit") << true;
    QTest::newRow("commit()") << false;
}

void GroupCommitTest::readCacheForgetsWhatCommitsChange()
{
    QFETCH(bool, queued);
    // Reads are cached while this object lives, which is to the end of the test.
    const DocumentEngine::ReadCacheScope cachedReads(engine());
    // This read puts the old title in the cache; without it, the last line would pass even if
    // commits never cleared anything.
    QCOMPARE(engine().getUnchecked(kShared)->data.value(u"title"_s).toString(), u"Sopralluogo"_s);
    const QList<Write> change{Write::merge(kShared, {{u"title"_s, u"Nuovo"_s}})};
    if (queued) {
        const std::shared_ptr<Answer> answer = queue(Caller::server(), change);
        QTRY_VERIFY(answer->settled);
    } else {
        engine().commit(Caller::server(), change);
    }
    QCOMPARE(engine().getUnchecked(kShared)->data.value(u"title"_s).toString(), u"Nuovo"_s);
}

void GroupCommitTest::lostConnectionMidGroupWritesNothing()
{
    if (!onPostgres())
        QSKIP("a database session to lose is PostgreSQL's");
    const QString applicationName = u"gruppo"_s;
    // The name marks the sessions of the writer made below, so that the policy ends those and
    // leaves the sessions of m_core alone.
    DocumentEngine::Options options;
    options.postgresConnection = connection() + u" application_name="_s + applicationName;
    DocumentEngine writer(options);
    const SessionEndingPolicy policy(u"items/g3"_s, PostgresConnection::parse(connection()).database,
                                     applicationName);
    writer.setAccessPolicy(&policy);

    // An empty code stands for success and for no answer yet, so the replies are counted apart in
    // `settled`.
    QList<std::optional<ErrorCode>> codes(5);
    int settled = 0;
    // g0 to g2 are judged before the session ends, g3 is the write that ends it, and g4 comes
    // after. All five must fail alike, since they share the lost transaction.
    for (int i = 0; i < 5; ++i) {
        writer.enqueueCommit(Caller::server(),
                             {Write::set(u"items/g"_s + QString::number(i), {{u"i"_s, i}})}, this,
                             [&codes, &settled, i](const DocumentEngine::CommitOutcome &outcome) {
                                 codes[i] = outcome.error ? std::optional(outcome.error->code()) : std::nullopt;
                                 ++settled;
                             });
    }
    QTRY_COMPARE(settled, 5);
    // The writer's session, and the one the engine reads and listens on.
    QCOMPARE(policy.endedSessions(), 2);
    for (const std::optional<ErrorCode> &code : codes)
        QCOMPARE(code, std::optional(ErrorCode::Unavailable));
    // The reading session was ended too, so these reads also need the engine to connect again.
    for (int i = 0; i < 5; ++i)
        QVERIFY(!writer.getUnchecked(u"items/g"_s + QString::number(i)));

    // The next group goes to a new session.
    bool written = false;
    writer.enqueueCommit(Caller::server(), {Write::set(u"items/later"_s, {{u"i"_s, 9}})}, this,
                         [&written](const DocumentEngine::CommitOutcome &outcome) { written = !outcome.error; });
    QTRY_VERIFY(written);
    QVERIFY(writer.getUnchecked(u"items/later"_s));
}

void GroupCommitTest::deadProcessMidGroupWritesNothing()
{
    if (onPostgres())
        QSKIP("the dying process writes a SQLite file");
    const QString file = m_dir->filePath(u"child.sqlite"_s);
    QProcess child;
    // GROUP_COMMIT_CHILD has to be a string literal set by the build, the path of the child
    // program. The 6 agrees with the six documents looked for at the end.
    child.start(QStringLiteral(GROUP_COMMIT_CHILD), {file, u"6"_s, u"4"_s});
    QVERIFY(child.waitForFinished(kChildTimeoutMs));
    QCOMPARE(child.readAllStandardOutput(), QByteArray("base\n"));
    QCOMPARE(child.exitCode(), 3);

    // Opening the file again is where SQLite drops what the dead process had not committed.
    DocumentEngine reopened({file});
    QVERIFY(reopened.getUnchecked(u"items/base"_s));
    QuerySpec items;
    items.collectionPath = u"items"_s;
    items.filter = Filter::field(u"kind"_s, FilterOp::Equal, u"item"_s);
    // Neither the documents written before the death nor their index rows are there.
    const QList<StoredDocument> found = reopened.queryUnchecked(items);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().path, u"items/base"_s);
    for (int i = 0; i < 6; ++i)
        QVERIFY(!reopened.getUnchecked(u"items/g"_s + QString::number(i)));
}

// Three programs on one embedded backend commit in the same turn: one transaction.
void GroupCommitTest::commitsOfSeveralProgramsShareAGroup()
{
    ServerCore open(ServerCore::Options{m_dir->filePath(u"open"_s), true, {}});
    // Declared before `programs`, whose objects hold plain pointers to the connectors, so that the
    // connectors are destroyed after them.
    std::vector<std::unique_ptr<EmbeddedConnector>> connectors;
    std::vector<std::unique_ptr<Documents>> programs;
    for (int i = 0; i < 3; ++i) {
        connectors.push_back(std::make_unique<EmbeddedConnector>(&open));
        programs.push_back(std::make_unique<Documents>(connectors.back().get()));
    }
    const quint64 groupsBefore = open.documents().groupsWritten();
    // A QCoro task starts to run when it is made, so all three commits are queued before the first
    // await turns the event loop. Awaiting each one inside the first loop would give three groups.
    std::vector<QCoro::Task<void>> writes;
    for (int i = 0; i < 3; ++i)
        writes.push_back(programs[size_t(i)]->doc(u"notes/n"_s + QString::number(i)).set({{u"i"_s, i}}));
    for (QCoro::Task<void> &write : writes)
        test::await(std::move(write));
    QCOMPARE(open.documents().groupsWritten(), groupsBefore + 1);
    for (int i = 0; i < 3; ++i)
        QVERIFY(open.documents().getUnchecked(u"notes/n"_s + QString::number(i)));
}

// Over the network each connection is answered for its own commit, refusals included.
void GroupCommitTest::networkRepliesReachTheirSenders()
{
    test::RemoteTestServer server(true, connection());
    server.core().documents().commit(Caller::server(), {Write::set(u"notes/taken"_s, {{u"i"_s, 0}})});
    std::vector<std::unique_ptr<RemoteConnector>> programs;
    for (int i = 0; i < 3; ++i) {
        programs.push_back(std::make_unique<RemoteConnector>(server.url()));
        // All connections stand before anything is sent, so that the three commits can go out
        // together.
        QTRY_VERIFY(programs.back()->isConnected());
    }
    Write taken = Write::set(u"notes/taken"_s, {{u"i"_s, 1}});
    // The document was stored above with i at 0, so this commit must be refused while its
    // neighbours pass.
    taken.precondition = Precondition::missing();
    const QList<QList<Write>> commits{{Write::set(u"notes/n0"_s, {{u"i"_s, 0}})},
                                      {taken},
                                      {Write::set(u"notes/n2"_s, {{u"i"_s, 2}})}};
    QList<std::optional<ErrorCode>> codes(3);
    QList<Timestamp> times(3);
    int settled = 0;
    // The coroutine reaches its captures through the lambda object, so `send` has to outlive every
    // task started from it; a temporary lambda would not do. The index is a parameter and is
    // copied for each task.
    const auto send = [&](int i) -> QCoro::Task<void> {
        try {
            times[i] = (co_await programs[size_t(i)]->commit(commits[i])).commitTime;
        } catch (const BackendError &error) {
            codes[i] = error.code();
        }
        ++settled;
    };
    std::vector<QCoro::Task<void>> sending;
    for (int i = 0; i < 3; ++i)
        sending.push_back(send(i));
    QTRY_COMPARE(settled, 3);
    QCOMPARE(codes, (QList<std::optional<ErrorCode>>{std::nullopt, ErrorCode::AlreadyExists, std::nullopt}));
    for (int i : {0, 2})
        QCOMPARE(server.core().documents().getUnchecked(u"notes/n"_s + QString::number(i))->updateTime, times[i]);
    // Still 0 and not 1: the refused write did not get through.
    QCOMPARE(server.core().documents().getUnchecked(u"notes/taken"_s)->data.value(u"i"_s).toLongLong(), 0);
}

// The event loop goes on while the writer waits for the rules, the database or the disk.
void GroupCommitTest::readsAreAnsweredWhileAGroupIsWritten()
{
    const HoldingPolicy policy(u"items/slow"_s);
    engine().setAccessPolicy(&policy);
    // Declared after the policy, so it runs first when the test ends, also through a failed check;
    // the engine lets go of the pointer before the policy is destroyed.
    const auto restorePolicy = qScopeGuard([&] { engine().setAccessPolicy(nullptr); });
    const std::shared_ptr<Answer> answer =
        queue(Caller::server(), {Write::set(u"items/slow"_s, {{u"i"_s, 1}})});
    // From here on the writer stands inside the rules for items/slow, with its group begun and not
    // committed.
    QTRY_VERIFY(policy.holding());

    QVERIFY(exists(kShared));
    // Reads see the last committed state, so the write being held does not show yet.
    QVERIFY(!exists(u"items/slow"_s));
    QCOMPARE(engine().unansweredCommitCount(), qsizetype(1));
    policy.release();
    QTRY_VERIFY(answer->settled);
    // Tells a real release from the ten seconds running out, after which the write would pass as
    // well.
    QVERIFY(policy.released());
    QVERIFY(!answer->outcome.error);
    QVERIFY(exists(u"items/slow"_s));
}

// Between the writer's commit and the event loop hearing of it, a look for other processes'
// commits finds the group's change log entries: they are still the engine's own, announced once.
void GroupCommitTest::ownCommitsAreAnnouncedOnce()
{
    DocumentEngine writer(DocumentEngine::Options{ServerCore::documentsFile(m_dir->path()), 1, connection()});
    QSignalSpy changes(&writer, &DocumentEngine::documentsChanged);
    // The test holds the event loop below and needs another way to see that the writer has
    // committed.
    const std::unique_ptr<SqlStore> elsewhere = openStore();
    const QString path = u"items/once"_s;
    bool settled = false;
    writer.enqueueCommit(Caller::server(), {Write::set(path, {{u"i"_s, 1}})}, this,
                         [&settled](const DocumentEngine::CommitOutcome &) { settled = true; });
    // The group starts at the next turn of the event loop; from then on the loop is held.
    QCoreApplication::processEvents();
    QDeadlineTimer deadline(10000);
    // Waits without turning the event loop, as QTRY_VERIFY would: a turn could deliver the
    // writer's reply and close the gap that this test is about.
    while (!elsewhere->load(path) && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    QVERIFY(!settled);
    // Fires the engine's timers by hand on this thread, so the look for foreign commits happens
    // now, ahead of the reply still waiting in the event queue.
    for (QTimer *timer : writer.findChildren<QTimer *>())
        QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
    QTRY_VERIFY(settled);
    // Whatever else the engine hears by now, from itself or from its polls.
    writer.commit(Caller::server(), {Write::set(u"items/after"_s, {{u"i"_s, 2}})});
    // The second commit serves as a marker: once it has been announced, an extra notice of the
    // first has had its chance to arrive.
    QTRY_VERIFY(std::any_of(changes.cbegin(), changes.cend(), [](const QList<QVariant> &arguments) {
        return arguments.at(0).toStringList().contains(u"items/after"_s);
    }));
    int announced = 0;
    // Counts within each signal as well as across them, so a path listed twice in one notice would
    // also show.
    for (const QList<QVariant> &arguments : std::as_const(changes))
        announced += int(arguments.at(0).toStringList().count(path));
    QCOMPARE(announced, 1);
}

// Closed right after its first answer, while later groups or a checkpoint of the log may still
// be under way on its threads: nothing crashes, and what was answered is stored.
void GroupCommitTest::engineGoesAwayWithWorkUnderWay()
{
    const DocumentEngine::Options options{ServerCore::documentsFile(m_dir->path()), 200, connection()};
    // Where the threads are when the engine closes differs from run to run, so it is tried twenty
    // times.
    for (int round = 0; round < 20; ++round) {
        auto writer = std::make_unique<DocumentEngine>(options);
        const QString first = u"items/r"_s + QString::number(round);
        bool answered = false;
        writer->enqueueCommit(Caller::server(), {Write::set(first, {{u"i"_s, round}})}, this,
                              [&answered](const DocumentEngine::CommitOutcome &outcome) {
                                  answered = !outcome.error;
                              });
        QTRY_VERIFY(answered);
        for (int i = 0; i < 5; ++i) {
            // These callbacks capture nothing, because the engine may be gone before their answers
            // are due. In round 0 the paths are items/r0x0 to items/r0x4.
            writer->enqueueCommit(Caller::server(), {Write::set(first + u'x' + QString::number(i), {{u"i"_s, i}})},
                                  this, [](const DocumentEngine::CommitOutcome &) {});
        }
        // One turn of the loop lets the group of five start, so that reset() meets work in
        // progress and not just a queue.
        QCoreApplication::processEvents();
        writer.reset();
        // Asked of the engine in m_core, which shares only the database with the closed one, so
        // the document must really be stored.
        QVERIFY(exists(first));
    }
}

// Makes a QCoreApplication, which the queued commits need for its event loop, and asks for no
// display.
QTEST_GUILESS_MAIN(GroupCommitTest)
#include "tst_group_commit.moc"
