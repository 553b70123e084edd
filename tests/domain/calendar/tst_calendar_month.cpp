/*
 * Checks the calendar_month functions that work on dates and lists alone: the 42-cell grid,
 * stepping between months, month bounds, grouping events by start day, the marker of a day and the
 * choice of one meeting per event. The table tests take their rows from the matching _data slots,
 * and two small helpers build events and meetings. The time zone is fixed once before the first
 * test, because expected values depend on where local midnight and the clock changes fall.
 */
#include "domain/calendar/calendar_month.h"

#include <QTest>

#include <cstdlib>
#include <ctime>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// Fills in only the fields that the grouping and marker tests depend on; the rest keep the
// defaults of Event.
Event eventAt(const QString &id, const QDateTime &start)
{
    Event event;
    event.id = id;
    event.start = start;
    return event;
}

MeetingOrganization meetingOf(const QString &id, const QString &eventId, const QDateTime &time)
{
    MeetingOrganization meeting;
    meeting.id = id;
    meeting.eventId = eventId;
    meeting.meetingTime = time;
    return meeting;
}

} // namespace

// Needed for a column of this type in QTest::addColumn and for QFETCH to read it back. It has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(DayHighlight)

class TestCalendarMonth : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The clock changes in this zone on the last Sundays of March and October.
    void initTestCase()
    {
        // Runs before any local QDateTime is built. In a zone without clock changes the 743 and
        // 745 hour months below would both come out as 744. tzset() makes the C library read the
        // new value.
        qputenv("TZ", "Europe/Rome");
        tzset();
    }

    void gridStartsOnTheMondayOnOrBeforeDayOne_data();
    void gridStartsOnTheMondayOnOrBeforeDayOne();
    void monthsFollowEachOtherAcrossTheYear();
    void changeDaysKeepOneCellEach_data();
    void changeDaysKeepOneCellEach();
    void eventsKeepTheDayTheyStartOn();
    void markerPriority_data();
    void markerPriority();
    void latestMeetingOfEachEventIsKept();
};

// Months of 2026 whose day 1 falls on each weekday, and February of a leap year.
void TestCalendarMonth::gridStartsOnTheMondayOnOrBeforeDayOne_data()
{
    QTest::addColumn<QDate>("month");
    QTest::addColumn<QDate>("firstCell");
    QTest::newRow("Monday (June)") << QDate(2026, 6, 1) << QDate(2026, 6, 1);
    // The month is given by any of its days, here the 15th: the grid is counted from day 1, a
    // Tuesday, so it opens one day earlier, on 31 August.
    QTest::newRow("Tuesday (September)") << QDate(2026, 9, 15) << QDate(2026, 8, 31);
    QTest::newRow("Wednesday (April)") << QDate(2026, 4, 30) << QDate(2026, 3, 30);
    QTest::newRow("Thursday (January)") << QDate(2026, 1, 1) << QDate(2025, 12, 29);
    QTest::newRow("Friday (May)") << QDate(2026, 5, 20) << QDate(2026, 4, 27);
    QTest::newRow("Saturday (August)") << QDate(2026, 8, 8) << QDate(2026, 7, 27);
    // The longest lead-in: 1 March 2026 is a Sunday, so six days of February come first.
    QTest::newRow("Sunday (March)") << QDate(2026, 3, 29) << QDate(2026, 2, 23);
    // Day 1 is a Monday and the month fills exactly four rows, yet 42 cells are still expected,
    // running on to 14 March.
    QTest::newRow("four weeks (February 2021)") << QDate(2021, 2, 10) << QDate(2021, 2, 1);
    QTest::newRow("leap day (February 2024)") << QDate(2024, 2, 29) << QDate(2024, 1, 29);
}

void TestCalendarMonth::gridStartsOnTheMondayOnOrBeforeDayOne()
{
    QFETCH(QDate, month);
    QFETCH(QDate, firstCell);
    const QList<QDate> days = calendar_month::gridDays(month);
    // Six full weeks for every month. Five would not do: six lead-in days and 31 days of the month
    // already need 37 cells.
    QCOMPARE(days.size(), 42);
    QCOMPARE(days.first(), firstCell);
    QCOMPARE(days.first().dayOfWeek(), 1);
    for (qsizetype cell = 1; cell < days.size(); ++cell)
        QCOMPARE(days.at(cell), days.at(cell - 1).addDays(1));
    // Day 1 and the last day of the month are both in the grid.
    const QDate first = calendar_month::firstDay(month);
    QVERIFY(days.contains(first));
    QVERIFY(days.contains(first.addDays(first.daysInMonth() - 1)));
}

void TestCalendarMonth::monthsFollowEachOtherAcrossTheYear()
{
    // Stepping lands on day 1 whatever day comes in, so 31 January leads to 1 February and never
    // to a 31st that February lacks.
    QCOMPARE(calendar_month::previousMonth(QDate(2026, 1, 31)), QDate(2025, 12, 1));
    QCOMPARE(calendar_month::nextMonth(QDate(2026, 12, 31)), QDate(2027, 1, 1));
    QCOMPARE(calendar_month::nextMonth(QDate(2026, 1, 31)), QDate(2026, 2, 1));
    QVERIFY(calendar_month::isSameMonth(QDate(2026, 3, 1), QDate(2026, 3, 31)));
    QVERIFY(!calendar_month::isSameMonth(QDate(2026, 3, 1), QDate(2025, 3, 1)));
    // Two null dates compare equal as QDate values, so they need to be turned down explicitly.
    QVERIFY(!calendar_month::isSameMonth(QDate(), QDate()));
}

void TestCalendarMonth::changeDaysKeepOneCellEach_data()
{
    QTest::addColumn<QDate>("month");
    QTest::addColumn<qint64>("hours");
    // 31 days of 24 hours less the skipped hour make 743; October gains the repeated hour and has
    // 745.
    QTest::newRow("spring forward") << QDate(2026, 3, 10) << qint64(31 * 24 - 1);
    QTest::newRow("fall back") << QDate(2026, 10, 10) << qint64(31 * 24 + 1);
}

void TestCalendarMonth::changeDaysKeepOneCellEach()
{
    QFETCH(QDate, month);
    QFETCH(qint64, hours);
    const calendar_month::Bounds bounds = calendar_month::bounds(month);
    QCOMPARE(bounds.start, QDateTime(calendar_month::firstDay(month), QTime(0, 0)));
    QCOMPARE(bounds.end, QDateTime(calendar_month::nextMonth(month), QTime(0, 0)));
    // The month is one hour shorter or longer, and still ends at midnight.
    QCOMPARE(bounds.start.secsTo(bounds.end), hours * 3600);
    const QList<QDate> days = calendar_month::gridDays(month);
    // 42 distinct dates with 41 days from first to last mean no date is repeated or skipped. Steps
    // of 24 hours from midnight would fail here: from 25 October 00:00 they reach 23:00 of the
    // same day.
    QCOMPARE(QSet<QDate>(days.begin(), days.end()).size(), 42);
    QCOMPARE(days.first().daysTo(days.last()), 41);
}

void TestCalendarMonth::eventsKeepTheDayTheyStartOn()
{
    const QDate fallBack(2026, 10, 25);
    const QDate springForward(2026, 3, 29);
    const EventsByDay days = calendar_month::byStartDay({
        eventAt(u"late"_s, QDateTime(fallBack, QTime(23, 30))),
        eventAt(u"early"_s, QDateTime(springForward, QTime(0, 30))),
        eventAt(u"after-gap"_s, QDateTime(springForward, QTime(3, 0))),
        eventAt(u"second"_s, QDateTime(fallBack, QTime(8, 0))),
        // Stored as UTC: still the local day.
        eventAt(u"utc"_s, QDateTime(fallBack, QTime(23, 15), Qt::UTC)),
    });
    // Five events on three days: 29 March, 25 October and 26 October.
    QCOMPARE(days.size(), std::size_t(3));
    QStringList lateDay;
    for (const Event &event : days.at(fallBack))
        lateDay << event.id;
    // Input order is kept within a day: "late" at 23:30 stays ahead of "second" at 08:00, so a
    // caller that wants them by time must pass them sorted.
    QCOMPARE(lateDay, (QStringList{u"late"_s, u"second"_s}));
    QCOMPARE(days.at(springForward).size(), 2);
    // 23:15 UTC is 00:15 on 26 October, since the zone is back to one hour ahead of UTC by then.
    QCOMPARE(days.at(fallBack.addDays(1)).first().id, u"utc"_s);
}

void TestCalendarMonth::markerPriority_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("meeting");
    QTest::addColumn<DayHighlight>("expected");
    // One answer per event of the day ("" for none); the meeting belongs to the first event.
    QTest::newRow("no answer") << QStringList{u""_s, u""_s} << false << DayHighlight::Scheduled;
    QTest::newRow("meeting, no answer") << QStringList{u""_s} << true << DayHighlight::MeetingScheduled;
    QTest::newRow("meeting, unavailable") << QStringList{u"no"_s} << true << DayHighlight::Unavailable;
    QTest::newRow("available and unavailable") << QStringList{u"no"_s, u"yes"_s} << false << DayHighlight::Available;
    // The first event has the meeting and no answer, the second is refused: a refusal on one event
    // outranks a meeting on another.
    QTest::newRow("unavailable beside none") << QStringList{u""_s, u"no"_s} << true << DayHighlight::Unavailable;
    QTest::newRow("available with meeting") << QStringList{u"yes"_s} << true << DayHighlight::Available;
}

void TestCalendarMonth::markerPriority()
{
    QFETCH(QStringList, answers);
    QFETCH(bool, meeting);
    QFETCH(DayHighlight, expected);
    const QDate day(2026, 5, 4);
    QList<Event> events;
    AnswersByEvent answered;
    // An empty answer inserts nothing, so "no answer" is a missing key and not a status of its
    // own.
    for (qsizetype index = 0; index < answers.size(); ++index) {
        const QString id = u"e"_s + QString::number(index);
        events.append(eventAt(id, QDateTime(day, QTime(9, 0))));
        if (answers.at(index) == u"yes")
            answered.insert(id, AvailabilityStatus::Available);
        else if (answers.at(index) == u"no")
            answered.insert(id, AvailabilityStatus::Unavailable);
    }
    MeetingsByEvent meetings;
    if (meeting)
        meetings.insert(u"e0"_s, meetingOf(u"m"_s, u"e0"_s, QDateTime(day, QTime(8, 0))));
    // A meeting of an event of another month changes nothing here.
    meetings.insert(u"elsewhere"_s, meetingOf(u"x"_s, u"elsewhere"_s, QDateTime(day, QTime(7, 0))));
    QCOMPARE(calendar_month::highlightOf(events, answered, meetings), expected);
    // The same expectation goes through both routes, the list of one day and the map of all days,
    // so the two cannot drift apart.
    const MarkersByDay markers = calendar_month::markers(calendar_month::byStartDay(events), answered, meetings);
    QCOMPARE(markers.size(), std::size_t(1));
    QCOMPARE(markers.at(day), expected);
    // Without events the day has no marker, even though answers and meetings are passed in.
    QCOMPARE(calendar_month::highlightOf({}, answered, meetings), DayHighlight::None);
}

void TestCalendarMonth::latestMeetingOfEachEventIsKept()
{
    const QDateTime morning(QDate(2026, 5, 4), QTime(8, 0));
    // Event "a" gets 08:00, 09:00 and 07:00 in that order, so keeping either the first or the last
    // entry would fail. Event "b" gets two equal times, where the first one stays: only a strictly
    // later meeting replaces the one held.
    const MeetingsByEvent kept = calendar_month::latestMeetings({
        meetingOf(u"early"_s, u"a"_s, morning),
        meetingOf(u"late"_s, u"a"_s, morning.addSecs(3600)),
        meetingOf(u"earlier-again"_s, u"a"_s, morning.addSecs(-3600)),
        meetingOf(u"first"_s, u"b"_s, morning),
        meetingOf(u"same-time"_s, u"b"_s, morning),
    });
    QCOMPARE(kept.size(), 2);
    QCOMPARE(kept.value(u"a"_s).id, u"late"_s);
    QCOMPARE(kept.value(u"b"_s).id, u"first"_s);
}

QTEST_GUILESS_MAIN(TestCalendarMonth)
#include "tst_calendar_month.moc"
