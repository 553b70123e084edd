#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

namespace tarvio {

// The arithmetic and the texts of the weekly and daily agendas. Moves go by calendar date and
// keep the time of day, so the day on which the clock changes is never skipped nor shown twice.
namespace agenda_calendar {

// The Monday of the week that holds the date.
QDate startOfWeek(const QDate &date);
// The seven dates from that Monday to the Sunday.
QList<QDate> weekDays(const QDate &date);

// The same local time of day, `days` calendar days later (earlier when negative).
QDateTime movedByDays(const QDateTime &selected, int days);
QDateTime movedByWeeks(const QDateTime &selected, int weeks);

// The ISO 8601 week of the date (1 to 53) and the number of ISO weeks of a calendar year.
int isoWeekNumber(const QDate &date);
int weeksInYear(int year);

// "Agenda settimanale (settimana N/W)", W counted for the calendar year of the date itself.
QString weeklyTitle(const QDate &date);

// "dd/MM/yyyy", "HH:mm" and "Lunedì 29/12".
QString formatFullDate(const QDate &date);
QString formatTime(const QDateTime &dateTime);
QString formatDayHeader(const QDate &date);
QString weekdayName(const QDate &date);

bool isSameDay(const QDateTime &a, const QDate &day);

} // namespace agenda_calendar

} // namespace tarvio
