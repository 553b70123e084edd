// Statements run through SQLite's own interface on a driver's connection bind every value as the
// driver itself would, report SQLite's failures so that the engine can tell a busy database, and
// run again after a failure.

#include "server/engine/sqlite_statements.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// Checks SqliteStatements against Qt's own SQLite driver on a database file made anew for each
// row. The statements work on the connection that the driver of m_db holds open, so they are made
// after it opens and must go before it closes. Values are written once by a QSqlQuery and then
// through the statements, and SQLite is asked for type and literal of both. A second connection to
// the same file holds the write lock to provoke a failure that a later run has to recover from.
QSqlDatabase openedDatabase(const QString &name, const QString &file, const QString &options = {})
{
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
    db.setDatabaseName(file);
    db.setConnectOptions(options);
    if (!db.open())
        qFatal("cannot open %s", qPrintable(file));
    return db;
}

// What SQLite stored for a value: its type and its literal.
QString storedAs(QSqlDatabase &db, qint64 id)
{
    QSqlQuery query(db);
    // Type and literal together keep apart what would look alike as text: an empty text gives
    // "text:''" and an empty blob "blob:X''".
    query.prepare(u"SELECT typeof(v) || ':' || quote(v) FROM t WHERE id = ?"_s);
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return u"missing"_s;
    return query.value(0).toString();
}

} // namespace

class SqliteStatementsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void valuesAreStoredAsTheDriverStoresThem_data();
    void valuesAreStoredAsTheDriverStoresThem();
    void rowsComeBackAsText();
    void aBusyDatabaseFailsWithSqlitesMessageAndTheStatementRunsAgainLater();
    void otherDriversHaveNone();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QSqlDatabase m_db;
    // Declared after m_db and so destroyed before it, should cleanup() not have run.
    std::unique_ptr<SqliteStatements> m_statements;
};

void SqliteStatementsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_db = openedDatabase(u"main"_s, m_dir->filePath(u"db.sqlite"_s));
    // The mode is stored in the database file, so the second connection of the busy test works in
    // it as well.
    QSqlQuery(m_db).exec(u"PRAGMA journal_mode=WAL"_s);
    QVERIFY(QSqlQuery(m_db).exec(u"CREATE TABLE t (id INTEGER PRIMARY KEY, v)"_s));
    m_statements = SqliteStatements::forDriver(m_db.driver());
    QVERIFY(m_statements);
}

void SqliteStatementsTest::cleanup()
{
    // The statements go before the driver closes the connection.
    m_statements.reset();
    // removeDatabase() expects that no QSqlDatabase object still refers to the connection, so the
    // member is emptied first.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"main"_s);
    QSqlDatabase::removeDatabase(u"other"_s);
    m_dir.reset();
}

void SqliteStatementsTest::valuesAreStoredAsTheDriverStoresThem_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("text") << QVariant(u"Caffè ☕ e\u00A0più"_s);
    QTest::newRow("empty text") << QVariant(u""_s);
    QTest::newRow("null text") << QVariant(QString());
    // The length is given because the literal contains a zero byte, at which a plain C string
    // would end after "a".
    QTest::newRow("blob with zero bytes") << QVariant(QByteArray("a\0b\xff", 4));
    QTest::newRow("empty blob") << QVariant(QByteArray(""));
    QTest::newRow("null blob") << QVariant(QByteArray());
    QTest::newRow("int") << QVariant(-7);
    QTest::newRow("large integer") << QVariant(qint64(1) << 62);
    QTest::newRow("bool") << QVariant(true);
    QTest::newRow("double") << QVariant(2.5);
    QTest::newRow("no value") << QVariant();
}

// Row 1 is written by the driver and serves as the reference, so the test holds no expected
// literals of its own.
void SqliteStatementsTest::valuesAreStoredAsTheDriverStoresThem()
{
    QFETCH(QVariant, value);
    const QString insert = u"INSERT INTO t (id, v) VALUES (?, ?)"_s;
    QSqlQuery query(m_db);
    QVERIFY(query.prepare(insert));
    query.addBindValue(1);
    query.addBindValue(value);
    QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    query.finish();

    // Twice, so that the second run reuses the prepared statement.
    for (const qint64 id : {2, 3}) {
        m_statements->exec(insert, {id, value});
        QVERIFY2(!m_statements->failed(), qPrintable(m_statements->lastError().text()));
        QCOMPARE(storedAs(m_db, id), storedAs(m_db, 1));
    }
}

void SqliteStatementsTest::rowsComeBackAsText()
{
    // The ids are bound as integers and come back as "41" and "42": one text for each returned
    // row.
    const QList<QByteArray> returned = m_statements->exec(
        u"INSERT INTO t (id, v) VALUES (?, ?), (?, ?) RETURNING id"_s, {41, u"a"_s, 42, u"b"_s});
    QVERIFY(!m_statements->failed());
    QCOMPARE(returned, (QList<QByteArray>{"41", "42"}));
    QCOMPARE(m_statements->exec(u"SELECT v FROM t WHERE id > ? ORDER BY id"_s, {41}),
             QList<QByteArray>{"b"});
}

void SqliteStatementsTest::aBusyDatabaseFailsWithSqlitesMessageAndTheStatementRunsAgainLater()
{
    // Neither connection waits for a lock, since both timeouts are zero. Otherwise the insert
    // below would block for the length of the timeout before it failed.
    QSqlDatabase other = openedDatabase(u"other"_s, m_dir->filePath(u"db.sqlite"_s),
                                        u"QSQLITE_BUSY_TIMEOUT=0"_s);
    QSqlQuery lock(other);
    // Takes the write lock at once, without needing a write first.
    QVERIFY(lock.exec(u"BEGIN IMMEDIATE"_s));
    QSqlQuery(m_db).exec(u"PRAGMA busy_timeout=0"_s);

    const QString insert = u"INSERT INTO t (id, v) VALUES (?, ?)"_s;
    m_statements->exec(insert, {1, u"x"_s});
    QVERIFY(m_statements->failed());
    // The engine tells a busy database from a broken one by these words.
    QVERIFY2(m_statements->lastError().text().contains(u"locked", Qt::CaseInsensitive)
                 || m_statements->lastError().text().contains(u"busy", Qt::CaseInsensitive),
             qPrintable(m_statements->lastError().text()));

    QVERIFY(lock.exec(u"COMMIT"_s));
    // Uses the same id as the failed run. Had that run stored a row after all, the primary key
    // would refuse this one.
    m_statements->exec(insert, {1, u"x"_s});
    QVERIFY2(!m_statements->failed(), qPrintable(m_statements->lastError().text()));
    QCOMPARE(storedAs(m_db, 1), u"text:'x'"_s);
}

void SqliteStatementsTest::otherDriversHaveNone()
{
    QCOMPARE(SqliteStatements::forDriver(nullptr).get(), nullptr);
    // The PostgreSQL plugin may not be installed, in which case the null driver above is the whole
    // test.
    if (!QSqlDatabase::isDriverAvailable(u"QPSQL"_s))
        return;
    QSqlDatabase unopened = QSqlDatabase::addDatabase(u"QPSQL"_s, u"other"_s);
    QCOMPARE(SqliteStatements::forDriver(unopened.driver()).get(), nullptr);
}

QTEST_GUILESS_MAIN(SqliteStatementsTest)
#include "tst_sqlite_statements.moc"
