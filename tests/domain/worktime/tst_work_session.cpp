/*
 * Feeds maps of stored document fields to WorkSession and checks the times, places, flags,
 * duration and receipt deadline it derives. Most tests build the map or the session in memory,
 * while two store documents through an AppFixture and read them back. Times are compared as
 * wall-clock text, so the expected values hold only in the time zone that initTestCase sets before
 * the other slots run. Slots ending in _data supply the rows, and the slot of the same name runs
 * once for each row.
 */
#include "protocol/field_value.h"
#include "protocol/geo_point.h"
#include "protocol/timestamp.h"
#include "support/app_fixture.h"
#include "domain/worktime/company_time.h"
#include "domain/worktime/work_session.h"

#include <QTest>

#include <ctime>

using namespace tarvio;
using namespace Qt::Literals::StringLiterals;

// Lets a test table column carry an optional number, as the hours column of duration_data does.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// Stops at whole seconds, so two times that differ only in milliseconds compare as equal text.
const QString kFields = u"yyyy-MM-dd HH:mm:ss"_s;

// Gives a stored instant as document data holds it, a Timestamp inside a QVariant. The fields in
// the text are UTC: "2024-03-05 08:00:00" is 08:00 UTC, which the device in Rome shows as 09:00.
QVariant utc(const QString &text)
{
    QDateTime dateTime = QDateTime::fromString(text, kFields);
    // Relabels the parsed fields as UTC without moving them. Converting with toUTC() instead would
    // shift them by the device's offset.
    dateTime.setTimeSpec(Qt::UTC);
    return QVariant::fromValue(Timestamp::fromDateTime(dateTime));
}

// Reads the same text format as device time, so the instant it gives depends on the zone set in
// initTestCase.
QDateTime local(const QString &text)
{
    return QDateTime::fromString(text, kFields);
}

// The wall-clock fields the device shows, "" for no time.
QString fieldsOf(const std::optional<QDateTime> &time)
{
    if (!time)
        return {};
    // Converts to the device's zone first, so a time held in UTC and one held as local time print
    // alike when they are the same instant.
    return time->toLocalTime().toString(kFields);
}

} // namespace

class TestWorkSession : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void readTimes_data();
    void readTimes();
    void readPlacesAndFlags();
    void fieldsOfUnexpectedTypesCountAsMissing();
    void readsDocumentsWrittenThroughTheBackend();
    void readsLegacyDocumentsStoredOnTheServer();
    void duration_data();
    void duration();
    void receiptDeadline_data();
    void receiptDeadline();
};

// Rome is an hour ahead of UTC in winter and two in summer, and it moves its clocks on 31 March
// 2024. The expected texts rely on both facts.
void TestWorkSession::initTestCase()
{
    // The device's zone decides how stored instants read as wall-clock time.
    qputenv("TZ", "Europe/Rome");
    // Makes the C library pick up the changed variable. A zone read earlier could otherwise stay
    // in force.
    tzset();
}

// Each row holds the raw fields and the device text expected for start and end, where an empty
// text means no time. Together the rows fix the order of the sources: stored wall-clock time
// first, then server time, then the device instant, with the legacy fields tried when none of
// these are there.
void TestWorkSession::readTimes_data()
{
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");

    const QVariant instant = utc(u"2024-03-05 08:00:00"_s);
    // 08:00 UTC plus 60 minutes gives 09:00. Rome is also an hour ahead on that day, so it takes
    // the rows with offsets 0 and 120 to tell the stored offset from the device's zone.
    QTest::newRow("utc instant and offset 60 read an hour later than UTC")
        << QVariantMap{{u"startTimestampUtc"_s, instant}, {u"timezoneOffsetMinutes"_s, 60}}
        << u"2024-03-05 09:00:00"_s << QString();
    // With no offset stored, the device's own zone applies, which turns 08:00 UTC into 09:00.
    QTest::newRow("server time without offset reads unshifted on the device clock")
        << QVariantMap{{u"startTimestamp"_s, instant}} << u"2024-03-05 09:00:00"_s << QString();
    // The two instants are an hour apart and the offset is 0, so 08:00 can only come from the
    // server time. The device instant would read 07:00.
    QTest::newRow("server time wins over the device instant")
        << QVariantMap{{u"startTimestamp"_s, instant},
                       {u"startTimestampUtc"_s, utc(u"2024-03-05 07:00:00"_s)},
                       {u"timezoneOffsetMinutes"_s, 0}}
        << u"2024-03-05 08:00:00"_s << QString();
    // The wall-clock field reads 06:00, while the instant with its offset would have given 09:00.
    QTest::newRow("stored wall-clock time wins")
        << QVariantMap{{u"startTimestampUtc"_s, instant},
                       {u"startTimestampLocal"_s, utc(u"2024-03-05 05:00:00"_s)},
                       {u"timezoneOffsetMinutes"_s, 60}}
        << u"2024-03-05 06:00:00"_s << QString();
    // An offset of 120 gives 10:00. Had the text been ignored, the device's zone would have given
    // 09:00.
    QTest::newRow("offset as text 120")
        << QVariantMap{{u"startTimestampUtc"_s, instant}, {u"timezoneOffsetMinutes"_s, u"120"_s}}
        << u"2024-03-05 10:00:00"_s << QString();
    QTest::newRow("offset as floating 120.0")
        << QVariantMap{{u"startTimestampUtc"_s, instant}, {u"timezoneOffsetMinutes"_s, 120.0}}
        << u"2024-03-05 10:00:00"_s << QString();
    // -90.9 becomes -90, and 08:00 less an hour and a half is 06:30. Rounding to -91 would give
    // 06:29.
    QTest::newRow("fractional offset is truncated")
        << QVariantMap{{u"startTimestampUtc"_s, instant}, {u"timezoneOffsetMinutes"_s, -90.9}}
        << u"2024-03-05 06:30:00"_s << QString();
    // An offset that is not a number counts as absent rather than as 0: the result is the device's
    // 09:00, not 08:00.
    QTest::newRow("unreadable offset leaves the instant unshifted")
        << QVariantMap{{u"startTimestampUtc"_s, instant}, {u"timezoneOffsetMinutes"_s, u"due ore"_s}}
        << u"2024-03-05 09:00:00"_s << QString();
    // Text without a zone is taken as device fields and is not shifted.
    QTest::newRow("ISO text of the wall-clock time")
        << QVariantMap{{u"startTimestampLocal"_s, u"2024-03-05T08:30:00"_s}}
        << u"2024-03-05 08:30:00"_s << QString();
    // A value that cannot be read does not end the search; the next source is tried. The offset of
    // 0 then yields 08:00.
    QTest::newRow("unparsable text passes on to the instant")
        << QVariantMap{{u"startTimestampLocal"_s, u"ieri"_s}, {u"startTimestampUtc"_s, instant},
                       {u"timezoneOffsetMinutes"_s, 0}}
        << u"2024-03-05 08:00:00"_s << QString();
    // The one stored offset serves both ends: 17:15 UTC plus 60 minutes is 18:15.
    QTest::newRow("end read the same way")
        << QVariantMap{{u"startTimestampUtc"_s, instant},
                       {u"endTimestampUtc"_s, utc(u"2024-03-05 17:15:00"_s)},
                       {u"timezoneOffsetMinutes"_s, 60}}
        << u"2024-03-05 09:00:00"_s << u"2024-03-05 18:15:00"_s;
    QTest::newRow("active legacy session starts at its timestamp")
        << QVariantMap{{u"status"_s, u"active"_s}, {u"timestamp"_s, instant}}
        << u"2024-03-05 09:00:00"_s << QString();
    // The plain timestamp stands in for the start only while the status is active. Here both ends
    // stay empty.
    QTest::newRow("timestamp of a completed session is not its start")
        << QVariantMap{{u"status"_s, u"completed"_s}, {u"timestamp"_s, instant}} << QString() << QString();
    // Legacy dates put the day first, so 5/3/24 is 5 March, and a two-digit year counts from 2000.
    // Leading zeros and the seconds are optional.
    QTest::newRow("legacy texts with a two-digit year")
        << QVariantMap{{u"status"_s, u"completed"_s}, {u"startDate"_s, u"5/3/24"_s},
                       {u"startTime"_s, u"8:30"_s}, {u"endDate"_s, u"05/03/2024"_s},
                       {u"endTime"_s, u"17:05:09"_s}}
        << u"2024-03-05 08:30:00"_s << u"2024-03-05 17:05:09"_s;
    QTest::newRow("legacy year is trimmed")
        << QVariantMap{{u"startDate"_s, u"5/3/ 24 "_s}, {u"startTime"_s, u"8:30"_s}}
        << u"2024-03-05 08:30:00"_s << QString();
    // A date needs exactly three parts. This row and the next cover one too few and one too many,
    // and neither yields a partial date.
    QTest::newRow("legacy date of two parts")
        << QVariantMap{{u"startDate"_s, u"5/3"_s}, {u"startTime"_s, u"8:30"_s}} << QString() << QString();
    QTest::newRow("legacy date of four parts")
        << QVariantMap{{u"startDate"_s, u"5/3/2024/1"_s}, {u"startTime"_s, u"8:30"_s}} << QString() << QString();
    QTest::newRow("legacy time without colon")
        << QVariantMap{{u"startDate"_s, u"5/3/24"_s}, {u"startTime"_s, u"830"_s}} << QString() << QString();
    QTest::newRow("legacy part that is not an integer")
        << QVariantMap{{u"startDate"_s, u"5/marzo/24"_s}, {u"startTime"_s, u"8:30"_s}} << QString() << QString();
    // A lone date gives no time at all; it is not taken as midnight.
    QTest::newRow("legacy date without its time")
        << QVariantMap{{u"startDate"_s, u"5/3/24"_s}} << QString() << QString();
    // Clocks in Rome jump from 02:00 to 03:00 on this date, so 2:30 does not exist there. It is
    // carried forward to 03:30 instead of being dropped.
    QTest::newRow("legacy time in the device's spring-forward hour moves past it")
        << QVariantMap{{u"startDate"_s, u"31/3/24"_s}, {u"startTime"_s, u"2:30"_s}}
        << u"2024-03-31 03:30:00"_s << QString();
    QTest::newRow("nothing to read") << QVariantMap{} << QString() << QString();
}

void TestWorkSession::readTimes()
{
    QFETCH(QVariantMap, data);
    QFETCH(QString, start);
    QFETCH(QString, end);

    // The id is passed beside the map because the fields do not contain it. Both ends are compared
    // in every row, so a row about the start also shows that no end was made up.
    const WorkSession session = WorkSession::fromData(u"s1"_s, data);
    QCOMPARE(fieldsOf(session.startTime), start);
    QCOMPARE(fieldsOf(session.endTime), end);
}

// The start has both a geographic point and separate coordinates with other values, to show which
// one wins. The end has only separate coordinates, given as text, one readable and one not.
void TestWorkSession::readPlacesAndFlags()
{
    const QVariantMap data{
        {u"userId"_s, u"u1"_s},
        {u"startLocation"_s, u"Recupero indirizzo..."_s},
        {u"startAddress"_s, u""_s},
        {u"endAddress"_s, u"Via Roma 1, Milano"_s},
        {u"startGeoPoint"_s, QVariant::fromValue(GeoPoint{45.5, 9.2})},
        {u"startLatitude"_s, 10.0},
        {u"startLongitude"_s, 11.0},
        {u"endLatitude"_s, u" 45.25 "_s},
        {u"endLongitude"_s, u"nord"_s},
        {u"hasCarProvider"_s, true},
        {u"carUsed"_s, true},
        {u"carUsedAt"_s, utc(u"2024-03-05 08:00:00"_s)},
        {u"carReceiptUrls"_s, QVariantList{u"https://a/1"_s, 5, QVariant(), u"https://a/2"_s}},
    };
    const WorkSession session = WorkSession::fromData(u"s1"_s, data);

    QCOMPARE(session.id, u"s1"_s);
    QCOMPARE(session.userId, u"u1"_s);
    // The placeholder address is kept as stored. An empty text is kept too and counts as present,
    // unlike the end location, which has no field at all.
    QCOMPARE(session.startLocation, std::optional<QString>(u"Recupero indirizzo..."_s));
    QCOMPARE(session.startAddress, std::optional<QString>(u""_s));
    QCOMPARE(session.endAddress, std::optional<QString>(u"Via Roma 1, Milano"_s));
    QVERIFY(!session.endLocation);
    // The point's 45.5 and 9.2 win over the separate fields 10.0 and 11.0.
    QCOMPARE(session.startLatitude, std::optional<double>(45.5));
    QCOMPARE(session.startLongitude, std::optional<double>(9.2));
    // Text is accepted as a number, with the spaces around it ignored. Each coordinate is read
    // alone, so the unreadable longitude does not discard the latitude.
    QCOMPARE(session.endLatitude, std::optional<double>(45.25));
    QVERIFY(!session.endLongitude);
    QVERIFY(session.hasCarProvider);
    QVERIFY(session.carUsed);
    QCOMPARE(fieldsOf(session.carUsedAt), u"2024-03-05 09:00:00"_s);
    // The number and the null entry are dropped, and the texts keep their order.
    QCOMPARE(session.carReceiptUrls, QStringList({u"https://a/1"_s, u"https://a/2"_s}));

    // With no fields at all, the user id is an empty text, optional values are unset, flags are
    // false and the list is empty.
    const WorkSession empty = WorkSession::fromData(u"s2"_s, {});
    QCOMPARE(empty.userId, QString(u""_s));
    QVERIFY(!empty.startAddress && !empty.startLatitude && !empty.carUsedAt);
    QVERIFY(!empty.hasCarProvider && !empty.carUsed);
    QVERIFY(empty.carReceiptUrls.isEmpty());
}

// Each field is checked by its stored type. QVariant's own conversions would accept several of
// these values, such as 42 as text, or 1 and "true" as true, and would turn damaged data into
// plausible values.
void TestWorkSession::fieldsOfUnexpectedTypesCountAsMissing()
{
    const QVariantMap data{
        {u"userId"_s, 42},
        {u"startAddress"_s, 7},
        {u"startGeoPoint"_s, 3.5},
        {u"startLatitude"_s, 44.0},
        {u"startLongitude"_s, true},
        {u"hasCarProvider"_s, 1},
        {u"carUsed"_s, u"true"_s},
        {u"carUsedAt"_s, 1700000000},
        {u"carReceiptUrls"_s, u"https://a/1"_s},
        {u"startTimestampLocal"_s, QVariant::fromValue(GeoPoint{1, 2})},
    };
    const WorkSession session = WorkSession::fromData(u"s1"_s, data);

    QCOMPARE(session.userId, QString(u""_s));
    QVERIFY(!session.startAddress);
    // The value under startGeoPoint is not a point, so the separate latitude is used. The
    // longitude beside it is a boolean and is not converted to 1.
    QCOMPARE(session.startLatitude, std::optional<double>(44.0));
    QVERIFY(!session.startLongitude);
    QVERIFY(!session.hasCarProvider);
    QVERIFY(!session.carUsed);
    // A bare number is not read as a time.
    QVERIFY(!session.carUsedAt);
    // A single text is not treated as a list of one.
    QVERIFY(session.carReceiptUrls.isEmpty());
    QVERIFY(!session.startTime);
}

// Start and stop as the punch clock writes them: server times, device instants, company
// wall-clock times and geographic points all take their stored forms.
void TestWorkSession::readsDocumentsWrittenThroughTheBackend()
{
    test::AppFixture app;
    // The session is written by a signed-in member of the same company whose id goes into the
    // document.
    const QString uid = app.createMember(u"acme"_s, u"ada@example.com"_s);
    app.signIn(u"ada@example.com"_s);

    const QDateTime startUtc(QDate(2024, 7, 1), QTime(6, 0, 30), Qt::UTC);
    // Tokyo differs from the device's zone, so the expected texts can show that the company's
    // wall-clock time is used. The zone's own 540 minutes apply, although 0 is passed.
    const TimezoneSnapshot zone = TimezoneSnapshot::at(u"Asia/Tokyo"_s, 0, startUtc);
    QCOMPARE(zone.offsetMinutes, 540);
    QVariantMap start{
        {u"userId"_s, uid},
        {u"companyId"_s, u"acme"_s},
        {u"status"_s, u"active"_s},
        {u"startTimestamp"_s, FieldValue::serverTimestamp()},
        {u"startTimestampUtc"_s, startUtc},
        {u"startTimestampLocal"_s, zone.toLocal(startUtc)},
        {u"startGeoPoint"_s, QVariant::fromValue(GeoPoint{45.4642, 9.19})},
        {u"startLatitude"_s, 1.0},
        {u"startLongitude"_s, 2.0},
        {u"startLocation"_s, u"Recupero indirizzo..."_s},
        {u"startAddress"_s, u"Recupero indirizzo..."_s},
        {u"hasCarProvider"_s, false},
        {u"carUsed"_s, true},
        {u"carUsedAt"_s, startUtc},
        {u"carReceiptUrls"_s, QVariantList{u"https://r/1"_s, 3, QVariant(), u"https://r/2"_s}},
        {u"timezoneId"_s, zone.zoneId},
        {u"timezoneOffsetMinutes"_s, zone.offsetMinutes},
        {u"createdAt"_s, FieldValue::serverTimestamp()},
    };
    // The add must finish before the update below, which changes this same document through the
    // returned reference.
    const DocumentRef ref = test::await(app.documents().collection(u"workSessions"_s).add(start));

    // One second short of eight hours, which is 479 minutes and 59 seconds. The duration check
    // below needs that odd second.
    const QDateTime endUtc = startUtc.addSecs(8 * 3600 - 1);
    // Holds only what changes at the stop. The update leaves the start's fields in place, as the
    // checks on the start show.
    const QVariantMap stop{
        {u"status"_s, u"completed"_s},
        {u"endTimestamp"_s, FieldValue::serverTimestamp()},
        {u"endTimestampUtc"_s, endUtc},
        {u"endTimestampLocal"_s, zone.toLocal(endUtc)},
        {u"endLatitude"_s, 45.0},
        {u"endLongitude"_s, 9.0},
        {u"timezoneOffsetMinutes"_s, zone.offsetMinutes},
        {u"updatedAt"_s, FieldValue::serverTimestamp()},
    };
    test::await(ref.update(stop));

    const WorkSession session = WorkSession::fromSnapshot(test::await(ref.get()));
    QCOMPARE(session.id, ref.id());
    QCOMPARE(session.userId, uid);
    // 06:00:30 UTC is 15:00:30 in Tokyo and 08:00:30 in Rome. The server time stored beside it is
    // the moment of the test run, so it did not win over the wall-clock field.
    QCOMPARE(fieldsOf(session.startTime), u"2024-07-01 15:00:30"_s);
    QCOMPARE(fieldsOf(session.endTime), u"2024-07-01 23:00:29"_s);
    // The stored point wins again over the separate values 1.0 and 2.0.
    QCOMPARE(session.startLatitude, std::optional<double>(45.4642));
    QCOMPARE(session.startLongitude, std::optional<double>(9.19));
    QCOMPARE(session.endLatitude, std::optional<double>(45.0));
    QCOMPARE(session.startAddress, std::optional<QString>(u"Recupero indirizzo..."_s));
    QVERIFY(session.carUsed);
    // Compared as an instant, so the company's offset must not have been added to it.
    QCOMPARE(session.carUsedAt, std::optional<QDateTime>(startUtc));
    QCOMPARE(session.carReceiptUrls, QStringList({u"https://r/1"_s, u"https://r/2"_s}));
    // The last 59 seconds do not count, which leaves 479 whole minutes, just under eight hours.
    QCOMPARE(session.duration(), std::optional<double>(479 / 60.0));
}

// Stores the older document forms directly as the server, with no user signed in, to check that
// their field types still read correctly after a round trip.
void TestWorkSession::readsLegacyDocumentsStoredOnTheServer()
{
    test::AppFixture app;
    const QDateTime began(QDate(2023, 12, 1), QTime(7, 45), Qt::UTC);
    app.setAsServer(u"workSessions/old-active"_s,
                    QVariantMap{{u"status"_s, u"active"_s},
                                {u"timestamp"_s, QVariant::fromValue(Timestamp::fromDateTime(began))},
                                {u"userId"_s, u"u1"_s}});
    app.setAsServer(u"workSessions/old-done"_s,
                    QVariantMap{{u"status"_s, u"completed"_s},
                                {u"startDate"_s, u"5/3/24"_s}, {u"startTime"_s, u"8:30"_s},
                                {u"endDate"_s, u"5/3/24"_s}, {u"endTime"_s, u"12:00:45"_s},
                                {u"timezoneOffsetMinutes"_s, 120.0}});

    const WorkSession active =
        WorkSession::fromData(u"old-active"_s, *app.readAsServer(u"workSessions/old-active"_s));
    // December has Rome's winter offset, so 07:45 UTC reads 08:45.
    QCOMPARE(fieldsOf(active.startTime), u"2023-12-01 08:45:00"_s);
    QVERIFY(!active.endTime);

    const WorkSession done = WorkSession::fromData(u"old-done"_s, *app.readAsServer(u"workSessions/old-done"_s));
    // The stored offset of 120 does not touch legacy texts; 8:30 stays 8:30 on the device clock.
    QCOMPARE(done.startTime, std::optional<QDateTime>(local(u"2024-03-05 08:30:00"_s)));
    QCOMPARE(done.endTime, std::optional<QDateTime>(local(u"2024-03-05 12:00:45"_s)));
    // From 8:30:00 to 12:00:45 is 210 full minutes and 45 seconds, so 3.5 hours.
    QCOMPARE(done.duration(), std::optional<double>(210 / 60.0));
}

// The expected hours are written as minutes divided by 60.0 because optionals are compared
// exactly, without the tolerance QCOMPARE has for plain doubles.
void TestWorkSession::duration_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<std::optional<double>>("hours");

    QTest::newRow("7 h 59 min 59 s counts 479 minutes")
        << u"2024-03-05 08:00:00"_s << u"2024-03-05 15:59:59"_s << std::optional<double>(479 / 60.0);
    QTest::newRow("exactly eight hours")
        << u"2024-03-05 08:00:00"_s << u"2024-03-05 16:00:00"_s << std::optional<double>(8.0);
    // 59 seconds give a duration of zero, which is not the same as having no duration.
    QTest::newRow("under a minute")
        << u"2024-03-05 08:00:00"_s << u"2024-03-05 08:00:59"_s << std::optional<double>(0.0);
    // Minus 90 seconds is minus one and a half minutes, which becomes -1. Rounding down would give
    // -2.
    QTest::newRow("end before start truncates towards zero")
        << u"2024-03-05 08:01:30"_s << u"2024-03-05 08:00:00"_s << std::optional<double>(-1 / 60.0);
    // Without either end there is no duration, so an open session does not report zero.
    QTest::newRow("no end") << u"2024-03-05 08:00:00"_s << QString() << std::optional<double>();
    QTest::newRow("no start") << QString() << u"2024-03-05 08:00:00"_s << std::optional<double>();
}

void TestWorkSession::duration()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(std::optional<double>, hours);

    // A time is set only when the row names one. An empty text leaves the optional unset instead
    // of holding an invalid date.
    WorkSession session;
    if (!start.isEmpty())
        session.startTime = local(start);
    if (!end.isEmpty())
        session.endTime = local(end);
    QCOMPARE(session.duration(), hours);
}

// The deadline falls seven days after the car was used or, without that time, after the start.
// Uploading also requires that the car was used and that the deadline has not been reached.
void TestWorkSession::receiptDeadline_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("carUsedAt");
    QTest::addColumn<bool>("carUsed");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("deadline");
    QTest::addColumn<bool>("canUpload");

    // Counted from 2 May 10:00, not from the start, which would end on 8 May. One second before
    // the deadline is still in time.
    QTest::newRow("from car use")
        << u"2024-05-01 08:00:00"_s << u"2024-05-02 10:00:00"_s << true
        << u"2024-05-09 09:59:59"_s << u"2024-05-09 10:00:00"_s << true;
    QTest::newRow("from the start without car use time")
        << u"2024-05-01 08:00:00"_s << QString() << true
        << u"2024-05-03 08:00:00"_s << u"2024-05-08 08:00:00"_s << true;
    // The deadline is still worked out when the car was not used; only the permission is withheld.
    QTest::newRow("car not used, before the deadline")
        << u"2024-05-01 08:00:00"_s << QString() << false
        << u"2024-05-02 08:00:00"_s << u"2024-05-08 08:00:00"_s << false;
    // The deadline itself is already too late.
    QTest::newRow("at the deadline")
        << u"2024-05-01 08:00:00"_s << QString() << true
        << u"2024-05-08 08:00:00"_s << u"2024-05-08 08:00:00"_s << false;
    // Clocks go forward on 31 March, so 168 hours after 28 March 12:00 is 4 April 13:00. Adding
    // calendar days would give 12:00 and refuse an upload at 12:30.
    QTest::newRow("seven days of elapsed time across the change to summer time")
        << u"2024-03-28 12:00:00"_s << QString() << true
        << u"2024-04-04 12:30:00"_s << u"2024-04-04 13:00:00"_s << true;
    QTest::newRow("no time at all")
        << QString() << QString() << true << u"2024-05-01 08:00:00"_s << QString() << false;
}

void TestWorkSession::receiptDeadline()
{
    QFETCH(QString, start);
    QFETCH(QString, carUsedAt);
    QFETCH(bool, carUsed);
    QFETCH(QString, now);
    QFETCH(QString, deadline);
    QFETCH(bool, canUpload);

    WorkSession session;
    if (!start.isEmpty())
        session.startTime = local(start);
    if (!carUsedAt.isEmpty())
        session.carUsedAt = local(carUsedAt);
    session.carUsed = carUsed;
    QCOMPARE(fieldsOf(session.carUploadDeadline()), deadline);
    // The current time is passed in UTC while the session's times are local, so the comparison has
    // to be between instants, not between clock fields.
    QCOMPARE(session.canUploadReceipts(local(now).toUTC()), canUpload);
}

// Runs the slots without a GUI. The include below is needed because a class with Q_OBJECT is
// defined in this source file.
QTEST_GUILESS_MAIN(TestWorkSession)
#include "tst_work_session.moc"
