#include "protocol/backend_error.h"
#include "protocol/caller.h"
#include "protocol/field_value.h"
#include "protocol/query_spec.h"
#include "protocol/write.h"
#include "server/engine/document_engine.h"
#include "server/engine/sql_store.h"
#include "support/postgres_cluster.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>

using namespace tarvio;
using namespace Qt::StringLiterals;

using Predicate = std::function<bool(const QVariantMap &)>;
Q_DECLARE_METATYPE(Predicate)
Q_DECLARE_METATYPE(tarvio::Filter)
Q_DECLARE_METATYPE(tarvio::ErrorCode)
Q_DECLARE_METATYPE(tarvio::Write)

namespace {

constexpr int kDocuments = 600;
constexpr Timestamp kFirstStart = Timestamp::fromMicros(1'700'000'000'000'000);
constexpr qint64 kMinute = 60'000'000;

std::unique_ptr<DocumentEngine> openEngine(const QString &connection)
{
    DocumentEngine::Options options;
    options.postgresConnection = connection;
    return std::make_unique<DocumentEngine>(options);
}

QuerySpec collection(const QString &path, std::optional<Filter> filter = std::nullopt)
{
    QuerySpec spec;
    spec.collectionPath = path;
    spec.filter = std::move(filter);
    return spec;
}

QStringList pathsOf(const QList<StoredDocument> &documents)
{
    QStringList paths;
    for (const StoredDocument &doc : documents)
        paths.append(doc.path);
    return paths;
}

std::optional<ErrorCode> errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const BackendError &error) {
        return error.code();
    }
    return std::nullopt;
}

// Strings whose UTF-8 bytes order differently from their UTF-16 units or a locale's rules.
const QStringList kNames{u"Zeta"_s, u"alfa"_s, u"Ärger"_s, u"été"_s, u"😀x"_s, u"ｚ"_s, u""_s};

QVariantMap itemData(int i)
{
    QVariantMap data{
        {u"n"_s, qint64(i % 40) - 20},
        {u"score"_s, double(i % 100) / 8.0 - 5.0},
        {u"name"_s, QString(kNames.at(i % kNames.size()) + QString::number(i % 3))},
        {u"raw"_s, QByteArray(QByteArray::fromHex(i % 2 ? "00ff10" : "ff00") + char(i % 7))},
        {u"start"_s, QVariant::fromValue(Timestamp::fromMicros(kFirstStart.micros() + i * kMinute))},
        {u"tags"_s, QVariantList{kNames.at(i % 5), qint64(i % 4)}},
        {u"place"_s, QVariantMap{{u"floor"_s, qint64(i % 6)}}},
    };
    if (i % 5 == 0)
        data.insert(u"mixed"_s, u"testo"_s);
    else if (i % 5 == 1)
        data.insert(u"mixed"_s, QVariant());
    else
        data.insert(u"mixed"_s, double(i % 9));
    return data;
}

QString itemPath(int i)
{
    return u"items/i%1"_s.arg(i, 4, 10, QChar(u'0'));
}

Filter field(const QString &path, FilterOp op, const QVariant &value)
{
    return Filter::field(path, op, value);
}

std::optional<double> number(const QVariantMap &data, const QString &name)
{
    const QVariant value = data.value(name);
    if (value.typeId() != QMetaType::LongLong && value.typeId() != QMetaType::Double)
        return std::nullopt;
    return value.toDouble();
}

QByteArray utf8Of(const QVariantMap &data, const QString &name)
{
    return data.value(name).toString().toUtf8();
}

int closedPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 1;
}

} // namespace

class PostgresEngineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void connectionTextIsRead_data();
    void connectionTextIsRead();
    void badConnectionTextIsRefused_data();
    void badConnectionTextIsRefused();
    void urlReachesTheDatabase();
    void unreachableServerIsUnavailableWithoutPassword();
    void documentsRoundTrip();
    void batchIsAllOrNothing_data();
    void batchIsAllOrNothing();
    void longValuesAreFoundExactly();
    void indexedQueryMatchesScan_data();
    void indexedQueryMatchesScan();
    void conflictingCommitIsRetriedThenAborted_data();
    void conflictingCommitIsRetriedThenAborted();

private:
    std::unique_ptr<test::ScratchDatabase> m_itemsDatabase;
    std::unique_ptr<DocumentEngine> m_items;
    QList<StoredDocument> m_scan;
};

void PostgresEngineTest::initTestCase()
{
    test::PostgresCluster &cluster = test::PostgresCluster::shared();
    QVERIFY2(cluster.isRunning(), qPrintable(cluster.errorString()));

    m_itemsDatabase = std::make_unique<test::ScratchDatabase>();
    QVERIFY2(m_itemsDatabase->isValid(), qPrintable(cluster.errorString()));
    m_items = openEngine(m_itemsDatabase->connection());
    QList<Write> writes;
    for (int i = 0; i < kDocuments; ++i)
        writes.append(Write::set(itemPath(i), itemData(i)));
    for (qsizetype from = 0; from < writes.size(); from += kMaxWritesPerCommit)
        m_items->commit(Caller::server(), writes.mid(from, kMaxWritesPerCommit));
    // Later changes, so that index rows left behind by an update would show.
    QList<Write> changes;
    for (int i = 0; i < 50; ++i)
        changes.append(Write::update(itemPath(i), {{FieldPath::fromDotted(u"n"_s), qint64(100)}}));
    for (int i = 50; i < 60; ++i)
        changes.append(Write::remove(itemPath(i)));
    m_items->commit(Caller::server(), changes);
    m_scan = m_items->queryUnchecked(collection(u"items"_s));
    QCOMPARE(m_scan.size(), kDocuments - 10);
}

void PostgresEngineTest::connectionTextIsRead_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("options");

    QTest::newRow("keywords") << u"host=db.example port=5433 dbname=tarvio user=app password=segreto"_s
                              << u"db.example"_s << 5433 << u"tarvio"_s << u"app"_s << u"segreto"_s
                              << QStringList{};
    QTest::newRow("spaces, quotes and escapes")
        << uR"(  host = localhost dbname='la mia base'   password='a \'b\' c\\' )"_s
        << u"localhost"_s << -1 << u"la mia base"_s << QString() << uR"(a 'b' c\)"_s
        << QStringList{};
    QTest::newRow("other keywords pass through")
        << u"host=/var/run/postgresql dbname=x sslmode=require connect_timeout=3"_s
        << u"/var/run/postgresql"_s << -1 << u"x"_s << QString() << QString()
        << QStringList{u"sslmode=require"_s, u"connect_timeout=3"_s};
    QTest::newRow("url") << u"postgresql://app:s%40gr%3At0@db.example:6543/tarvio?sslmode=verify-full"_s
                         << u"db.example"_s << 6543 << u"tarvio"_s << u"app"_s << u"s@gr:t0"_s
                         << QStringList{u"sslmode=verify-full"_s};
    QTest::newRow("short url") << u"postgres://localhost/tarvio"_s << u"localhost"_s << -1
                               << u"tarvio"_s << QString() << QString() << QStringList{};
    QTest::newRow("url with socket folder in the query")
        << u"postgresql:///tarvio?host=/tmp/pg&user=io"_s << u"/tmp/pg"_s << -1 << u"tarvio"_s
        << u"io"_s << QString() << QStringList{};
}

void PostgresEngineTest::connectionTextIsRead()
{
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QStringList, options);
    const PostgresConnection connection = PostgresConnection::parse(text);
    QCOMPARE(connection.host, host);
    QCOMPARE(connection.port, port);
    QCOMPARE(connection.database, database);
    QCOMPARE(connection.user, user);
    QCOMPARE(connection.password, password);
    QCOMPARE(connection.options, options);
    if (!password.isEmpty())
        QVERIFY(!connection.describe().contains(password));
}

void PostgresEngineTest::badConnectionTextIsRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("keyword without value") << u"host"_s;
    QTest::newRow("port not a number") << u"host=x port=abc"_s;
    QTest::newRow("port out of range") << u"port=70000"_s;
    QTest::newRow("unclosed quote") << u"password='segreto"_s;
    // The driver hands other keywords on unquoted: a space or ';' would start a new keyword.
    QTest::newRow("option value with a space") << uR"(options='-c search_path=x')"_s;
    QTest::newRow("option value with ;") << u"sslmode=require;host=evil"_s;
    QTest::newRow("odd keyword") << u"Host-Name=x"_s;
    QTest::newRow("broken url") << u"postgresql://[::1/tarvio"_s;
}

void PostgresEngineTest::badConnectionTextIsRefused()
{
    QFETCH(QString, text);
    QCOMPARE(errorOf([&] { PostgresConnection::parse(text); }), ErrorCode::InvalidArgument);
}

void PostgresEngineTest::urlReachesTheDatabase()
{
    const test::ScratchDatabase database;
    QVERIFY(database.isValid());
    const QString url = u"postgresql://tarvio:ignorata@127.0.0.1:%1/%2?application_name=prova"_s
                            .arg(test::PostgresCluster::shared().port())
                            .arg(database.name());
    const auto engine = openEngine(url);
    engine->commit(Caller::server(), {Write::set(u"a/b"_s, {{u"x"_s, 1}})});
    QVERIFY(engine->getUnchecked(u"a/b"_s));
}

void PostgresEngineTest::unreachableServerIsUnavailableWithoutPassword()
{
    const QString text =
        u"host=127.0.0.1 port=%1 dbname=x user=tarvio password=segretissima connect_timeout=5"_s
            .arg(closedPort());
    try {
        openEngine(text);
        QFAIL("the engine opened a database nobody serves");
    } catch (const BackendError &error) {
        QCOMPARE(error.code(), ErrorCode::Unavailable);
        QVERIFY2(!error.message().contains(u"segretissima"_s), qPrintable(error.message()));
    }
}

// Values, quotes, backslashes and U+0000 in names, and bytes that are not text all travel as
// bound parameters through the driver's escaping and back.
void PostgresEngineTest::documentsRoundTrip()
{
    const test::ScratchDatabase database;
    QVERIFY(database.isValid());
    const auto engine = openEngine(database.connection());
    const QString path = uR"(cose/l'id \ "strano")"_s;
    const QVariantMap data{
        {u"testo"_s, u"virgolette ' \" e \\ e 😀"_s},
        {uR"(campo 'con' \ apici)"_s, qint64(7)},
        {u"nul\0dentro"_s, u"x"_s},
        {u"grande"_s, qint64(9'007'199'254'740'993)},
        {u"reale"_s, -0.125},
        {u"byte"_s, QByteArray("\x00\x01'\\\xff", 5)},
        {u"vero"_s, true},
        {u"nullo"_s, QVariant()},
        {u"quando"_s, QVariant::fromValue(Timestamp::fromMicros(-1))},
        {u"lista"_s, QVariantList{qint64(1), u"due"_s, QVariantMap{{u"tre"_s, 3.0}}}},
    };
    const CommitResult first = engine->commit(Caller::server(), {Write::set(path, data)});

    const std::optional<StoredDocument> stored = engine->get(Caller::server(), path);
    QVERIFY(stored);
    QCOMPARE(stored->data, data);
    QCOMPARE(stored->createTime, first.commitTime);
    QCOMPARE(stored->updateTime, first.commitTime);

    const auto found = engine->query(
        Caller::server(),
        collection(u"cose"_s, field(uR"(campo 'con' \ apici)"_s, FilterOp::Equal, 7)));
    QCOMPARE(pathsOf(found), QStringList{path});
    const auto byNulName = engine->query(
        Caller::server(), collection(u"cose"_s, field(u"nul\0dentro"_s, FilterOp::Equal, u"x"_s)));
    QCOMPARE(byNulName.size(), 1);
    const auto byBytes = engine->query(
        Caller::server(), collection(u"cose"_s, field(u"byte"_s, FilterOp::Equal,
                                                      QByteArray("\x00\x01'\\\xff", 5))));
    QCOMPARE(byBytes.size(), 1);

    const CommitResult second = engine->commit(
        Caller::server(), {Write::update(path, {{FieldPath::fromDotted(u"vero"_s), false}})});
    QVERIFY(second.commitTime > first.commitTime);
    QCOMPARE(engine->getUnchecked(path)->createTime, first.commitTime);
    engine->commit(Caller::server(), {Write::remove(path)});
    QVERIFY(!engine->getUnchecked(path));
    QVERIFY(engine->query(Caller::server(), collection(u"cose"_s)).isEmpty());
}

void PostgresEngineTest::batchIsAllOrNothing_data()
{
    QTest::addColumn<Write>("failing");
    QTest::addColumn<ErrorCode>("expected");
    QTest::newRow("update of a missing document")
        << Write::update(u"lotti/manca"_s, {{FieldPath::fromDotted(u"x"_s), 1}})
        << ErrorCode::NotFound;
    QTest::newRow("create of an existing document")
        << [] {
               Write write = Write::set(u"lotti/esiste"_s, {{u"x"_s, 2}});
               write.precondition = Precondition::missing();
               return write;
           }()
        << ErrorCode::AlreadyExists;
    QTest::newRow("document above one mebibyte")
        << Write::set(u"lotti/enorme"_s, {{u"x"_s, QByteArray(1024 * 1024 + 1, 'x')}})
        << ErrorCode::InvalidArgument;
}

void PostgresEngineTest::batchIsAllOrNothing()
{
    QFETCH(Write, failing);
    QFETCH(ErrorCode, expected);
    const test::ScratchDatabase database;
    QVERIFY(database.isValid());
    const auto engine = openEngine(database.connection());
    engine->commit(Caller::server(), {Write::set(u"lotti/esiste"_s, {{u"x"_s, 1}}),
                                      Write::set(u"lotti/altro"_s, {{u"x"_s, 1}})});

    const QList<Write> batch{
        Write::set(u"lotti/nuovo"_s, {{u"x"_s, 1}}),
        Write::update(u"lotti/esiste"_s, {{FieldPath::fromDotted(u"x"_s), FieldValue::increment(5)}}),
        Write::remove(u"lotti/altro"_s),
        failing,
    };
    QCOMPARE(errorOf([&] { engine->commit(Caller::server(), batch); }), expected);

    QCOMPARE(pathsOf(engine->queryUnchecked(collection(u"lotti"_s))),
             (QStringList{u"lotti/altro"_s, u"lotti/esiste"_s}));
    QCOMPARE(engine->getUnchecked(u"lotti/esiste"_s)->data.value(u"x"_s), QVariant(qint64(1)));
    // The connection is usable again after the rollback.
    engine->commit(Caller::server(), {Write::set(u"lotti/dopo"_s, {{u"x"_s, 1}})});
    QCOMPARE(engine->queryUnchecked(collection(u"lotti"_s)).size(), 3);
}

// A B-tree row holds a few kilobytes after compression; longer values are indexed by a cut key,
// and the cut must neither lose a match nor return a document that only shares the beginning.
void PostgresEngineTest::longValuesAreFoundExactly()
{
    const test::ScratchDatabase database;
    QVERIFY(database.isValid());
    const auto engine = openEngine(database.connection());
    QRandomGenerator random(7);
    QString stem;
    for (int i = 0; i < 8000; ++i)
        stem += QChar(u'0' + random.bounded(75));
    const QString b = stem + u'b';
    const QString c = stem + u'c';
    engine->commit(Caller::server(),
                   {Write::set(u"lunghi/b"_s, {{u"s"_s, b}, {u"l"_s, QVariantList{b}}}),
                    Write::set(u"lunghi/c"_s, {{u"s"_s, c}, {u"l"_s, QVariantList{c}}}),
                    Write::set(u"lunghi/corto"_s, {{u"s"_s, u"0"_s}, {u"l"_s, QVariantList{u"0"_s}}})});
    const auto ids = [&](const Filter &filter) {
        return pathsOf(engine->query(Caller::server(), collection(u"lunghi"_s, filter)));
    };
    QCOMPARE(ids(field(u"s"_s, FilterOp::Equal, b)), QStringList{u"lunghi/b"_s});
    QCOMPARE(ids(field(u"s"_s, FilterOp::In, QVariantList{c, stem})),
             QStringList{u"lunghi/c"_s});
    QCOMPARE(ids(field(u"l"_s, FilterOp::ArrayContains, c)), QStringList{u"lunghi/c"_s});
    // Ordered by the inequality field.
    QCOMPARE(ids(field(u"s"_s, FilterOp::Less, c)),
             (QStringList{u"lunghi/corto"_s, u"lunghi/b"_s}));
    QCOMPARE(ids(field(u"s"_s, FilterOp::LessOrEqual, b)),
             (QStringList{u"lunghi/corto"_s, u"lunghi/b"_s}));
    QCOMPARE(ids(field(u"s"_s, FilterOp::Less, b)), QStringList{u"lunghi/corto"_s});
    QCOMPARE(ids(field(u"s"_s, FilterOp::Greater, b)), QStringList{u"lunghi/c"_s});
    QCOMPARE(ids(field(u"s"_s, FilterOp::Greater, stem)), (QStringList{u"lunghi/b"_s, u"lunghi/c"_s}));
}

void PostgresEngineTest::indexedQueryMatchesScan_data()
{
    QTest::addColumn<Filter>("filter");
    QTest::addColumn<Predicate>("expected");

    const auto n = [](const QVariantMap &d) { return number(d, u"n"_s); };
    const Timestamp late = Timestamp::fromMicros(kFirstStart.micros() + 400 * kMinute);
    const QByteArray rawLimit = QByteArray::fromHex("00ff10");

    QTest::newRow("== negative int") << field(u"n"_s, FilterOp::Equal, -3)
                                     << Predicate([=](const QVariantMap &d) { return n(d) == -3.0; });
    QTest::newRow("== value set by update")
        << field(u"n"_s, FilterOp::Equal, 100)
        << Predicate([=](const QVariantMap &d) { return n(d) == 100.0; });
    QTest::newRow("in over ints and doubles")
        << field(u"n"_s, FilterOp::In, QVariantList{-20, 0.0, 19})
        << Predicate([=](const QVariantMap &d) { return n(d) == -20.0 || n(d) == 0.0 || n(d) == 19.0; });
    QTest::newRow("range across zero")
        << Filter::andOf({field(u"n"_s, FilterOp::Greater, -4), field(u"n"_s, FilterOp::LessOrEqual, 3)})
        << Predicate([=](const QVariantMap &d) { return n(d) > -4.0 && n(d) <= 3.0; });
    QTest::newRow("< negative double")
        << field(u"score"_s, FilterOp::Less, -2.5)
        << Predicate([](const QVariantMap &d) { return number(d, u"score"_s) < -2.5; });
    QTest::newRow("strings compare by UTF-8 bytes")
        << Filter::andOf({field(u"name"_s, FilterOp::GreaterOrEqual, u"alfa1"_s),
                          field(u"name"_s, FilterOp::Less, u"😀"_s)})
        << Predicate([](const QVariantMap &d) {
               const QByteArray s = utf8Of(d, u"name"_s);
               return s >= "alfa1" && s < u"😀"_s.toUtf8();
           });
    QTest::newRow("characters beyond U+FFFF sort above U+FF5A")
        << field(u"name"_s, FilterOp::Greater, u"ｚ"_s)
        << Predicate([](const QVariantMap &d) { return utf8Of(d, u"name"_s) > u"ｚ"_s.toUtf8(); });
    QTest::newRow("bytes range with zero and 0xff bytes")
        << field(u"raw"_s, FilterOp::GreaterOrEqual, rawLimit)
        << Predicate([=](const QVariantMap &d) { return d.value(u"raw"_s).toByteArray() >= rawLimit; });
    QTest::newRow("range on timestamp")
        << field(u"start"_s, FilterOp::Less, QVariant::fromValue(late))
        << Predicate([=](const QVariantMap &d) { return d.value(u"start"_s).value<Timestamp>() < late; });
    QTest::newRow("array-contains on a number")
        << field(u"tags"_s, FilterOp::ArrayContains, 2)
        << Predicate([](const QVariantMap &d) { return d.value(u"tags"_s).toList().contains(qint64(2)); });
    QTest::newRow("array-contains-any")
        << field(u"tags"_s, FilterOp::ArrayContainsAny, QVariantList{u"Ärger"_s, 3})
        << Predicate([](const QVariantMap &d) {
               const QVariantList tags = d.value(u"tags"_s).toList();
               return tags.contains(u"Ärger"_s) || tags.contains(qint64(3));
           });
    QTest::newRow("nested field")
        << field(u"place.floor"_s, FilterOp::GreaterOrEqual, 4)
        << Predicate([](const QVariantMap &d) {
               return d.value(u"place"_s).toMap().value(u"floor"_s).toLongLong() >= 4;
           });
    QTest::newRow("range over a field of mixed types")
        << field(u"mixed"_s, FilterOp::GreaterOrEqual, 4)
        << Predicate([](const QVariantMap &d) { return number(d, u"mixed"_s) >= 4.0; });
    QTest::newRow("== null") << field(u"mixed"_s, FilterOp::Equal, QVariant())
                             << Predicate([](const QVariantMap &d) {
                                    return d.contains(u"mixed"_s) && !d.value(u"mixed"_s).isValid();
                                });
}

void PostgresEngineTest::indexedQueryMatchesScan()
{
    QFETCH(Filter, filter);
    QFETCH(Predicate, expected);
    QuerySpec spec = collection(u"items"_s, filter);
    QList<StoredDocument> scanned;
    for (const StoredDocument &doc : std::as_const(m_scan)) {
        if (expected(doc.data))
            scanned.append(doc);
    }
    QVERIFY(!scanned.isEmpty());
    spec.arrange(scanned, [](const StoredDocument &d) { return d.id(); },
                 [](const StoredDocument &d) { return d.data; });
    QCOMPARE(pathsOf(m_items->query(Caller::server(), spec)), pathsOf(scanned));
}

// The database's answer decides: a lost race is run again a bounded number of times, anything
// else fails at once.
void PostgresEngineTest::conflictingCommitIsRetriedThenAborted_data()
{
    QTest::addColumn<QString>("sqlState");
    QTest::addColumn<ErrorCode>("expected");
    QTest::addColumn<int>("attempts");
    QTest::newRow("serialization failure") << u"40001"_s << ErrorCode::Aborted << 10;
    QTest::newRow("deadlock") << u"40P01"_s << ErrorCode::Aborted << 10;
    QTest::newRow("check violation") << u"23514"_s << ErrorCode::Internal << 1;
}

void PostgresEngineTest::conflictingCommitIsRetriedThenAborted()
{
    QFETCH(QString, sqlState);
    QFETCH(ErrorCode, expected);
    QFETCH(int, attempts);
    const test::ScratchDatabase database;
    QVERIFY(database.isValid());
    const auto engine = openEngine(database.connection());
    engine->commit(Caller::server(), {Write::set(u"c/x"_s, {{u"n"_s, 1}})});

    // Every commit writes the last commit time: a trigger there fails each attempt, and counts
    // it in a sequence, which a rollback does not undo.
    QSqlDatabase raw = QSqlDatabase::addDatabase(u"QPSQL"_s, u"trigger-setup"_s);
    {
        const PostgresConnection where = PostgresConnection::parse(database.connection());
        raw.setHostName(where.host);
        raw.setPort(where.port);
        raw.setDatabaseName(where.database);
        raw.setUserName(where.user);
        QVERIFY2(raw.open(), qPrintable(raw.lastError().text()));
        QSqlQuery query(raw);
        QVERIFY(query.exec(u"CREATE SEQUENCE attempts"_s));
        QVERIFY(query.exec(u"CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$"
                           " BEGIN PERFORM nextval('attempts');"
                           " RAISE EXCEPTION 'rifiutato' USING ERRCODE = '%1'; END $$"_s.arg(sqlState)));
        QVERIFY(query.exec(u"CREATE TRIGGER refuse BEFORE UPDATE ON engine_meta"
                           " FOR EACH ROW EXECUTE FUNCTION refuse()"_s));
    }

    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(errorOf([&] {
                 engine->commit(Caller::server(), {Write::set(u"c/x"_s, {{u"n"_s, 2}})});
             }),
             expected);
    QVERIFY2(elapsed.elapsed() < 2000, qPrintable(QString::number(elapsed.elapsed())));
    {
        QSqlQuery query(raw);
        QVERIFY(query.exec(u"SELECT last_value FROM attempts"_s) && query.next());
        QCOMPARE(query.value(0).toInt(), attempts);
        QVERIFY(query.exec(u"DROP TRIGGER refuse ON engine_meta"_s));
    }
    raw.close();
    raw = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"trigger-setup"_s);

    QCOMPARE(engine->getUnchecked(u"c/x"_s)->data.value(u"n"_s), QVariant(qint64(1)));
    engine->commit(Caller::server(), {Write::set(u"c/x"_s, {{u"n"_s, 3}})});
    QCOMPARE(engine->getUnchecked(u"c/x"_s)->data.value(u"n"_s), QVariant(qint64(3)));
}

QTEST_GUILESS_MAIN(PostgresEngineTest)
#include "tst_postgres_engine.moc"
