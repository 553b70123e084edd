/*
 * Table-driven Qt Test cases for the query layer: whether a filter accepts a document, which
 * filters and queries validation rejects, which sort order a query ends up with, and how results
 * are sorted, cut and updated. The _data slots build Filter, QuerySpec or order values, and the
 * slot of the same name fetches them row by row. Filter rows run against one fixed sample
 * document, so their expected values depend on its contents. The last test applies random changes
 * step by step and compares the outcome with a full sort of the same documents.
 */
#include "protocol/backend_error.h"
#include "protocol/query_spec.h"
#include "protocol/result_merge.h"
#include "protocol/value.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QUrl>
#include <cmath>
#include <limits>

using namespace tarvio;

// QTest::addColumn and QFETCH pass row values by metatype, so both types must be known to it
// before the data tables use them.
Q_DECLARE_METATYPE(tarvio::Filter)
Q_DECLARE_METATYPE(tarvio::QuerySpec)

namespace {

using Op = FilterOp;

// The path is given as dotted text, so "nested.a.b" reaches three levels down. Rows that need a
// key containing a real dot call Filter::field with a FieldPath built from a list instead.
Filter where(const QString &path, Op op, const QVariant &value)
{
    return Filter::field(path, op, value);
}

// Yields 0 to count - 1, all distinct. numbers(30) is the longest list the tables accept and
// numbers(31) the shortest they reject for its length.
QVariantList numbers(int count)
{
    QVariantList list;
    for (int i = 0; i < count; ++i)
        list.append(i);
    return list;
}

// In C++ this value is unequal to itself, so the rows that use it show that filters apply their
// own equality.
const double kNan = std::numeric_limits<double>::quiet_NaN();

// The document behind every filterMatches row. Field "z" is present and holds null, while
// "missing" is deliberately not here, so the rows can tell null from absent. Changing a value here
// changes the expected results in the table.
QVariantMap sampleDocument()
{
    return {
        {QStringLiteral("n"), qint64(5)},
        {QStringLiteral("d"), 2.5},
        {QStringLiteral("s"), QStringLiteral("ciao")},
        {QStringLiteral("z"), QVariant()},
        {QStringLiteral("nan"), kNan},
        {QStringLiteral("arr"), QVariantList{qint64(1), QStringLiteral("x"), QVariant()}},
        {QStringLiteral("m"), QVariantMap{{QStringLiteral("k"), qint64(1)}}},
        {QStringLiteral("t"), QVariant::fromValue(Timestamp::fromMicros(1'500'000))},
        {QStringLiteral("nested"),
         QVariantMap{{QStringLiteral("a"), QVariantMap{{QStringLiteral("b"), qint64(3)}}}}},
    };
}

// Turns an order into text such as "a desc, b asc", so a failed comparison prints both orders in
// readable form.
QString describeOrder(const QList<OrderBy> &order)
{
    QStringList parts;
    for (const OrderBy &entry : order)
        parts.append(entry.path.toDisplayString() + (entry.descending ? " desc" : " asc"));
    return parts.join(QStringLiteral(", "));
}

// Sets only the collection path, leaving filter, order and limit at their defaults, so each test
// adds just what it is about.
QuerySpec queryOn(const QString &collection)
{
    QuerySpec spec;
    spec.collectionPath = collection;
    return spec;
}

// A minimal row type local to the test. QuerySpec::arrange reads it through the id and data
// functions handed to it, so it needs no knowledge of this struct.
struct Row {
    QString id;
    QVariantMap data;
};

} // namespace

// Qt Test runs the private slots as tests and pairs each with the slot of the same name plus
// _data. Renaming one without the other leaves the test without its rows.
class TestProtocolQueries : public QObject
{
    Q_OBJECT

private slots:
    void filterMatches_data();
    void filterMatches();
    void invalidFilters_data();
    void invalidFilters();
    void validFilters_data();
    void validFilters();
    void invalidQueries_data();
    void invalidQueries();
    void effectiveOrder_data();
    void effectiveOrder();
    void queryNeedsOrderedFields();
    void arrangeSortsAndLimits();
    void mergedResultIsTheArrangedResult_data();
    void mergedResultIsTheArrangedResult();
    void canonicalKeySeparatesQueries();
};

// Expected results hold for sampleDocument() under the id "doc1", which filterMatches() supplies.
// Each filter must also be valid, because it is validated before it is matched.
void TestProtocolQueries::filterMatches_data()
{
    QTest::addColumn<Filter>("filter");
    QTest::addColumn<bool>("expected");

    // Half a second after the sample field "t", which is 1'500'000 microseconds, so "t" is less
    // than it.
    const QVariant later = QVariant::fromValue(Timestamp::fromMicros(2'000'000));

    // Numbers compare by value across types: the stored qint64 5 equals both int 5 and double 5.0,
    // but not the string "5".
    QTest::newRow("== int") << where("n", Op::Equal, 5) << true;
    QTest::newRow("== same number as double") << where("n", Op::Equal, 5.0) << true;
    QTest::newRow("== other type") << where("n", Op::Equal, "5") << false;
    // Comparing with null does not match an absent field. The next row shows that a field present
    // with null does match.
    QTest::newRow("== absent field") << where("missing", Op::Equal, QVariant()) << false;
    QTest::newRow("== null field") << where("z", Op::Equal, QVariant()) << true;
    QTest::newRow("== nan") << where("nan", Op::Equal, kNan) << true;
    // Lists are equal only as a whole, with nested nulls counted. Dropping the final null, as in
    // the next row, is enough to fail.
    QTest::newRow("== whole list") << where("arr", Op::Equal, QVariantList{1, "x", QVariant()}) << true;
    QTest::newRow("== list prefix") << where("arr", Op::Equal, QVariantList{1, "x"}) << false;
    QTest::newRow("== whole map") << where("m", Op::Equal, QVariantMap{{"k", 1.0}}) << true;
    QTest::newRow("== nested path") << where("nested.a.b", Op::Equal, 3) << true;
    // 1500 milliseconds are the 1'500'000 microseconds of the sample's Timestamp, so a QDateTime
    // and a Timestamp for the same instant compare equal.
    QTest::newRow("== datetime against timestamp")
        << where("t", Op::Equal, QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC)) << true;
    QTest::newRow("> lower") << where("n", Op::Greater, 4) << true;
    QTest::newRow("> equal") << where("n", Op::Greater, 5) << false;
    QTest::newRow(">= equal") << where("n", Op::GreaterOrEqual, 5.0) << true;
    QTest::newRow("< double") << where("n", Op::Less, 5.5) << true;
    QTest::newRow("<= lower") << where("d", Op::LessOrEqual, 2) << false;
    // A range comparison matches only within one kind of value. The number 5 is not below "zzz",
    // and null is not above or below a number, although sorting does place different kinds in an
    // order.
    QTest::newRow("< string on number") << where("n", Op::Less, "zzz") << false;
    QTest::newRow("> number on string") << where("s", Op::Greater, 0) << false;
    QTest::newRow("> number on null") << where("z", Op::Greater, -1e300) << false;
    QTest::newRow("< on absent") << where("missing", Op::Less, 100) << false;
    QTest::newRow("< timestamp") << where("t", Op::Less, later) << true;
    QTest::newRow("> string") << where("s", Op::Greater, "c") << true;
    QTest::newRow("> empty map") << where("m", Op::Greater, QVariantMap{}) << true;
    QTest::newRow("!= other value") << where("n", Op::NotEqual, 4) << true;
    QTest::newRow("!= same value") << where("s", Op::NotEqual, "ciao") << false;
    QTest::newRow("!= other type") << where("s", Op::NotEqual, 1) << true;
    // Inequality needs a field that is present and not null: both the absent field and the null
    // field "z" fail against "x", although neither equals it.
    QTest::newRow("!= on absent") << where("missing", Op::NotEqual, "x") << false;
    QTest::newRow("!= on null field") << where("z", Op::NotEqual, "x") << false;
    QTest::newRow("!= null on null field") << where("z", Op::NotEqual, QVariant()) << false;
    QTest::newRow("!= null on value") << where("n", Op::NotEqual, QVariant()) << true;
    QTest::newRow("!= nan on nan") << where("nan", Op::NotEqual, kNan) << false;
    QTest::newRow("in hit") << where("n", Op::In, QVariantList{1, 5}) << true;
    QTest::newRow("in other type") << where("n", Op::In, QVariantList{"5"}) << false;
    QTest::newRow("in null on null field") << where("z", Op::In, QVariantList{QVariant()}) << true;
    QTest::newRow("in null on absent") << where("missing", Op::In, QVariantList{QVariant()}) << false;
    // The explicit QVariant keeps the inner list as one candidate of three elements. The next row
    // shows the contrast: candidate 1 is compared with the whole array, not with its elements.
    QTest::newRow("in whole list") << where("arr", Op::In, QVariantList{QVariant(QVariantList{1, "x", QVariant()})}) << true;
    QTest::newRow("in does not look inside arrays") << where("arr", Op::In, QVariantList{1}) << false;
    QTest::newRow("not-in miss") << where("n", Op::NotIn, QVariantList{1, 2}) << true;
    QTest::newRow("not-in hit") << where("n", Op::NotIn, QVariantList{5.0}) << false;
    // A null among the candidates makes not-in fail for every value tried here: 5 is in neither
    // position of the list, yet the result is false.
    QTest::newRow("not-in list with null") << where("n", Op::NotIn, QVariantList{1, QVariant()}) << false;
    QTest::newRow("not-in on absent") << where("missing", Op::NotIn, QVariantList{1}) << false;
    QTest::newRow("not-in on null field") << where("z", Op::NotIn, QVariantList{"x"}) << false;
    QTest::newRow("array-contains string") << where("arr", Op::ArrayContains, "x") << true;
    QTest::newRow("array-contains null") << where("arr", Op::ArrayContains, QVariant()) << true;
    QTest::newRow("array-contains across number types") << where("arr", Op::ArrayContains, 1.0) << true;
    QTest::newRow("array-contains miss") << where("arr", Op::ArrayContains, 2) << false;
    QTest::newRow("array-contains on string") << where("s", Op::ArrayContains, "ciao") << false;
    QTest::newRow("array-contains on map") << where("m", Op::ArrayContains, 1) << false;
    QTest::newRow("array-contains on absent") << where("missing", Op::ArrayContains, 1) << false;
    QTest::newRow("array-contains-any hit") << where("arr", Op::ArrayContainsAny, QVariantList{7, "x"}) << true;
    QTest::newRow("array-contains-any miss") << where("arr", Op::ArrayContainsAny, QVariantList{7, 8}) << false;
    QTest::newRow("array-contains-any on string")
        << where("s", Op::ArrayContainsAny, QVariantList{"ciao"}) << false;
    // The path has a single segment whose name contains a dot. Were it split, it would reach the
    // map {b: 3} in the sample and match, so false proves that it stays whole.
    QTest::newRow("literal dotted key is another field")
        << Filter::field(FieldPath({"nested.a"}), Op::Equal, QVariantMap{{"b", 3}}) << false;
    // The path __name__ is compared with the document id passed to matches(), "doc1" here, not
    // with a field in the data.
    QTest::newRow("id ==") << where("__name__", Op::Equal, "doc1") << true;
    QTest::newRow("id > by utf-8") << where("__name__", Op::Greater, "doc0") << true;
    QTest::newRow("id in") << where("__name__", Op::In, QVariantList{"a", "doc1"}) << true;
    QTest::newRow("id not-in") << where("__name__", Op::NotIn, QVariantList{"doc1"}) << false;
    QTest::newRow("and all")
        << Filter::andOf({where("n", Op::Equal, 5), where("s", Op::Equal, "ciao")}) << true;
    QTest::newRow("and one fails")
        << Filter::andOf({where("n", Op::Equal, 5), where("s", Op::Equal, "x")}) << false;
    QTest::newRow("or one holds")
        << Filter::orOf({where("n", Op::Equal, 4), where("s", Op::Equal, "ciao")}) << true;
    QTest::newRow("or none holds")
        << Filter::orOf({where("n", Op::Equal, 4), where("s", Op::Equal, "x")}) << false;
    // The first group fails because 2.5 is not below 0. The second holds on both "s" and the null
    // field "z", and one group is enough.
    QTest::newRow("or of ands")
        << Filter::orOf({Filter::andOf({where("n", Op::Equal, 5), where("d", Op::Less, 0)}),
                         Filter::andOf({where("s", Op::Equal, "ciao"), where("z", Op::Equal, QVariant())})})
        << true;
}

// Validating first keeps a malformed filter from passing as an expected false: validate() throws,
// and the uncaught exception fails the row.
void TestProtocolQueries::filterMatches()
{
    QFETCH(Filter, filter);
    QFETCH(bool, expected);

    filter.validate();
    QCOMPARE(filter.matches(QStringLiteral("doc1"), sampleDocument()), expected);
}

// Each row is meant to break one rule, so a failure points to the check that let it through. The
// closest accepted forms are in validFilters_data().
void TestProtocolQueries::invalidFilters_data()
{
    QTest::addColumn<Filter>("filter");

    QTest::newRow("empty path") << Filter::field(FieldPath(), Op::Equal, 1);
    // Splitting "a..b" at the dots leaves an empty segment in the middle.
    QTest::newRow("empty segment") << where("a..b", Op::Equal, 1);
    QTest::newRow("unsupported value") << where("a", Op::Equal, QUrl("https://example.org"));
    QTest::newRow("unsupported inside list") << where("a", Op::In, QVariantList{1, QUrl()});
    // Sentinels are refused wherever they sit: as the value itself, inside a map, or inside the
    // candidates of an in filter.
    QTest::newRow("sentinel") << where("a", Op::Equal, FieldValue::serverTimestamp());
    QTest::newRow("sentinel inside map")
        << where("a", Op::Equal, QVariantMap{{"x", FieldValue::increment(1)}});
    QTest::newRow("sentinel inside in") << where("a", Op::In, QVariantList{FieldValue::deleteField()});
    QTest::newRow("in without list") << where("a", Op::In, 1);
    QTest::newRow("not-in without list") << where("a", Op::NotIn, "x");
    QTest::newRow("array-contains-any without list") << where("a", Op::ArrayContainsAny, "x");
    QTest::newRow("in empty list") << where("a", Op::In, QVariantList{});
    // One over the limit of 30, which applies to all three list operators.
    QTest::newRow("in 31 values") << where("a", Op::In, numbers(31));
    QTest::newRow("not-in 31 values") << where("a", Op::NotIn, numbers(31));
    QTest::newRow("array-contains-any 31 values") << where("a", Op::ArrayContainsAny, numbers(31));
    // Null and NaN are refused for range operators only; validFilters_data() accepts them with
    // equality and inequality.
    QTest::newRow("< null") << where("a", Op::Less, QVariant());
    QTest::newRow(">= nan") << where("a", Op::GreaterOrEqual, kNan);
    QTest::newRow("empty and") << Filter::andOf({});
    QTest::newRow("empty or") << Filter::orOf({});
    // The fault is two levels down, an in filter whose value is no list, so validation has to
    // descend through both the and and the or.
    QTest::newRow("invalid child deep inside")
        << Filter::andOf({where("a", Op::Equal, 1), Filter::orOf({where("b", Op::In, 2)})});
    // A document id must be a non-empty string without a slash, also when it is one of several
    // candidates, and the array operators do not apply to it.
    QTest::newRow("id as number") << where("__name__", Op::Equal, 5);
    QTest::newRow("id with slash") << where("__name__", Op::Equal, "a/b");
    QTest::newRow("id empty") << where("__name__", Op::Less, "");
    QTest::newRow("id list with empty") << where("__name__", Op::In, QVariantList{"ok", ""});
    QTest::newRow("id array-contains") << where("__name__", Op::ArrayContains, "x");
    QTest::newRow("id array-contains-any") << where("__name__", Op::ArrayContainsAny, QVariantList{"x"});
}

// QFAIL records the failure and returns, so it is not mistaken for the expected exception. The
// catch block also checks the code and that a message is present, which a plain throws check would
// not do.
void TestProtocolQueries::invalidFilters()
{
    QFETCH(Filter, filter);
    try {
        filter.validate();
        QFAIL("validate() accepted the filter");
    } catch (const BackendError &error) {
        QCOMPARE(error.code(), ErrorCode::InvalidArgument);
        QVERIFY(!error.message().isEmpty());
    }
}

// Inputs just inside the rules of invalidFilters_data(), so that a check made too strict is
// noticed as well.
void TestProtocolQueries::validFilters_data()
{
    QTest::addColumn<Filter>("filter");

    QTest::newRow("in 30 values") << where("a", Op::In, numbers(30));
    QTest::newRow("not-in with null") << where("a", Op::NotIn, QVariantList{QVariant()});
    QTest::newRow("== null") << where("a", Op::Equal, QVariant());
    QTest::newRow("!= nan") << where("a", Op::NotEqual, kNan);
    QTest::newRow("array-contains a list") << where("a", Op::ArrayContains, QVariantList{1});
    // A QStringList counts as a list for in; it need not be a QVariantList.
    QTest::newRow("string list for in") << where("a", Op::In, QStringList{"x", "y"});
    QTest::newRow("id range") << where("__name__", Op::GreaterOrEqual, "m");
    QTest::newRow("id not-in") << where("__name__", Op::NotIn, QVariantList{"a", "b"});
    QTest::newRow("nested and or")
        << Filter::orOf({where("a", Op::Equal, 1), Filter::andOf({where("b", Op::Less, 2)})});
}

// There is nothing to compare: an exception escaping from validate() fails the row.
void TestProtocolQueries::validFilters()
{
    QFETCH(Filter, filter);
    filter.validate();
}

// The spec is rebuilt before most changes so that a defect from one row does not carry into the
// next. Each row keeps its own copy of the spec.
void TestProtocolQueries::invalidQueries_data()
{
    QTest::addColumn<QuerySpec>("spec");

    QuerySpec spec = queryOn("clienti");
    spec.collectionPath = QString();
    QTest::newRow("no collection") << spec;
    // Two segments name a document. A collection path has an odd number, as in
    // "clienti/c1/ordini", which effectiveOrder_data() uses successfully.
    QTest::newRow("document path") << queryOn("clienti/c1");
    QTest::newRow("empty segment") << queryOn("clienti//ordini");

    spec = queryOn("clienti");
    spec.limit = -1;
    QTest::newRow("negative limit") << spec;

    // The limit itself is valid here; the query is refused because taking the last documents
    // requires an explicit order.
    spec = queryOn("clienti");
    spec.limit = 3;
    spec.limitToLast = true;
    QTest::newRow("last without order") << spec;

    spec = queryOn("clienti");
    spec.orderBy = {OrderBy{FieldPath::fromDotted("a..b"), false}};
    QTest::newRow("bad order field") << spec;

    spec = queryOn("clienti");
    spec.filter = where("a", Op::In, 1);
    QTest::newRow("bad filter") << spec;
}

void TestProtocolQueries::invalidQueries()
{
    QFETCH(QuerySpec, spec);
    QVERIFY_THROWS_EXCEPTION(BackendError, spec.validate());
}

// One spec is changed from row to row, so filter and order settings carry over until they are
// replaced. Moving or removing a row can change what later rows test.
void TestProtocolQueries::effectiveOrder_data()
{
    QTest::addColumn<QuerySpec>("spec");
    QTest::addColumn<QString>("expected");

    QuerySpec spec = queryOn("clienti/c1/ordini");
    QTest::newRow("nothing given") << spec << "__name__ asc";

    spec.filter = where("n", Op::Equal, 1);
    QTest::newRow("equality adds no field") << spec << "__name__ asc";

    spec.filter = where("n", Op::Greater, 1);
    QTest::newRow("range field first") << spec << "n asc, __name__ asc";

    // The walk enters the and group first, skips the equality on "a" and stops at the inequality
    // on "b". The range on "c" comes later and adds nothing.
    spec.filter = Filter::orOf({Filter::andOf({where("a", Op::Equal, 1), where("b", Op::NotEqual, 2)}),
                                where("c", Op::Less, 3)});
    QTest::newRow("first inequality depth first") << spec << "b asc, __name__ asc";

    spec.filter = where("c", Op::NotIn, QVariantList{1});
    QTest::newRow("not-in counts") << spec << "c asc, __name__ asc";

    spec.filter = where("__name__", Op::Greater, "m");
    QTest::newRow("id range") << spec << "__name__ asc";

    // The range on "n" stays in force through the remaining rows, yet "n" is not in their expected
    // orders: an explicit order replaces the implied one.
    spec.filter = where("n", Op::Greater, 1);
    spec.orderBy = {OrderBy{FieldPath::fromDotted("s"), true}};
    QTest::newRow("explicit order wins, id follows direction") << spec << "s desc, __name__ desc";

    // The id takes the direction of the last entry, ascending from "b", not that of the first.
    spec.orderBy = {OrderBy{FieldPath::fromDotted("a"), true}, OrderBy{FieldPath::fromDotted("b"), false}};
    QTest::newRow("last explicit direction") << spec << "a desc, b asc, __name__ asc";

    // With the id already in the order, no second id entry is added.
    spec.orderBy = {OrderBy{FieldPath::documentId(), true}};
    QTest::newRow("id already last") << spec << "__name__ desc";
}

void TestProtocolQueries::effectiveOrder()
{
    QFETCH(QuerySpec, spec);
    QFETCH(QString, expected);

    spec.validate();
    QCOMPARE(describeOrder(spec.effectiveOrder()), expected);
}

// Ordering by a field excludes documents that lack it, while a field holding null still counts as
// present.
void TestProtocolQueries::queryNeedsOrderedFields()
{
    QuerySpec spec = queryOn("clienti");
    spec.orderBy = {OrderBy{FieldPath::fromDotted("citta"), false}};
    QVERIFY(spec.matches("c1", {{"citta", "Roma"}}));
    QVERIFY(spec.matches("c1", {{"citta", QVariant()}}));
    QVERIFY(!spec.matches("c1", {{"nome", "Anna"}}));

    // With the order cleared, the filter alone decides: a document without "eta" does not satisfy
    // "not 30".
    spec.orderBy.clear();
    spec.filter = where("eta", Op::NotEqual, 30);
    QVERIFY(spec.matches("c1", {{"eta", 31}}));
    QVERIFY(!spec.matches("c1", {{"eta", 30}}));
    QVERIFY(!spec.matches("c1", {}));
}

// Covers sorting across value kinds, ties settled by id, and cutting from either end.
void TestProtocolQueries::arrangeSortsAndLimits()
{
    // These two ids tell byte order from QString order. In UTF-16 the emoji starts with 0xD83D and
    // would come before 0xFFFF; in UTF-8 it starts with F0 and comes after EF. Both rows have p =
    // 1, so the id decides.
    const QString bmp = QStringLiteral("\uFFFF");
    const QString emoji = QStringLiteral("\U0001F600");
    const QList<Row> rows{
        {"a", {{"p", 2}}}, {emoji, {{"p", 1}}}, {bmp, {{"p", 1}}}, {"b", {{"p", 1.5}}},
        {"c", {{"p", QVariant()}}}, {"d", {{"p", "testo"}}},
    };
    const auto idOf = [](const Row &row) { return row.id; };
    const auto dataOf = [](const Row &row) { return row.data; };
    const auto idsOf = [](const QList<Row> &list) {
        QStringList ids;
        for (const Row &row : list)
            ids.append(row.id);
        return ids;
    };

    QuerySpec spec = queryOn("clienti");
    spec.orderBy = {OrderBy{FieldPath::fromDotted("p"), false}};
    QList<Row> sorted = rows;
    spec.arrange(sorted, idOf, dataOf);
    // Null comes first, then numbers by value (1, 1, 1.5, 2), then the string.
    QCOMPARE(idsOf(sorted), QStringList({"c", bmp, emoji, "b", "a", "d"}));

    spec.orderBy = {OrderBy{FieldPath::fromDotted("p"), true}};
    spec.limit = 4;
    // arrange() works in place and also cuts the list, so each case starts from a fresh copy of
    // all six rows.
    sorted = rows;
    spec.arrange(sorted, idOf, dataOf);
    // The full descending order is d, a, b, emoji, bmp, c. The id tie is reversed too, and a limit
    // of 4 keeps the first four.
    QCOMPARE(idsOf(sorted), QStringList({"d", "a", "b", emoji}));

    spec.limitToLast = true;
    sorted = rows;
    spec.arrange(sorted, idOf, dataOf);
    // The last four of that same order, still listed in query order, not reversed.
    QCOMPARE(idsOf(sorted), QStringList({"b", emoji, bmp, "c"}));
}

// Queries that mean the same must share a key, and queries that differ in any of the ways below
// must not.
void TestProtocolQueries::canonicalKeySeparatesQueries()
{
    QuerySpec base = queryOn("clienti");
    base.filter = Filter::andOf({where("eta", Op::GreaterOrEqual, 18), where("citta", Op::In, QVariantList{"Roma"})});
    base.orderBy = {OrderBy{FieldPath::fromDotted("eta"), false}};
    base.limit = 10;

    QuerySpec same = base;
    // Differs from the base only in form: qint64 for int, QStringList for QVariantList, and
    // slashes around the collection path.
    same.filter = Filter::andOf({where("eta", Op::GreaterOrEqual, qint64(18)),
                                 where("citta", Op::In, QStringList{"Roma"})});
    same.collectionPath = QStringLiteral("/clienti/");
    QCOMPARE(same.canonicalKey(), base.canonicalKey());

    QList<QuerySpec> others;
    // Each change starts from a new copy of base, so the variants differ from base by one edit and
    // do not build on each other.
    const auto variant = [&](auto change) {
        QuerySpec other = base;
        change(other);
        others.append(other);
    };
    variant([](QuerySpec &q) { q.collectionPath = "fornitori"; });
    variant([](QuerySpec &q) { q.filter = where("eta", Op::GreaterOrEqual, 18); });
    variant([](QuerySpec &q) { q.filter = Filter::andOf({where("eta", Op::GreaterOrEqual, "18"), where("citta", Op::In, QVariantList{"Roma"})}); });
    variant([](QuerySpec &q) { q.filter = Filter::andOf({where("eta", Op::Greater, 18), where("citta", Op::In, QVariantList{"Roma"})}); });
    variant([](QuerySpec &q) { q.filter = Filter::orOf({where("eta", Op::GreaterOrEqual, 18), where("citta", Op::In, QVariantList{"Roma"})}); });
    // This path has two segments, "citta" and "nome"; the next variant has the single segment
    // "citta.nome". Their keys must differ although the dotted text is the same.
    variant([](QuerySpec &q) { q.filter = Filter::andOf({where("eta", Op::GreaterOrEqual, 18), where("citta.nome", Op::In, QVariantList{"Roma"})}); });
    variant([](QuerySpec &q) { q.filter = Filter::andOf({where("eta", Op::GreaterOrEqual, 18), Filter::field(FieldPath({"citta.nome"}), Op::In, QVariantList{"Roma"})}); });
    variant([](QuerySpec &q) { q.orderBy.front().descending = true; });
    variant([](QuerySpec &q) { q.orderBy.clear(); });
    variant([](QuerySpec &q) { q.limit.reset(); });
    variant([](QuerySpec &q) { q.limit = 11; });
    variant([](QuerySpec &q) { q.limitToLast = true; });

    // A set drops duplicates, so the size matches only if every key differs from the base key and
    // from all the others. Any collision makes it smaller.
    QSet<QString> keys{base.canonicalKey()};
    for (const QuerySpec &other : others)
        keys.insert(other.canonicalKey());
    QCOMPARE(keys.size(), others.size() + 1);
}

void TestProtocolQueries::mergedResultIsTheArrangedResult_data()
{
    QTest::addColumn<QList<OrderBy>>("order");

    // With no explicit order the documents are sorted by id alone.
    QTest::newRow("by id") << QList<OrderBy>{};
    QTest::newRow("by rank") << QList<OrderBy>{{FieldPath(QStringList{QStringLiteral("rank")}), false}};
    QTest::newRow("by rank descending") << QList<OrderBy>{{FieldPath(QStringList{QStringLiteral("rank")}), true}};
    QTest::newRow("by rank, then text descending")
        << QList<OrderBy>{{FieldPath(QStringList{QStringLiteral("rank")}), false},
                          {FieldPath(QStringList{QStringLiteral("text")}), true}};
}

// Rounds of random changes, with ranks that tie often: taking out what left and putting in what
// entered gives what sorting the whole result gives, whatever order the changes come in.
void TestProtocolQueries::mergedResultIsTheArrangedResult()
{
    QFETCH(QList<OrderBy>, order);
    QuerySpec query;
    query.collectionPath = QStringLiteral("voci");
    query.orderBy = order;
    // Takes the list by value, so the caller's documents stay untouched. This full sort is the
    // reference for the merge.
    const auto arranged = [&](QList<StoredDocument> documents) {
        query.arrange(documents, [](const StoredDocument &d) { return d.id(); },
                      [](const StoredDocument &d) -> const QVariantMap & { return d.data; });
        return documents;
    };
    // Includes the rank beside the id, so a document left with an outdated rank is caught even if
    // its position happens to be right.
    const auto ids = [](const QList<StoredDocument> &documents) {
        QStringList list;
        for (const StoredDocument &document : documents)
            list << document.id() + QLatin1Char('=') + document.data.value(QStringLiteral("rank")).toString();
        return list;
    };
    // A fixed seed gives the same sequence on every run, so a failing round can be repeated.
    QRandomGenerator random(20261216);
    // "current" holds the true state after every change, while "result" is only ever updated
    // through mergeResult().
    QHash<QString, StoredDocument> current;
    QList<StoredDocument> result;
    for (int round = 0; round < 200; ++round) {
        QSet<QString> leaving;
        QList<StoredDocument> entering;
        // Rounds of few changes and of many, which the merge tells apart differently.
        for (int change = int(random.bounded(12)); change >= 0; --change) {
            const QString path = QStringLiteral("voci/v%1").arg(random.bounded(30));
            // About one change in three is a removal. The path may not exist at that moment, so
            // "leaving" can name documents that the result does not hold.
            if (random.bounded(3) == 0) {
                leaving.insert(path);
                // A document added earlier in the same round and now removed must not enter, so
                // the last change to a path wins.
                entering.removeIf([&](const StoredDocument &d) { return d.path == path; });
                current.remove(path);
                continue;
            }
            // Five ranks spread over up to thirty documents make ties frequent, which exercises
            // the later sort keys.
            const QVariantMap data{{QStringLiteral("rank"), qint64(random.bounded(5))},
                                   {QStringLiteral("text"), QString(QChar(u'a' + random.bounded(3)))}};
            const StoredDocument document{path, data, Timestamp::fromMicros(1), Timestamp::fromMicros(round)};
            // Replaces an earlier version from this round, so "entering" holds at most one
            // document per path.
            entering.removeIf([&](const StoredDocument &d) { return d.path == path; });
            entering << document;
            // Keeps the two collections disjoint. A document that already exists and changes is
            // listed only as entering, so the merge has to replace the old version itself.
            leaving.remove(path);
            current.insert(path, document);
        }
        // The merged list feeds the next round, so a wrong position or a leftover document is
        // carried forward instead of being hidden by a new sort.
        result = mergeResult(result, query, leaving, entering);
        // QHash returns its values in no particular order, which is why they are arranged before
        // the comparison.
        QCOMPARE(ids(result), ids(arranged(current.values())));
    }
}

// Runs the tests with a QCoreApplication and no GUI. The moc output is included after it because
// the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestProtocolQueries)
#include "tst_protocol_queries.moc"
