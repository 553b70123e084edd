/*
 * Checks the live list of meetings: who sees which ones, how the page opens from route arguments,
 * and how writes come back to the list. A test signs in a user, fills the store as the server and
 * starts a `MeetingListState`, which reads the events and listens for meetings; a
 * `MeetingListModel` on top of it turns them into rows. Writes go out through the state and return
 * through its listeners, so the rows change some time after the call and are checked with
 * `QTRY_COMPARE`. Route arguments have to be handed over before `start`, which acts on them.
 */
#include "domain/calendar/meeting_list_model.h"
#include "domain/calendar/meeting_list_state.h"
#include "protocol/caller.h"
#include "server/engine/document_engine.h"
#include "support/app_fixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// Start of the events and time of all the meetings stored here; the role checks expect it as
// "14/05/2026 09:00".
const QDateTime kStart(QDate(2026, 5, 14), QTime(9, 0));

QVariant at(const QDateTime &when)
{
    return QVariant::fromValue(Timestamp::fromDateTime(when));
}

// The event is restricted and has no employees or groups, so only someone who may read all events
// of the company will find it.
QVariantMap eventData(const QString &title, const QDateTime &start, const QString &company = u"c1"_s)
{
    return {{u"companyId"_s, company}, {u"title"_s, title}, {u"start"_s, at(start)},
            {u"groupIds"_s, QVariantList()}, {u"employeeIds"_s, QVariantList()},
            {u"visibilityType"_s, u"restricted"_s}};
}

// Builds a complete meeting with position and departure present but null, the form in which a
// meeting without them is stored.
QVariantMap meetingData(const QString &eventName, const QStringList &groups, const QString &company = u"c1"_s)
{
    // Documents hold lists as `QVariantList`, so the group names are copied over one by one.
    QVariantList groupIds;
    for (const QString &group : groups)
        groupIds << group;
    return {{u"companyId"_s, company},
            {u"eventId"_s, u"e1"_s},
            {u"eventName"_s, eventName},
            {u"meetingPointAddress"_s, u"Piazza Duomo"_s},
            {u"meetingPointLat"_s, QVariant()},
            {u"meetingPointLng"_s, QVariant()},
            {u"meetingTime"_s, at(kStart)},
            {u"departureTime"_s, QVariant()},
            {u"groupIds"_s, groupIds}};
}

// Reads the default display role, which holds the event name, and sorts the result. The tests that
// use it compare which meetings are shown and say nothing about their order.
QStringList namesOf(const QAbstractItemModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.index(row, 0).data().toString();
    names.sort();
    return names;
}

// Both ends are included: `groupRange(1, 35)` gives g1 to g35, 35 names.
QStringList groupRange(int from, int to)
{
    QStringList groups;
    for (int group = from; group <= to; ++group)
        groups << u"g%1"_s.arg(group);
    return groups;
}

} // namespace

// The fixture is rebuilt for each test function and each data row. States are local to the tests,
// so they are destroyed before `cleanup` drops the backend they refer to.
class TestMeetingListState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void managerFollowsTheCompanysMeetings();
    void othersSeeTheirGroupsMeetings_data();
    void othersSeeTheirGroupsMeetings();
    void manyGroupsAreFollowedInParts();
    void eventsAreReadByStart();
    void routeArguments_data();
    void routeArguments();
    void offeredEventsAddTheOneOpenedFor();
    void writesChangeTheLiveList();
    void createWithoutCompanyWritesNothing();
    void mapLinks_data();
    void mapLinks();

private:
    void signIn(const QVariantMap &fields);
    std::unique_ptr<MeetingListState> startedState(const QVariant &arguments = {});

    std::unique_ptr<AppFixture> m_app;
};

void TestMeetingListState::init()
{
    m_app = std::make_unique<AppFixture>();
}

void TestMeetingListState::cleanup()
{
    m_app.reset();
}

// Creates a member of company c1 with the given extra fields. Those fields decide the rights: a
// permission or the admin role makes a manager, and `groups` limits what others see.
void TestMeetingListState::signIn(const QVariantMap &fields)
{
    m_app->createMember(u"c1"_s, u"anna@example.com"_s, fields);
    m_app->signIn(u"anna@example.com"_s);
}

// Returns once `start` has finished, but the first answers of the listeners may still be on their
// way. Callers therefore wait for the `Ready` state before they look at rows.
std::unique_ptr<MeetingListState> TestMeetingListState::startedState(const QVariant &arguments)
{
    auto state = std::make_unique<MeetingListState>(*m_app->backend);
    // Has to come before `start`, which consumes the arguments.
    state->takeRouteArguments(arguments);
    await(state->start());
    return state;
}

// A manager sees all readable meetings of the own company, including those without groups. The
// meeting of c2 and the one with a mistyped name must stay out, and the bad one must not hide the
// others.
void TestMeetingListState::managerFollowsTheCompanysMeetings()
{
    signIn({{u"permissions"_s, QVariantList{u"meeting_organization.manage"_s}}});
    m_app->setAsServer(u"meeting_organizations/a"_s, meetingData(u"Fiera"_s, {u"g1"_s}));
    m_app->setAsServer(u"meeting_organizations/b"_s, meetingData(u"Senza gruppi"_s, {}));
    m_app->setAsServer(u"meeting_organizations/other"_s, meetingData(u"Altra azienda"_s, {u"g1"_s}, u"c2"_s));
    QVariantMap broken = meetingData(u"Rotto"_s, {});
    broken.insert(u"eventName"_s, 7);
    m_app->setAsServer(u"meeting_organizations/broken"_s, broken);

    std::unique_ptr<MeetingListState> state = startedState();
    MeetingListModel model(*state);
    // Watches the model for the rest of the test and reports a failure if its signals and row
    // counts do not agree, for instance on an insert without its begin and end calls.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(state->mayManage());
    // The first answer arrives through the event loop, so the state is polled and not compared
    // once.
    QTRY_COMPARE(state->listState(), MeetingListState::ListState::Ready);
    QCOMPARE(namesOf(model), (QStringList{u"Fiera"_s, u"Senza gruppi"_s}));

    // Another program's change reaches the open list.
    m_app->setAsServer(u"meeting_organizations/c"_s, meetingData(u"Corso"_s, {}));
    QTRY_COMPARE(model.rowCount(), 3);
    m_app->removeAsServer(u"meeting_organizations/a"_s);
    // Compares the names and not the count, so that the right row is shown to have gone.
    QTRY_COMPARE(namesOf(model), (QStringList{u"Corso"_s, u"Senza gruppi"_s}));
    // Either remaining row will do here, since both meetings have the same time and address.
    const QModelIndex first = model.index(0);
    QCOMPARE(first.data(MeetingListModel::MeetingTimeRole).toString(), u"14/05/2026 09:00"_s);
    // A null departure is shown as an empty text, not as some default date.
    QCOMPARE(first.data(MeetingListModel::DepartureTimeRole).toString(), QString());
    QCOMPARE(first.data(MeetingListModel::AddressRole).toString(), u"Piazza Duomo"_s);
}

// The groups are a `QVariant` column so that an invalid value can mean that the user document has
// no such field.
void TestMeetingListState::othersSeeTheirGroupsMeetings_data()
{
    QTest::addColumn<QVariant>("groups");
    QTest::addColumn<QStringList>("seen");

    QTest::newRow("one group") << QVariant(QVariantList{u"g1"_s}) << QStringList{u"Fiera"_s, u"Tutti"_s};
    QTest::newRow("two groups") << QVariant(QVariantList{u"g1"_s, u"g2"_s})
                                << QStringList{u"Corso"_s, u"Fiera"_s, u"Tutti"_s};
    // A user without groups gets an empty list that is still ready, not an error or endless
    // loading.
    QTest::newRow("no group") << QVariant(QVariantList()) << QStringList();
    QTest::newRow("no groups field") << QVariant() << QStringList();
}

void TestMeetingListState::othersSeeTheirGroupsMeetings()
{
    QFETCH(QVariant, groups);
    QFETCH(QStringList, seen);
    // For an invalid value the key is left out altogether instead of being stored as null.
    signIn(groups.isValid() ? QVariantMap{{u"groups"_s, groups}} : QVariantMap());
    m_app->setAsServer(u"meeting_organizations/a"_s, meetingData(u"Fiera"_s, {u"g1"_s}));
    m_app->setAsServer(u"meeting_organizations/b"_s, meetingData(u"Corso"_s, {u"g2"_s}));
    // Shared with both groups, so a user in g1 and g2 matches it twice but must see it once.
    m_app->setAsServer(u"meeting_organizations/c"_s, meetingData(u"Tutti"_s, {u"g1"_s, u"g2"_s}));
    // A meeting without groups is visible to managers only, so it appears in none of the expected
    // lists.
    m_app->setAsServer(u"meeting_organizations/d"_s, meetingData(u"Senza gruppi"_s, {}));
    m_app->setAsServer(u"meeting_organizations/e"_s, meetingData(u"Altra azienda"_s, {u"g1"_s}, u"c2"_s));

    std::unique_ptr<MeetingListState> state = startedState();
    MeetingListModel model(*state);
    QVERIFY(!state->mayManage());
    QTRY_COMPARE(state->listState(), MeetingListState::ListState::Ready);
    QCOMPARE(namesOf(model), seen);
}

// A user with more groups than one query accepts is served by several listeners, whose results are
// merged into one list.
void TestMeetingListState::manyGroupsAreFollowedInParts()
{
    QVariantList groups;
    for (const QString &group : groupRange(1, 35))
        groups << group;
    signIn({{u"groups"_s, groups}});
    m_app->setAsServer(u"meeting_organizations/first"_s, meetingData(u"Primo"_s, {u"g1"_s}));
    m_app->setAsServer(u"meeting_organizations/last"_s, meetingData(u"Ultimo"_s, {u"g35"_s}));
    // g2 and g33 belong to different parts of the 35 groups, so two listeners report this meeting
    // and the list must hold it once.
    m_app->setAsServer(u"meeting_organizations/both"_s, meetingData(u"Entrambi"_s, {u"g2"_s, u"g33"_s}));
    m_app->setAsServer(u"meeting_organizations/none"_s, meetingData(u"Altri"_s, {u"g99"_s}));

    std::unique_ptr<MeetingListState> state = startedState();
    MeetingListModel model(*state);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // 35 groups need two listeners. The number is already fixed when `start` returns, so no
    // waiting is needed.
    QCOMPARE(state->listenerCount(), 2);
    QTRY_COMPARE(state->listState(), MeetingListState::ListState::Ready);
    QCOMPARE(namesOf(model), (QStringList{u"Entrambi"_s, u"Primo"_s, u"Ultimo"_s}));
    // g34 lies in the second part, which shows that this listener also stays active after its
    // first answer.
    m_app->setAsServer(u"meeting_organizations/new"_s, meetingData(u"Nuovo"_s, {u"g34"_s}));
    QTRY_COMPARE(model.rowCount(), 4);
}

void TestMeetingListState::eventsAreReadByStart()
{
    signIn({{u"role"_s, u"admin"_s}});
    // The later event is written first, so the expected order cannot come from the order of
    // writing.
    m_app->setAsServer(u"events/late"_s, eventData(u"Cena"_s, kStart.addDays(2)));
    m_app->setAsServer(u"events/early"_s, eventData(u"Corso"_s, kStart));
    m_app->setAsServer(u"events/other"_s, eventData(u"Altra"_s, kStart, u"c2"_s));
    QVariantMap broken = eventData(u"Rotto"_s, kStart);
    broken.insert(u"title"_s, true);
    m_app->setAsServer(u"events/broken"_s, broken);
    std::unique_ptr<MeetingListState> state = startedState();
    QStringList titles;
    // The titles are deliberately not sorted, because the order by start is what is being tested:
    // "Corso" on the 14th comes before "Cena" on the 16th.
    for (const Event &event : state->events())
        titles << event.title;
    QCOMPARE(titles, (QStringList{u"Corso"_s, u"Cena"_s}));
}

// `launches` counts how often the page asks to open the dialog. `target` is the id of the event it
// opens for, and an empty one stands for a dialog without a chosen event.
void TestMeetingListState::routeArguments_data()
{
    QTest::addColumn<bool>("manager");
    QTest::addColumn<bool>("withEvents");
    QTest::addColumn<QVariant>("arguments");
    QTest::addColumn<int>("launches");
    QTest::addColumn<QString>("target");

    // This event exists only in the arguments and not in the store. It must be handed on as it is,
    // without a lookup.
    Event unlisted;
    unlisted.id = u"unreadable"_s;
    unlisted.title = u"Fuori elenco"_s;
    unlisted.start = kStart;
    const QVariant event = QVariantMap{{u"event"_s, QVariant::fromValue(unlisted)}};
    QTest::newRow("an event") << true << true << event << 1 << u"unreadable"_s;
    // A complete event opens the dialog even when the company has no events to offer.
    QTest::newRow("an event, no events") << true << false << event << 1 << u"unreadable"_s;
    QTest::newRow("an id") << true << true << QVariant(QVariantMap{{u"eventId"_s, u"fair"_s}}) << 1 << u"fair"_s;
    // The id "x" matches nothing, so the title is tried next and "Corso" leads to the document
    // `events/course`.
    QTest::newRow("a title for an unknown id")
        << true << true << QVariant(QVariantMap{{u"eventId"_s, u"x"_s}, {u"eventTitle"_s, u"Corso"_s}}) << 1
        << u"course"_s;
    // The dialog still opens when the lookup fails, only without a chosen event, because there are
    // others to pick from.
    QTest::newRow("neither found") << true << true
                                   << QVariant(QVariantMap{{u"eventId"_s, u"x"_s}, {u"eventTitle"_s, u"y"_s}}) << 1
                                   << QString();
    // With nothing found and nothing to offer, the dialog does not open at all.
    QTest::newRow("neither found, no events")
        << true << false << QVariant(QVariantMap{{u"eventId"_s, u"x"_s}}) << 0 << QString();
    // The title only helps out for an id that is not found; without an id it is ignored.
    QTest::newRow("a title alone") << true << true << QVariant(QVariantMap{{u"eventTitle"_s, u"Corso"_s}}) << 0
                                   << QString();
    // An id that is not text counts as no id, so nothing is launched and no error is raised.
    QTest::newRow("an id of another kind") << true << true << QVariant(QVariantMap{{u"eventId"_s, 7}}) << 0
                                           << QString();
    QTest::newRow("not a map") << true << true << QVariant(u"fair"_s) << 0 << QString();
    // The arguments are the same as in the row "an id", but a user who may not manage meetings
    // gets no dialog.
    QTest::newRow("not a manager") << false << true << QVariant(QVariantMap{{u"eventId"_s, u"fair"_s}}) << 0
                                   << QString();
}

void TestMeetingListState::routeArguments()
{
    QFETCH(bool, manager);
    QFETCH(bool, withEvents);
    QFETCH(QVariant, arguments);
    QFETCH(int, launches);
    QFETCH(QString, target);
    signIn(manager ? QVariantMap{{u"role"_s, u"admin"_s}} : QVariantMap());
    if (withEvents) {
        m_app->setAsServer(u"events/fair"_s, eventData(u"Fiera"_s, kStart));
        m_app->setAsServer(u"events/course"_s, eventData(u"Corso"_s, kStart.addDays(1)));
    }
    // Built by hand and not with `startedState`, because the spy has to be connected before
    // `start` sends the signal.
    auto state = std::make_unique<MeetingListState>(*m_app->backend);
    QSignalSpy launched(state.get(), &MeetingListState::launchRequested);
    state->takeRouteArguments(arguments);
    await(state->start());
    // Read once: later arguments change nothing.
    state->takeRouteArguments(QVariantMap{{u"eventId"_s, u"fair"_s}});
    // Compared before the signal's argument is read, since `first()` needs at least one recorded
    // signal.
    QCOMPARE(launched.size(), launches);
    // An empty optional becomes a default `Event` with an empty id, which is what the rows with a
    // launch but no target expect.
    if (launches)
        QCOMPARE(launched.first().first().value<std::optional<Event>>().value_or(Event()).id, target);
}

void TestMeetingListState::offeredEventsAddTheOneOpenedFor()
{
    signIn({{u"role"_s, u"admin"_s}});
    m_app->setAsServer(u"events/a"_s, eventData(u"Primo"_s, kStart));
    m_app->setAsServer(u"events/c"_s, eventData(u"Terzo"_s, kStart.addDays(2)));
    std::unique_ptr<MeetingListState> state = startedState();
    // Not among the stored events. Its start falls between the other two, so it has to be inserted
    // in the middle and not put at one end.
    Event middle;
    middle.id = u"b"_s;
    middle.start = kStart.addDays(1);
    QStringList ids;
    for (const Event &event : state->offeredEvents(middle))
        ids << event.id;
    QCOMPARE(ids, (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    // An event that is already listed is not added a second time, so the size stays 2.
    QCOMPARE(state->offeredEvents(state->events().first()).size(), 2);
    // `offeredEvents` works on a copy: the state's own list still has its two events.
    QCOMPARE(state->events().size(), 2);
}

// Takes one meeting through create, update and remove. The rows are never set by the test itself;
// they change because the listener reports the stored document.
void TestMeetingListState::writesChangeTheLiveList()
{
    signIn({{u"permissions"_s, QVariantList{u"meeting_organization.manage"_s}}});
    std::unique_ptr<MeetingListState> state = startedState();
    MeetingListModel model(*state);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTRY_COMPARE(state->listState(), MeetingListState::ListState::Ready);
    QCOMPARE(model.rowCount(), 0);

    QVariantMap fields = meetingData(u"Fiera"_s, {u"g1"_s});
    // The caller does not give the company. The state adds that of the signed-in user, which the
    // stored document is checked for below.
    fields.remove(u"companyId"_s);
    // Created after the list is ready, so signals from loading are not counted.
    QSignalSpy busy(state.get(), &MeetingListState::changed);
    await(state->create(fields));
    QVERIFY(!state->isBusy());
    // Two signals for one create, and by the end `isBusy` is false again.
    QCOMPARE(busy.size(), 2);
    QTRY_COMPARE(model.rowCount(), 1);
    // The id is not known to the test beforehand, so it is taken from the row that the listener
    // brought in.
    const QString id = model.index(0).data(MeetingListModel::MeetingIdRole).toString();
    const QVariantMap stored = *m_app->readAsServer(u"meeting_organizations/"_s + id);
    QCOMPARE(stored.value(u"companyId"_s).toString(), u"c1"_s);
    // The two times were not in `fields`; they are added by `create`.
    QVERIFY(stored.contains(u"createdAt"_s) && stored.contains(u"updatedAt"_s));
    QVERIFY(stored.value(u"meetingPointLat"_s).isNull());

    fields.insert(u"eventName"_s, u"Fiera d'autunno"_s);
    await(state->update(id, fields));
    // Waits for the new name to arrive in the same row, which also shows that the update did not
    // add another meeting in front of it.
    QTRY_COMPARE(model.index(0).data().toString(), u"Fiera d'autunno"_s);
    // An update must leave the creation time as it was, so it is compared with the copy read
    // before.
    QCOMPARE(m_app->readAsServer(u"meeting_organizations/"_s + id)->value(u"createdAt"_s),
             stored.value(u"createdAt"_s));

    await(state->remove(id));
    QTRY_COMPARE(model.rowCount(), 0);
}

void TestMeetingListState::createWithoutCompanyWritesNothing()
{
    // An account without a member entry has no company, so there are no meetings to listen for and
    // the state is ready right after `start`.
    m_app->createAccount(u"nobody@example.com"_s);
    m_app->signIn(u"nobody@example.com"_s);
    std::unique_ptr<MeetingListState> state = startedState();
    QCOMPARE(state->listState(), MeetingListState::ListState::Ready);
    QString failure;
    // The exception is caught inside the coroutine and kept as text. The lambda is a named local
    // because its captures live in the lambda object, which must outlast the running task.
    const auto attempt = [&]() -> QCoro::Task<void> {
        try {
            // Kept as a local of the coroutine so that the map is still alive while `create` is
            // suspended.
            const QVariantMap meeting = meetingData(u"Fiera"_s, QStringList());
            co_await state->create(meeting);
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
    };
    await(attempt());
    QCOMPARE(failure, u"Company ID not found"_s);
    // The busy mark must also be cleared after a failure, or the page would stay blocked.
    QVERIFY(!state->isBusy());
    const std::optional<QVariantMap> none = m_app->readAsServer(u"meeting_organizations/any"_s);
    QVERIFY(!none);
}

// With a position the `geo:` link comes first and the web search second as a fallback. Without one
// only the web search for the address is left.
void TestMeetingListState::mapLinks_data()
{
    QTest::addColumn<QVariant>("lat");
    QTest::addColumn<QVariant>("lng");
    QTest::addColumn<QStringList>("links");

    QTest::newRow("a position") << QVariant(45.4642) << QVariant(9.19)
                                << QStringList{u"geo:45.4642,9.19?q=45.4642,9.19"_s,
                                               u"https://www.google.com/maps/search/?api=1&query=45.4642%2C9.19"_s};
    // Whole degrees keep one decimal, so 45 is written as "45.0", and a longitude of 0 is a valid
    // position, not a missing one.
    QTest::newRow("whole degrees") << QVariant(45.0) << QVariant(0.0)
                                   << QStringList{u"geo:45.0,0.0?q=45.0,0.0"_s,
                                                  u"https://www.google.com/maps/search/?api=1&query=45.0%2C0.0"_s};
    // The invalid values stand for a meeting without coordinates. The address is encoded, so its
    // space becomes %20.
    QTest::newRow("no position") << QVariant() << QVariant()
                                 << QStringList{u"https://www.google.com/maps/search/?api=1&query=Piazza%20Duomo"_s};
}

void TestMeetingListState::mapLinks()
{
    QFETCH(QVariant, lat);
    QFETCH(QVariant, lng);
    QFETCH(QStringList, links);
    MeetingOrganization meeting;
    meeting.meetingPointAddress = u"Piazza Duomo"_s;
    // Testing the latitude is enough, since the rows give both coordinates or neither.
    if (lat.isValid()) {
        meeting.meetingPointLat = lat.toDouble();
        meeting.meetingPointLng = lng.toDouble();
    }
    QStringList shown;
    // Fully encoded text keeps %20 and %2C as they are sent; the default form of `toString` would
    // show the space decoded.
    for (const QUrl &url : MeetingListModel::mapLinks(meeting))
        shown << url.toString(QUrl::FullyEncoded);
    QCOMPARE(shown, links);
}

QTEST_MAIN(TestMeetingListState)
#include "tst_meeting_list_state.moc"
