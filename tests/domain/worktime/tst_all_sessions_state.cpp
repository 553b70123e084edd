/*
 * Runs AllSessionsState against a test backend: which sessions a user sees, how they are grouped
 * into days, and how the list, the row data and the model follow changes. Documents are written
 * with server rights, a user signs in, and only then is the state started. Loading is
 * asynchronous, so tests wait for listState() or another condition before reading days() and
 * sessions(). Row data is a second stage, requested per item and looked up by session id. The
 * fixture and the location resolver are shared by the helpers and rebuilt for each test.
 */
#include "backend/backend.h"
#include "domain/worktime/all_sessions_model.h"
#include "domain/worktime/all_sessions_state.h"
#include "domain/worktime/session_location_resolver.h"
#include "protocol/write.h"
#include "support/app_fixture.h"

#include <QAbstractItemModelTester>
#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

using Days = AllSessionsState::Days;
// Lets Days pass through the data column of wholeDays_data and be fetched again by type.
Q_DECLARE_METATYPE(Days)

namespace {

QVariant stamp(const QDateTime &time)
{
    return QVariant::fromValue(Timestamp::fromDateTime(time));
}

// Builds a session document whose start is eight hours before its end, so an end at 17:00 gives a
// start at 09:00. Without an end both timestamps are left out, while the status still reads
// completed; the tests use this for a session that belongs to no day.
QVariantMap completed(const QString &uid, const std::optional<QDateTime> &end, const QString &company = u"acme"_s)
{
    QVariantMap data{{u"userId"_s, uid},
                     {u"companyId"_s, company},
                     {u"status"_s, u"completed"_s},
                     {u"startAddress"_s, u"Via Roma 1, Milano"_s},
                     {u"endAddress"_s, u"Via Po 2, Torino"_s}};
    if (end) {
        data.insert(u"startTimestampLocal"_s, stamp(end->addSecs(-8 * 3600)));
        data.insert(u"endTimestampLocal"_s, stamp(*end));
    }
    return data;
}

// Day 0 is 1 March 2025, so evening(1) falls on 2 March. Days run on across month ends:
// evening(40) is 10 April.
QDateTime evening(int day)
{
    return QDateTime(QDate(2025, 3, 1).addDays(day), QTime(17, 0));
}

// Days of `sizes` sessions each, the first day on 1 March 2025.
Days daysOf(const QList<int> &sizes)
{
    Days days;
    for (int day = 0; day < sizes.size(); ++day) {
        for (int i = 0; i < sizes.at(day); ++i) {
            WorkSession session;
            // Ids carry the day and the position within it, so the second session of day 2 is
            // d2s1.
            session.id = u"d%1s%2"_s.arg(day).arg(i);
            session.endTime = evening(day);
            days[session.endTime->date()].append(AllSessionsItem{session, Timestamp::fromMicros(1)});
        }
    }
    return days;
}

// Keeps the iteration order of Days, newest first, which lets callers take the newest days with
// first().
QList<QDate> datesOf(const Days &days)
{
    QList<QDate> dates;
    for (const auto &[day, items] : days)
        dates.append(day);
    return dates;
}

// Sorted, so that comparisons do not depend on the order in which sessions arrive; expected lists
// must be sorted too.
QStringList idsOf(const QList<WorkSession> &sessions)
{
    QStringList ids;
    for (const WorkSession &session : sessions)
        ids << session.id;
    ids.sort();
    return ids;
}

// Reads the top-level rows only, which are the days; the sessions are their children.
QStringList titlesOf(const QAbstractItemModel &model)
{
    QStringList titles;
    for (int row = 0; row < model.rowCount(); ++row)
        titles << model.index(row, 0).data().toString();
    return titles;
}

} // namespace

class TestAllSessionsState : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void whoSeesWhat_data();
    void whoSeesWhat();
    void withoutCompanyNoQuery();
    void wholeDays_data();
    void wholeDays();
    void newestDaysFirstThenEverything();
    void unchangedSessionsKeepTheirRowData();
    void modelFollowsTheList();
    void knownRowsNeedNoWaiting();

private:
    std::unique_ptr<AllSessionsState> startedState();

    std::unique_ptr<test::AppFixture> m_fixture;
    std::unique_ptr<SessionLocationResolver> m_resolver;
    QString m_admin;
    QString m_mario;
};

void TestAllSessionsState::init()
{
    m_fixture = std::make_unique<test::AppFixture>();
    // The resolver keeps using the fixture's backend functions, so the fixture has to exist first.
    m_resolver = std::make_unique<SessionLocationResolver>(&m_fixture->backend->functions());
    m_admin = m_fixture->createMember(u"acme"_s, u"anna@acme.it"_s,
                                      {{u"role"_s, u"admin"_s}, {u"name"_s, u"Anna"_s}, {u"surname"_s, u"Bianchi"_s}});
    // Mario is created without a role here, unlike Anna, whose admin role lets her see the whole
    // company.
    m_mario = m_fixture->createMember(u"acme"_s, u"mario@acme.it"_s, {{u"name"_s, u"Mario"_s}, {u"surname"_s, u"Rossi"_s}});
}

void TestAllSessionsState::cleanup()
{
    // Reverse order of init(): the resolver was given a pointer into the fixture's backend and
    // must go first.
    m_resolver.reset();
    m_fixture.reset();
}

// Returns as soon as loading has begun, so callers must wait for the list state before they read
// anything. The state refers to the fixture and the resolver, so it has to be destroyed before
// cleanup(), which holds while tests keep it in a local variable.
std::unique_ptr<AllSessionsState> TestAllSessionsState::startedState()
{
    auto state = std::make_unique<AllSessionsState>(*m_fixture->backend, m_resolver.get());
    state->start();
    return state;
}

void TestAllSessionsState::whoSeesWhat_data()
{
    QTest::addColumn<QVariant>("role");
    QTest::addColumn<QStringList>("expected");
    const QStringList own{u"own"_s};
    QTest::newRow("admin") << QVariant(u"admin"_s) << QStringList{u"other"_s, u"own"_s};
    // The role is compared with its exact case: a capital letter leaves the user with only their
    // own sessions.
    QTest::newRow("Admin is not admin") << QVariant(u"Admin"_s) << own;
    QTest::newRow("manager") << QVariant(u"manager"_s) << own;
    QTest::newRow("no role") << QVariant() << own;
}

void TestAllSessionsState::whoSeesWhat()
{
    QFETCH(QVariant, role);
    QFETCH(QStringList, expected);
    const QString uid = m_fixture->createMember(u"acme"_s, u"bea@acme.it"_s);
    // Takes the stored user and removes the role before setting one, so that the "no role" case
    // has no such field at all instead of an empty value.
    QVariantMap user = *m_fixture->readAsServer(u"users/"_s + uid);
    user.remove(u"role"_s);
    if (role.isValid())
        user.insert(u"role"_s, role);
    m_fixture->setAsServer(u"users/"_s + uid, user);
    m_fixture->setAsServer(u"workSessions/own"_s, completed(uid, evening(1)));
    m_fixture->setAsServer(u"workSessions/other"_s, completed(m_mario, evening(1)));
    // Same user and same evening as "other", so only the company can keep this session out, even
    // for an admin.
    m_fixture->setAsServer(u"workSessions/elsewhere"_s, completed(m_mario, evening(1), u"beta"_s));
    m_fixture->signIn(u"bea@acme.it"_s);

    const auto state = startedState();
    QTRY_COMPARE(state->listState(), AllSessionsState::ListState::Ready);
    QCOMPARE(idsOf(state->sessions()), expected);
}

void TestAllSessionsState::withoutCompanyNoQuery()
{
    const QString uid = m_fixture->createAccount(u"solo@acme.it"_s);
    m_fixture->setAsServer(u"users/"_s + uid, {{u"role"_s, u"admin"_s}});
    m_fixture->signIn(u"solo@acme.it"_s);
    const auto state = startedState();
    // An admin role without a company gives nothing to query. The list state is read once starting
    // is over, and it must be NoQuery rather than an empty Ready.
    QTRY_VERIFY(!state->isStarting());
    QCOMPARE(state->listState(), AllSessionsState::ListState::NoQuery);
    QVERIFY(state->isEmpty());
}

void TestAllSessionsState::wholeDays_data()
{
    QTest::addColumn<Days>("days");
    QTest::addColumn<int>("sessions");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("kept");
    QTest::newRow("under the limit: all") << daysOf({3, 3, 3, 3}) << 12 << 13 << 4;
    // Reaching the limit means older sessions may be absent. Of 1+3+3+3+3 = 13 sessions the two
    // oldest days are dropped, which leaves three days.
    QTest::newRow("cut: the oldest and the day after go") << daysOf({1, 3, 3, 3, 3}) << 13 << 13 << 3;
    // 5+8 = 13 reaches the limit as well, and dropping the two oldest days leaves none.
    QTest::newRow("cut inside two days: none") << daysOf({5, 8}) << 13 << 13 << 0;
    QTest::newRow("nothing") << Days() << 0 << 13 << 0;
}

void TestAllSessionsState::wholeDays()
{
    QFETCH(Days, days);
    QFETCH(int, sessions);
    QFETCH(int, limit);
    QFETCH(int, kept);
    const Days whole = AllSessionsState::wholeDays(days, sessions, limit);
    QCOMPARE(qsizetype(whole.size()), qsizetype(kept));
    // What is kept are the newest days, each with all of its sessions.
    QList<QDate> newest = datesOf(days).first(kept);
    QCOMPARE(datesOf(whole), newest);
    // A day is kept whole or dropped, never shortened.
    for (const auto &[day, items] : whole)
        QCOMPARE(items.size(), days.at(day).size());
}

void TestAllSessionsState::newestDaysFirstThenEverything()
{
    constexpr int perDay = 10;
    // Exceeds the first screen by 34 sessions, so an early partial list must differ from the final
    // one.
    const int total = int(AllSessionsState::kFirstScreenSessions) + 3 * perDay + 4;
    QList<Write> writes;
    for (int i = 0; i < total; ++i) {
        // Ten sessions share each evening: indexes 0 to 9 fall on day 0, 10 to 19 on day 1.
        writes << Write::set(u"workSessions/s%1"_s.arg(i, 5, 10, QChar(u'0')), completed(m_mario, evening(i / perDay)));
        // Commits in batches of 400; the check on the last index sends the remainder, which is
        // usually smaller.
        if (writes.size() == 400 || i == total - 1) {
            m_fixture->core().documents().commit(Caller::server(), writes);
            writes.clear();
        }
    }
    // With no end time this session appears in sessions() but in no day, hence total + 1 sessions
    // below while the number of days is unaffected.
    writes << Write::set(u"workSessions/open"_s, completed(m_mario, std::nullopt));
    m_fixture->core().documents().commit(Caller::server(), writes);
    m_fixture->signIn(u"anna@acme.it"_s);

    // Built by hand instead of through startedState(), because the connection must be in place
    // before start() to record the early steps.
    auto state = std::make_unique<AllSessionsState>(*m_fixture->backend, m_resolver.get());
    QList<std::pair<AllSessionsState::ListState, Days>> seen;
    connect(state.get(), &AllSessionsState::changed, this,
            [&] { seen.append({state->listState(), state->days()}); });
    state->start();
    QTRY_COMPARE(state->listState(), AllSessionsState::ListState::Ready);

    // Division rounded up, so a partly filled last day counts too: 34 sessions at ten a day would
    // give (34 + 9) / 10 = 4.
    const int allDays = (total + perDay - 1) / perDay;
    QCOMPARE(qsizetype(state->days().size()), qsizetype(allDays));
    QCOMPARE(state->sessions().size(), total + 1);
    // Finds the first recorded step that has any day. It must come while the list is still Waiting
    // and hold fewer days than the final one.
    const auto early = std::find_if(seen.cbegin(), seen.cend(), [](const auto &step) { return !step.second.empty(); });
    QVERIFY(early != seen.cend());
    QCOMPARE(early->first, AllSessionsState::ListState::Waiting);
    QVERIFY(early->second.size() < state->days().size());
    // Every day shown early is shown in full and is one of the newest.
    QCOMPARE(datesOf(early->second), datesOf(state->days()).first(qsizetype(early->second.size())));
    for (const auto &[day, items] : early->second)
        QCOMPARE(items.size(), state->days().at(day).size());
}

void TestAllSessionsState::unchangedSessionsKeepTheirRowData()
{
    m_fixture->setAsServer(u"workSessions/a"_s, completed(m_mario, evening(1)));
    m_fixture->setAsServer(u"workSessions/b"_s, completed(m_mario, evening(1)));
    m_fixture->signIn(u"anna@acme.it"_s);
    const auto state = startedState();
    QTRY_COMPARE(state->listState(), AllSessionsState::ListState::Ready);
    const QList<AllSessionsItem> items = state->days().at(evening(1).date());
    // The call matters for what it sets going; its result is dropped, and the finished data is
    // picked up through knownRowData().
    for (const AllSessionsItem &item : items)
        state->rowData(item);
    QTRY_VERIFY(state->knownRowData(u"a"_s)->data && state->knownRowData(u"b"_s)->data);
    QCOMPARE(state->knownRowData(u"a"_s)->data->userName, u"Mario Rossi"_s);

    // Created after the list is ready, so it records only changes from here on, not those of the
    // first load.
    QSignalSpy changed(state.get(), &AllSessionsState::changed);
    m_fixture->mergeAsServer(u"workSessions/b"_s, {{u"endAddress"_s, u"Via Nizza 3, Torino"_s}});
    QTRY_VERIFY(!changed.isEmpty());
    QVERIFY(state->knownRowData(u"a"_s)->data);
    // The edited session loses its whole entry, not just the data in it, while the untouched one
    // keeps its own.
    QVERIFY(!state->knownRowData(u"b"_s));
    // Taken from days() again because the earlier copy in items still holds the old address. Both
    // sessions end at the same time, and b comes second.
    const AllSessionsItem changedItem = state->days().at(evening(1).date()).at(1);
    QCOMPARE(changedItem.session.endAddress, std::optional<QString>(u"Via Nizza 3, Torino"_s));
    // Nothing refills the dropped entry until the row is requested again with the new item.
    state->rowData(changedItem);
    QTRY_COMPARE(state->knownRowData(u"b"_s)->data->endAddress, u"Via Nizza 3, Torino"_s);
}

void TestAllSessionsState::modelFollowsTheList()
{
    m_fixture->setAsServer(u"workSessions/a"_s, completed(m_mario, evening(1)));
    m_fixture->setAsServer(u"workSessions/b"_s, completed(m_admin, evening(1)));
    m_fixture->setAsServer(u"workSessions/open"_s, completed(m_mario, std::nullopt));
    m_fixture->signIn(u"anna@acme.it"_s);
    AllSessionsState state(*m_fixture->backend, m_resolver.get());
    // Attached before start(), so the tester checks the model's signals during loading as well as
    // later changes. Declared after the state it refers to, the model is also destroyed before it.
    AllSessionsModel model(state);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    state.start();
    QTRY_COMPARE(state.listState(), AllSessionsState::ListState::Ready);
    // The session without an end belongs to no day, so the title counts two of the three.
    QCOMPARE(titlesOf(model), QStringList{u"02/03/2025 (2 sessioni)"_s});
    // A plain index does not follow inserted rows, so use it only before the next write:
    // afterwards row 0 is another day.
    const QModelIndex day = model.index(0, 0);
    QCOMPARE(model.rowCount(day), 2);
    QCOMPARE(model.index(0, 0, day).data(AllSessionsModel::UserIdRole).toString(), m_mario);
    QCOMPARE(model.index(1, 0, day).data(AllSessionsModel::DayRole).toDate(), evening(1).date());

    // A newer day goes in above the existing one and pushes 2 March down to row 1.
    m_fixture->setAsServer(u"workSessions/c"_s, completed(m_mario, evening(4)));
    QTRY_COMPARE(titlesOf(model), QStringList({u"05/03/2025 (1 sessioni)"_s, u"02/03/2025 (2 sessioni)"_s}));
    m_fixture->removeAsServer(u"workSessions/a"_s);
    QTRY_COMPARE(titlesOf(model), QStringList({u"05/03/2025 (1 sessioni)"_s, u"02/03/2025 (1 sessioni)"_s}));
    // Row 1 is 2 March by now, and its first child is the session that remained after the removal.
    QCOMPARE(model.itemAt(model.index(0, 0, model.index(1, 0)))->session.id, u"b"_s);
}

// The download takes these rows as they are; any that would need a read or a lookup must be left
// to the resolver.
void TestAllSessionsState::knownRowsNeedNoWaiting()
{
    QVariantMap noPlace = completed(m_mario, evening(1));
    noPlace.remove(u"endAddress"_s);
    m_fixture->setAsServer(u"workSessions/stored"_s, completed(m_mario, evening(1)));
    m_fixture->setAsServer(u"workSessions/noPlace"_s, noPlace);
    // No user document exists under this id, so there is no name to find.
    m_fixture->setAsServer(u"workSessions/stranger"_s, completed(u"nobody"_s, evening(1)));
    m_fixture->signIn(u"anna@acme.it"_s);
    const auto state = startedState();
    QTRY_COMPARE(state->listState(), AllSessionsState::ListState::Ready);
    // Returns a copy, since the list it searches is local. The id must exist, because the search
    // result is dereferenced without a check.
    auto session = [&](const QString &id) {
        const QList<WorkSession> all = state->sessions();
        return *std::find_if(all.cbegin(), all.cend(), [&](const WorkSession &s) { return s.id == id; });
    };
    // Even a session with a stored address is not known yet: the user's name has not been read.
    QVERIFY(!state->knownRows()(session(u"stored"_s)));

    bool read = false;
    // The lambda captures nothing and takes references as parameters, because its own object is
    // gone after this statement while the coroutine may still be suspended; captures would dangle.
    // A QCoro task starts at once and continues when the returned object is dropped, so the flag
    // reports its end.
    [](AllSessionsState &state, bool &done) -> QCoro::Task<void> {
        co_await state.prefetchUserNames(state.sessions());
        done = true;
    }(*state, read);
    QTRY_VERIFY(read);
    const KnownSessionRow known = state->knownRows();
    const std::optional<SessionRowData> stored = known(session(u"stored"_s));
    QVERIFY(stored);
    QCOMPARE(stored->userName, u"Mario Rossi"_s);
    QCOMPARE(stored->endAddress, u"Via Po 2, Torino"_s);
    // The name is known by now, so it is the absent end address alone that leaves this row to the
    // resolver.
    QVERIFY(!known(session(u"noPlace"_s)));
    // A missing user's name is never cached: each of their rows reads the document again.
    QVERIFY(!known(session(u"stranger"_s)));
}

QTEST_MAIN(TestAllSessionsState)
#include "tst_all_sessions_state.moc"
