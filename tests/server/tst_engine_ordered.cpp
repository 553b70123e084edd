/*
 * Checks that queries give the same documents, order and counts whatever indexes the engine keeps,
 * on SQLite or PostgreSQL. One generated set of documents is written to engines with different
 * index layouts, and their answers are compared with a plain evaluation in memory, where the query
 * itself filters and arranges the stored documents. That reference set is read back once into
 * m_all and shared by the tests. The later tests reopen a filled database with other index
 * settings, to see that rows are built or dropped and that the answers stay the same.
 */
#include "protocol/caller.h"
#include "protocol/field_value.h"
#include "protocol/query_spec.h"
#include "protocol/timestamp.h"
#include "protocol/write.h"
#include "server/engine/composite_index.h"
#include "server/engine/document_engine.h"
#include "server/engine/sql_store.h"
#include "support/postgres_cluster.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <optional>

using namespace tarvio;
using namespace Qt::StringLiterals;

// Lets a QuerySpec travel in a QVariant, which a test data column needs. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(tarvio::QuerySpec)

namespace {

constexpr int kDocuments = 600;
// Doubles hold every integer only up to here: 2^53 + 1 rounds to 2^53, while 2^53 + 2 is exact
// again.
constexpr qint64 kTwoTo53 = qint64(1) << 53;
constexpr qint64 kFirstStart = 1'700'000'000'000'000;
constexpr qint64 kMinute = 60'000'000;
const QString kItems = u"items"_s;

// Works in microseconds, so minute(1) lies 60'000'000 above minute(0). Negative arguments give
// starts before the first one; changes() uses minute(-70) to minute(-79).
QVariant minute(int m)
{
    return QVariant::fromValue(Timestamp::fromMicros(kFirstStart + m * kMinute));
}

// Many documents share a start, so that ties fall back on the document id; a few hold a string
// or integers beyond 2^53 (whose keys merge) instead, some lack it, and the owner comes in two
// types or not at all.
QVariantMap initialData(int i)
{
    // The data follows from i alone, so each engine filled with it holds the same documents. For
    // example, 7 gets the start "t1", 8 gets none and 9 gets 2^53, while 0, 97 and 194 share
    // minute(0).
    QVariantMap data;
    if (i % 50 == 7)
        data.insert(u"start"_s, u"t%1"_s.arg(i % 3));
    else if (i % 50 == 9)
        data.insert(u"start"_s, kTwoTo53 + i % 3);
    else if (i % 50 != 8)
        data.insert(u"start"_s, minute(i % 97));
    // The integer owner is decided first: 28 is a multiple of 4 but gets 1, because 28 % 25 is 3.
    // Of the others, 20 has no owner, 21 has "a" and 24 has "b".
    if (i % 25 == 3)
        data.insert(u"owner"_s, 1);
    else if (i % 20 != 0)
        data.insert(u"owner"_s, i % 4 == 0 ? u"b"_s : u"a"_s);
    // Multiples of 7 have no status: 13 is "chiusa", 14 has none and 16 is "aperta".
    if (i % 7 != 0)
        data.insert(u"status"_s, i % 2 == 0 ? u"aperta"_s : u"chiusa"_s);
    return data;
}

// The number is padded to four digits so that ids sort as text in the order of their numbers:
// d0099 comes before d0100. This holds up to 9999.
QString pathOf(int i)
{
    return kItems % u"/d" % QString::number(i).rightJustified(4, u'0');
}

// Later commits move documents between owners and start times, so that stale rows would show.
QList<Write> changes()
{
    // The ranges below do not overlap, so each of the 80 writes touches a document of its own and
    // their order does not matter.
    QList<Write> writes;
    const auto update = [](int i, const QString &field, const QVariant &value) {
        return Write::update(pathOf(i), {{FieldPath::fromDotted(field), value}});
    };
    // Document 1 moves from "a" to "b", and 3 from the integer 1 to "b".
    for (int i = 1; i < 40; i += 2)
        writes << update(i, u"owner"_s, u"b"_s);
    // The owner stays where there is one, so these documents must drop out of results ordered by
    // start and still be found by their owner.
    for (int i = 40; i < 60; ++i)
        writes << update(i, u"start"_s, FieldValue::deleteField());
    // These ten removals are the reason initTestCase() expects kDocuments - 10.
    for (int i = 60; i < 70; ++i)
        writes << Write::remove(pathOf(i));
    // The negative minutes put these ahead of all other timestamps, with document 79 the earliest.
    for (int i = 70; i < 80; ++i)
        writes << update(i, u"start"_s, minute(-i));
    // Statuses swapped, taken away, given to documents that had none.
    for (int i = 80; i < 100; ++i) {
        // For example, 82 goes from "aperta" to "chiusa", 83 the other way round, 81 loses its
        // status, and 91, which had none as a multiple of 7, gets "aperta".
        writes << update(i, u"status"_s, i % 3 == 0 ? FieldValue::deleteField()
                                         : QVariant(i % 2 ? u"aperta"_s : u"chiusa"_s));
    }
    return writes;
}

// With servesEquality the index has to answer conditions on the owner alone, so it keeps a row for
// each document with an owner even when the start is missing. Without the flag such documents have
// no row, and this index cannot answer those conditions by itself.
CompositeIndex ownerByStart(bool servesEquality = false)
{
    return {kItems, {FieldPath::fromDotted(u"owner"_s)}, FieldPath::fromDotted(u"start"_s),
            servesEquality};
}

// Serves the owner's conditions, the owner's with the status, and those with a start range.
CompositeIndex ownerAndStatusByStart()
{
    return {kItems, {FieldPath::fromDotted(u"owner"_s), FieldPath::fromDotted(u"status"_s)},
            FieldPath::fromDotted(u"start"_s), true};
}

// Serves the status with a start range only: documents without a start keep no row.
CompositeIndex statusByStart()
{
    return {kItems, {FieldPath::fromDotted(u"status"_s)}, FieldPath::fromDotted(u"start"_s)};
}

// Naming the collection limits its single-field rows to the fields given, and an empty list leaves
// it with none. Engines whose options set no fieldIndexes keep rows of every field of the items
// instead.
QList<FieldIndexes> itemsIndexing(QList<FieldPath> fields)
{
    QList<FieldIndexes> declared = declaredFieldIndexes();
    declared << FieldIndexes{kItems, std::move(fields)};
    return declared;
}

// The items with single-field rows of every field but the owner, whose conditions the composite
// index by owner and start serves.
QList<FieldIndexes> withoutOwnerRows()
{
    return itemsIndexing({FieldPath::fromDotted(u"start"_s), FieldPath::fromDotted(u"status"_s)});
}

// How the items are indexed once the composites took over a field's conditions: single-field
// rows of the fields left, and the composites.
struct ServedLayout {
    // The first one must hold a row for each document with an owner, because
    // ownerRowsGiveWayToTheComposite() compares its row count with the number of those documents.
    QList<CompositeIndex> composites;
    QList<FieldIndexes> fieldIndexes;
    // Fields left without single-field rows, whose row count must be 0 once the database has been
    // reopened with this layout.
    QStringList droppedFields;
};

// Only "owner" is told apart. Any other name gives the second layout, in which the start loses its
// single-field rows as well.
ServedLayout servedLayout(const QString &name)
{
    if (name == u"owner")
        return {{ownerByStart(true)}, withoutOwnerRows(), {u"owner"_s}};
    return {{ownerAndStatusByStart(), statusByStart()}, itemsIndexing({}),
            {u"owner"_s, u"status"_s, u"start"_s}};
}

// For Value rows, field is the canonical path of the field; for Composite rows it is the name of
// the index.
qint64 indexRows(SqlStore &store, const QString &field, IndexEntry::Kind kind)
{
    // No particular value is looked up: the bounds run from a 0x00 byte to a 0xff byte, to take in
    // the keys of the whole field or index.
    const IndexLookup everything{kItems, field, kind, {}, QByteArray(1, char(0)),
                                 QByteArray(1, char(0xff)), true, {}};
    return store.countIndexRows(everything, 1'000'000);
}

Filter field(const QString &path, FilterOp op, const QVariant &value)
{
    return Filter::field(path, op, value);
}

// Builds a QuerySpec in a single expression. The setters return the object itself and the
// conversion at the end copies the spec out, so the builder can be a temporary.
struct Query {
    QuerySpec spec;

    Query() { spec.collectionPath = kItems; }
    Query &where(const Filter &filter)
    {
        // The first condition stands alone, and each further one is joined to all those before it:
        // three calls give and(and(first, second), third).
        spec.filter = spec.filter ? Filter::andOf({*spec.filter, filter}) : filter;
        return *this;
    }
    Query &orderBy(const QString &path, bool descending = false)
    {
        // The order of the calls counts: the first gives the main order, and later ones settle its
        // ties.
        spec.orderBy << OrderBy{FieldPath::fromDotted(path), descending};
        return *this;
    }
    Query &limit(qint64 count)
    {
        spec.limit = count;
        return *this;
    }
    Query &limitToLast(qint64 count)
    {
        // Writes the same spec.limit as limit(), so the count of the later call holds. The flag
        // stays set even if limit() is called afterwards.
        spec.limit = count;
        spec.limitToLast = true;
        return *this;
    }
    operator QuerySpec() const { return spec; }
};

QStringList pathsOf(const QList<StoredDocument> &documents)
{
    QStringList paths;
    for (const StoredDocument &doc : documents)
        paths.append(doc.path);
    return paths;
}

// What the query gives when every document is read and judged by the query itself.
QStringList expectedPaths(const QList<StoredDocument> &all, const QuerySpec &spec)
{
    // The reference for the comparisons, made without any index. The filter has to run before
    // arrange(), which sorts and cuts to the limit, because a limit counts only the documents that
    // match.
    QList<StoredDocument> matching;
    for (const StoredDocument &doc : all) {
        if (spec.matches(doc.id(), doc.data))
            matching << doc;
    }
    // The second lambda spells out its return type so that the map is handed over by reference; a
    // deduced type would copy it on each call.
    spec.arrange(matching, [](const StoredDocument &d) { return d.id(); },
                 [](const StoredDocument &d) -> const QVariantMap & { return d.data; });
    return pathsOf(matching);
}

// Only the exact value "postgres" selects PostgreSQL. With the variable unset or holding anything
// else, the tests run on SQLite.
bool onPostgres()
{
    return qEnvironmentVariable("TARVIO_TEST_ENGINE") == u"postgres";
}

// An empty database of its own, on the engine the test runs on.
struct ScratchDatabase {
    QTemporaryDir dir;
    // Null when the test runs on SQLite. Both options() and store() go by it, so that an engine
    // and a store made from one object open the same database.
    std::unique_ptr<test::ScratchSchema> schema =
        onPostgres() ? std::make_unique<test::ScratchSchema>() : nullptr;

    DocumentEngine::Options options() const
    {
        DocumentEngine::Options options{dir.filePath(u"documents.sqlite"_s)};
        if (schema)
            options.postgresConnection = schema->connection();
        return options;
    }
    // Opens the same database beside the engine, so that a test can count index rows directly
    // instead of judging them by query results.
    std::unique_ptr<SqlStore> store() const
    {
        if (schema)
            return std::make_unique<SqlStore>(PostgresConnection::parse(schema->connection()));
        return std::make_unique<SqlStore>(dir.filePath(u"documents.sqlite"_s));
    }
};

} // namespace

// Qt Test runs the slots in the order declared here, after initTestCase().
// orderedQueryMatchesScan() must stay ahead of indexBuiltForStoredDocuments(), which closes the
// three shared engines; the tests from there on use only m_all.
class EngineOrderedTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void orderedQueryMatchesScan_data();
    void orderedQueryMatchesScan();
    void indexBuiltForStoredDocuments();
    void ownerRowsGiveWayToTheComposite_data();
    void ownerRowsGiveWayToTheComposite();

private:
    DocumentEngine::Options options(QList<CompositeIndex> composites) const;
    void fill(DocumentEngine &engine);

    // Members are destroyed in reverse order, so each engine must be declared below the directory,
    // schema or database it works on. It then closes before its storage goes away.
    QTemporaryDir m_dir;
    std::unique_ptr<test::ScratchSchema> m_schema;
    std::unique_ptr<ScratchDatabase> m_served;
    std::unique_ptr<DocumentEngine> m_engine;
    // The same documents, with the owner's conditions served by the composite index alone.
    std::unique_ptr<DocumentEngine> m_servedEngine;
    // And with no single-field rows: the owner's and status's conditions, and the start's after
    // them, served by composite indexes.
    std::unique_ptr<ScratchDatabase> m_prefixes;
    std::unique_ptr<DocumentEngine> m_prefixEngine;
    // The 590 documents left after changes(), read once from m_engine. They are held by value and
    // remain usable after the engines are closed.
    QList<StoredDocument> m_all;
};

// Serves m_engine, whose database lives in m_dir or m_schema. The other engines take their options
// from a ScratchDatabase.
DocumentEngine::Options EngineOrderedTest::options(QList<CompositeIndex> composites) const
{
    DocumentEngine::Options options{m_dir.filePath(u"documents.sqlite"_s)};
    if (m_schema)
        options.postgresConnection = m_schema->connection();
    options.compositeIndexes = std::move(composites);
    return options;
}

void EngineOrderedTest::fill(DocumentEngine &engine)
{
    QList<Write> inserts;
    for (int i = 0; i < kDocuments; ++i)
        inserts << Write::set(pathOf(i), initialData(i));
    // The inserts go in slices of at most kMaxWritesPerCommit; mid() makes the last slice shorter
    // when the total does not divide evenly.
    for (qsizetype from = 0; from < inserts.size(); from += kMaxWritesPerCommit)
        engine.commit(Caller::server(), inserts.mid(from, kMaxWritesPerCommit));
    // Kept apart from the inserts, so that index rows already stored have to be moved or removed
    // and not just written once with their final values.
    engine.commit(Caller::server(), changes());
}

void EngineOrderedTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    if (onPostgres()) {
        m_schema = std::make_unique<test::ScratchSchema>();
        // A failure here ends initTestCase(), and Qt Test then runs none of the tests, so they
        // never meet an unusable schema.
        QVERIFY2(m_schema->isValid(), qPrintable(test::PostgresCluster::shared().errorString()));
    }
    // This engine keeps single-field rows of every field besides its composite index. The two
    // below get the same writes but keep fewer single-field rows.
    m_engine = std::make_unique<DocumentEngine>(options({ownerByStart()}));
    fill(*m_engine);
    m_served = std::make_unique<ScratchDatabase>();
    DocumentEngine::Options served = m_served->options();
    served.compositeIndexes = {ownerByStart(true)};
    served.fieldIndexes = withoutOwnerRows();
    m_servedEngine = std::make_unique<DocumentEngine>(served);
    fill(*m_servedEngine);
    m_prefixes = std::make_unique<ScratchDatabase>();
    DocumentEngine::Options prefixes = m_prefixes->options();
    const ServedLayout layout = servedLayout(u"owner and status"_s);
    prefixes.compositeIndexes = layout.composites;
    prefixes.fieldIndexes = layout.fieldIndexes;
    m_prefixEngine = std::make_unique<DocumentEngine>(prefixes);
    fill(*m_prefixEngine);
    // With only the collection set, this reads back everything stored. The reference thus includes
    // the effect of changes(), which initialData() alone would not show.
    QuerySpec all;
    all.collectionPath = kItems;
    m_all = m_engine->queryUnchecked(all);
    QCOMPARE(m_all.size(), kDocuments - 10);
}

void EngineOrderedTest::orderedQueryMatchesScan_data()
{
    // The rows below are converted to QuerySpec explicitly, because a value must have exactly the
    // column's type and the builder's own type would not be accepted.
    QTest::addColumn<QuerySpec>("query");
    const auto owner = [](const QVariant &value) { return field(u"owner"_s, FilterOp::Equal, value); };
    const auto owners = [](const QVariantList &values) { return field(u"owner"_s, FilterOp::In, values); };
    const auto start = [](FilterOp op, const QVariant &value) { return field(u"start"_s, op, value); };

    QTest::newRow("latest of an owner") << QuerySpec(Query().where(owner(u"a"_s)).orderBy(u"start"_s, true).limit(20));
    QTest::newRow("earliest of an owner") << QuerySpec(Query().where(owner(u"a"_s)).orderBy(u"start"_s).limit(20));
    QTest::newRow("owner with few") << QuerySpec(Query().where(owner(u"b"_s)).orderBy(u"start"_s, true).limit(5));
    QTest::newRow("owner of another type") << QuerySpec(Query().where(owner(1)).orderBy(u"start"_s, true).limit(4));
    QTest::newRow("limitToLast ascending") << QuerySpec(Query().where(owner(u"a"_s)).orderBy(u"start"_s).limitToLast(7));
    QTest::newRow("limitToLast descending") << QuerySpec(Query().where(owner(u"a"_s)).orderBy(u"start"_s, true).limitToLast(30));
    // There are only 590 documents, so this limit may cut nothing.
    QTest::newRow("limit past the matches") << QuerySpec(Query().where(owner(u"b"_s)).orderBy(u"start"_s, true).limit(1000));
    QTest::newRow("limit 0") << QuerySpec(Query().where(owner(u"a"_s)).orderBy(u"start"_s, true).limit(0));
    QTest::newRow("owner with none") << QuerySpec(Query().where(owner(u"z"_s)).orderBy(u"start"_s, true).limit(5));
    QTest::newRow("owner and range of the order field")
        << QuerySpec(Query().where(owner(u"a"_s)).where(start(FilterOp::GreaterOrEqual, minute(40))).orderBy(u"start"_s).limit(10));
    QTest::newRow("owner and range on both sides")
        << QuerySpec(Query()
                         .where(owner(u"a"_s))
                         .where(start(FilterOp::Greater, minute(10)))
                         .where(start(FilterOp::Less, minute(20)))
                         .orderBy(u"start"_s, true)
                         .limit(10));
    QTest::newRow("a second order field, which some lack")
        << QuerySpec(Query().where(owner(u"a"_s)).orderBy(u"start"_s, true).orderBy(u"status"_s).limit(15));
    QTest::newRow("order only") << QuerySpec(Query().orderBy(u"start"_s, true).limit(25));
    QTest::newRow("order only, ties at the limit") << QuerySpec(Query().orderBy(u"start"_s).limit(13));
    QTest::newRow("range of the order field")
        << QuerySpec(Query().where(start(FilterOp::GreaterOrEqual, minute(50))).orderBy(u"start"_s).limit(10));
    QTest::newRow("range without an order")
        << QuerySpec(Query().where(start(FilterOp::Less, minute(5))).limit(10));
    // Four documents hold 2^53, four hold 2^53 + 1 and three hold 2^53 + 2. Equal keys do not
    // order the first two values, so the stored values have to settle it before the limit cuts;
    // all three results must hold 2^53.
    QTest::newRow("integers whose keys merge")
        << QuerySpec(Query().where(start(FilterOp::GreaterOrEqual, kTwoTo53)).orderBy(u"start"_s).limit(3));
    // 2^53 itself is excluded but shares its key with 2^53 + 1, which is not, so the key alone
    // cannot draw the line.
    QTest::newRow("integers whose keys merge, descending")
        << QuerySpec(Query().where(start(FilterOp::Greater, kTwoTo53)).orderBy(u"start"_s, true).limit(2));
    QTest::newRow("range of another type")
        << QuerySpec(Query().where(start(FilterOp::Less, u"t2"_s)).orderBy(u"start"_s).limit(3));
    // An index by owner and start does not hold the status. Documents read through it must be
    // checked for the status before they count towards the limit, or fewer than 10 could come
    // back.
    QTest::newRow("condition the index leaves open")
        << QuerySpec(Query().where(owner(u"a"_s)).where(field(u"status"_s, FilterOp::Equal, u"aperta"_s))
                         .orderBy(u"start"_s, true).limit(10));
    QTest::newRow("in on the owner")
        << QuerySpec(Query().where(field(u"owner"_s, FilterOp::In, QVariantList{u"a"_s, u"b"_s}))
                         .orderBy(u"start"_s, true).limit(10));
    QTest::newRow("owner without order or limit") << QuerySpec(Query().where(owner(u"b"_s)));
    QTest::newRow("owner ordered without limit") << QuerySpec(Query().where(owner(u"b"_s)).orderBy(u"start"_s));
    QTest::newRow("everything, limited") << QuerySpec(Query().limit(30));
    QTest::newRow("everything holding the order field") << QuerySpec(Query().orderBy(u"start"_s));
    // Only the four documents holding exactly 2^53 + 1 may match, not the four with 2^53 under the
    // same key.
    QTest::newRow("integer beyond 2^53 as equality")
        << QuerySpec(Query().where(start(FilterOp::Equal, kTwoTo53 + 1)));
    // Conditions on the owner alone: documents without a start match them too.
    QTest::newRow("owner of another type, unordered") << QuerySpec(Query().where(owner(1)));
    QTest::newRow("owner, limited by id") << QuerySpec(Query().where(owner(u"a"_s)).limit(12));
    QTest::newRow("owner and status, unordered")
        << QuerySpec(Query().where(owner(u"b"_s)).where(field(u"status"_s, FilterOp::Equal, u"chiusa"_s)));
    QTest::newRow("in on the owner, unordered") << QuerySpec(Query().where(owners({u"b"_s, 1})));
    QTest::newRow("in on the owner, one value") << QuerySpec(Query().where(owners({u"b"_s})));
    QTest::newRow("in on the owner and a start range")
        << QuerySpec(Query().where(owners({u"a"_s, 1})).where(start(FilterOp::Less, minute(30))));
    // From here come ranges on the owner itself, for which m_servedEngine and m_prefixEngine keep
    // no single-field rows.
    QTest::newRow("owner up to a value")
        << QuerySpec(Query().where(field(u"owner"_s, FilterOp::LessOrEqual, u"a"_s)));
    QTest::newRow("owner from a value")
        << QuerySpec(Query().where(field(u"owner"_s, FilterOp::GreaterOrEqual, u"b"_s)));
    QTest::newRow("owner below a value")
        << QuerySpec(Query().where(field(u"owner"_s, FilterOp::Less, u"b"_s)));
    // The owner with the status, and a start range after both.
    const auto status = [](const QVariant &value) { return field(u"status"_s, FilterOp::Equal, value); };
    const auto statuses = [](const QVariantList &values) { return field(u"status"_s, FilterOp::In, values); };
    QTest::newRow("owner and status, latest")
        << QuerySpec(Query().where(owner(u"a"_s)).where(status(u"aperta"_s)).orderBy(u"start"_s, true).limit(10));
    // The conditions stand in the opposite order to the fields of the composite index, which must
    // make no difference.
    QTest::newRow("owner and status, ordered without limit")
        << QuerySpec(Query().where(status(u"chiusa"_s)).where(owner(u"b"_s)).orderBy(u"start"_s));
    QTest::newRow("owner and status of another type") << QuerySpec(Query().where(owner(1)).where(status(u"chiusa"_s)));
    QTest::newRow("owner and a status nobody has") << QuerySpec(Query().where(owner(u"a"_s)).where(status(u"sospesa"_s)));
    QTest::newRow("owner, status and a start span")
        << QuerySpec(Query()
                         .where(owner(u"a"_s))
                         .where(status(u"chiusa"_s))
                         .where(start(FilterOp::GreaterOrEqual, minute(10)))
                         .where(start(FilterOp::LessOrEqual, minute(60))));
    QTest::newRow("owner, status and a start above")
        << QuerySpec(Query().where(owner(u"a"_s)).where(status(u"aperta"_s)).where(start(FilterOp::Greater, minute(30))));
    QTest::newRow("owner, status and a start up to a value")
        << QuerySpec(Query().where(owner(u"b"_s)).where(status(u"aperta"_s)).where(start(FilterOp::LessOrEqual, minute(48))));
    QTest::newRow("owner, status and a start of another type")
        << QuerySpec(Query().where(owner(u"a"_s)).where(status(u"aperta"_s)).where(start(FilterOp::Less, u"t2"_s)));
    QTest::newRow("owner, status and integers whose keys merge")
        << QuerySpec(Query().where(owner(u"a"_s)).where(status(u"chiusa"_s)).where(start(FilterOp::GreaterOrEqual, kTwoTo53)));
    QTest::newRow("owners and a status") << QuerySpec(Query().where(owners({u"a"_s, 1})).where(status(u"aperta"_s)));
    QTest::newRow("owner and statuses")
        << QuerySpec(Query().where(owner(u"b"_s)).where(statuses({u"aperta"_s, u"chiusa"_s})));
    QTest::newRow("owners and statuses")
        << QuerySpec(Query().where(owners({u"a"_s, u"b"_s})).where(statuses({u"chiusa"_s})));
    QTest::newRow("owners, status and a start span")
        << QuerySpec(Query()
                         .where(owners({u"a"_s, u"b"_s}))
                         .where(status(u"chiusa"_s))
                         .where(start(FilterOp::Greater, minute(5)))
                         .where(start(FilterOp::Less, minute(40))));
    // In the index by owner, status and start, the absent status lies between the two fields asked
    // for, so the start range does not mark out one continuous stretch of it.
    QTest::newRow("owner and a start span, no status")
        << QuerySpec(Query().where(owner(u"b"_s)).where(start(FilterOp::GreaterOrEqual, minute(10))));
    QTest::newRow("status and a start span")
        << QuerySpec(Query()
                         .where(status(u"aperta"_s))
                         .where(start(FilterOp::GreaterOrEqual, minute(20)))
                         .where(start(FilterOp::Less, minute(50))));
    QTest::newRow("status and a start up to a value")
        << QuerySpec(Query().where(status(u"chiusa"_s)).where(start(FilterOp::LessOrEqual, minute(33))));
    // Neither composite of m_prefixEngine covers this: one begins with the owner, the other has no
    // row for a document without a start. Document 41, which is "chiusa" and had its start
    // deleted, must be found all the same.
    QTest::newRow("status alone") << QuerySpec(Query().where(status(u"chiusa"_s)));
}

// Served from the index or not, a query answers what judging every document gives: the same
// documents in the same order, ties and limits included, and a count of as many.
void EngineOrderedTest::orderedQueryMatchesScan()
{
    QFETCH(QuerySpec, query);
    const QStringList expected = expectedPaths(m_all, query);
    // One expected list serves all three engines, since they were filled with the same writes and
    // differ only in their indexes.
    for (DocumentEngine *engine : {m_engine.get(), m_servedEngine.get(), m_prefixEngine.get()}) {
        QCOMPARE(pathsOf(engine->query(Caller::server(), query)), expected);
        QCOMPARE(engine->count(Caller::server(), query), qint64(expected.size()));
    }
}

// A database written before the index was declared gets its rows when it is next opened.
void EngineOrderedTest::indexBuiltForStoredDocuments()
{
    m_engine.reset();
    m_servedEngine.reset();
    m_prefixEngine.reset();
    const ScratchDatabase database;
    DocumentEngine::Options options = database.options();
    options.compositeIndexes = {};
    {
        // The inner scope closes this engine before the next one opens the database, so the rows
        // have to be built from stored documents and not during the commits.
        DocumentEngine before(options);
        fill(before);
    }
    // Two indexes of one collection are built together.
    const CompositeIndex ownerAndStatusByStart{
        kItems, {FieldPath::fromDotted(u"owner"_s), FieldPath::fromDotted(u"status"_s)},
        FieldPath::fromDotted(u"start"_s)};
    // The local index hides the function of the same name. Unlike that one, it does not ask to
    // serve equality.
    options.compositeIndexes = {ownerByStart(), ownerAndStatusByStart};
    DocumentEngine after(options);
    const QuerySpec latest =
        Query().where(field(u"owner"_s, FilterOp::Equal, u"a"_s)).orderBy(u"start"_s, true).limit(50);
    const QStringList expected = expectedPaths(m_all, latest);
    // A full 50 shows that the limit was reached, so the comparison below cannot pass on a short
    // or empty list.
    QCOMPARE(expected.size(), 50);
    QCOMPARE(pathsOf(after.query(Caller::server(), latest)), expected);
    // Without the limit, the count has to cover all matches and not just the 50 compared above.
    QuerySpec owned = latest;
    owned.limit.reset();
    QCOMPARE(after.count(Caller::server(), owned), qint64(expectedPaths(m_all, owned).size()));
    const QuerySpec open = Query()
                               .where(field(u"owner"_s, FilterOp::Equal, u"a"_s))
                               .where(field(u"status"_s, FilterOp::Equal, u"aperta"_s))
                               .orderBy(u"start"_s, true)
                               .limit(20);
    QCOMPARE(pathsOf(after.query(Caller::server(), open)), expectedPaths(m_all, open));
    QCOMPARE(expectedPaths(m_all, open).size(), 20);
}

// A database that kept single-field rows of every field loses those of the fields whose
// conditions composite indexes take over, and the composites get rows for the documents without
// a start (or a status, where it serves the owner with the status).
void EngineOrderedTest::ownerRowsGiveWayToTheComposite_data()
{
    // The values are the names servedLayout() takes, so each row reopens the database with one of
    // its two layouts.
    QTest::addColumn<QString>("layout");
    QTest::newRow("owner") << u"owner"_s;
    QTest::newRow("owner and status") << u"owner and status"_s;
}

void EngineOrderedTest::ownerRowsGiveWayToTheComposite()
{
    QFETCH(QString, layout);
    const ScratchDatabase database;
    DocumentEngine::Options options = database.options();
    // No fieldIndexes are set, so the database starts with single-field rows of every field and
    // the reopening below has something to drop.
    options.compositeIndexes = {ownerByStart()};
    {
        DocumentEngine before(options);
        fill(before);
    }
    const ServedLayout served = servedLayout(layout);
    options.compositeIndexes = served.composites;
    options.fieldIndexes = served.fieldIndexes;
    DocumentEngine after(options);
    // Counts by the owner alone, whether or not there is a start: 561 of the 590 documents. Each
    // of them must have its row in the first composite, including those whose start was deleted.
    qint64 owned = 0;
    for (const StoredDocument &document : std::as_const(m_all))
        owned += document.data.contains(u"owner"_s) ? 1 : 0;
    {
        // Reads the index rows while the engine still has the database open; the scope closes this
        // store before the queries run.
        const std::unique_ptr<SqlStore> store = database.store();
        for (const QString &dropped : served.droppedFields)
            QCOMPARE(indexRows(*store, FieldPath::fromDotted(dropped).canonical(), IndexEntry::Kind::Value), 0);
        QCOMPARE(indexRows(*store, served.composites.constFirst().name(), IndexEntry::Kind::Composite), owned);
    }
    // Matching row counts do not prove that the rows hold the right keys, so the reopened database
    // must also answer conditions on the owner alone, on the owner with the status, and on a start
    // range after both.
    const QList<QuerySpec> queries{
        Query().where(field(u"owner"_s, FilterOp::Equal, u"a"_s)),
        Query().where(field(u"owner"_s, FilterOp::In, QVariantList{u"b"_s, 1})),
        Query().where(field(u"owner"_s, FilterOp::Equal, u"a"_s)).orderBy(u"start"_s, true).limit(50),
        Query().where(field(u"owner"_s, FilterOp::Equal, u"b"_s)).where(field(u"status"_s, FilterOp::Equal, u"chiusa"_s)),
        Query()
            .where(field(u"owner"_s, FilterOp::Equal, u"a"_s))
            .where(field(u"status"_s, FilterOp::Equal, u"aperta"_s))
            .where(field(u"start"_s, FilterOp::Less, minute(40))),
    };
    for (const QuerySpec &query : queries) {
        const QStringList expected = expectedPaths(m_all, query);
        QCOMPARE(pathsOf(after.query(Caller::server(), query)), expected);
        QCOMPARE(after.count(Caller::server(), query), qint64(expected.size()));
    }
}

QTEST_GUILESS_MAIN(EngineOrderedTest)
#include "tst_engine_ordered.moc"
