/*
 * Checks the calendar arithmetic behind the sales agenda (week numbers, Monday-to-Sunday weeks,
 * moves by days or weeks, Italian texts) and how visits are placed on days. Qt Test runs a _data
 * slot first and then the slot of the same name once per row; QFETCH finds a column by its name
 * and type, so the two must agree. Times without an explicit zone are local, so the rows around
 * the clock changes test something only where the clock really changes on those dates. The last
 * test sorts its visits once and feeds the same sorted list to both the week and the day lookup.
 */
#include "domain/sales/agenda_calendar.h"
#include "domain/sales/agenda_days.h"

#include <QTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

// Runs with TZ=Europe/Rome: the clock moves forward on 29 March 2026 and back on 25 October.
class TestAgendaCalendar : public QObject {
    Q_OBJECT

private slots:
    void weekTitleAndDays_data();
    void weekTitleAndDays();
    void isoWeekAgreesWithIsoCalendar();
    void movesKeepTimeOfDay_data();
    void movesKeepTimeOfDay();
    void texts();
    void visitsByDay();
};

void TestAgendaCalendar::weekTitleAndDays_data()
{
    QTest::addColumn<QDate>("selected");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("firstDay");
    QTest::addColumn<QString>("lastDay");

    // 29 December 2025 is a Monday whose ISO week already belongs to 2026, hence week 1. The count
    // after the slash follows the calendar year of the selected date instead: 52 for 2025,
    // although 2026 has 53 weeks.
    QTest::newRow("week 1 starts in December") << QDate(2025, 12, 29) << u"Agenda settimanale (settimana 1/52)"_s
                                               << u"Lunedì 29/12"_s << u"Domenica 04/01"_s;
    QTest::newRow("a year of 53 weeks") << QDate(2026, 12, 31) << u"Agenda settimanale (settimana 53/53)"_s
                                        << u"Lunedì 28/12"_s << u"Domenica 03/01"_s;
    // The week belongs to 2020, the count of weeks to the calendar year shown.
    QTest::newRow("new year's day in the previous year's last week")
        << QDate(2021, 1, 1) << u"Agenda settimanale (settimana 53/52)"_s << u"Lunedì 28/12"_s << u"Domenica 03/01"_s;
    QTest::newRow("the day the clock moves forward")
        << QDate(2026, 3, 29) << u"Agenda settimanale (settimana 13/53)"_s << u"Lunedì 23/03"_s << u"Domenica 29/03"_s;
    QTest::newRow("the day the clock moves back")
        << QDate(2026, 10, 25) << u"Agenda settimanale (settimana 43/53)"_s << u"Lunedì 19/10"_s << u"Domenica 25/10"_s;
    QTest::newRow("a Monday is its own start") << QDate(2026, 12, 14) << u"Agenda settimanale (settimana 51/53)"_s
                                               << u"Lunedì 14/12"_s << u"Domenica 20/12"_s;
    QTest::newRow("leap day") << QDate(2024, 2, 29) << u"Agenda settimanale (settimana 9/52)"_s << u"Lunedì 26/02"_s
                              << u"Domenica 03/03"_s;
}

void TestAgendaCalendar::weekTitleAndDays()
{
    QFETCH(QDate, selected);
    QFETCH(QString, title);
    QFETCH(QString, firstDay);
    QFETCH(QString, lastDay);

    QCOMPARE(agenda_calendar::weeklyTitle(selected), title);
    const QList<QDate> days = agenda_calendar::weekDays(selected);
    // QCOMPARE leaves the function on a mismatch, so first() and last() below are not reached with
    // an empty list.
    QCOMPARE(days.size(), 7);
    QCOMPARE(agenda_calendar::formatDayHeader(days.first()), firstDay);
    QCOMPARE(agenda_calendar::formatDayHeader(days.last()), lastDay);
    for (qsizetype i = 1; i < days.size(); ++i)
        QCOMPARE(days.at(i - 1).daysTo(days.at(i)), 1);
    QVERIFY(days.contains(selected));
}

// Every day of four decades against Qt's own ISO calendar, and 52 or 53 weeks in each year.
void TestAgendaCalendar::isoWeekAgreesWithIsoCalendar()
{
    for (QDate day(1999, 1, 1); day < QDate(2041, 1, 1); day = day.addDays(1)) {
        // Failing with the date itself shows which day disagrees; comparing the two numbers would
        // print only the weeks.
        if (agenda_calendar::isoWeekNumber(day) != day.weekNumber())
            QFAIL(qPrintable(day.toString(Qt::ISODate)));
    }
    for (int year = 1999; year < 2041; ++year) {
        int lastWeekYear = 0;
        // 28 December lies in the last ISO week of its own year on whatever weekday it falls, so
        // its week number equals the number of weeks. 31 December would not do: in 2025 it is
        // already in week 1 of 2026.
        QCOMPARE(agenda_calendar::weeksInYear(year), QDate(year, 12, 28).weekNumber(&lastWeekYear));
        QCOMPARE(lastWeekYear, year);
    }
}

void TestAgendaCalendar::movesKeepTimeOfDay_data()
{
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<int>("days");
    QTest::addColumn<QDateTime>("to");

    // Counting 24 hours would land on 30 March at 00:30 and skip the short day.
    QTest::newRow("into the short day") << QDateTime(QDate(2026, 3, 28), QTime(23, 30)) << 1
                                        << QDateTime(QDate(2026, 3, 29), QTime(23, 30));
    // 29 March has only 23 hours, so going back 24 hours from 30 March 00:30 would reach 28 March
    // 23:30, one calendar day too far.
    QTest::newRow("back over the short day") << QDateTime(QDate(2026, 3, 30), QTime(0, 30)) << -1
                                             << QDateTime(QDate(2026, 3, 29), QTime(0, 30));
    // The opposite case: 25 October has 25 hours, so 24 hours after 00:15 is still 25 October, at
    // 23:15.
    QTest::newRow("out of the long day") << QDateTime(QDate(2026, 10, 25), QTime(0, 15)) << 1
                                         << QDateTime(QDate(2026, 10, 26), QTime(0, 15));
    QTest::newRow("a week over the short day") << QDateTime(QDate(2026, 3, 23), QTime(0, 0)) << 7
                                               << QDateTime(QDate(2026, 3, 30), QTime(0, 0));
    // Seven times 24 hours back would give 25 October 00:45, the wrong day as well as the wrong
    // time.
    QTest::newRow("a week back over the long day") << QDateTime(QDate(2026, 10, 31), QTime(23, 45)) << -7
                                                   << QDateTime(QDate(2026, 10, 24), QTime(23, 45));
    QTest::newRow("over the year's end") << QDateTime(QDate(2026, 12, 28), QTime(9, 5)) << 7
                                         << QDateTime(QDate(2027, 1, 4), QTime(9, 5));
}

void TestAgendaCalendar::movesKeepTimeOfDay()
{
    QFETCH(QDateTime, from);
    QFETCH(int, days);
    QFETCH(QDateTime, to);

    // Whole weeks go through both functions, which must agree. The remainder is zero for -7 too,
    // and -7 / 7 passes -1 week.
    if (days % 7 == 0)
        QCOMPARE(agenda_calendar::movedByWeeks(from, days / 7), to);
    QCOMPARE(agenda_calendar::movedByDays(from, days), to);
    // Moving there and back must restore the start exactly, which also runs each row in the
    // opposite direction across the clock change.
    QCOMPARE(agenda_calendar::movedByDays(agenda_calendar::movedByDays(from, days), -days), from);
}

void TestAgendaCalendar::texts()
{
    const QDateTime lateEvening(QDate(2026, 3, 7), QTime(23, 30));
    QCOMPARE(agenda_calendar::formatFullDate(lateEvening.date()), u"07/03/2026"_s);
    QCOMPARE(agenda_calendar::formatTime(lateEvening), u"23:30"_s);
    QCOMPARE(agenda_calendar::formatTime(QDateTime(QDate(2026, 3, 7), QTime(9, 5))), u"09:05"_s);
    // An instant given in UTC is shown on the local clock, and counts for the local day.
    const QDateTime utc(QDate(2026, 3, 7), QTime(22, 30), Qt::UTC);
    QCOMPARE(agenda_calendar::formatTime(utc), u"23:30"_s);
    QVERIFY(agenda_calendar::isSameDay(utc, QDate(2026, 3, 7)));
    // One hour later it is 23:30 in UTC, still 7 March there, but 00:30 on 8 March in Rome. A
    // comparison of UTC dates would wrongly accept it.
    QVERIFY(!agenda_calendar::isSameDay(utc.addSecs(3600), QDate(2026, 3, 7)));

    QStringList names;
    for (const QDate &day : agenda_calendar::weekDays(QDate(2026, 12, 17)))
        names.append(agenda_calendar::weekdayName(day));
    QCOMPARE(names, (QStringList{u"Lunedì"_s, u"Martedì"_s, u"Mercoledì"_s, u"Giovedì"_s, u"Venerdì"_s,
                                 u"Sabato"_s, u"Domenica"_s}));
}

// The agendas place a visit on its local day, earliest first, in the week and on the day shown.
void TestAgendaCalendar::visitsByDay()
{
    const auto visit = [](const QString &id, const QDateTime &date, int lines) {
        return AgendaVisit{id, date, u"Cliente "_s + id, {}, lines, {}};
    };
    const QDate shortDay(2026, 3, 29);
    // The visits are given out of order, and two of them lie just outside the week of 23 to 29
    // March: one a minute before its Monday begins, the other at the very midnight that ends its
    // Sunday. The visit at Monday 00:00 is the first instant that still counts.
    const QList<AgendaVisit> sorted = agenda_days::sortedByDate({
        visit(u"afternoon"_s, QDateTime(shortDay, QTime(15, 0)), 2),
        visit(u"late"_s, QDateTime(shortDay, QTime(23, 30)), 0),
        visit(u"morning"_s, QDateTime(shortDay, QTime(9, 0)), 1),
        visit(u"next week"_s, QDateTime(QDate(2026, 3, 30), QTime(0, 0)), 1),
        visit(u"previous week"_s, QDateTime(QDate(2026, 3, 22), QTime(23, 59)), 1),
        visit(u"monday"_s, QDateTime(QDate(2026, 3, 23), QTime(0, 0)), 1),
    });
    const auto idsOf = [](const AgendaDay &day) {
        QStringList ids;
        for (const AgendaVisit &v : day.visits)
            ids.append(v.appointmentId);
        return ids;
    };
    const QStringList expectedDay = {u"morning"_s, u"afternoon"_s, u"late"_s};

    const QList<AgendaDay> week = agenda_days::week(sorted, shortDay);
    QCOMPARE(week.size(), 7);
    QCOMPARE(idsOf(week.first()), QStringList{u"monday"_s});
    // Tuesday to Saturday hold no visits, yet each still has its entry, so a position in the list
    // always matches a weekday.
    for (int i = 1; i < 6; ++i)
        QVERIFY(week.at(i).visits.isEmpty());
    QCOMPARE(week.last().date, shortDay);
    QCOMPARE(idsOf(week.last()), expectedDay);
    QCOMPARE(idsOf(agenda_days::day(sorted, shortDay)), expectedDay);
    QVERIFY(agenda_days::day(sorted, shortDay.addDays(-1)).visits.isEmpty());

    QCOMPARE(agenda_days::deliveredLinesText(2), u"2 prodotti"_s);
    // No delivered lines gives a dash instead of a zero count.
    QCOMPARE(agenda_days::deliveredLinesText(0), u"—"_s);
}

// The tests need no window, so a main without a GUI application is enough. The moc output is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAgendaCalendar)
#include "tst_agenda_calendar.moc"
