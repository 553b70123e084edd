/*
 * Pins down which lookup planQuery chooses to drive a query, which others it intersects with it,
 * and when a declared composite index delivers the rows already in order. Only the first group
 * works on real data: initTestCase commits 600 messages through a DocumentEngine and then opens a
 * SqlStore on the same file, whose row counts guide the planner. The later groups use the indexes
 * the program declares and a counting callback with a fixed rule, so they test the declarations
 * and read no rows. In each group a _data slot lists filters or whole queries, and the slot of the
 * same name plans them and checks the result.
 */
#include "protocol/caller.h"
#include "protocol/query_spec.h"
#include "protocol/timestamp.h"
#include "protocol/write.h"
#include "server/engine/composite_index.h"
#include "server/engine/document_engine.h"
#include "server/engine/query_planner.h"
#include "server/engine/sql_store.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace tarvio;
using namespace Qt::StringLiterals;

// Needed to use both types as columns of the test tables, which keep their values in QVariant. The
// macro specialises a template of Qt and so has to stand outside any namespace, hence the full
// names.
Q_DECLARE_METATYPE(tarvio::Filter)
Q_DECLARE_METATYPE(tarvio::QuerySpec)

namespace {

// One company's messages: "companyId" names all of them, the other fields ever fewer.
constexpr int kMessages = 600;
const QString kCollection = u"messages"_s;

// Every field but the company and "seq" is a remainder of i, so a value is held by 600 divided by
// the modulus. Message 7, for example, has channel k7, team t2, status s1 and tag squadra1. Two
// conditions meet where both remainders fit, which is how the expected match counts in the rows
// below come about. Changing a modulus or kMessages changes those counts and can change the
// driver.
QVariantMap message(int i)
{
    return {
        {u"companyId"_s, u"c1"_s},
        {u"channel"_s, u"k%1"_s.arg(i % 60)},         // 10 per channel
        {u"team"_s, u"t%1"_s.arg(i % 5)},             // 120 per team
        {u"status"_s, u"s%1"_s.arg(i % 3)},           // 200 per status
        {u"seq"_s, qint64(i)},
        {u"tags"_s, QVariantList{u"squadra%1"_s.arg(i % 6)}}, // 100 per tag
    };
}

Filter equal(const QString &field, const QVariant &value)
{
    return Filter::field(field, FilterOp::Equal, value);
}

// Keeps the order of the plan, so comparing the result also checks the order in which the lookups
// are intersected.
QStringList fieldsOf(const QList<IndexLookup> &lookups)
{
    QStringList fields;
    for (const IndexLookup &lookup : lookups)
        fields << lookup.field;
    return fields;
}

} // namespace

// QtTest runs initTestCase once before the other slots. The messages written there are shared by
// the rows of the first group, which only read them.
class PlannerChoiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void drivesByNarrowestCondition_data();
    void drivesByNarrowestCondition();
    void declaredIndexesServeLimitedQueries_data();
    void declaredIndexesServeLimitedQueries();
    void programQueriesUseDeclaredIndexes_data();
    void programQueriesUseDeclaredIndexes();
    void sessionConditionsReadCompositeRanges_data();
    void sessionConditionsReadCompositeRanges();

private:
    // The directory comes first so that it is destroyed last, after the store and the engine have
    // let go of the database file in it.
    QTemporaryDir m_dir;
    std::unique_ptr<DocumentEngine> m_engine;
    std::unique_ptr<SqlStore> m_store;
};

void PlannerChoiceTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Engine and store are given the same file: the engine writes the documents and their index
    // rows, the store only counts them.
    const QString file = m_dir.filePath(u"documents.sqlite"_s);
    m_engine = std::make_unique<DocumentEngine>(DocumentEngine::Options{file});
    // Two commits of 300 messages each. The inner loop does not look at kMessages, so that number
    // has to stay a multiple of the batch: with 700 messages the third round would write up to
    // m899 and the expected counts would no longer hold.
    constexpr int batch = 300;
    for (int from = 0; from < kMessages; from += batch) {
        QList<Write> writes;
        for (int i = from; i < from + batch; ++i)
            writes << Write::set(kCollection % u"/m" % QString::number(i), message(i));
        m_engine->commit(Caller::server(), writes);
    }
    // Opened after the commits, when the database and its rows are in place.
    m_store = std::make_unique<SqlStore>(file);
}

// "driver" is the field whose lookup supplies the candidates, "intersected" the fields whose
// lookups are read as well to narrow them down, and "matches" the number of documents the query
// returns. A condition in neither column is checked on the candidates themselves.
void PlannerChoiceTest::drivesByNarrowestCondition_data()
{
    QTest::addColumn<Filter>("filter");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QStringList>("intersected");
    QTest::addColumn<int>("matches");

    const Filter company = equal(u"companyId"_s, u"c1"_s);
    const Filter channel = equal(u"channel"_s, u"k7"_s);
    // Channel k7 has 10 rows and the company 600. Reading 600 rows to narrow down 10 candidates
    // does not pay, so the company is not intersected. The next row has the same conditions the
    // other way round: the order in which they are written must not matter.
    QTest::newRow("wide first") << Filter::andOf({company, channel}) << u"channel"_s
                                << QStringList() << 10;
    QTest::newRow("narrow first") << Filter::andOf({channel, company}) << u"channel"_s
                                  << QStringList() << 10;
    // A condition inside an inner "and" is weighed like those beside it, so it can drive the query
    // as well.
    QTest::newRow("nested and") << Filter::andOf({company, Filter::andOf({channel})})
                                << u"channel"_s << QStringList() << 10;
    // No rows at all is the narrowest lookup there is. The plan stays an ordinary index plan that
    // finds nothing.
    QTest::newRow("value nobody holds")
        << Filter::andOf({company, equal(u"channel"_s, u"nessuno"_s)}) << u"channel"_s
        << QStringList() << 0;
    // 200 rows against 120: reading both is cheaper than filtering 120 documents one by one.
    QTest::newRow("similar sizes intersected")
        << Filter::andOf({equal(u"status"_s, u"s1"_s), equal(u"team"_s, u"t2"_s)}) << u"team"_s
        << QStringList{u"status"_s} << 40;
    // The 600 rows of the company stay out of the intersection while the 200 of the status go in.
    // Status s1 and team t2 meet where i % 15 is 7, which gives 600 / 15 = 40 documents.
    QTest::newRow("wide one left to the filter")
        << Filter::andOf({company, equal(u"status"_s, u"s1"_s), equal(u"team"_s, u"t2"_s)})
        << u"team"_s << QStringList{u"status"_s} << 40;
    // The tag has 100 rows and the team 120, so the array element is the narrower one. Both hold
    // where i % 30 is 21, that is for 20 documents.
    QTest::newRow("array element drives")
        << Filter::andOf({equal(u"team"_s, u"t1"_s),
                          Filter::field(u"tags"_s, FilterOp::ArrayContains, u"squadra3"_s)})
        << u"tags"_s << QStringList{u"team"_s} << 20;
    // From 590 to 599 there are 10 rows against the company's 600: an equality has no precedence
    // over a range, only the size counts.
    QTest::newRow("narrow range beats wide equality")
        << Filter::andOf({company, Filter::field(u"seq"_s, FilterOp::GreaterOrEqual, qint64(590))})
        << u"seq"_s << QStringList() << 10;
    // The values of an "in" add up: 10 rows for k1 and 10 for k2 make 20, still far fewer than
    // 600.
    QTest::newRow("narrow in")
        << Filter::andOf({company, Filter::field(u"channel"_s, FilterOp::In,
                                                 QVariantList{u"k1"_s, u"k2"_s})})
        << u"channel"_s << QStringList() << 20;
}

void PlannerChoiceTest::drivesByNarrowestCondition()
{
    QFETCH(Filter, filter);
    QFETCH(QString, driver);
    QFETCH(QStringList, intersected);
    QFETCH(int, matches);

    QuerySpec query;
    query.collectionPath = kCollection;
    query.filter = filter;
    // The planner asks for the size of a lookup together with a limit, which is handed on to the
    // store. The declared indexes are not passed in this group, so the choice rests on the counts
    // of the message fields.
    const QueryPlan plan = planQuery(query, [this](const IndexLookup &lookup, qint64 limit) {
        return m_store->countIndexRows(lookup, limit);
    });
    QCOMPARE(plan.source, QueryPlan::Source::Index);
    QCOMPARE(plan.lookup.field, driver);
    QCOMPARE(fieldsOf(plan.alsoRequired), intersected);
    // The plan above is only inspected. The query is run separately by the engine, which shows
    // that the conditions left to the filter are applied too.
    QCOMPARE(m_engine->query(Caller::server(), query).size(), matches);
}

// The limited, ordered queries of the program read only the rows they return, however long the
// history they look into: a query that stops matching its declared index reads every match again.
void PlannerChoiceTest::declaredIndexesServeLimitedQueries_data()
{
    // "index" is the name of the expected composite lookup: its fields joined by commas, those
    // fixed by an equality first and the field of the order last. Only then do the matches lie
    // next to each other in the wanted order, and reading can stop at the limit.
    QTest::addColumn<Filter>("filter");
    QTest::addColumn<QString>("orderField");
    QTest::addColumn<QString>("index");

    const Filter company = equal(u"companyId"_s, u"c1"_s);
    const Filter completed = equal(u"status"_s, u"completed"_s);
    const Filter person = equal(u"userId"_s, u"u1"_s);
    QTest::newRow("a person's latest sessions") << person << u"startTimestamp"_s << u"userId,startTimestamp"_s;
    QTest::newRow("a company's newest completed sessions")
        << Filter::andOf({company, completed}) << u"endTimestampLocal"_s
        << u"companyId,status,endTimestampLocal"_s;
    // Both completed-session indexes would deliver the right order here. The one with the person
    // in it has to win, since the other would read the sessions of colleagues only to drop them.
    QTest::newRow("a person's newest completed sessions")
        << Filter::andOf({company, completed, person}) << u"endTimestampLocal"_s
        << u"companyId,status,userId,endTimestampLocal"_s;
}

void PlannerChoiceTest::declaredIndexesServeLimitedQueries()
{
    QFETCH(Filter, filter);
    QFETCH(QString, orderField);
    QFETCH(QString, index);

    QuerySpec query;
    query.collectionPath = u"workSessions"_s;
    query.filter = filter;
    // The flag true asks for descending order, newest first.
    query.orderBy = {OrderBy{FieldPath::fromDotted(orderField), true}};
    query.limit = 800;
    // Every lookup is reported as empty, which makes each of them look as cheap as possible. The
    // ordered index has to be chosen all the same.
    const QueryPlan plan = planQuery(query, [](const IndexLookup &, qint64) { return qint64(0); },
                                     declaredCompositeIndexes());
    QCOMPARE(plan.source, QueryPlan::Source::OrderedIndex);
    QCOMPARE(plan.lookup.field, index);
    // The rows are to be read from the end of the index, which gives the newest first without
    // sorting.
    QVERIFY(plan.descending);
}

namespace {
// Builds a query from its parts. Without a filter it covers the whole collection. A row that needs
// a limit but no order passes empty braces for the order.
QuerySpec programQuery(const QString &collection, std::optional<Filter> filter,
                       std::optional<OrderBy> order = std::nullopt,
                       std::optional<qint64> limit = std::nullopt)
{
    QuerySpec query;
    query.collectionPath = collection;
    query.filter = std::move(filter);
    if (order)
        query.orderBy = {*order};
    query.limit = limit;
    return query;
}

OrderBy orderedBy(const QString &field, bool descending = false)
{
    return OrderBy{FieldPath::fromDotted(field), descending};
}
} // namespace

// Every query the program, its server functions and the access rules make, one row each: a
// condition that no declared index serves would be checked on every candidate of the others
// and, past the bound, refused. A new query is added here with the code that makes it.
void PlannerChoiceTest::programQueriesUseDeclaredIndexes_data()
{
    QTest::addColumn<QuerySpec>("query");

    const Filter company = equal(u"companyId"_s, u"c1"_s);
    const Filter completed = equal(u"status"_s, u"completed"_s);
    const Filter person = equal(u"userId"_s, u"u1"_s);
    // One moment serves for both ends of every span. The spans are empty or a single point that
    // way, which does no harm: the queries are planned and not run, and the plan is checked only
    // for the fields it uses.
    const QVariant moment = QVariant::fromValue(Timestamp::fromMicros(1'700'000'000'000'000));
    const QVariantList users{u"u1"_s, u"u2"_s};

    // Work time (domain/worktime, the access rules).
    QTest::newRow("punch clock: the active session")
        << programQuery(u"workSessions"_s, Filter::andOf({person, equal(u"status"_s, u"active"_s)}));
    // The same conditions as in the row before with a limit of one: a limit must not make an index
    // unnecessary or lose it.
    QTest::newRow("rules: one active session per person")
        << programQuery(u"workSessions"_s, Filter::andOf({person, equal(u"status"_s, u"active"_s)}), {}, 1);
    QTest::newRow("report: a company's sessions in a span")
        << programQuery(u"workSessions"_s,
                        Filter::andOf({company, completed,
                                       Filter::field(u"startTimestamp"_s, FilterOp::GreaterOrEqual, moment),
                                       Filter::field(u"startTimestamp"_s, FilterOp::LessOrEqual, moment)}));
    // The same query for one person and, in the next row, for several: an equality and an "in" on
    // the same field both have to find an index.
    QTest::newRow("report: one person")
        << programQuery(u"workSessions"_s, Filter::andOf({company, completed, person}));
    QTest::newRow("report: some people")
        << programQuery(u"workSessions"_s,
                        Filter::andOf({company, completed, Filter::field(u"userId"_s, FilterOp::In, users)}));
    QTest::newRow("sessions page: all")
        << programQuery(u"workSessions"_s, Filter::andOf({company, completed}));
    QTest::newRow("sessions page: newest")
        << programQuery(u"workSessions"_s, Filter::andOf({company, completed}),
                        orderedBy(u"endTimestampLocal"_s, true), 800);
    QTest::newRow("sessions page: a person's newest")
        << programQuery(u"workSessions"_s, Filter::andOf({company, completed, person}),
                        orderedBy(u"endTimestampLocal"_s, true), 800);

    QTest::newRow("studio export: sessions that ended on a day")
        << programQuery(u"workSessions"_s,
                        Filter::andOf({company, completed,
                                       Filter::field(u"endTimestampLocal"_s, FilterOp::GreaterOrEqual, moment),
                                       Filter::field(u"endTimestampLocal"_s, FilterOp::Less, moment)}));

    // People and administration (domain/people, domain/admin, domain/company, the functions).
    QTest::newRow("employees of a company") << programQuery(u"users"_s, company);
    QTest::newRow("members of a group")
        << programQuery(u"users"_s, Filter::andOf({company, Filter::field(u"groups"_s, FilterOp::ArrayContains, u"g1"_s)}));
    QTest::newRow("another administrator by role")
        << programQuery(u"users"_s, Filter::andOf({company, Filter::field(u"role"_s, FilterOp::In, QVariantList{u"admin"_s})}), {}, 2);
    QTest::newRow("another administrator by role document")
        << programQuery(u"users"_s, Filter::andOf({company, Filter::field(u"roleId"_s, FilterOp::In, QVariantList{u"r1"_s})}), {}, 2);
    // Without a filter there is no condition that needs an index, and reading the whole collection
    // is accepted. An order, where a row has one, is still planned.
    QTest::newRow("console: every user") << programQuery(u"users"_s, std::nullopt);
    QTest::newRow("a person's device requests") << programQuery(u"users/u1/deviceRequests"_s, std::nullopt);
    QTest::newRow("groups of a company") << programQuery(u"groups"_s, company);
    QTest::newRow("groups of a company by name") << programQuery(u"groups"_s, company, orderedBy(u"name"_s));
    // The id of the document is a condition like the others, although it is not a field stored in
    // it. It must not turn up among the fields without an index either.
    QTest::newRow("a profile's groups")
        << programQuery(u"groups"_s, Filter::andOf({Filter::field(FieldPath::documentId(), FilterOp::In, QVariantList{u"g1"_s}), company}));
    QTest::newRow("groups kept under the company") << programQuery(u"companies/c1/groups"_s, std::nullopt);
    QTest::newRow("fuel entries, newest first") << programQuery(u"companies/c1/fuel_entries"_s, std::nullopt, orderedBy(u"date"_s, true));
    QTest::newRow("fuel cards by name") << programQuery(u"companies/c1/fuel_cards"_s, std::nullopt, orderedBy(u"name"_s));
    QTest::newRow("work places") << programQuery(u"locations"_s, company);
    QTest::newRow("roles by name") << programQuery(u"roles"_s, company, orderedBy(u"name"_s));
    QTest::newRow("roles of a company") << programQuery(u"roles"_s, company, {}, 100);
    QTest::newRow("a role by its name")
        << programQuery(u"roles"_s, Filter::andOf({company, equal(u"name"_s, u"capo"_s)}), {}, 1);
    // An equality, a range on another field and a limit, but no order: both fields have to be
    // covered by the declarations.
    QTest::newRow("invitations of the last hour")
        << programQuery(u"invites"_s, Filter::andOf({company, Filter::field(u"createdAt"_s, FilterOp::GreaterOrEqual, moment)}), {}, 20);
    QTest::newRow("every company") << programQuery(u"companies"_s, std::nullopt);
    QTest::newRow("console: the demo company") << programQuery(u"companies"_s, equal(u"name"_s, u"Demo"_s), {}, 1);

    // Sales holders (domain/sales).
    QTest::newRow("clients") << programQuery(u"clients"_s, company);
    QTest::newRow("sample products") << programQuery(u"sample_products"_s, company);
    QTest::newRow("appointments") << programQuery(u"appointments"_s, company, orderedBy(u"date"_s, true));
    QTest::newRow("warehouse entries") << programQuery(u"warehouse_entries"_s, company, orderedBy(u"createdAt"_s, true));

    // Territory (domain/territory): an employee's assigned areas.
    QTest::newRow("assigned areas of an employee")
        << programQuery(u"assignedAreas"_s, equal(u"employeeId"_s, u"u1"_s));

    // Calendar (domain/calendar).
    QTest::newRow("a person's events of a day")
        << programQuery(u"events"_s,
                        Filter::andOf({company,
                                       Filter::field(u"start"_s, FilterOp::GreaterOrEqual, moment),
                                       Filter::field(u"start"_s, FilterOp::Less, moment),
                                       Filter::orOf({Filter::field(u"employeeIds"_s, FilterOp::ArrayContains, u"u1"_s),
                                                     equal(u"visibilityType"_s, u"public"_s),
                                                     Filter::field(u"groupIds"_s, FilterOp::ArrayContainsAny, QVariantList{u"g1"_s})})}));

    // Consultant studio (domain/studio, the studio functions).
    const QVariant nothing = QVariant::fromValue(nullptr);
    // The list of values holds a null next to the id of the studio, so the index has to serve
    // values of two types in one condition.
    QTest::newRow("templates a studio sees")
        << programQuery(u"exportTemplates"_s, Filter::field(u"studioId"_s, FilterOp::In, QVariantList{nothing, u"s1"_s}),
                        orderedBy(u"name"_s));
    QTest::newRow("export: the template for a software")
        << programQuery(u"exportTemplates"_s, Filter::andOf({equal(u"studioId"_s, u"s1"_s), equal(u"software"_s, u"csv"_s)}),
                        {}, 1);
    // The filter of the "studio export" row above, here with an order and a limit. It runs from
    // the oldest to the newest, while the sessions page reads the same field the other way.
    QTest::newRow("export: a day of completed sessions")
        << programQuery(u"workSessions"_s,
                        Filter::andOf({company, completed,
                                       Filter::field(u"endTimestampLocal"_s, FilterOp::GreaterOrEqual, moment),
                                       Filter::field(u"endTimestampLocal"_s, FilterOp::Less, moment)}),
                        orderedBy(u"endTimestampLocal"_s), 50'001);
    QTest::newRow("a studio's newest exports")
        << programQuery(u"studios/s1/exportLogs"_s, std::nullopt, orderedBy(u"createdAt"_s, true), 100);
    QTest::newRow("a studio's team") << programQuery(u"studios/s1/members"_s, std::nullopt, orderedBy(u"joinedAt"_s, true));
    QTest::newRow("a company's studio links")
        << programQuery(u"companies/c1/studioLinks"_s, std::nullopt, orderedBy(u"linkedAt"_s, true));

    // Fuel (domain/fuel).
    QTest::newRow("refuellings") << programQuery(u"companies/c1/fuel_entries"_s, std::nullopt, orderedBy(u"date"_s, true));
    QTest::newRow("fuel cards") << programQuery(u"companies/c1/fuel_cards"_s, std::nullopt, orderedBy(u"name"_s));

    // Two separate conditions on one field that together form a half-open span: the start is
    // included, the end is not.
    const Filter monthStart = Filter::field(u"start"_s, FilterOp::GreaterOrEqual, moment);
    const Filter monthEnd = Filter::field(u"start"_s, FilterOp::Less, moment);
    QTest::newRow("calendar: the events of a month")
        << programQuery(u"events"_s, Filter::andOf({company, monthStart, monthEnd}));
    QTest::newRow("calendar: the meeting points of a month")
        << programQuery(u"meeting_organizations"_s,
                        Filter::andOf({company, Filter::field(u"meetingTime"_s, FilterOp::GreaterOrEqual, moment),
                                       Filter::field(u"meetingTime"_s, FilterOp::Less, moment)}));
    // The collection lies below a single event, so its path contains the id of a document. The
    // status condition has to be covered there as in a collection at the top.
    QTest::newRow("calendar: who answered available")
        << programQuery(u"events/e1/availability"_s, equal(u"status"_s, u"available"_s));
    QTest::newRow("calendar: colleagues by id")
        << programQuery(u"users"_s,
                        Filter::andOf({company, Filter::field(FieldPath::documentId(), FilterOp::In, QVariantList{u"u1"_s})}));

    // Files and accounts (server).
    QTest::newRow("the files of a folder") << programQuery(u"__files__"_s, equal(u"folder"_s, u"companies/c1"_s));
    // The queries the server makes on its own collections are held to the same rule as those of
    // the program, limited or not.
    QTest::newRow("an account's sessions") << programQuery(u"__refresh_tokens__"_s, equal(u"uid"_s, u"u1"_s), {}, 500);
    QTest::newRow("an account's Google subjects") << programQuery(u"__google_subjects__"_s, equal(u"uid"_s, u"u1"_s), {}, 10);
}

// Fails as soon as a query uses a field that no declaration covers. The remedy is to declare an
// index or to change the query; taking the row out would only hide the field.
void PlannerChoiceTest::programQueriesUseDeclaredIndexes()
{
    QFETCH(QuerySpec, query);
    const IndexedFields indexed(declaredFieldIndexes());
    // The counts are all zero, so no row depends on stored data. What decides is the two sets of
    // declarations, composite and single-field.
    const QueryPlan plan = planQuery(query, [](const IndexLookup &, qint64) { return qint64(0); },
                                     declaredCompositeIndexes(), indexed);
    // Gathers the names of all the fields first, so that one run reports every missing index of a
    // query instead of only the first.
    QStringList missing;
    for (const FieldPath &field : plan.unindexed)
        missing << field.toDisplayString();
    QVERIFY2(missing.isEmpty(), qPrintable(u"no index on: "_s + missing.join(u", ")));
    // A query with conditions must start from an index. Only one without a filter may go through
    // the whole collection.
    if (query.filter)
        QVERIFY(plan.source != QueryPlan::Source::Collection);
}

// The sessions keep no single-field rows of their company, start or end: a company's
// conditions, with the status and a span of starts or ends, read one range of composite rows
// per prefix, and where every count is as large, the lookup that holds most of them drives.
void PlannerChoiceTest::sessionConditionsReadCompositeRanges_data()
{
    // "ranges" is the number of separate stretches of the index to be read, one for each
    // combination of leading values. "countedByIndex" says whether planCount may take the number
    // of sessions from the index instead of looking at candidates.
    QTest::addColumn<Filter>("filter");
    QTest::addColumn<QString>("index");
    QTest::addColumn<int>("ranges");
    QTest::addColumn<bool>("countedByIndex");

    const Filter company = equal(u"companyId"_s, u"c1"_s);
    const Filter completed = equal(u"status"_s, u"completed"_s);
    const QVariant moment = QVariant::fromValue(Timestamp::fromMicros(1'760'000'000'000'000));
    const QString byStart = u"companyId,status,startTimestamp"_s;
    // The company alone is enough for a range, since it is the first field of the index; status
    // and start may stay open. The index by end begins with the same two fields, but the one by
    // start is expected.
    QTest::newRow("a company's sessions") << company << byStart << 1 << true;
    // Status first, company second: the order in the filter does not have to follow the order of
    // the index fields.
    QTest::newRow("a company's completed sessions") << Filter::andOf({completed, company}) << byStart << 1 << true;
    // The company c1 appears twice in the list but is read once: c1 and c2, each with the one
    // status, give two ranges and not three. Reading it twice would supply the same sessions
    // twice. A count over several ranges is not taken from the index.
    QTest::newRow("two companies' completed sessions")
        << Filter::andOf({Filter::field(u"companyId"_s, FilterOp::In, QVariantList{u"c1"_s, u"c2"_s, u"c1"_s}), completed})
        << byStart << 2 << false;
    // Both bounds apply to the third field of the index, so they shorten the single range of this
    // company and status instead of adding another.
    QTest::newRow("the report's span")
        << Filter::andOf({company, completed, Filter::field(u"startTimestamp"_s, FilterOp::GreaterOrEqual, moment),
                          Filter::field(u"startTimestamp"_s, FilterOp::LessOrEqual, moment)})
        << byStart << 1 << false;
    // The index by start would cover only company and status here. The one by end holds all the
    // conditions and therefore has to be chosen.
    QTest::newRow("the sessions that ended on a day")
        << Filter::andOf({company, completed, Filter::field(u"endTimestampLocal"_s, FilterOp::GreaterOrEqual, moment),
                          Filter::field(u"endTimestampLocal"_s, FilterOp::Less, moment)})
        << u"companyId,status,endTimestampLocal"_s << 1 << false;
    // This index does not contain the status. Its one range takes in all the sessions of the
    // person, and which of them are active is settled afterwards, so the number of rows in the
    // range is not the answer to a count.
    QTest::newRow("a person's active session")
        << Filter::andOf({equal(u"userId"_s, u"u1"_s), equal(u"status"_s, u"active"_s)})
        << u"userId,startTimestamp"_s << 1 << false;
}

void PlannerChoiceTest::sessionConditionsReadCompositeRanges()
{
    QFETCH(Filter, filter);
    QFETCH(QString, index);
    QFETCH(int, ranges);
    QFETCH(bool, countedByIndex);

    QuerySpec query;
    query.collectionPath = u"workSessions"_s;
    query.filter = filter;
    const IndexedFields indexed(declaredFieldIndexes());
    // Returning the limit itself makes every lookup look as large as the planner cares to count.
    // With sizes equal, the choice has to come from how many conditions a lookup covers.
    const QueryPlan plan = planQuery(query, [](const IndexLookup &, qint64 limit) { return limit; },
                                     declaredCompositeIndexes(), indexed);
    QCOMPARE(plan.source, QueryPlan::Source::Index);
    QCOMPARE(plan.lookup.field, index);
    // Rules out a single-field lookup: the conditions are to be read together from one composite
    // index.
    QCOMPARE(plan.lookup.kind, IndexEntry::Kind::Composite);
    QCOMPARE(plan.lookup.ranges.size(), ranges);
    // The composite range has to do alone. Reading further index rows and intersecting them would
    // be extra work for conditions it already holds.
    QVERIFY(plan.alsoRequired.isEmpty());
    QVERIFY(plan.unindexed.isEmpty());
    // The same query planned as a count. The callback agrees to whatever it is asked, so it never
    // stands in the way of the index and the outcome depends on the filter.
    const CountPlan count = planCount(query, declaredCompositeIndexes(),
                                      [](const QByteArray &) { return true; }, indexed);
    // Compares the two truth values, so the rows with false are checked as well: there a count
    // from the index would be an error and not a bonus.
    QCOMPARE(count.source == CountPlan::Source::Index, countedByIndex);
}

QTEST_GUILESS_MAIN(PlannerChoiceTest)
#include "tst_planner_choice.moc"
