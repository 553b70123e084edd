/*
 * Runs queries against a small, known set of documents and compares the ids that come back with
 * lists worked out by hand. The filter, order and error tests take rows holding a function that
 * builds the query, since Qt Test fills the rows before init() has created a store to build it on.
 * For each row init() makes and fills a new store, the test applies the builder to "voci", and
 * cleanup() drops the store. Expected results go through checkResult(), refused queries through
 * expectError(). The expected lists depend on the sample values and ids in the helpers, so
 * changing one sample can alter many rows.
 */
#include "document_fixture.h"

#include <QPoint>

#include <limits>

using namespace tarvio;
using namespace tarvio::test;

namespace {

using QueryBuilder = std::function<Query(const CollectionRef &)>;

// An invalid QVariant serves as a null field value, which is not the same as a missing field:
// ordering by x returns e, whose x is null, but not f, which has no x.
QVariant nullValue()
{
    return QVariant();
}

// The coroutine keeps its own copy of the query, which callers often build as a temporary.
QCoro::Task<QuerySnapshot> getOf(Query query)
{
    co_return co_await query.get();
}

// Lets invalidQueries() check that count() refuses the same queries as get().
QCoro::Task<qint64> countOf(Query query)
{
    co_return co_await query.count();
}

// Gives 0 to count - 1 as qint64, so numbers(31) ends at 30, and a count of zero gives an empty
// list. The 1 and 2 among them match samples in mixedItems(), which disjunctionSizeLimit() relies
// on.
QVariantList numbers(int count)
{
    QVariantList values;
    for (int i = 0; i < count; ++i)
        values << qint64(i);
    return values;
}

// Ids are chosen so that id order differs from value order. Sorted by x (ties by id):
// e(null) h(true) b(1) d(1.5) a(2) g(2.0) c("3") i([1, 2]); f has no x.
QList<std::pair<QString, QVariantMap>> mixedItems()
{
    QVariantMap e{{"tags", QVariantList{"rosso"}}, {"r", 1}};
    e.insert("x", nullValue());
    // The number 2 occurs as an integer in a and as a double in g. The field tags is a list in
    // some documents, empty in d, the bare string "rosso" in g and missing in i, so that the array
    // operators meet each of these cases.
    return {
        {"a", {{"x", 2}, {"tags", QVariantList{"rosso", "blu"}}, {"r", 2}}},
        {"b", {{"x", 1}, {"tags", QVariantList{"blu"}}, {"r", 1}, {"m", QVariantMap{{"k", 5}}}}},
        {"c", {{"x", "3"}, {"tags", QVariantList{"verde", 1}}, {"r", 1}, {"Via G. Verdi", 1}}},
        {"d", {{"x", 1.5}, {"tags", QVariantList()}, {"r", 2}, {"m", QVariantMap{{"k", 6}}}}},
        {"e", e},
        {"f", {{"tags", QVariantList{"rosso", "verde"}}, {"r", 2}}},
        {"g", {{"x", 2.0}, {"tags", "rosso"}, {"r", 1}}},
        {"h", {{"x", true}, {"tags", QVariantList{1.0}}, {"r", 2}}},
        {"i", {{"x", QVariantList{1, 2}}, {"r", 1}}},
    };
}

// One value of every type rank, under ids that do not follow the value order.
QList<std::pair<QString, QVariant>> valuesOfEveryType()
{
    // Several values sit on an edge of the order: NaN belongs before -1, "Z" (5A) before "a" (61),
    // [1] before the longer [1, 2], and {a: 1} before {b: 0} because the key decides before the
    // value. The geopoints (-5, 50) and (10, 20) show that latitude is compared before longitude.
    return {
        {"m07", QVariant()},
        {"m03", false},
        {"m11", true},
        {"m01", std::numeric_limits<double>::quiet_NaN()},
        {"m09", -1},
        {"m05", 2.5},
        {"m12", 5},
        {"m02", timestampValue(1000)},
        {"m08", ""},
        {"m04", "Z"},
        {"m14", "a"},
        {"m10", QStringLiteral("\uFFFD")},
        {"m06", QStringLiteral("😀")},
        {"m15", QByteArray(1, '\0')},
        {"m16", QByteArray("ab")},
        {"m19", geoValue(-5, 50)},
        {"m17", geoValue(10, 20)},
        {"m21", QVariantList{1}},
        {"m20", QVariantList{1, 2}},
        {"m22", QVariantList{"a"}},
        {"m25", QVariantMap()},
        {"m23", QVariantMap{{"a", 1}}},
        {"m24", QVariantMap{{"b", 0}}},
    };
}

// Must name each id of valuesOfEveryType() exactly once. A value added there needs its place here,
// and also in rangeMatchesOnlyItsTypeRank_data() if it lies at or above the bound used for its
// type.
QStringList idsInValueOrder()
{
    // Strings compare by UTF-8 bytes: U+FFFD (EF BF BD) sorts before U+1F600 (F0 9F 98 80),
    // the other way round from UTF-16.
    return {"m07", "m03", "m11", "m01", "m09", "m05", "m12", "m02", "m08", "m04", "m14", "m10",
            "m06", "m15", "m16", "m19", "m17", "m21", "m20", "m22", "m25", "m23", "m24"};
}

// Works on its own copy, so the caller's list keeps its order. A plain reversal would be right for
// equal values too, because a descending order also reverses the tie-break by id.
QStringList reversed(QStringList list)
{
    std::reverse(list.begin(), list.end());
    return list;
}

} // namespace

// A slot with a _data partner runs once per row, with init() and cleanup() around each run. What
// one row writes, such as the collection "misti", is therefore gone before the next.
class TestDocumentQueries : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup() { m_store.reset(); }

    void filters_data();
    void filters();
    void ordersAndLimits_data();
    void ordersAndLimits();
    void crossTypeOrder_data();
    void crossTypeOrder();
    void rangeMatchesOnlyItsTypeRank_data();
    void rangeMatchesOnlyItsTypeRank();
    void largeIntegersCompareExactly();
    void disjunctionSizeLimit_data();
    void disjunctionSizeLimit();
    void invalidQueries_data();
    void invalidQueries();

private:
    // Usable only between init() and cleanup(). The _data functions run outside that span, when
    // m_store is null, and must not call it.
    Documents &db() { return m_store->db; }
    void writeAll(const QString &collection, const QList<std::pair<QString, QVariantMap>> &docs);
    void checkResult(const Query &query, const QStringList &expected);

    std::unique_ptr<DocumentStore> m_store;
};

void TestDocumentQueries::init()
{
    m_store = std::make_unique<DocumentStore>();
    writeAll("voci", mixedItems());
    // Neither a subcollection nor a collection sharing the name's prefix belongs to "voci".
    writeAll("voci/a/parti", {{"p1", {{"x", 2}, {"tags", QVariantList{"rosso"}}, {"r", 1}}}});
    // Both strays hold x 2, the tag "rosso" and r 1, so a query that reached beyond "voci" would
    // show p1 or z in rows such as x == 2.
    writeAll("vociArchivio", {{"z", {{"x", 2}, {"tags", QVariantList{"rosso"}}, {"r", 1}}}});
}

void TestDocumentQueries::writeAll(const QString &collection,
                                   const QList<std::pair<QString, QVariantMap>> &docs)
{
    // All documents go into a single commit, so a list passed here has to stay within the number
    // of writes that one commit accepts.
    WriteBatch batch = db().batch();
    for (const auto &[id, data] : docs)
        batch.set(db().collection(collection).doc(id), data);
    await(batch.commit());
}

// A failed QCOMPARE returns from this helper, not from the test that called it, so a test with
// several checks goes on to the next one. The order of the expected ids matters as well as their
// number.
void TestDocumentQueries::checkResult(const Query &query, const QStringList &expected)
{
    // Joined, so that a mismatch prints both lists.
    QCOMPARE(ids(await(query.get())).join(u' '), expected.join(u' '));
    // count() has to respect limits like get() does: the row "limit" expects 3, although eight
    // documents have an x.
    QCOMPARE(await(query.count()), qint64(expected.size()));
}

void TestDocumentQueries::filters_data()
{
    QTest::addColumn<QueryBuilder>("build");
    QTest::addColumn<QStringList>("expected");

    const auto where = [](const QString &field, Op op, const QVariant &value) -> QueryBuilder {
        // Captures by value because the builder is called from filters(), after this function has
        // returned and the arguments its parameters refer to are gone.
        return [=](const CollectionRef &items) { return items.where(field, op, value); };
    };
    const auto filter = [](const Filter &f) -> QueryBuilder {
        return [=](const CollectionRef &items) { return items.where(f); };
    };
    const auto field = [](const QString &path, Op op, const QVariant &value) {
        return Filter::field(path, op, value);
    };

    QTest::newRow("== int matches 2 and 2.0") << where("x", Op::Equal, 2) << QStringList{"a", "g"};
    QTest::newRow("== double matches 2 and 2.0")
        << where("x", Op::Equal, 2.0) << QStringList{"a", "g"};
    QTest::newRow("== 1 does not match true") << where("x", Op::Equal, 1) << QStringList{"b"};
    QTest::newRow("== true") << where("x", Op::Equal, true) << QStringList{"h"};
    QTest::newRow("== string does not match number")
        << where("x", Op::Equal, "3") << QStringList{"c"};
    QTest::newRow("== null") << where("x", Op::Equal, nullValue()) << QStringList{"e"};
    QTest::newRow("== whole list") << where("x", Op::Equal, QVariantList{1, 2})
                                   << QStringList{"i"};
    QTest::newRow("== list in other order") << where("x", Op::Equal, QVariantList{2, 1})
                                            << QStringList();
    // Inequality crosses types, unlike the ranges below. Whatever has a non-null x other than 2 or
    // 2.0 stays, and it comes in the order of x, not of id: h(true) b(1) d(1.5) c("3") i([1, 2]).
    QTest::newRow("!= drops null and absent")
        << where("x", Op::NotEqual, 2) << QStringList{"h", "b", "d", "c", "i"};
    QTest::newRow("!= null") << where("x", Op::NotEqual, nullValue())
                             << QStringList{"h", "b", "d", "a", "g", "c", "i"};
    // A range stays within the type of its bound: e(null) and h(true) sort below 2, yet neither is
    // returned.
    QTest::newRow("<") << where("x", Op::Less, 2) << QStringList{"b", "d"};
    QTest::newRow("<=") << where("x", Op::LessOrEqual, 2) << QStringList{"b", "d", "a", "g"};
    QTest::newRow("> 1 skips true and \"3\"")
        << where("x", Op::Greater, 1) << QStringList{"d", "a", "g"};
    QTest::newRow(">=") << where("x", Op::GreaterOrEqual, 1.5) << QStringList{"d", "a", "g"};
    QTest::newRow("> string") << where("x", Op::Greater, "2") << QStringList{"c"};
    QTest::newRow("< string skips numbers") << where("x", Op::Less, "3") << QStringList();
    QTest::newRow("> false") << where("x", Op::Greater, false) << QStringList{"h"};
    // The tags of g is the string "rosso" itself, not a list holding it. With no range or order on
    // a field, the result comes in id order.
    QTest::newRow("array-contains skips non-array")
        << where("tags", Op::ArrayContains, "rosso") << QStringList{"a", "e", "f"};
    QTest::newRow("array-contains 1 matches 1.0")
        << where("tags", Op::ArrayContains, 1) << QStringList{"c", "h"};
    QTest::newRow("array-contains-any")
        << where("tags", Op::ArrayContainsAny, QVariantList{"verde", "blu"})
        << QStringList{"a", "b", "c", "f"};
    QTest::newRow("in") << where("x", Op::In, QVariantList{1, "3"}) << QStringList{"b", "c"};
    QTest::newRow("in matches equal numbers")
        << where("x", Op::In, QVariantList{2.0}) << QStringList{"a", "g"};
    // The inner list is wrapped in a QVariant so that the outer one has a single candidate, the
    // list [1, 2]. With the numbers 1 and 2 as candidates the result would be a, b and g.
    QTest::newRow("in with a list element")
        << where("x", Op::In, QVariantList{QVariant(QVariantList{1, 2})}) << QStringList{"i"};
    // The candidate 2 also rules out g(2.0), and the rest comes in the order of x.
    QTest::newRow("not-in drops null and absent")
        << where("x", Op::NotIn, QVariantList{2, "3"}) << QStringList{"h", "b", "d", "i"};
    // One null among the excluded values empties the whole result, even for b, whose x is neither
    // 2 nor null.
    QTest::newRow("not-in with null matches nothing")
        << where("x", Op::NotIn, QVariantList{2, nullValue()}) << QStringList();
    QTest::newRow("nested field by dotted path")
        << where("m.k", Op::Greater, 4) << QStringList{"b", "d"};
    QTest::newRow("field name with dots")
        << QueryBuilder([](const CollectionRef &items) {
               // The list form of FieldPath takes the name as one segment. A plain string is split
               // at its dots, as "m.k" is in the row above.
               return items.where(FieldPath({"Via G. Verdi"}), Op::Equal, 1);
           })
        << QStringList{"c"};
    QTest::newRow("or")
        << filter(Filter::orOf({field("x", Op::Equal, 1),
                                field("tags", Op::ArrayContains, "verde")}))
        << QStringList{"b", "c", "f"};
    // The range gives b(1) and the equality gives c. h(true) sorts below 1.5 but is not a number.
    QTest::newRow("or with a range")
        << filter(Filter::orOf({field("x", Op::Less, 1.5), field("x", Op::Equal, "3")}))
        << QStringList{"b", "c"};
    QTest::newRow("and")
        << filter(Filter::andOf({field("tags", Op::ArrayContains, "rosso"),
                                 field("x", Op::Equal, 2)}))
        << QStringList{"a"};
    QTest::newRow("or of and")
        << filter(Filter::orOf({field("x", Op::Equal, "3"),
                                Filter::andOf({field("tags", Op::ArrayContains, "rosso"),
                                               field("x", Op::Equal, nullValue())})}))
        << QStringList{"c", "e"};
    // The inner or gives b, c, e, g and i through r and d through x. Of these, b and e have a list
    // with "blu" or "rosso"; g has a bare string and d an empty list.
    QTest::newRow("and of or")
        << filter(Filter::andOf({Filter::orOf({field("r", Op::Equal, 1),
                                               field("x", Op::Equal, 1.5)}),
                                 field("tags", Op::ArrayContainsAny,
                                       QVariantList{"blu", "rosso"})}))
        << QStringList{"b", "e"};
    QTest::newRow("chained where is and")
        << QueryBuilder([](const CollectionRef &items) {
               return items.where("r", Op::Equal, 2).where("tags", Op::ArrayContains, "rosso");
           })
        << QStringList{"a", "f"};
    // The result follows id order, not the order of the candidates, and the id "zz", which no
    // document has, is no error.
    QTest::newRow("document id in")
        << QueryBuilder([](const CollectionRef &items) {
               return items.whereDocumentId(Op::In, QVariantList{"h", "c", "zz"});
           })
        << QStringList{"c", "h"};
    QTest::newRow("document id ==")
        << QueryBuilder([](const CollectionRef &items) {
               return items.whereDocumentId(Op::Equal, "d");
           })
        << QStringList{"d"};
    QTest::newRow("document id >")
        << QueryBuilder([](const CollectionRef &items) {
               return items.whereDocumentId(Op::Greater, "g");
           })
        << QStringList{"h", "i"};
}

void TestDocumentQueries::filters()
{
    QFETCH(QueryBuilder, build);
    QFETCH(QStringList, expected);
    checkResult(build(db().collection("voci")), expected);
}

void TestDocumentQueries::ordersAndLimits_data()
{
    QTest::addColumn<QueryBuilder>("build");
    QTest::addColumn<QStringList>("expected");

    // The parameter type turns each lambda into the QueryBuilder of the column. Streamed as it is,
    // a lambda would have a type of its own, not the one QFETCH asks for.
    const auto row = [](const char *name, QueryBuilder build, QStringList expected) {
        QTest::newRow(name) << build << expected;
    };
    row("default order is by id", [](const CollectionRef &c) -> Query { return c; },
        {"a", "b", "c", "d", "e", "f", "g", "h", "i"});
    row("ascending, absent field left out, ties by id",
        [](const CollectionRef &c) { return c.orderBy("x"); },
        {"e", "h", "b", "d", "a", "g", "c", "i"});
    // The exact reverse of the row above. a(2) and g(2.0) are equal, so the id decides, and it
    // follows the direction of the order.
    row("descending, ties by id descending",
        [](const CollectionRef &c) { return c.orderBy("x", true); },
        {"i", "c", "g", "a", "d", "b", "h", "e"});
    // r 1 gives i([1, 2]) c("3") g(2.0) b(1) e(null), then r 2 gives a(2) d(1.5) h(true). f has an
    // r but no x and is left out: a document needs every field it is ordered by.
    row("two fields", [](const CollectionRef &c) { return c.orderBy("r").orderBy("x", true); },
        {"i", "c", "g", "b", "e", "a", "d", "h"});
    row("two fields, first descending",
        [](const CollectionRef &c) { return c.orderBy("r", true).orderBy("x"); },
        {"h", "d", "a", "e", "b", "g", "c", "i"});
    row("nested field", [](const CollectionRef &c) { return c.orderBy("m.k", true); },
        {"d", "b"});
    row("filter with order on another field leaves out docs lacking it",
        [](const CollectionRef &c) {
            return c.where("tags", Op::ArrayContains, "rosso").orderBy("x");
        },
        {"e", "a"});
    row("range with descending order",
        [](const CollectionRef &c) { return c.where("x", Op::Greater, 1).orderBy("x", true); },
        {"g", "a", "d"});
    row("limit", [](const CollectionRef &c) { return c.orderBy("x").limit(3); },
        {"e", "h", "b"});
    row("limit in id order", [](const CollectionRef &c) { return c.limit(2); }, {"a", "b"});
    row("limit above result size",
        [](const CollectionRef &c) { return c.where("x", Op::Equal, 2).limit(10); }, {"a", "g"});
    // The range orders by x even without orderBy(), so the limit takes b(1) and d(1.5). In id
    // order it would take a and b.
    row("limit after a range filter",
        [](const CollectionRef &c) { return c.where("x", Op::GreaterOrEqual, 1).limit(2); },
        {"b", "d"});
    row("limitToLast keeps the order",
        [](const CollectionRef &c) { return c.orderBy("x").limitToLast(2); }, {"c", "i"});
    // The full order is i c g a d b h e. The last three are taken from its end and keep that
    // order.
    row("limitToLast descending",
        [](const CollectionRef &c) { return c.orderBy("x", true).limitToLast(3); },
        {"b", "h", "e"});
}

void TestDocumentQueries::ordersAndLimits()
{
    QFETCH(QueryBuilder, build);
    QFETCH(QStringList, expected);
    checkResult(build(db().collection("voci")), expected);
}

void TestDocumentQueries::crossTypeOrder_data()
{
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("ascending") << false << idsInValueOrder();
    QTest::newRow("descending") << true << reversed(idsInValueOrder());
}

void TestDocumentQueries::crossTypeOrder()
{
    QFETCH(bool, descending);
    QFETCH(QStringList, expected);

    QList<std::pair<QString, QVariantMap>> docs;
    for (const auto &[id, value] : valuesOfEveryType())
        docs.append({id, QVariantMap{{"v", value}}});
    writeAll("misti", docs);
    checkResult(db().collection("misti").orderBy("v", descending), expected);
}

void TestDocumentQueries::rangeMatchesOnlyItsTypeRank_data()
{
    QTest::addColumn<QVariant>("bound");
    QTest::addColumn<QStringList>("expected");
    // The bound 0 leaves out -1 and also NaN, which sorts below the numbers. The other bounds lie
    // at or below the lowest sample of their type, so the whole type is returned and nothing from
    // the types ranked after it.
    QTest::newRow("numbers") << QVariant(0) << QStringList{"m05", "m12"};
    QTest::newRow("strings") << QVariant("") << QStringList{"m08", "m04", "m14", "m10", "m06"};
    QTest::newRow("timestamps") << timestampValue(0) << QStringList{"m02"};
    QTest::newRow("bytes") << QVariant(QByteArray()) << QStringList{"m15", "m16"};
    QTest::newRow("geopoints") << geoValue(-90, -180) << QStringList{"m19", "m17"};
    QTest::newRow("arrays") << QVariant(QVariantList()) << QStringList{"m21", "m20", "m22"};
    QTest::newRow("maps") << QVariant(QVariantMap()) << QStringList{"m25", "m23", "m24"};
}

void TestDocumentQueries::rangeMatchesOnlyItsTypeRank()
{
    QFETCH(QVariant, bound);
    QFETCH(QStringList, expected);

    QList<std::pair<QString, QVariantMap>> docs;
    for (const auto &[id, value] : valuesOfEveryType())
        docs.append({id, QVariantMap{{"v", value}}});
    writeAll("misti", docs);
    checkResult(db().collection("misti").where("v", Op::GreaterOrEqual, bound), expected);
}

void TestDocumentQueries::largeIntegersCompareExactly()
{
    // Beyond 2^53 neighbouring integers have the same double value.
    const qint64 big = qint64(1) << 53;
    writeAll("grandi", {{"p", {{"n", big}}}, {"q", {{"n", big + 1}}}, {"r", {{"n", double(big)}}}});
    const CollectionRef numbers = db().collection("grandi");
    // As a double, 2^53 + 1 = 9007199254740993 rounds to 9007199254740992. A comparison through
    // double would return p, q and r here, and nothing for the check below.
    checkResult(numbers.where("n", Op::Equal, big + 1), {"q"});
    checkResult(numbers.where("n", Op::Greater, big), {"q"});
    checkResult(numbers.where("n", Op::Equal, big), {"p", "r"});
    // p and r are equal, one stored as an integer and one as a double, so their ids decide, in
    // descending order.
    checkResult(numbers.orderBy("n", true), {"q", "r", "p"});
}

void TestDocumentQueries::disjunctionSizeLimit_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("expected");
    // The candidates 0, 1, 2 and so on match b(1), a(2) and g(2.0), but neither d(1.5) nor
    // h(true). In tags they match the 1 of c and the 1.0 of h.
    QTest::newRow("in") << Op::In << "x" << QStringList{"a", "b", "g"};
    QTest::newRow("array-contains-any") << Op::ArrayContainsAny << "tags" << QStringList{"c", "h"};
}

void TestDocumentQueries::disjunctionSizeLimit()
{
    QFETCH(Op, op);
    QFETCH(QString, field);
    QFETCH(QStringList, expected);

    const CollectionRef items = db().collection("voci");
    checkResult(items.where(field, op, numbers(kMaxDisjunctionValues)), expected);
    // where() is called inside the callable, not before expectError() is entered, so the refusal
    // may come from building the query as well as from running it.
    expectError([&] { return getOf(items.where(field, op, numbers(kMaxDisjunctionValues + 1))); },
                ErrorCode::InvalidArgument);
}

void TestDocumentQueries::invalidQueries_data()
{
    QTest::addColumn<QueryBuilder>("build");
    const auto row = [](const char *name, QueryBuilder build) { QTest::newRow(name) << build; };
    // The 31 is written out, so this row does not move along when kMaxDisjunctionValues changes,
    // unlike disjunctionSizeLimit().
    row("in with 31 values",
        [](const CollectionRef &c) { return c.where("x", Op::In, numbers(31)); });
    row("not-in with 31 values",
        [](const CollectionRef &c) { return c.where("x", Op::NotIn, numbers(31)); });
    row("in with a single value",
        [](const CollectionRef &c) { return c.where("x", Op::In, 5); });
    // An empty candidate list is an error, not a query that matches nothing.
    row("in with an empty list",
        [](const CollectionRef &c) { return c.where("x", Op::In, QVariantList()); });
    row("not-in with a single value",
        [](const CollectionRef &c) { return c.where("x", Op::NotIn, "a"); });
    row("array-contains-any with a single value",
        [](const CollectionRef &c) { return c.where("tags", Op::ArrayContainsAny, "a"); });
    row("latitude above 90",
        [](const CollectionRef &c) { return c.where("g", Op::Equal, geoValue(90.1, 0)); });
    row("longitude NaN",
        [](const CollectionRef &c) { return c.where("g", Op::Equal, geoValue(0, std::nan(""))); });
    row("timestamp after 9999",
        [](const CollectionRef &c) {
            // Counted in microseconds from 1970, this is the first instant of the year 10000, one
            // step past the accepted range.
            return c.where("t", Op::Less, timestampValue(253'402'300'800'000'000));
        });
    row("timestamp before year 1 inside in",
        [](const CollectionRef &c) {
            // The first candidate is valid and the second lies one microsecond before the year 1,
            // so the check has to go through the whole list.
            return c.where("t", Op::In, QVariantList{timestampValue(0),
                                                      timestampValue(-62'135'596'800'000'001)});
        });
    row("geopoint off the globe inside a map value",
        [](const CollectionRef &c) {
            // The longitude 180.5 is half a degree too far and sits one level down, so map values
            // have to be checked in depth.
            return c.where("m", Op::Equal, QVariantMap{{"g", geoValue(0, 180.5)}});
        });
    row("empty segment in field path",
        [](const CollectionRef &c) { return c.where("a..b", Op::Equal, 1); });
    row("empty field path",
        [](const CollectionRef &c) { return c.where("", Op::Equal, 1); });
    // A QPoint converts to a QVariant without complaint, so the compiler does not stop it and the
    // refusal has to come at run time.
    row("unsupported value type",
        [](const CollectionRef &c) { return c.where("x", Op::Equal, QPoint(1, 2)); });
    row("sentinel as value",
        [](const CollectionRef &c) {
            // A sentinel tells a write what to store. It has no value that a stored field could be
            // compared with.
            return c.where("x", Op::Equal, FieldValue::serverTimestamp());
        });
    row("document id compared with a number",
        [](const CollectionRef &c) { return c.whereDocumentId(Op::Equal, 5); });
}

void TestDocumentQueries::invalidQueries()
{
    QFETCH(QueryBuilder, build);
    const CollectionRef items = db().collection("voci");
    // The builder runs anew for each of the two calls, so get() and count() must each refuse the
    // query by themselves.
    expectError([&] { return getOf(build(items)); }, ErrorCode::InvalidArgument);
    expectError([&] { return countOf(build(items)); }, ErrorCode::InvalidArgument);
}

QTEST_GUILESS_MAIN(TestDocumentQueries)
#include "tst_document_queries.moc"
