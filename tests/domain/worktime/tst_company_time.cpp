/*
 * Checks how a UTC instant becomes the wall clock of a company's zone, and that this clock
 * survives being stored and read on a device in another zone. TimezoneSnapshot::at fixes the zone
 * id and offset for an instant, toLocal turns the instant into a device-local time showing the
 * company's clock, and Timestamp stores that. The table covers both sides of clock changes,
 * unknown and absent zones, and hours which the device itself skips or repeats.
 */
#include "protocol/timestamp.h"
#include "domain/worktime/company_time.h"

#include <QTest>

#include <ctime>

using namespace tarvio;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString kFields = u"yyyy-MM-dd HH:mm:ss"_s;

QDateTime utc(const QString &text)
{
    QDateTime dateTime = QDateTime::fromString(text, kFields);
    // Relabels the parsed fields without converting them: "12:00:00" becomes noon UTC, not noon in
    // Rome shifted to 11:00.
    dateTime.setTimeSpec(Qt::UTC);
    return dateTime;
}

} // namespace

// The device runs in Europe/Rome, so its own change days meet those of the companies' zones.
class TestCompanyTime : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void wallClock_data();
    void wallClock();
    void invalidInstantGivesNoTime();
};

void TestCompanyTime::initTestCase()
{
    // Runs once before the tests. tzset makes the C library pick up the new value, so local times
    // do not depend on the machine's own zone.
    qputenv("TZ", "Europe/Rome");
    tzset();
}

void TestCompanyTime::wallClock_data()
{
    QTest::addColumn<QString>("zoneId");
    QTest::addColumn<int>("fallbackOffset");
    QTest::addColumn<QString>("instant");
    QTest::addColumn<QString>("expectedZoneId");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("readBack");

    const QString rome = u"Europe/Rome"_s;
    const QString tokyo = u"Asia/Tokyo"_s;
    const QString newYork = u"America/New_York"_s;

    QTest::newRow("Rome in winter") << rome << 60 << u"2024-01-15 12:00:00"_s << rome << 60
                                    << u"2024-01-15 13:00:00"_s;
    // The settings say 60, but the zone's own rules give 120 in July and take precedence.
    QTest::newRow("Rome in summer, whatever the settings say")
        << rome << 60 << u"2024-07-15 12:00:00"_s << rome << 120 << u"2024-07-15 14:00:00"_s;
    // Rome changes at 01:00 UTC: one second takes the clock from 01:59:59 to 03:00:00.
    QTest::newRow("Rome, last second before summer time")
        << rome << 60 << u"2024-03-31 00:59:59"_s << rome << 60 << u"2024-03-31 01:59:59"_s;
    QTest::newRow("Rome, first second of summer time")
        << rome << 60 << u"2024-03-31 01:00:00"_s << rome << 120 << u"2024-03-31 03:00:00"_s;
    // 02:59:59 at offset 120 is followed one second later by 02:00:00 at offset 60.
    QTest::newRow("Rome, last second of summer time (the hour shown twice)")
        << rome << 60 << u"2024-10-27 00:59:59"_s << rome << 120 << u"2024-10-27 02:59:59"_s;
    QTest::newRow("Rome, back to winter time")
        << rome << 60 << u"2024-10-27 01:00:00"_s << rome << 60 << u"2024-10-27 02:00:00"_s;

    // A fallback of 0 shows that 540 can only have come from the zone.
    QTest::newRow("Tokyo has no summer time")
        << tokyo << 0 << u"2024-07-15 12:00:00"_s << tokyo << 540 << u"2024-07-15 21:00:00"_s;
    // 17:30 UTC plus nine hours is 02:30 on 31 March, a time that Rome's clock skips that night,
    // so the device reads 03:30.
    QTest::newRow("Tokyo time inside the device's skipped hour reads an hour later")
        << tokyo << 0 << u"2024-03-30 17:30:00"_s << tokyo << 540 << u"2024-03-31 03:30:00"_s;
    QTest::newRow("Tokyo time inside the device's repeated hour")
        << tokyo << 0 << u"2024-10-26 17:30:00"_s << tokyo << 540 << u"2024-10-27 02:30:00"_s;

    QTest::newRow("New York, last second of winter time")
        << newYork << 0 << u"2024-03-10 06:59:59"_s << newYork << -300 << u"2024-03-10 01:59:59"_s;
    QTest::newRow("New York, first second of summer time")
        << newYork << 0 << u"2024-03-10 07:00:00"_s << newYork << -240 << u"2024-03-10 03:00:00"_s;
    // 05:59:59 minus four hours is 01:59:59; one second later the offset is minus five hours and
    // the clock returns to 01:00:00.
    QTest::newRow("New York, last second of summer time")
        << newYork << 0 << u"2024-11-03 05:59:59"_s << newYork << -240 << u"2024-11-03 01:59:59"_s;
    QTest::newRow("New York, back to winter time")
        << newYork << 0 << u"2024-11-03 06:00:00"_s << newYork << -300 << u"2024-11-03 01:00:00"_s;
    QTest::newRow("New York evening is the previous day")
        << newYork << 0 << u"2024-01-01 03:00:00"_s << newYork << -300 << u"2023-12-31 22:00:00"_s;

    // The unknown id is kept as given, and only the offset falls back: 12:00 plus 90 minutes is
    // 13:30.
    QTest::newRow("unknown zone uses the settings' offset")
        << u"Mars/Olympus"_s << 90 << u"2024-07-15 12:00:00"_s << u"Mars/Olympus"_s << 90
        << u"2024-07-15 13:30:00"_s;
    // Here the id itself is replaced by Rome, and the fallback of 0 is ignored.
    QTest::newRow("no zone means Rome")
        << QString() << 0 << u"2024-07-15 12:00:00"_s << rome << 120 << u"2024-07-15 14:00:00"_s;
}

// What a session stores is a timestamp; read back on the device it shows the company's clock.
void TestCompanyTime::wallClock()
{
    QFETCH(QString, zoneId);
    QFETCH(int, fallbackOffset);
    QFETCH(QString, instant);
    QFETCH(QString, expectedZoneId);
    QFETCH(int, offset);
    QFETCH(QString, readBack);

    const TimezoneSnapshot snapshot = TimezoneSnapshot::at(zoneId, fallbackOffset, utc(instant));
    QCOMPARE(snapshot.zoneId, expectedZoneId);
    QCOMPARE(snapshot.offsetMinutes, offset);

    const QDateTime local = snapshot.toLocal(utc(instant));
    QVERIFY(local.isValid());
    // The result is labelled as device time although it shows the company's clock, so it is
    // generally a different instant from the one passed in: 21:00 in Tokyo is stored as 21:00 in
    // Rome.
    QCOMPARE(local.timeSpec(), Qt::LocalTime);
    const Timestamp stored = Timestamp::fromDateTime(local);
    QCOMPARE(stored.toDateTime().toLocalTime().toString(kFields), readBack);
}

void TestCompanyTime::invalidInstantGivesNoTime()
{
    // 45 matches neither of Rome's offsets, 60 and 120, so it proves that an invalid instant takes
    // the fallback even for a known zone.
    const TimezoneSnapshot snapshot = TimezoneSnapshot::at(u"Europe/Rome"_s, 45, QDateTime());
    QCOMPARE(snapshot.offsetMinutes, 45);
    QVERIFY(!snapshot.toLocal(QDateTime()).isValid());
}

QTEST_GUILESS_MAIN(TestCompanyTime)
#include "tst_company_time.moc"
