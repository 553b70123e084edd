/*
 * Checks the session report from the access decision to the item model: who may see sessions,
 * which user ids the filters leave, how those ids are spread over queries, and how names and
 * addresses reach the rows. init() creates company acme with an administrator and an employee; a
 * test adds session documents, signs one of the two in and loads the report. loadedState() decides
 * the access before it loads sessions. Rows are resolved later, on request, and are kept by the
 * version of their entry; the CSV resolver and the item model both draw on them.
 */
#include "backend/backend.h"
#include "domain/worktime/report_item_model.h"
#include "domain/worktime/report_state.h"
#include "domain/worktime/session_location_resolver.h"
#include "protocol/timestamp.h"
#include "support/app_fixture.h"

#include <QAbstractItemModelTester>
#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

using Access = ReportState::Access;
using OptionalIds = std::optional<QStringList>;
// Lets the type be a test column. An absent list means no restriction on users, while an empty
// list means nobody, and the tests depend on keeping the two apart.
Q_DECLARE_METATYPE(OptionalIds)

namespace {

QVariant stamp(const QDateTime &time)
{
    return QVariant::fromValue(Timestamp::fromDateTime(time));
}

// Builds a finished session whose end is derived from its length: 1.5 hours become 5400 seconds
// after the start. Entries of extra replace the defaults of the same key.
QVariantMap completed(const QString &uid, const QDateTime &start, double hours = 8, const QVariantMap &extra = {})
{
    QVariantMap data{{u"userId"_s, uid},
                     {u"companyId"_s, u"acme"_s},
                     {u"status"_s, u"completed"_s},
                     {u"startAddress"_s, u"Via Roma 1, Milano"_s},
                     {u"endAddress"_s, u"Via Po 2, Torino"_s},
                     {u"startTimestamp"_s, stamp(start)},
                     {u"startTimestampLocal"_s, stamp(start)},
                     {u"endTimestamp"_s, stamp(start.addSecs(qint64(hours * 3600)))},
                     {u"endTimestampLocal"_s, stamp(start.addSecs(qint64(hours * 3600)))}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        data.insert(it.key(), it.value());
    return data;
}

// Eight o'clock in the local time of the machine, which this QDateTime constructor assumes. The
// model test relies on it when it expects "08:00 - 09:30".
QDateTime morning(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(8, 0));
}

// Sorted, so a comparison does not depend on the order in which the report lists its entries. The
// expected ids must be sorted as well.
QStringList idsOf(const ReportPageModel &report)
{
    QStringList ids;
    for (const ReportEntry &entry : report.allEntries())
        ids << entry.session.id;
    ids.sort();
    return ids;
}

QStringList userIdsOf(int count)
{
    QStringList ids;
    // Pads to three digits, so 7 gives "u007" and the ids also sort in the order they were made.
    for (int i = 0; i < count; ++i)
        ids << u"u%1"_s.arg(i, 3, 10, QChar(u'0'));
    return ids;
}

// The ids a query narrows "userId" to; none when it does not.
OptionalIds userCondition(const Query &query)
{
    const std::optional<Filter> &filter = query.spec().filter;
    if (!filter)
        return std::nullopt;
    // A lone condition is itself a Field filter, while several are the children of a combined one;
    // both shapes become one list. The search goes a single level deep and does not enter nested
    // combinations.
    const QList<Filter> conditions = filter->kind() == Filter::Kind::Field ? QList<Filter>{*filter} : filter->children();
    for (const Filter &condition : conditions) {
        if (condition.path().segments() != QStringList{u"userId"_s})
            continue;
        // One user may be asked for with Equal and several with In. Both are returned as a list,
        // so the caller can count ids without knowing which was used.
        if (condition.op() == FilterOp::Equal)
            return QStringList{condition.value().toString()};
        if (condition.op() == FilterOp::In)
            return condition.value().toStringList();
    }
    return std::nullopt;
}

} // namespace

class TestReportState : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void accessOfUser_data();
    void accessOfUser();
    void allowedUserIds_data();
    void allowedUserIds();
    void userQueriesInChunks_data();
    void userQueriesInChunks();
    void groupOfManyUsersListsEveryone();
    void employeeSeesOwnSessionsOnly();
    void rowsResolveOncePerVersion();
    void csvUsesResolvedRows();
    void modelShowsMonthsWeeksAndSessions();

private:
    // Returns a state whose access is decided and whose sessions are loaded; the user must be
    // signed in beforehand.
    std::unique_ptr<ReportState> loadedState(const ReportFilters &filters = {});

    std::unique_ptr<test::AppFixture> m_fixture;
    std::unique_ptr<SessionLocationResolver> m_resolver;
    // The uids of the two members, new for each run of init(), used in document paths and as the
    // userId of sessions.
    QString m_admin;
    QString m_mario;
};

void TestReportState::init()
{
    m_fixture = std::make_unique<test::AppFixture>();
    m_resolver = std::make_unique<SessionLocationResolver>(&m_fixture->backend->functions());
    m_admin = m_fixture->createMember(u"acme"_s, u"anna@acme.it"_s,
                                      {{u"role"_s, u"admin"_s}, {u"name"_s, u"Anna"_s}, {u"surname"_s, u"Bianchi"_s}});
    // Mario gets neither a role nor permissions here. Tests that need him to see the report merge
    // them into his document.
    m_mario = m_fixture->createMember(u"acme"_s, u"mario@acme.it"_s, {{u"name"_s, u"Mario"_s}, {u"surname"_s, u"Rossi"_s}});
}

void TestReportState::cleanup()
{
    // The resolver holds on to functions of the fixture's backend, so it is destroyed first.
    m_resolver.reset();
    m_fixture.reset();
}

// Waits for both coroutines to finish, so the report can be read straight after the call.
std::unique_ptr<ReportState> TestReportState::loadedState(const ReportFilters &filters)
{
    auto state = std::make_unique<ReportState>(*m_fixture->backend, m_resolver.get());
    QCoro::waitFor(state->decideAccess());
    QCoro::waitFor(state->loadSessions(filters));
    return state;
}

// The fields are merged into Mario's user document. The admin role opens everybody's sessions,
// "reports.view" opens just his own, and an unrelated permission counts for no more than having
// none.
void TestReportState::accessOfUser_data()
{
    QTest::addColumn<QVariantMap>("fields");
    QTest::addColumn<Access>("access");
    QTest::newRow("administrator") << QVariantMap{{u"role"_s, u"admin"_s}} << Access::Everybody;
    QTest::newRow("may view reports") << QVariantMap{{u"permissions"_s, QStringList{u"reports.view"_s}}}
                                      << Access::OwnSessions;
    QTest::newRow("other permissions only") << QVariantMap{{u"permissions"_s, QStringList{u"sessions.view"_s}}}
                                            << Access::None;
    QTest::newRow("nothing") << QVariantMap() << Access::None;
}

void TestReportState::accessOfUser()
{
    QFETCH(QVariantMap, fields);
    QFETCH(Access, access);
    // The fields have to be stored before decideAccess() runs, since the decision rests on them.
    m_fixture->mergeAsServer(u"users/"_s + m_mario, fields);
    m_fixture->signIn(u"mario@acme.it"_s);
    ReportState state(*m_fixture->backend, m_resolver.get());
    // Unknown is kept apart from None: until the decision is made, the state does not claim that
    // access is denied.
    QCOMPARE(state.access(), Access::Unknown);
    QCoro::waitFor(state.decideAccess());
    QCOMPARE(state.access(), access);
    QCOMPARE(state.maySeeSessions(), access != Access::None);
}

// The expected ids are what the restrictions present have in common: the user "me" when ownOnly is
// set, the user asked for, and the group's members. An empty user filter restricts nothing. Own
// sessions with a filter on "bea" share no id, so the result is an empty list and not an absent
// one.
void TestReportState::allowedUserIds_data()
{
    QTest::addColumn<bool>("ownOnly");
    QTest::addColumn<QString>("userFilter");
    QTest::addColumn<OptionalIds>("members");
    QTest::addColumn<OptionalIds>("expected");
    const QStringList group{u"bea"_s, u"me"_s, u"carlo"_s};
    QTest::newRow("everybody") << false << QString() << OptionalIds() << OptionalIds();
    QTest::newRow("one user") << false << u"bea"_s << OptionalIds() << OptionalIds(QStringList{u"bea"_s});
    QTest::newRow("a group") << false << QString() << OptionalIds(group) << OptionalIds(group);
    QTest::newRow("a user of the group") << false << u"carlo"_s << OptionalIds(group)
                                         << OptionalIds(QStringList{u"carlo"_s});
    QTest::newRow("a user outside the group") << false << u"dario"_s << OptionalIds(group)
                                              << OptionalIds(QStringList());
    // An empty group has to stay an empty list. Turned into an absent one, it would select
    // everybody.
    QTest::newRow("an empty group") << false << QString() << OptionalIds(QStringList()) << OptionalIds(QStringList());
    QTest::newRow("own") << true << QString() << OptionalIds() << OptionalIds(QStringList{u"me"_s});
    QTest::newRow("own, asking for another") << true << u"bea"_s << OptionalIds() << OptionalIds(QStringList());
    QTest::newRow("own, in the group") << true << QString() << OptionalIds(group)
                                       << OptionalIds(QStringList{u"me"_s});
    QTest::newRow("own, outside the group") << true << QString() << OptionalIds(QStringList{u"bea"_s})
                                            << OptionalIds(QStringList());
}

void TestReportState::allowedUserIds()
{
    QFETCH(bool, ownOnly);
    QFETCH(QString, userFilter);
    QFETCH(OptionalIds, members);
    QFETCH(OptionalIds, expected);
    QCOMPARE(ReportState::allowedUserIds(ownOnly, u"me"_s, userFilter, members), expected);
}

// A query takes at most thirty ids, so 31 users give chunks of 30 and 1, and 61 give 30, 30 and 1.
// An empty list of users gives no query at all.
void TestReportState::userQueriesInChunks_data()
{
    QTest::addColumn<int>("users");
    QTest::addColumn<QList<int>>("chunks");
    QTest::newRow("nobody") << 0 << QList<int>();
    QTest::newRow("one") << 1 << QList<int>{1};
    QTest::newRow("two") << 2 << QList<int>{2};
    QTest::newRow("thirty") << 30 << QList<int>{30};
    QTest::newRow("thirty-one") << 31 << QList<int>{30, 1};
    QTest::newRow("sixty-one") << 61 << QList<int>{30, 30, 1};
}

void TestReportState::userQueriesInChunks()
{
    QFETCH(int, users);
    QFETCH(QList<int>, chunks);
    const QStringList ids = userIdsOf(users);
    const Query base = ReportState::sessionsQuery(m_fixture->documents(), u"acme"_s, {});
    const QList<Query> queries = ReportState::userQueries(base, ids);
    QCOMPARE(queries.size(), chunks.size());
    QStringList covered;
    for (qsizetype i = 0; i < queries.size(); ++i) {
        const OptionalIds narrowed = userCondition(queries.at(i));
        QVERIFY(narrowed);
        QCOMPARE(narrowed->size(), chunks.at(i));
        covered << *narrowed;
    }
    // Joining the chunks in query order must give back the original list, which shows that no id
    // is lost, repeated or moved.
    QCOMPARE(covered, ids);
    // Everybody: the base query alone, with no user condition.
    const QList<Query> all = ReportState::userQueries(base, std::nullopt);
    QCOMPARE(all.size(), 1);
    QVERIFY(!userCondition(all.first()));
}

void TestReportState::groupOfManyUsersListsEveryone()
{
    // More members than one "in" condition takes, and one session outside the group.
    QStringList expected;
    for (int i = 0; i < 35; ++i) {
        const QString uid = u"member%1"_s.arg(i);
        m_fixture->setAsServer(u"users/"_s + uid, {{u"companyId"_s, u"acme"_s}, {u"groups"_s, QStringList{u"crew"_s}}});
        // Taking i modulo 20 spreads the sessions over 5 to 24 May. Members 20 to 34 fall on the
        // days of members 0 to 14, so those days hold two sessions each.
        m_fixture->setAsServer(u"workSessions/s"_s + uid, completed(uid, morning(2025, 5, 5).addDays(i % 20)));
        expected << u"s"_s + uid;
    }
    m_fixture->setAsServer(u"workSessions/outsider"_s, completed(m_mario, morning(2025, 5, 6)));
    // Sorted as text like the result of idsOf(), where "smember10" comes before "smember2".
    expected.sort();
    m_fixture->signIn(u"anna@acme.it"_s);
    ReportFilters filters;
    filters.groupId = u"crew"_s;
    const auto state = loadedState(filters);
    QCOMPARE(state->access(), Access::Everybody);
    QCOMPARE(idsOf(state->report()), expected);
}

// Mario's permission limits him to his own sessions, whatever the filter asks for.
void TestReportState::employeeSeesOwnSessionsOnly()
{
    m_fixture->mergeAsServer(u"users/"_s + m_mario, {{u"permissions"_s, QStringList{u"reports.view"_s}}});
    m_fixture->setAsServer(u"workSessions/own"_s, completed(m_mario, morning(2025, 5, 5)));
    m_fixture->setAsServer(u"workSessions/other"_s, completed(m_admin, morning(2025, 5, 5)));
    m_fixture->signIn(u"mario@acme.it"_s);
    ReportFilters asksForAnother;
    asksForAnother.userId = m_admin;
    // Asking for the administrator's sessions gives an empty report. It neither falls back to
    // Mario's own nor shows hers.
    QVERIFY(loadedState(asksForAnother)->report().isEmpty());
    const auto state = loadedState();
    QCOMPARE(idsOf(state->report()), QStringList{u"own"_s});
    QVERIFY(QCoro::waitFor(state->loadFilters()));
    // The choice of users is narrowed too: the company has two members, but he is offered himself
    // alone.
    QCOMPARE(state->userOptions().size(), 1);
    QCOMPARE(state->userOptions().first().label, u"Mario Rossi"_s);
}

// Follows one row from no state, through Pending straight after the request, to Resolved when the
// signal arrives, and then through two reloads.
void TestReportState::rowsResolveOncePerVersion()
{
    m_fixture->setAsServer(u"workSessions/one"_s, completed(m_mario, morning(2025, 5, 5)));
    m_fixture->signIn(u"anna@acme.it"_s);
    const auto state = loadedState();
    // A copy, because the sessions are loaded again below while this entry's version is still
    // needed for comparison.
    const ReportEntry entry = state->report().allEntries().first();
    QVERIFY(!state->rowState(entry.version));
    QSignalSpy resolved(state.get(), &ReportState::rowResolved);
    state->resolveRow(entry);
    QCOMPARE(state->rowState(entry.version)->kind, ReportState::RowState::Kind::Pending);
    // Asked again while the row is pending, the state must not resolve it a second time; the spy
    // expects a single signal for both requests.
    state->resolveRow(entry);
    QTRY_COMPARE(resolved.size(), 1);
    const ReportState::RowState *row = state->rowState(entry.version);
    QCOMPARE(row->kind, ReportState::RowState::Kind::Resolved);
    QCOMPARE(row->data.userName, u"Mario Rossi"_s);
    QCOMPARE(row->data.startAddress, u"Via Roma 1, Milano"_s);

    // Loaded again unchanged, the row keeps what it had; a changed session is a new version.
    QCoro::waitFor(state->loadSessions({}));
    QCOMPARE(state->report().allEntries().first().version, entry.version);
    QVERIFY(state->rowState(entry.version));
    m_fixture->mergeAsServer(u"workSessions/one"_s, {{u"endAddress"_s, u"Via Verdi 3, Torino"_s}});
    QCoro::waitFor(state->loadSessions({}));
    const QString changed = state->report().allEntries().first().version;
    QVERIFY(changed != entry.version);
    QVERIFY(!state->rowState(changed));
    // Still the one signal from before: reloading does not resolve rows by itself, not even for
    // the changed session.
    QCOMPARE(resolved.size(), 1);
}

void TestReportState::csvUsesResolvedRows()
{
    m_fixture->setAsServer(u"workSessions/one"_s, completed(m_mario, morning(2025, 5, 5)));
    m_fixture->setAsServer(u"workSessions/two"_s, completed(m_admin, morning(2025, 5, 6)));
    m_fixture->signIn(u"anna@acme.it"_s);
    const auto state = loadedState();
    QSignalSpy resolved(state.get(), &ReportState::rowResolved);
    for (const ReportEntry &entry : state->report().allEntries()) {
        // Just one of the two sessions is resolved, so the CSV resolver meets both cases below: a
        // row already held and one it has to work out itself.
        if (entry.session.id == u"one")
            state->resolveRow(entry);
    }
    QTRY_COMPARE(resolved.size(), 1);
    // Renamed after the row was resolved: the file keeps what the page shows.
    m_fixture->mergeAsServer(u"users/"_s + m_mario, {{u"name"_s, u"Mariano"_s}});
    // Taken after the rename, so "Mario Rossi" can come only from the held row; a new look at the
    // user would give "Mariano".
    const SessionRowResolver resolve = state->csvRowResolver();
    QHash<QString, QString> names;
    for (const WorkSession &session : state->report().sessionsByStart())
        names.insert(session.id, QCoro::waitFor(resolve(session)).userName);
    QCOMPARE(names.value(u"one"_s), u"Mario Rossi"_s);
    // This session never had a row on the page, yet the resolver finds its user's name.
    QCOMPARE(names.value(u"two"_s), u"Anna Bianchi"_s);
}

void TestReportState::modelShowsMonthsWeeksAndSessions()
{
    // Week of 26 May - 1 June 2025 runs into June: it is listed under both months.
    m_fixture->setAsServer(u"workSessions/may"_s, completed(m_mario, morning(2025, 5, 27), 8));
    // Half past nine is the end here, 1.5 hours after 08:00, and 1 June is the Sunday that closes
    // the week shared with May.
    m_fixture->setAsServer(u"workSessions/june"_s, completed(m_mario, morning(2025, 6, 1), 1.5));
    m_fixture->setAsServer(u"workSessions/june2"_s, completed(m_admin, morning(2025, 6, 3), 2));
    m_fixture->signIn(u"anna@acme.it"_s);
    auto state = std::make_unique<ReportState>(*m_fixture->backend, m_resolver.get());
    // Created while the report is still empty, so the model has to follow the later load by
    // itself. It is declared after the state it refers to and is therefore destroyed first.
    ReportItemModel model(*state);
    // Checks the model's structure and its change signals while the test runs, and reports a
    // breach as a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);
    QCoro::waitFor(state->decideAccess());
    QCoro::waitFor(state->loadSessions({}));

    QCOMPARE(model.rowCount(), 2);
    // Months are listed newest first, so June is row 0 and May row 1.
    const QModelIndex june = model.index(0, 0);
    // The 1.5 and 2 hours of the two June sessions make 210 minutes. May's 8 hours are left out,
    // although the week they fall in also appears under June.
    QCOMPARE(june.data().toString(), u"giugno 2025 (2 sessioni, 3 h 30 m)"_s);
    QCOMPARE(june.data(ReportItemModel::TotalMinutesRole).toInt(), 210);
    QCOMPARE(model.rowCount(june), 2);
    const QModelIndex firstJuneWeek = model.index(0, 0, june);
    // A week's key is the date of its Monday, and the later week comes first within the month.
    QCOMPARE(firstJuneWeek.data(ReportItemModel::KeyRole).toString(), u"2025-06-02"_s);
    QCOMPARE(firstJuneWeek.data().toString(), u"02/06 - 08/06/2025 (1 sessioni, 2 h 0 m)"_s);
    const QModelIndex runningWeek = model.index(1, 0, june);
    QCOMPARE(runningWeek.data(ReportItemModel::KeyRole).toString(), u"2025-05-26"_s);
    // The week has two sessions, but under June it counts the one held on 1 June; the session of
    // 27 May is under May.
    QCOMPARE(runningWeek.data(ReportItemModel::SessionCountRole).toInt(), 1);
    const QModelIndex may = model.index(1, 0);
    QCOMPARE(may.data(ReportItemModel::KeyRole).toString(), u"2025-05"_s);
    // The same key as under June, so a week is identified by its key together with its month.
    QCOMPARE(model.index(0, 0, may).data(ReportItemModel::KeyRole).toString(), u"2025-05-26"_s);

    const QModelIndex session = model.index(0, 0, runningWeek);
    QCOMPARE(model.rowCount(session), 0);
    QCOMPARE(session.parent(), runningWeek);
    QCOMPARE(session.data(ReportItemModel::KeyRole).toString(), u"june"_s);
    QCOMPARE(session.data().toString(), u"01/06/2025 08:00 - 09:30"_s);
    QVERIFY(model.entryAt(session));
    // A week has no entry, so entryAt() gives an empty result for it; callers must test that
    // before using the entry.
    QVERIFY(!model.entryAt(runningWeek));
    // The name is missing until the row is resolved, and showing the session does not wait for it.
    QVERIFY(!session.data(ReportItemModel::UserNameRole).isValid());

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    state->resolveRow(*model.entryAt(session));
    // Resolving one row must announce itself with one dataChanged, which is what makes a view read
    // the name again.
    QTRY_COMPARE(changed.size(), 1);
    QCOMPARE(session.data(ReportItemModel::UserNameRole).toString(), u"Mario Rossi"_s);

    // Narrowed to nothing, the tree empties.
    ReportFilters nobody;
    // No member has this uid, so no session can match.
    nobody.userId = u"nobody"_s;
    QCoro::waitFor(state->loadSessions(nobody));
    QCOMPARE(model.rowCount(), 0);
}

QTEST_MAIN(TestReportState)
#include "tst_report_state.moc"
