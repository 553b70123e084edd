#pragma once

#include "domain/calendar/event.h"
#include "domain/calendar/meeting_organization.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>

#include <map>

namespace tarvio {

// The marker of a day in the month grid; a later value outranks an earlier one.
enum class DayHighlight { None, Scheduled, MeetingScheduled, Available, Unavailable };

using EventsByDay = std::map<QDate, QList<Event>>;
using AnswersByEvent = QHash<QString, AvailabilityStatus>;
using MeetingsByEvent = QHash<QString, MeetingOrganization>;
using MarkersByDay = std::map<QDate, DayHighlight>;

// The arithmetic of the month view. Everything goes by calendar date, so a day on which the clock
// changes is one cell like any other and an event keeps the day its local start falls on.
namespace calendar_month {

inline constexpr int kGridCells = 42;

QDate firstDay(const QDate &anyDayOfMonth);
QDate previousMonth(const QDate &anyDayOfMonth);
QDate nextMonth(const QDate &anyDayOfMonth);

// [first instant of the month, first instant of the next month), in local time.
struct Bounds {
    QDateTime start;
    QDateTime end;
};
Bounds bounds(const QDate &anyDayOfMonth);

// The 42 consecutive dates of the grid, from the Monday on or before day 1.
QList<QDate> gridDays(const QDate &anyDayOfMonth);

bool isSameMonth(const QDate &a, const QDate &b);

// Each event under the local date of its start, in the given order.
EventsByDay byStartDay(const QList<Event> &events);

// For each event the meeting with the latest time; of two at the same time the first stays.
MeetingsByEvent latestMeetings(const QList<MeetingOrganization> &meetings);

// An answer "available" for any event of the day wins, then "unavailable", then a meeting.
DayHighlight highlightOf(const QList<Event> &dayEvents, const AnswersByEvent &answers,
                         const MeetingsByEvent &meetings);
MarkersByDay markers(const EventsByDay &events, const AnswersByEvent &answers, const MeetingsByEvent &meetings);

} // namespace calendar_month

} // namespace tarvio
