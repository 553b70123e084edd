#include "server/engine/postgres_binary_statements.h"
#include "server/engine/sql_store.h"
#include "support/postgres_cluster.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

class PostgresBinaryStatementsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void placeholdersAreNumbered_data();
    void placeholdersAreNumbered();
    void valuesKeepTheirTypes();
    void statementsReturnTheirFirstColumn();
    void aRoundTripStopsAtItsFirstFailure();
    void theDriverGoesOnBetweenStatements();
    void aTransactionBeginsAfterTheStatementsBeforeIt();
    void aLostConnectionIsReportedAsSuch();

private:
    QSqlDatabase open(const QString &name);
    QVariant scalar(const QString &sql);

    QString m_database;
    QSqlDatabase m_db;
    std::unique_ptr<PostgresBinaryStatements> m_statements;
};

QSqlDatabase PostgresBinaryStatementsTest::open(const QString &name)
{
    const PostgresConnection where =
        PostgresConnection::parse(test::PostgresCluster::shared().connectionString(m_database));
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
    db.setHostName(where.host);
    db.setPort(where.port);
    db.setDatabaseName(where.database);
    db.setUserName(where.user);
    db.setPassword(where.password);
    return db;
}

QVariant PostgresBinaryStatementsTest::scalar(const QString &sql)
{
    QSqlQuery query(m_db);
    if (!query.exec(sql) || !query.next())
        return QVariant(query.lastError().text());
    return query.value(0);
}

void PostgresBinaryStatementsTest::initTestCase()
{
    if (!test::PostgresCluster::shared().isRunning())
        QFAIL(qPrintable(test::PostgresCluster::shared().errorString()));
}

void PostgresBinaryStatementsTest::init()
{
    m_database = test::PostgresCluster::shared().createDatabase();
    QVERIFY(!m_database.isEmpty());
    m_db = open(u"binary"_s);
    QVERIFY2(m_db.open(), qPrintable(m_db.lastError().text()));
    m_statements = PostgresBinaryStatements::forDriver(m_db.driver());
    QVERIFY(m_statements);
}

void PostgresBinaryStatementsTest::cleanup()
{
    m_statements.reset();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"binary"_s);
    test::PostgresCluster::shared().dropDatabase(m_database);
}

void PostgresBinaryStatementsTest::placeholdersAreNumbered_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QByteArray>("numbered");
    QTest::newRow("none") << u"COMMIT"_s << "COMMIT"_ba;
    QTest::newRow("rows") << u"INSERT INTO t VALUES (?, ?), (?, ?)"_s
                          << "INSERT INTO t VALUES ($1, $2), ($3, $4)"_ba;
    QTest::newRow("quoted marks stay") << u"SELECT '?', \"a?\", ? WHERE x = '?''?'"_s
                                       << "SELECT '?', \"a?\", $1 WHERE x = '?''?'"_ba;
    QTest::newRow("past nine") << u"VALUES (?,?,?,?,?,?,?,?,?,?)"_s
                               << "VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10)"_ba;
}

void PostgresBinaryStatementsTest::placeholdersAreNumbered()
{
    QFETCH(QString, sql);
    QFETCH(QByteArray, numbered);
    QCOMPARE(PostgresBinaryStatements::numberedPlaceholders(sql), numbered);
}

void PostgresBinaryStatementsTest::valuesKeepTheirTypes()
{
    QSqlQuery query(m_db);
    QVERIFY(query.exec(u"CREATE TABLE t (s TEXT, b BYTEA, i INTEGER, l BIGINT, f BOOLEAN,"
                       " d DOUBLE PRECISION, n TEXT)"_s));
    const QString text = u"Caffè \"alla\" 'romana' ✓"_s;
    const QByteArray bytes("\0\x01\xff\\x00'", 7);
    const qint64 large = -(Q_INT64_C(1) << 53) - 7;
    m_statements->exec(u"INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?)"_s,
                       {text, bytes, -42, large, true, 0.1 + 0.2, QVariant()});
    QVERIFY2(!m_statements->failed(), qPrintable(m_statements->lastError().text()));

    QVERIFY(query.exec(u"SELECT s, b, i, l, f, d, n IS NULL FROM t"_s));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), text);
    QCOMPARE(query.value(1).toByteArray(), bytes);
    QCOMPARE(query.value(2).toInt(), -42);
    QCOMPARE(query.value(3).toLongLong(), large);
    QCOMPARE(query.value(4).toBool(), true);
    QCOMPARE(query.value(5).toDouble(), 0.1 + 0.2);
    QCOMPARE(query.value(6).toBool(), true);
}

void PostgresBinaryStatementsTest::statementsReturnTheirFirstColumn()
{
    QSqlQuery query(m_db);
    QVERIFY(query.exec(u"CREATE TABLE seqs (seq BIGSERIAL PRIMARY KEY, v TEXT)"_s));
    const QList<QByteArray> first = m_statements->exec(
        u"INSERT INTO seqs (v) VALUES (?), (?) RETURNING seq"_s, {u"a"_s, u"b"_s});
    QCOMPARE(first, (QList<QByteArray>{"1", "2"}));
    // The same statement with other types of values is another prepared statement.
    const QList<QByteArray> second = m_statements->exec(
        u"INSERT INTO seqs (v) VALUES (?), (?) RETURNING seq"_s, {QVariant(), 7});
    QVERIFY2(!m_statements->failed(), qPrintable(m_statements->lastError().text()));
    QCOMPARE(second, (QList<QByteArray>{"3", "4"}));
    QCOMPARE(scalar(u"SELECT count(*) FROM seqs WHERE v = '7'"_s).toInt(), 1);
}

void PostgresBinaryStatementsTest::aRoundTripStopsAtItsFirstFailure()
{
    QSqlQuery query(m_db);
    QVERIFY(query.exec(u"CREATE TABLE u (k INTEGER PRIMARY KEY)"_s));
    QVERIFY(query.exec(u"BEGIN"_s));
    QStringList heard;
    const auto note = [&heard](const QString &what) {
        return [&heard, what](const QList<QByteArray> &) { heard << what; };
    };
    const QString insert = u"INSERT INTO u VALUES (?)"_s;
    m_statements->defer(insert, {1}, note(u"first"_s));
    m_statements->defer(insert, {1}, note(u"again"_s));
    m_statements->defer(insert, {2}, note(u"second"_s));
    QCOMPARE(m_statements->flush({u"COMMIT"_s}), 1);
    QCOMPARE(heard, QStringList{u"first"_s});
    QVERIFY(m_statements->failed());
    QCOMPARE(m_statements->lastError().nativeErrorCode(), u"23505"_s);
    QCOMPARE(m_statements->lastError().type(), QSqlError::StatementError);
    QVERIFY(!m_statements->hasDeferred());

    // The commit did not run: the transaction waits, failed, for its rollback.
    QVERIFY(!query.exec(u"SELECT 1"_s));
    QCOMPARE(query.lastError().nativeErrorCode(), u"25P02"_s);
    QVERIFY(query.exec(u"ROLLBACK"_s));
    QCOMPARE(scalar(u"SELECT count(*) FROM u"_s).toInt(), 0);

    m_statements->defer(insert, {1});
    m_statements->defer(insert, {2});
    QCOMPARE(m_statements->flush(), 2);
    QVERIFY(!m_statements->failed());
    QCOMPARE(scalar(u"SELECT count(*) FROM u"_s).toInt(), 2);
}

// The driver leaves the end of its statements' results unread; statements of both kinds take
// turns on the one connection.
void PostgresBinaryStatementsTest::theDriverGoesOnBetweenStatements()
{
    QSqlQuery create(m_db);
    QVERIFY(create.exec(u"CREATE TABLE r (k INTEGER)"_s));
    QSqlQuery read(m_db);
    read.setForwardOnly(true);
    QVERIFY(read.prepare(u"SELECT k FROM r ORDER BY k"_s));
    for (int round = 1; round <= 3; ++round) {
        m_statements->exec(u"INSERT INTO r VALUES (?)"_s, {round});
        QVERIFY2(!m_statements->failed(), qPrintable(m_statements->lastError().text()));
        QVERIFY(read.exec());
        int rows = 0;
        while (read.next())
            ++rows;
        read.finish();
        QCOMPARE(rows, round);
    }
}

// As with a lock taken before a serialisable transaction, whose snapshot must come after it.
void PostgresBinaryStatementsTest::aTransactionBeginsAfterTheStatementsBeforeIt()
{
    const QString begin = u"BEGIN ISOLATION LEVEL SERIALIZABLE"_s;
    m_statements->defer(u"SELECT pg_advisory_lock(42)"_s, {});
    m_statements->defer(begin, {});
    QCOMPARE(m_statements->flush(), 1);
    QCOMPARE(m_statements->lastError().nativeErrorCode(), u"25001"_s);

    m_statements->defer(u"SELECT pg_advisory_lock(42)"_s, {});
    m_statements->endImplicitTransaction();
    m_statements->defer(begin, {});
    QList<QByteArray> isolation;
    m_statements->defer(u"SELECT current_setting(?)"_s, {u"transaction_isolation"_s},
                        [&isolation](const QList<QByteArray> &rows) { isolation = rows; });
    QCOMPARE(m_statements->flush({u"COMMIT"_s}), 4);
    QCOMPARE(isolation, QList<QByteArray>{"serializable"});
    QCOMPARE(scalar(u"SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'"_s).toInt(), 1);
}

void PostgresBinaryStatementsTest::aLostConnectionIsReportedAsSuch()
{
    const QList<QByteArray> pid = m_statements->exec(u"SELECT pg_backend_pid()"_s, {});
    QCOMPARE(pid.size(), 1);
    {
        QSqlDatabase other = open(u"other"_s);
        QVERIFY(other.open());
        QSqlQuery end(other);
        QVERIFY(end.exec(u"SELECT pg_terminate_backend("_s + QString::fromLatin1(pid.first()) + u", 10000)"_s));
    }
    QSqlDatabase::removeDatabase(u"other"_s);
    m_statements->defer(u"SELECT ?"_s, {1});
    QCOMPARE(m_statements->flush({u"COMMIT"_s}), 0);
    QVERIFY(m_statements->failed());
    QCOMPARE(m_statements->lastError().type(), QSqlError::ConnectionError);
}

QTEST_GUILESS_MAIN(PostgresBinaryStatementsTest)
#include "tst_postgres_binary_statements.moc"
