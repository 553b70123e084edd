/*
 * Checks the rules behind the dialog that creates or edits a meeting, without any window or
 * server. A `MeetingForm` is built from the offered events, an optional stored meeting and an
 * optional event to start from; the tests then call its setters and read its getters, its error
 * texts and the map from `resultFields`. The stored meeting decides the mode: without one,
 * choosing an event fills in place and time, and with one, those values stay as they were saved.
 * Dates are fixed and the current time is passed in, so the results do not depend on the clock.
 */
#include "domain/calendar/meeting_form.h"
#include "protocol/timestamp.h"

#include <QTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// The default start of the events made here. The expected labels spell it out as "14/05/2026
// 09:00", so a change here has to be made there as well.
const QDateTime kStart(QDate(2026, 5, 14), QTime(9, 0));

// The group list is set even when it is empty, so these events have an empty list and not a
// missing one.
Event makeEvent(const QString &id, const QString &title, std::optional<QString> location = std::nullopt,
            QStringList groups = {}, const QDateTime &start = kStart)
{
    Event made;
    made.id = id;
    made.title = title;
    made.start = start;
    made.location = std::move(location);
    made.groupIds = std::move(groups);
    return made;
}

// Name, address, time and group differ from those of the events in these tests, so a check can
// tell whether a value came from the meeting or from the event.
MeetingOrganization storedMeeting(const QString &eventId, std::optional<double> lat = std::nullopt,
                                  std::optional<double> lng = std::nullopt)
{
    MeetingOrganization meeting;
    meeting.id = u"m1"_s;
    meeting.eventId = eventId;
    meeting.eventName = u"Fiera di maggio"_s;
    meeting.meetingPointAddress = u"Piazza Duomo"_s;
    meeting.meetingPointLat = lat;
    meeting.meetingPointLng = lng;
    meeting.meetingTime = QDateTime(QDate(2026, 5, 20), QTime(7, 30));
    meeting.groupIds = {u"g9"_s};
    return meeting;
}

// Undoes the storage form of a date. The conversion to local time makes the value comparable with
// `kStart`, which is local.
QDateTime storedTime(const QVariant &value)
{
    return value.value<Timestamp>().toDateTime().toLocalTime();
}

} // namespace

class TestMeetingForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eventLabel_data();
    void eventLabel();
    void creatingFromAnEventTakesItsDefaults();
    void anotherEventClearsThePosition();
    void editingKeepsTheMeetingTime();
    void editingKeepsAnEventNoLongerListed();
    void editingWithoutPositionStoresNone();
    void pickersOpenInsideTheirRange_data();
    void pickersOpenInsideTheirRange();
    void departureStartsFromWhatIsKnownAndCanBeCleared();
    void checks();
};

// The label joins title, start and place with a bullet, and a part that is missing takes its
// bullet with it.
void TestMeetingForm::eventLabel_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("label");

    // Blanks around the place are trimmed: "  Sede Milano " is shown as "Sede Milano".
    QTest::newRow("title and place") << u"Fiera"_s << u"  Sede Milano "_s << u"Fiera • 14/05/2026 09:00 • Sede Milano"_s;
    QTest::newRow("blank place") << u"Fiera"_s << u"   "_s << u"Fiera • 14/05/2026 09:00"_s;
    // An empty title gets a replacement text, but only in the label; the stored name stays empty.
    QTest::newRow("untitled") << QString() << QString() << u"Evento senza titolo • 14/05/2026 09:00"_s;
}

void TestMeetingForm::eventLabel()
{
    QFETCH(QString, title);
    QFETCH(QString, location);
    QFETCH(QString, label);
    // `location` is passed as a string, so even the empty one reaches the form as a present but
    // blank place.
    const MeetingForm form({makeEvent(u"e1"_s, title, location)}, std::nullopt, std::nullopt);
    QCOMPARE(form.choices().first().label(), label);
}

void TestMeetingForm::creatingFromAnEventTakesItsDefaults()
{
    const Event fair = makeEvent(u"e1"_s, QString(), u"  Via Po 1, Torino "_s, {u"g1"_s, u"g2"_s});
    // The event to start from is second in the list, so picking simply the first one would fail
    // the test.
    const MeetingForm form({makeEvent(u"e0"_s, u"Altro"_s), fair}, std::nullopt, fair);
    QVERIFY(!form.isEditing());
    QCOMPARE(form.selected()->id, u"e1"_s);
    QCOMPARE(form.meetingPoint(), u"Via Po 1, Torino"_s);
    QCOMPARE(form.meetingTime(), std::optional(kStart));
    QVERIFY(form.isValid());
    const QVariantMap fields = form.resultFields();
    // `QVariantMap` returns its keys sorted, which is why the expected list is alphabetical. All
    // eight keys must be there even when their value is null; the company id is not among them.
    QCOMPARE(fields.keys(), (QStringList{u"departureTime"_s, u"eventId"_s, u"eventName"_s, u"groupIds"_s,
                                         u"meetingPointAddress"_s, u"meetingPointLat"_s, u"meetingPointLng"_s,
                                         u"meetingTime"_s}));
    QCOMPARE(fields.value(u"eventId"_s).toString(), u"e1"_s);
    // An untitled event is stored as it is, without the text the lists show for it.
    QCOMPARE(fields.value(u"eventName"_s).toString(), QString());
    QCOMPARE(fields.value(u"groupIds"_s).toList(), (QVariantList{u"g1"_s, u"g2"_s}));
    QVERIFY(fields.value(u"meetingPointLat"_s).isNull());
    QVERIFY(fields.value(u"meetingPointLng"_s).isNull());
    QVERIFY(fields.value(u"departureTime"_s).isNull());
    // The meeting time was not set by hand, so the start of the event is stored.
    QCOMPARE(storedTime(fields.value(u"meetingTime"_s)), kStart);
}

void TestMeetingForm::anotherEventClearsThePosition()
{
    // The second event starts three days later, on 17 May, so that the time taken over from it can
    // be told from that of the first.
    const QDateTime later = kStart.addDays(3);
    MeetingForm form({makeEvent(u"e1"_s, u"Fiera"_s, u"Sede"_s), makeEvent(u"e2"_s, u"Corso"_s, std::nullopt, {}, later)},
                     std::nullopt, std::nullopt);
    QVERIFY(!form.selected());
    // The event has to be chosen before `setPlace`, since choosing one fills the place from the
    // event and would replace the address set by hand.
    form.selectEvent(u"e1"_s);
    form.setPlace(u"Stazione Centrale"_s, 45.48, 9.2);
    QCOMPARE(form.lat(), std::optional(45.48));
    form.selectEvent(u"e2"_s);
    // The new event has no place: the text stays, the position it belonged to goes.
    QCOMPARE(form.meetingPoint(), u"Stazione Centrale"_s);
    QVERIFY(!form.lat() && !form.lng());
    QCOMPARE(form.meetingTime(), std::optional(later));
}

void TestMeetingForm::editingKeepsTheMeetingTime()
{
    MeetingForm form({makeEvent(u"e1"_s, u"Fiera"_s, u"Sede"_s), makeEvent(u"e2"_s, u"Corso"_s, u"Aula"_s, {u"g3"_s})},
                     storedMeeting(u"e1"_s, 45.0, 9.0), std::nullopt);
    QVERIFY(form.isEditing());
    QCOMPARE(form.selected()->id, u"e1"_s);
    // The new event starts on 14 May and has the place "Aula", yet time, address and position must
    // remain those of the stored meeting.
    form.selectEvent(u"e2"_s);
    QCOMPARE(form.meetingTime(), std::optional(QDateTime(QDate(2026, 5, 20), QTime(7, 30))));
    QCOMPARE(form.meetingPoint(), u"Piazza Duomo"_s);
    QCOMPARE(form.lat(), std::optional(45.0));
    // Event id, name and groups do follow the new choice, so what is saved mixes the kept meeting
    // point with the data of the new event.
    const QVariantMap fields = form.resultFields();
    QCOMPARE(fields.value(u"eventId"_s).toString(), u"e2"_s);
    QCOMPARE(fields.value(u"eventName"_s).toString(), u"Corso"_s);
    QCOMPARE(fields.value(u"groupIds"_s).toList(), QVariantList{u"g3"_s});
}

void TestMeetingForm::editingKeepsAnEventNoLongerListed()
{
    // The meeting refers to an event that is not in the list. The form adds a choice for it at the
    // front, so one offered event gives two choices.
    const MeetingForm form({makeEvent(u"e1"_s, u"Fiera"_s)}, storedMeeting(u"gone"_s), std::nullopt);
    QCOMPARE(form.selected()->id, u"gone"_s);
    QCOMPARE(form.choices().size(), 2);
    // Only the name saved with the meeting is known for this event, so the label has no start and
    // no place.
    QCOMPARE(form.choices().first().label(), u"Fiera di maggio"_s);
    const QVariantMap fields = form.resultFields();
    QCOMPARE(fields.value(u"eventId"_s).toString(), u"gone"_s);
    QCOMPARE(fields.value(u"eventName"_s).toString(), u"Fiera di maggio"_s);
    // The groups come from the meeting as well; otherwise saving without a change would lose them.
    QCOMPARE(fields.value(u"groupIds"_s).toList(), QVariantList{u"g9"_s});
}

void TestMeetingForm::editingWithoutPositionStoresNone()
{
    // With no position stored, both coordinates must come out as null and not as 0, which would be
    // a real place on the map.
    const MeetingForm form({makeEvent(u"e1"_s, u"Fiera"_s)}, storedMeeting(u"e1"_s), std::nullopt);
    const QVariantMap fields = form.resultFields();
    QVERIFY(fields.value(u"meetingPointLat"_s).isNull());
    QVERIFY(fields.value(u"meetingPointLng"_s).isNull());
    QCOMPARE(fields.value(u"meetingPointAddress"_s).toString(), u"Piazza Duomo"_s);
}

// The allowed range goes from today to the same day one year later, both included. A day before it
// opens at today and a day after it at the last day.
void TestMeetingForm::pickersOpenInsideTheirRange_data()
{
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("opened");

    // Must be the same date as `now` in the test function, since the rows are worked out from it.
    const QDate today(2026, 5, 14);
    QTest::newRow("a past meeting") << QDate(2026, 1, 2) << today;
    QTest::newRow("today") << today << today;
    QTest::newRow("within the year") << QDate(2026, 9, 1) << QDate(2026, 9, 1);
    QTest::newRow("the last day") << QDate(2027, 5, 14) << QDate(2027, 5, 14);
    // 1 January 2028 lies beyond 14 May 2027 and is pulled back to it.
    QTest::newRow("beyond the year") << QDate(2028, 1, 1) << QDate(2027, 5, 14);
}

void TestMeetingForm::pickersOpenInsideTheirRange()
{
    QFETCH(QDate, start);
    QFETCH(QDate, opened);
    const QDateTime now(QDate(2026, 5, 14), QTime(16, 45));
    QCOMPARE(MeetingForm::clampedPickerDay(start, now), opened);
    QCOMPARE(MeetingForm::lastPickerDay(now), QDate(2027, 5, 14));
}

// The picker opens at the departure already set, else at the meeting time, else at the current
// time. The steps below add one after the other, so each check sees the next source take over.
void TestMeetingForm::departureStartsFromWhatIsKnownAndCanBeCleared()
{
    const QDateTime now(QDate(2026, 5, 14), QTime(16, 45));
    MeetingForm form({makeEvent(u"e1"_s, u"Fiera"_s)}, std::nullopt, std::nullopt);
    QCOMPARE(form.departureStart(now), now);
    // The 30 seconds are dropped: 07:00:30 becomes 07:00, as the next check shows.
    form.setMeetingTime(QDate(2026, 6, 1), QTime(7, 0, 30));
    QCOMPARE(form.departureStart(now), QDateTime(QDate(2026, 6, 1), QTime(7, 0)));
    form.setDepartureTime(QDate(2026, 6, 1), QTime(7, 20));
    QCOMPARE(form.departureStart(now), QDateTime(QDate(2026, 6, 1), QTime(7, 20)));
    QCOMPARE(MeetingForm::timeText(form.departureTime()), u"01/06/2026 07:20"_s);
    // Departure is optional, so it can be taken back, and it is then stored as null with its key
    // still present.
    form.clearDepartureTime();
    QVERIFY(!form.departureTime());
    QVERIFY(form.resultFields().value(u"departureTime"_s).isNull());
}

void TestMeetingForm::checks()
{
    MeetingForm form({}, std::nullopt, std::nullopt);
    QCOMPARE(form.eventError(), std::optional(u"Seleziona un evento"_s));
    QCOMPARE(form.meetingPointError(), std::optional(u"Seleziona un punto di ritrovo"_s));
    QCOMPARE(form.meetingTimeError(), std::optional(u"Seleziona orario ritrovo"_s));
    QVERIFY(!form.isValid());
    // An address without coordinates is enough for a valid meeting point.
    form.setPlace(u"Piazza Duomo"_s, std::nullopt, std::nullopt);
    form.setMeetingTime(QDate(2026, 6, 1), QTime(7, 0));
    QVERIFY(!form.meetingPointError() && !form.meetingTimeError());
    // With no event offered the dialog cannot be saved.
    QVERIFY(!form.isValid());
}

// The form needs no window system, so this main creates only a `QCoreApplication`.
QTEST_GUILESS_MAIN(TestMeetingForm)
#include "tst_meeting_form.moc"
