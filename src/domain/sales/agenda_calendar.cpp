/*
 * Derives the agenda's days, week numbers and Italian labels from dates, with no state beyond a
 * constant table of day names. Moments are turned into local time before their date or hour is
 * read, so a UTC value counts for the user's own day. Week numbers come from one division whose
 * results outside the year isoWeekNumber then corrects.
 */
#include "domain/sales/agenda_calendar.h"

#include <array>

namespace tarvio::agenda_calendar {

namespace {

using namespace Qt::StringLiterals;

// Monday first, as QDate::dayOfWeek counts.
const std::array<QString, 7> kWeekdayNames = {u"Lunedì"_s,  u"Martedì"_s, u"Mercoledì"_s, u"Giovedì"_s,
                                              u"Venerdì"_s, u"Sabato"_s,  u"Domenica"_s};

// Near New Year this can give 0 or one week too many. Friday 1 January 2027 gives (1 - 5 + 10) / 7
// = 0, which isoWeekNumber turns into 53; Monday 29 December 2025 gives (363 - 1 + 10) / 7 = 53,
// beyond that year's 52, and becomes 1.
int weekOfOrdinal(const QDate &date)
{
    return (date.dayOfYear() - date.dayOfWeek() + 10) / 7;
}

QString twoDigits(int value)
{
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

QDate startOfWeek(const QDate &date)
{
    return date.addDays(1 - date.dayOfWeek());
}

QList<QDate> weekDays(const QDate &date)
{
    const QDate monday = startOfWeek(date);
    QList<QDate> days;
    days.reserve(7);
    for (int i = 0; i < 7; ++i)
        days.append(monday.addDays(i));
    return days;
}

QDateTime movedByDays(const QDateTime &selected, int days)
{
    const QDateTime local = selected.toLocalTime();
    return QDateTime(local.date().addDays(days), local.time());
}

QDateTime movedByWeeks(const QDateTime &selected, int weeks)
{
    return movedByDays(selected, 7 * weeks);
}

int weeksInYear(int year)
{
    // 28 December falls in the last ISO week of its year, because week 1 is the one that holds 4
    // January.
    return weekOfOrdinal(QDate(year, 12, 28));
}

int isoWeekNumber(const QDate &date)
{
    const int week = weekOfOrdinal(date);
    if (week < 1)
        return weeksInYear(date.year() - 1);
    if (week > weeksInYear(date.year()))
        return 1;
    return week;
}

QString weeklyTitle(const QDate &date)
{
    return u"Agenda settimanale (settimana %1/%2)"_s.arg(isoWeekNumber(date)).arg(weeksInYear(date.year()));
}

QString formatFullDate(const QDate &date)
{
    return twoDigits(date.day()) + u'/' + twoDigits(date.month()) + u'/' + QString::number(date.year());
}

QString formatTime(const QDateTime &dateTime)
{
    const QTime time = dateTime.toLocalTime().time();
    return twoDigits(time.hour()) + u':' + twoDigits(time.minute());
}

QString weekdayName(const QDate &date)
{
    // Needs a valid date: dayOfWeek() is 0 for an invalid one, and at() throws on the wrapped
    // index.
    return kWeekdayNames.at(static_cast<size_t>(date.dayOfWeek() - 1));
}

QString formatDayHeader(const QDate &date)
{
    return weekdayName(date) + u' ' + twoDigits(date.day()) + u'/' + twoDigits(date.month());
}

bool isSameDay(const QDateTime &a, const QDate &day)
{
    return a.toLocalTime().date() == day;
}

} // namespace tarvio::agenda_calendar
