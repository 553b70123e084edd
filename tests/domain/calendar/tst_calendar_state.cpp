/*
 * Runs CalendarState against an application fixture: documents are seeded with server rights, a
 * member signs in, the state loads a month, and its events, markers, answers and permissions are
 * compared. The month and day models, the participant reads and the calendar writes are checked on
 * the same data. The usual order is signInEmployee, seeding, then startedState, since answer paths
 * end in the uid that signing in yields and the state reads the store when it starts. States are
 * locals of a test, so they are gone before cleanup drops the fixture they were built on.
 */
#include "domain/calendar/calendar_day_model.h"
#include "domain/calendar/calendar_month_model.h"
#include "domain/calendar/calendar_state.h"
#include "domain/calendar/calendar_writes.h"
#include "protocol/caller.h"
#include "protocol/value.h"
#include "server/engine/document_engine.h"
#include "support/app_fixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// A Thursday in mid-month: the tests also use the four days after it, and those must stay inside
// May.
const QDate kDay(2026, 5, 14);

// Wraps the instant in the Timestamp type, the kind that stored times are expected to have,
// instead of leaving a bare QDateTime in the document.
QVariant at(const QDateTime &when)
{
    return QVariant::fromValue(Timestamp::fromDateTime(when));
}

// The end is always one hour after the start, which is where the "14:00 - 15:00" of the day model
// comes from. An empty title is passed to reach the fallback title in messages.
QVariantMap eventData(const QString &company, const QDateTime &start, const QString &title = u"Sopralluogo"_s)
{
    return {{u"companyId"_s, company},   {u"title"_s, title},
            {u"start"_s, at(start)},     {u"end"_s, at(start.addSecs(3600))},
            {u"groupIds"_s, QVariantList()}, {u"employeeIds"_s, QVariantList()},
            {u"visibilityType"_s, u"restricted"_s}};
}

// Position and departure time are present with a null value, not left out. The event name is fixed
// and does not follow the title of the event.
QVariantMap meeting(const QString &eventId, const QDateTime &time, const QString &address)
{
    return {{u"companyId"_s, u"c1"_s},         {u"eventId"_s, eventId},
            {u"eventName"_s, u"Sopralluogo"_s}, {u"meetingPointAddress"_s, address},
            {u"meetingPointLat"_s, QVariant()}, {u"meetingPointLng"_s, QVariant()},
            {u"meetingTime"_s, at(time)},      {u"departureTime"_s, QVariant()},
            {u"groupIds"_s, QVariantList()}};
}

} // namespace

// QTest calls init and cleanup around each test function and around each row of a table test, so
// every row signs in against a new fixture.
class TestCalendarState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void loadsTheMonthWithItsMarkers();
    void managersAreAskedOnce_data();
    void managersAreAskedOnce();
    void onlyTheMonthInFocusIsShown();
    void failedLoadClearsTheMonth();
    void answerShowsAtOnceAndIsStored();
    void answerThatCannotBeWrittenSaysSo();
    void participantsAreReadInPiecesWithinTheCompany();
    void participantsAreAskedTenIdsAtATime();
    void participantNames_data();
    void participantNames();
    void quickMeetingPointHasNoPosition();
    void modelsFollowTheState();

private:
    void signInEmployee(const QVariantMap &fields = {});
    std::unique_ptr<CalendarState> startedState(const QDate &day = kDay);
    Event eventNamed(const QString &id);

    std::unique_ptr<AppFixture> m_app;
    // Set by signInEmployee only; call that before building a path that ends in this uid.
    QString m_uid;
};

void TestCalendarState::init()
{
    m_app = std::make_unique<AppFixture>();
}

// Runs after a failed test as well, so the documents and the sign-in of one test do not reach the
// next.
void TestCalendarState::cleanup()
{
    m_app.reset();
}

void TestCalendarState::signInEmployee(const QVariantMap &fields)
{
    QVariantMap user{{u"name"_s, u"Anna"_s}, {u"surname"_s, u"Rossi"_s}};
    // Inserting a map replaces keys already there, so the fields of the caller win over the
    // default name and surname. With no fields the member has no role and no permissions.
    user.insert(fields);
    m_uid = m_app->createMember(u"c1"_s, u"anna@example.com"_s, user);
    m_app->signIn(u"anna@example.com"_s);
}

// The given day at 10:00 serves as the current time and so decides the focused month and the
// selected day. Waiting for start() lets a test compare right after the call, without an event
// loop of its own.
std::unique_ptr<CalendarState> TestCalendarState::startedState(const QDate &day)
{
    auto state = std::make_unique<CalendarState>(*m_app->backend, QDateTime(day, QTime(10, 0)));
    await(state->start());
    return state;
}

// Reads with server rights straight from the engine, so it also yields events the signed-in member
// has not loaded, such as one of another company, and still works after signing out.
Event TestCalendarState::eventNamed(const QString &id)
{
    const QString path = u"events/"_s + id;
    return Event::fromDocument(DocumentSnapshot(nullptr, path, m_app->core().documents().get(Caller::server(), path)));
}

void TestCalendarState::loadsTheMonthWithItsMarkers()
{
    signInEmployee();
    const QDateTime morning(kDay, QTime(9, 0));
    m_app->setAsServer(u"events/visit"_s, eventData(u"c1"_s, morning));
    m_app->setAsServer(u"events/late"_s, eventData(u"c1"_s, QDateTime(kDay.addDays(1), QTime(23, 30))));
    m_app->setAsServer(u"events/dinner"_s, eventData(u"c1"_s, QDateTime(kDay.addDays(2), QTime(20, 0))));
    m_app->setAsServer(u"events/training"_s, eventData(u"c1"_s, QDateTime(kDay.addDays(3), QTime(8, 0))));
    // Midnight of 1 June is exactly the end bound of May. The event must stay out, so the end is
    // exclusive; it would otherwise add a fifth day to the count below.
    m_app->setAsServer(u"events/next-month"_s, eventData(u"c1"_s, QDateTime(QDate(2026, 6, 1), QTime(0, 0))));
    m_app->setAsServer(u"events/other-company"_s, eventData(u"c2"_s, morning));
    // The text in hasCarProvider is what makes this event unreadable. It shares its start with
    // "visit", as does the event of the other company, so letting either in would show as a second
    // event on that day.
    QVariantMap broken = eventData(u"c1"_s, morning);
    broken.insert(u"hasCarProvider"_s, u"true"_s);
    m_app->setAsServer(u"events/broken"_s, broken);
    // Both meetings take place on the 14th while their event is on the 16th: the marker belongs to
    // the day of the event. The one ten minutes later is the one kept.
    m_app->setAsServer(u"meeting_organizations/early"_s, meeting(u"dinner"_s, morning, u"Piazza Duomo"_s));
    m_app->setAsServer(u"meeting_organizations/later"_s, meeting(u"dinner"_s, morning.addSecs(600), u"Via Po 1"_s));
    // A number as eventName makes the meeting unreadable, so "training" counts as having none and
    // its day falls back to Scheduled.
    QVariantMap unreadable = meeting(u"training"_s, morning, u"Via Roma"_s);
    unreadable.insert(u"eventName"_s, 4);
    m_app->setAsServer(u"meeting_organizations/unreadable"_s, unreadable);
    m_app->setAsServer(u"events/visit/availability/"_s + m_uid, {{u"status"_s, u"available"_s}});
    m_app->setAsServer(u"events/late/availability/"_s + m_uid, {{u"status"_s, u"unavailable"_s}});
    // A status that is not known reads as no answer at all, rather than failing the load.
    m_app->setAsServer(u"events/training/availability/"_s + m_uid, {{u"status"_s, u"maybe"_s}});

    const auto state = startedState();
    QCOMPARE(state->loadState(), CalendarState::LoadState::Loaded);
    // The unreadable event is left out; the rest of the month is there.
    QCOMPARE(state->eventsByDay().size(), std::size_t(4));
    QCOMPARE(state->eventsOf(kDay).size(), 1);
    QCOMPARE(state->eventsOf(kDay.addDays(1)).first().id, u"late"_s);
    QCOMPARE(state->highlightOf(kDay), DayHighlight::Available);
    QCOMPARE(state->highlightOf(kDay.addDays(1)), DayHighlight::Unavailable);
    QCOMPARE(state->highlightOf(kDay.addDays(2)), DayHighlight::MeetingScheduled);
    QCOMPARE(state->highlightOf(kDay.addDays(3)), DayHighlight::Scheduled);
    QCOMPARE(state->highlightOf(kDay.addDays(4)), DayHighlight::None);
    QCOMPARE(state->meetingOf(u"dinner"_s)->meetingPointAddress, u"Via Po 1"_s);
    QCOMPARE(state->meetingOf(u"training"_s), std::nullopt);
    QCOMPARE(state->answerOf(u"training"_s), std::nullopt);
    // Two queries and one read per event, all issued together.
    QCOMPARE(state->backendCalls(), 2 + 4);
}

void TestCalendarState::managersAreAskedOnce_data()
{
    QTest::addColumn<QVariantMap>("fields");
    QTest::addColumn<bool>("calendar");
    QTest::addColumn<bool>("meetings");
    QTest::addColumn<bool>("availability");
    QTest::newRow("employee") << QVariantMap() << false << false << false;
    // The role alone grants all three rights, without any list of permissions.
    QTest::newRow("administrator") << QVariantMap{{u"role"_s, u"admin"_s}} << true << true << true;
    // Each right stands by itself: managing the calendar does not bring the management of meetings
    // with it.
    QTest::newRow("own permissions")
        << QVariantMap{{u"permissions"_s, QVariantList{u"calendar.manage"_s, u"calendar.availability.view"_s}}}
        << true << false << true;
}

void TestCalendarState::managersAreAskedOnce()
{
    QFETCH(QVariantMap, fields);
    QFETCH(bool, calendar);
    QFETCH(bool, meetings);
    QFETCH(bool, availability);
    signInEmployee(fields);
    const auto state = startedState();
    QVERIFY(state->isReady());
    QCOMPARE(state->mayManageCalendar(), calendar);
    QCOMPARE(state->mayManageMeetings(), meetings);
    QCOMPARE(state->maySeeAvailability(), availability);
}

// A month whose load is overtaken by the next month's never shows, whichever finishes first.
void TestCalendarState::onlyTheMonthInFocusIsShown()
{
    signInEmployee();
    m_app->setAsServer(u"events/may"_s, eventData(u"c1"_s, QDateTime(kDay, QTime(9, 0))));
    m_app->setAsServer(u"events/june"_s, eventData(u"c1"_s, QDateTime(QDate(2026, 6, 10), QTime(9, 0))));
    m_app->setAsServer(u"events/july"_s, eventData(u"c1"_s, QDateTime(QDate(2026, 7, 10), QTime(9, 0))));
    const auto state = startedState();
    // Notes the month of each day shown at every change, so June would be caught even if it
    // appeared only briefly before July replaced it.
    QStringList shownMonths;
    connect(state.get(), &CalendarState::changed, this, [&] {
        for (const auto &[day, events] : state->eventsByDay())
            shownMonths << day.toString(u"MM"_s);
    });
    // No event loop runs between the two calls, so July is requested while the load of June is
    // still open.
    state->showNextMonth();
    state->showNextMonth();
    QCOMPARE(state->focusedMonth(), QDate(2026, 7, 1));
    QTRY_COMPARE(state->loadState(), CalendarState::LoadState::Loaded);
    QTRY_COMPARE(state->eventsByDay().size(), std::size_t(1));
    QCOMPARE(state->eventsByDay().begin()->first, QDate(2026, 7, 10));
    QVERIFY2(!shownMonths.contains(u"06"_s), qPrintable(shownMonths.join(u',')));
    // The selected day stays, but lists nothing in another month.
    QCOMPARE(state->selectedDay(), kDay);
    // The model is built after the move to July: it takes the selected 14 May from the state, and
    // with July in focus that day has no events.
    CalendarDayModel day(*state);
    QCOMPARE(day.rowCount(), 0);
}

// The engine refuses instants past the year 9999: the month's query fails.
void TestCalendarState::failedLoadClearsTheMonth()
{
    signInEmployee();
    m_app->setAsServer(u"events/may"_s, eventData(u"c1"_s, QDateTime(kDay, QTime(9, 0))));
    const auto state = startedState();
    QCOMPARE(state->highlightOf(kDay), DayHighlight::Scheduled);
    QSignalSpy failed(state.get(), &CalendarState::loadFailed);
    // The end bound of December 9999 is midnight of 1 January 10000, which is the instant the
    // engine turns down.
    state->showDay(QDate(9999, 12, 15));
    // wait() returns true only for a signal that arrives while it runs the event loop, so
    // loadFailed must come after showDay has returned.
    QVERIFY(failed.wait());
    // Only the start of the message is compared, as the text of the underlying error follows it.
    QVERIFY(failed.first().first().toString().startsWith(u"Errore durante il caricamento degli eventi: "_s));
    QCOMPARE(state->loadState(), CalendarState::LoadState::Failed);
    // The events and markers of May must not linger under a month that failed to load.
    QVERIFY(state->eventsByDay().empty());
    QCOMPARE(state->highlightOf(kDay), DayHighlight::None);
}

void TestCalendarState::answerShowsAtOnceAndIsStored()
{
    signInEmployee();
    // The empty title makes both messages below name the event "Evento".
    m_app->setAsServer(u"events/visit"_s, eventData(u"c1"_s, QDateTime(kDay, QTime(9, 0)), QString()));
    // The note is a field that setting an answer does not touch; it must still be there
    // afterwards, which shows that the write merges into the document and does not replace it.
    m_app->setAsServer(u"events/visit/availability/"_s + m_uid, {{u"status"_s, u"unavailable"_s}, {u"note"_s, u"x"_s}});
    const auto state = startedState();
    QCOMPARE(state->highlightOf(kDay), DayHighlight::Unavailable);
    // Keeps the marker seen at the first change only. Later changes come after the reload and
    // would hide a marker that was slow to turn.
    std::optional<DayHighlight> firstChange;
    connect(state.get(), &CalendarState::changed, this, [&] {
        if (!firstChange)
            firstChange = state->highlightOf(kDay);
    });
    const Outcome outcome =
        await(state->setAvailability(eventNamed(u"visit"_s), AvailabilityStatus::Available));
    QVERIFY(outcome.succeeded);
    QCOMPARE(outcome.message, u"Disponibilità confermata per \"Evento\"."_s);
    // Marked green as soon as the write succeeded, before the reload.
    QCOMPARE(firstChange, std::optional(DayHighlight::Available));
    QCOMPARE(state->answerOf(u"visit"_s), std::optional(AvailabilityStatus::Available));
    const QVariantMap stored = *m_app->readAsServer(u"events/visit/availability/"_s + m_uid);
    QCOMPARE(stored.value(u"status"_s).toString(), u"available"_s);
    QCOMPARE(valueKind(stored.value(u"updatedAt"_s)), ValueKind::Timestamp);
    QCOMPARE(stored.value(u"note"_s).toString(), u"x"_s);

    // Answering again replaces the earlier answer, and the day goes back from Available to
    // Unavailable.
    const Outcome again =
        await(state->setAvailability(eventNamed(u"visit"_s), AvailabilityStatus::Unavailable));
    QCOMPARE(again.message, u"Hai indicato non disponibilità per \"Evento\"."_s);
    QCOMPARE(state->highlightOf(kDay), DayHighlight::Unavailable);
}

void TestCalendarState::answerThatCannotBeWrittenSaysSo()
{
    signInEmployee();
    // The event belongs to company c2 and the member to c1, so the write is refused.
    m_app->setAsServer(u"events/foreign"_s, eventData(u"c2"_s, QDateTime(kDay, QTime(9, 0))));
    const auto state = startedState();
    const Outcome outcome =
        await(state->setAvailability(eventNamed(u"foreign"_s), AvailabilityStatus::Available));
    QVERIFY(!outcome.succeeded);
    QVERIFY2(outcome.message.startsWith(u"Errore salvataggio disponibilità: "_s), qPrintable(outcome.message));
    // A refused write leaves no trace: the state holds no answer and the store has no document.
    QCOMPARE(state->answerOf(u"foreign"_s), std::nullopt);
    QVERIFY(!m_app->readAsServer(u"events/foreign/availability/"_s + m_uid));

    m_app->accounts().signOut();
    // With nobody signed in the call still ends with an outcome, and its message asks the user to
    // sign in instead of reporting a failed write.
    const Outcome signedOut =
        await(state->setAvailability(eventNamed(u"foreign"_s), AvailabilityStatus::Available));
    QCOMPARE(signedOut.message, u"Devi essere autenticato per impostare la disponibilità."_s);
}

// 23 colleagues span three reads of ten; ids without a users document, or of another company,
// are left out, and the names sort code unit by code unit.
void TestCalendarState::participantsAreReadInPiecesWithinTheCompany()
{
    signInEmployee({{u"hasCar"_s, true}});
    m_app->setAsServer(u"events/visit"_s, eventData(u"c1"_s, QDateTime(kDay, QTime(9, 0))));
    QStringList expected{u"Anna Rossi"_s};
    for (int index = 0; index < 22; ++index) {
        // Padded to two digits so that order by code unit matches order by number: "Collega 02"
        // comes before "Collega 10", whereas "Collega 2" would come after it.
        const QString name = u"Collega %1"_s.arg(index, 2, 10, QLatin1Char('0'));
        const QString uid = u"colleague"_s + QString::number(index);
        m_app->setAsServer(u"users/"_s + uid, {{u"companyId"_s, u"c1"_s}, {u"name"_s, name}});
        m_app->setAsServer(u"events/visit/availability/"_s + uid, {{u"status"_s, u"available"_s}});
        expected << name;
    }
    m_app->setAsServer(u"users/lower"_s, {{u"companyId"_s, u"c1"_s}, {u"name"_s, u"bruno"_s}});
    m_app->setAsServer(u"events/visit/availability/lower"_s, {{u"status"_s, u"available"_s}});
    m_app->setAsServer(u"users/foreign"_s, {{u"companyId"_s, u"c2"_s}, {u"name"_s, u"Esterno"_s}});
    m_app->setAsServer(u"events/visit/availability/foreign"_s, {{u"status"_s, u"available"_s}});
    m_app->setAsServer(u"events/visit/availability/gone"_s, {{u"status"_s, u"available"_s}});
    // This colleague answered unavailable and is never a participant. The other 26 ids are
    // available; "foreign" and "gone" drop out, which leaves 24 names.
    m_app->setAsServer(u"events/visit/availability/away"_s, {{u"status"_s, u"unavailable"_s}});
    m_app->setAsServer(u"events/visit/availability/"_s + m_uid, {{u"status"_s, u"available"_s}});
    // Last in the list because a lower-case "b" has a higher code unit than the capitals of "Anna"
    // and "Collega"; an order that follows the language would place it second.
    expected << u"bruno"_s;

    const auto state = startedState();
    const QList<ParticipantSummary> participants = await(state->availableParticipants(eventNamed(u"visit"_s)));
    QStringList names;
    for (const ParticipantSummary &participant : participants)
        names << participant.displayName;
    QCOMPARE(names, expected);
    QVERIFY(participants.first().hasCar);
    // A users document without the hasCar field counts as having no car.
    QVERIFY(!participants.last().hasCar);
}

// The id and company conditions of one users read: {ids of the `in` condition, company}.
static std::pair<QStringList, QString> conditionsOf(const Filter &filter)
{
    std::pair<QStringList, QString> found;
    const QList<Filter> parts = filter.kind() == Filter::Kind::And ? filter.children() : QList<Filter>{filter};
    for (const Filter &part : parts) {
        if (part.op() == FilterOp::In) {
            for (const QVariant &id : part.value().toList())
                found.first << id.toString();
        } else if (part.op() == FilterOp::Equal && part.path() == FieldPath::fromDotted(u"companyId"_s)) {
            found.second = part.value().toString();
        }
    }
    return found;
}

void TestCalendarState::participantsAreAskedTenIdsAtATime()
{
    QStringList ids;
    for (int index = 0; index < 23; ++index)
        ids << u"user"_s + QString::number(index);
    const QList<Query> reads = event_participants::userReads(m_app->documents(), u"c1"_s, ids);
    QCOMPARE(reads.size(), 3);
    QStringList asked;
    QList<qsizetype> sizes;
    for (const Query &read : reads) {
        QCOMPARE(read.spec().collectionPath, u"users"_s);
        // Checked before it is dereferenced below: a read without a filter would ask for the users
        // of all companies.
        QVERIFY(read.spec().filter);
        const auto [chunk, company] = conditionsOf(*read.spec().filter);
        // Each piece carries the company condition, not just the first one.
        QCOMPARE(company, u"c1"_s);
        sizes << chunk.size();
        asked << chunk;
    }
    QCOMPARE(sizes, (QList<qsizetype>{10, 10, 3}));
    // Joined again, the pieces give the input in its order, so no id is lost, repeated or moved
    // when 23 are split into 10, 10 and 3.
    QCOMPARE(asked, ids);
    // No ids means no query at all, rather than one with an empty `in` list.
    QVERIFY(event_participants::userReads(m_app->documents(), u"c1"_s, {}).isEmpty());
}

void TestCalendarState::participantNames_data()
{
    QTest::addColumn<QVariantMap>("user");
    QTest::addColumn<QString>("expected");
    QTest::newRow("trimmed name, no surname") << QVariantMap{{u"name"_s, u"  Luca "_s}} << u"Luca"_s;
    // A name of blanks is empty once trimmed, so the surname stands alone with no space before it.
    QTest::newRow("surname only") << QVariantMap{{u"name"_s, u" "_s}, {u"surname"_s, u"Bianchi"_s}} << u"Bianchi"_s;
    QTest::newRow("e-mail only") << QVariantMap{{u"email"_s, u"l@example.com"_s}} << u"l@example.com"_s;
    // A null name counts like a missing one; with no surname or e-mail either, the fixed word is
    // the last resort.
    QTest::newRow("nothing") << QVariantMap{{u"name"_s, QVariant()}} << u"Dipendente"_s;
}

// Needs no signed-in member, because the summary is made from the document snapshot alone.
void TestCalendarState::participantNames()
{
    QFETCH(QVariantMap, user);
    QFETCH(QString, expected);
    m_app->setAsServer(u"users/someone"_s, user);
    const DocumentSnapshot document(nullptr, u"users/someone"_s,
                                    m_app->core().documents().get(Caller::server(), u"users/someone"_s));
    QCOMPARE(event_participants::summaryOf(document).displayName, expected);
}

void TestCalendarState::quickMeetingPointHasNoPosition()
{
    signInEmployee({{u"role"_s, u"admin"_s}});
    m_app->setAsServer(u"events/visit"_s, eventData(u"c1"_s, QDateTime(QDate(2026, 5, 3), QTime(9, 0))));
    const auto state = startedState();
    // The blanks around the address are trimmed. The time is joined to the day of the event, 3
    // May, not to the selected 14 May, and its 30 seconds are dropped: 07:00:30 becomes 07:00:00.
    const Outcome outcome =
        await(state->addMeetingPoint(eventNamed(u"visit"_s), u"  Piazza Duomo  "_s, QTime(7, 0, 30)));
    QVERIFY2(outcome.succeeded, qPrintable(outcome.message));
    QCOMPARE(outcome.message, u"Punto di ritrovo aggiunto per \"Sopralluogo\"."_s);
    const std::optional<MeetingOrganization> meeting = state->meetingOf(u"visit"_s);
    QVERIFY(meeting);
    QCOMPARE(meeting->meetingPointAddress, u"Piazza Duomo"_s);
    QCOMPARE(meeting->meetingTime, QDateTime(QDate(2026, 5, 3), QTime(7, 0)));
    QCOMPARE(meeting->meetingPointLat, std::nullopt);
    QCOMPARE(state->highlightOf(QDate(2026, 5, 3)), DayHighlight::MeetingScheduled);
    // Without a position the map link searches by the address.
    QCOMPARE(calendar_writes::meetingCoordinatesUrl(*meeting), std::nullopt);
    QCOMPARE(calendar_writes::mapSearchUrl(meeting->meetingPointAddress).toString(QUrl::FullyEncoded),
             u"https://www.google.com/maps/search/?api=1&query=Piazza%20Duomo"_s);
    MeetingOrganization placed = *meeting;
    placed.meetingPointLat = 45.4642;
    placed.meetingPointLng = 9.19;
    QCOMPARE(calendar_writes::meetingCoordinatesUrl(placed)->toString(QUrl::FullyEncoded),
             u"https://www.google.com/maps/search/?api=1&query=45.4642,9.19"_s);
    // A longitude of 0.0 counts as no position, even beside a real latitude, so no coordinates
    // link is made.
    placed.meetingPointLng = 0.0;
    QCOMPARE(calendar_writes::meetingCoordinatesUrl(placed), std::nullopt);

    // A query without a filter returns the whole collection. It proves that exactly one document
    // was written, and yields its id, which the outcome does not tell.
    QuerySpec all;
    all.collectionPath = u"meeting_organizations"_s;
    const QList<StoredDocument> documents = m_app->core().documents().query(Caller::server(), all);
    QCOMPARE(documents.size(), 1);
    const QString storedId = documents.first().id();
    const QVariantMap stored = *m_app->readAsServer(u"meeting_organizations/"_s + storedId);
    QCOMPARE(valueKind(stored.value(u"meetingPointLat"_s)), ValueKind::Null);
    // A missing key would give an invalid QVariant from value(), so this confirms that the field
    // itself is stored, with null as its value.
    QVERIFY(stored.contains(u"meetingPointLat"_s));
    QCOMPARE(stored.value(u"groupIds"_s).toList(), QVariantList());
    QCOMPARE(stored.value(u"companyId"_s).toString(), u"c1"_s);
    QCOMPARE(valueKind(stored.value(u"departureTime"_s)), ValueKind::Null);
}

void TestCalendarState::modelsFollowTheState()
{
    signInEmployee();
    m_app->setAsServer(u"events/b"_s, eventData(u"c1"_s, QDateTime(kDay, QTime(14, 0)), u"Secondo"_s));
    m_app->setAsServer(u"meeting_organizations/m"_s, meeting(u"b"_s, QDateTime(kDay, QTime(13, 15)), u"Via Po 1"_s));
    // Not started yet, so that the models and their testers are attached before the first load and
    // see every signal it causes.
    auto state = std::make_unique<CalendarState>(*m_app->backend, QDateTime(kDay, QTime(10, 0)));
    CalendarMonthModel month(*state);
    CalendarDayModel day(*state);
    // The testers check the rules of QAbstractItemModel at each change signal and report a breach
    // as a failure of this test.
    QAbstractItemModelTester monthTester(&month, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester dayTester(&day, QAbstractItemModelTester::FailureReportingMode::QtTest);
    await(state->start());

    QCOMPARE(month.rowCount() * month.columnCount(), 42);
    QCOMPARE(month.headerData(0, Qt::Horizontal).toString(), u"Lun"_s);
    QCOMPARE(month.headerData(6, Qt::Horizontal).toString(), u"Dom"_s);
    // May 2026 begins on a Friday.
    QCOMPARE(month.dateAt(month.index(0, 0)), QDate(2026, 4, 27));
    const QModelIndex selected = month.indexOf(kDay);
    QVERIFY(month.data(selected, CalendarMonthModel::SelectedRole).toBool());
    QCOMPARE(month.data(selected, CalendarMonthModel::HighlightRole).toInt(), int(DayHighlight::MeetingScheduled));
    // The first cell is 27 April: it is shown to fill the week but marked as outside the month.
    QVERIFY(!month.data(month.index(0, 0), CalendarMonthModel::InMonthRole).toBool());
    QCOMPARE(month.data(selected).toString(), u"14"_s);

    QCOMPARE(day.rowCount(), 1);
    const QModelIndex card = day.index(0);
    QCOMPARE(card.data().toString(), u"Secondo"_s);
    QCOMPARE(card.data(CalendarDayModel::TimesRole).toString(), u"14:00 - 15:00"_s);
    QCOMPARE(card.data(CalendarDayModel::MeetingAddressRole).toString(), u"Via Po 1"_s);
    QCOMPARE(card.data(CalendarDayModel::MeetingTimeRole).toString(), u"Ritrovo alle 13:15"_s);
    QCOMPARE(CalendarDayModel::heading(kDay), u"Eventi per giovedì 14 maggio"_s);

    // A day of another month cannot be selected; another day of the month can.
    state->selectDay(QDate(2026, 4, 30));
    QCOMPARE(state->selectedDay(), kDay);
    // 15 May has no events, so the list is empty at once; choosing a day within the loaded month
    // involves no wait.
    state->selectDay(kDay.addDays(1));
    QCOMPARE(day.rowCount(), 0);
    QVERIFY(month.data(month.indexOf(kDay.addDays(1)), CalendarMonthModel::SelectedRole).toBool());
    state->showPreviousMonth();
    // 1 April 2026 is a Wednesday, so the grid opens on 30 March. It moves with the focus, before
    // the load of April is waited for.
    QCOMPARE(month.dateAt(month.index(0, 0)), QDate(2026, 3, 30));
    QTRY_COMPARE(state->loadState(), CalendarState::LoadState::Loaded);
}

QTEST_MAIN(TestCalendarState)
#include "tst_calendar_state.moc"
