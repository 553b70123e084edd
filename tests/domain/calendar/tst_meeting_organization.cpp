/*
 * Checks how a stored meeting document becomes a MeetingOrganization, and what happens when fields
 * are missing, half given or of the wrong type. The tests take a complete record or a nearly empty
 * one, change the part they are about, and send it through the fixture's document store before
 * converting it, so the values under test are those that come back from storage. Converting a
 * single document throws on a wrong type, while the list function drops such a document and keeps
 * the others.
 */
#include "domain/calendar/event.h"
#include "domain/calendar/meeting_organization.h"
#include "domain/company/record_fields.h"
#include "protocol/caller.h"
#include "server/engine/document_engine.h"
#include "support/app_fixture.h"

#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

QVariant at(const QDateTime &when)
{
    // Times have to be stored as a Timestamp: a text such as "08:00" is not read as one, as the
    // test of the defaults shows.
    return QVariant::fromValue(Timestamp::fromDateTime(when));
}

// Whole seconds, so comparing the time after it was stored does not depend on how fractions of a
// second are kept.
const QDateTime kMeetingTime(QDate(2026, 3, 3), QTime(7, 0));

QVariantMap fullMeeting()
{
    // The latitude is a double and the longitude an int on purpose, so one record covers both
    // kinds of number. The departure is 1800 seconds after 7:00, that is 7:30. Inserting a key
    // into the returned map replaces its value, which is how the tests spoil one field.
    return {{u"companyId"_s, u"c1"_s},
            {u"eventId"_s, u"e1"_s},
            {u"eventName"_s, u"Fiera"_s},
            {u"meetingPointAddress"_s, u"Piazza Duomo"_s},
            {u"meetingPointLat"_s, 45.5},
            {u"meetingPointLng"_s, 9},
            {u"meetingTime"_s, at(kMeetingTime)},
            {u"departureTime"_s, at(kMeetingTime.addSecs(1800))},
            {u"groupIds"_s, QVariantList{u"g1"_s}},
            {u"createdAt"_s, at(kMeetingTime)},
            {u"updatedAt"_s, at(kMeetingTime)}};
}

} // namespace

class TestMeetingOrganization : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest runs init and cleanup around each data row too, so no document stored by one row is
    // there for the next.
    void init() { m_app = std::make_unique<AppFixture>(); }
    void cleanup() { m_app.reset(); }

    void readsEveryField();
    void positionIsBothCoordinatesOrNone_data();
    void positionIsBothCoordinatesOrNone();
    void missingFieldsTakeTheirDefaults();
    void wrongTypesAreRefused_data();
    void wrongTypesAreRefused();
    void unreadableMeetingsAreLeftOut();

private:
    // The last part of the path becomes the id of the meeting, "m1" by default. A second call with
    // the same path writes to the same document, so a test that needs several meetings at once has
    // to pass different paths.
    DocumentSnapshot stored(const QVariantMap &data, const QString &path = u"meeting_organizations/m1"_s)
    {
        m_app->setAsServer(path, data);
        return DocumentSnapshot(nullptr, path, m_app->core().documents().get(Caller::server(), path));
    }

    std::unique_ptr<AppFixture> m_app;
};

void TestMeetingOrganization::readsEveryField()
{
    const MeetingOrganization meeting = MeetingOrganization::fromDocument(stored(fullMeeting()));
    QCOMPARE(meeting.id, u"m1"_s);
    QCOMPARE(meeting.eventId, u"e1"_s);
    QCOMPARE(meeting.eventName, u"Fiera"_s);
    QCOMPARE(meeting.meetingPointAddress, u"Piazza Duomo"_s);
    // 45.5 and 9.0 are exact in binary, so the optionals can be compared without a tolerance.
    QCOMPARE(meeting.meetingPointLat, std::optional(45.5));
    // A stored integer is a number like any other.
    QCOMPARE(meeting.meetingPointLng, std::optional(9.0));
    QCOMPARE(meeting.meetingTime, kMeetingTime);
    QCOMPARE(meeting.departureTime, std::optional(kMeetingTime.addSecs(1800)));
}

void TestMeetingOrganization::positionIsBothCoordinatesOrNone_data()
{
    QTest::addColumn<QVariant>("latitude");
    QTest::addColumn<QVariant>("longitude");
    QTest::addColumn<bool>("hasPosition");
    QTest::newRow("both null") << QVariant() << QVariant() << false;
    QTest::newRow("latitude only") << QVariant(45.5) << QVariant() << false;
    // Presence is judged by null and not by value: a longitude of 0.0 must keep the pair.
    QTest::newRow("zero is a coordinate") << QVariant(45.5) << QVariant(0.0) << true;
}

void TestMeetingOrganization::positionIsBothCoordinatesOrNone()
{
    QFETCH(QVariant, latitude);
    QFETCH(QVariant, longitude);
    QFETCH(bool, hasPosition);
    QVariantMap data = fullMeeting();
    data.insert(u"meetingPointLat"_s, latitude);
    data.insert(u"meetingPointLng"_s, longitude);
    const MeetingOrganization meeting = MeetingOrganization::fromDocument(stored(data));
    // In the "latitude only" row 45.5 is stored, yet the latitude too must come back empty: half a
    // position is dropped whole.
    QCOMPARE(meeting.meetingPointLat.has_value(), hasPosition);
    QCOMPARE(meeting.meetingPointLng.has_value(), hasPosition);
}

void TestMeetingOrganization::missingFieldsTakeTheirDefaults()
{
    // Taken before the conversion, because a missing meetingTime becomes the current time and can
    // only be checked against a range.
    const QDateTime before = QDateTime::currentDateTime();
    QVariantMap data{{u"departureTime"_s, u"08:00"_s}};
    const MeetingOrganization meeting = MeetingOrganization::fromDocument(stored(data));
    QCOMPARE(meeting.eventId, QString());
    QCOMPARE(meeting.eventName, QString());
    QCOMPARE(meeting.meetingPointAddress, QString());
    QCOMPARE(meeting.meetingPointLat, std::nullopt);
    // The second of slack allows for a default cut to whole seconds: with before at 10:00:00.700,
    // a meetingTime of 10:00:00.000 still lies after 09:59:59.700.
    QVERIFY(meeting.meetingTime >= before.addSecs(-1) && meeting.meetingTime <= QDateTime::currentDateTime());
    // Anything but a timestamp is no departure.
    QCOMPARE(meeting.departureTime, std::nullopt);
}

void TestMeetingOrganization::wrongTypesAreRefused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    // A field that is present with the wrong type is an error, unlike a missing one, which takes
    // its default.
    QTest::newRow("company id a number") << u"companyId"_s << QVariant(1);
    QTest::newRow("event id a bool") << u"eventId"_s << QVariant(true);
    QTest::newRow("event name a number") << u"eventName"_s << QVariant(12);
    QTest::newRow("address a list") << u"meetingPointAddress"_s << QVariant(QVariantList());
    QTest::newRow("latitude text") << u"meetingPointLat"_s << QVariant(u"45.5"_s);
    // If false were converted to a number it would become 0, which is a valid coordinate.
    QTest::newRow("longitude a bool") << u"meetingPointLng"_s << QVariant(false);
    QTest::newRow("group ids text") << u"groupIds"_s << QVariant(u"g1"_s);
    // One wrong element is enough to refuse the document, although "g1" before it is fine.
    QTest::newRow("group id a number") << u"groupIds"_s << QVariant(QVariantList{u"g1"_s, 2});
}

void TestMeetingOrganization::wrongTypesAreRefused()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QVariantMap data = fullMeeting();
    data.insert(field, value);
    // Built outside the macro, so an exception thrown while storing cannot pass for the expected
    // one.
    const DocumentSnapshot document = stored(data);
    QVERIFY_THROWS_EXCEPTION(FieldTypeError, MeetingOrganization::fromDocument(document));
}

void TestMeetingOrganization::unreadableMeetingsAreLeftOut()
{
    QVariantMap broken = fullMeeting();
    broken.insert(u"eventName"_s, 3);
    // The broken document stands between two good ones, which shows that reading goes on after a
    // failure and that the order is kept.
    const QList<MeetingOrganization> meetings = readableMeetings(
        {stored(fullMeeting(), u"meeting_organizations/a"_s), stored(broken, u"meeting_organizations/b"_s),
         stored(fullMeeting(), u"meeting_organizations/c"_s)});
    QCOMPARE(meetings.size(), 2);
    QCOMPARE(meetings.at(0).id, u"a"_s);
    QCOMPARE(meetings.at(1).id, u"c"_s);
}

QTEST_MAIN(TestMeetingOrganization)
#include "tst_meeting_organization.moc"
