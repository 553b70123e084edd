/*
 * Works out the dates of a month view and the marker of each day, without keeping any state. The
 * month functions take any day of the month and go through firstDay(). For the markers, events are
 * first grouped by day and meetings reduced to one per event; markers() then combines both with
 * the user's answers. Days without events get no entry in these maps.
 */
#include "domain/calendar/calendar_month.h"

#include <algorithm>

namespace tarvio::calendar_month {

QDate firstDay(const QDate &anyDayOfMonth)
{
    return QDate(anyDayOfMonth.year(), anyDayOfMonth.month(), 1);
}

QDate previousMonth(const QDate &anyDayOfMonth)
{
    // Going to day 1 first matters: 31 March less a month would be cut to the end of February,
    // whereas 1 March gives 1 February.
    return firstDay(anyDayOfMonth).addMonths(-1);
}

QDate nextMonth(const QDate &anyDayOfMonth)
{
    return firstDay(anyDayOfMonth).addMonths(1);
}

Bounds bounds(const QDate &anyDayOfMonth)
{
    // startOfDay() also finds the first instant of a day whose midnight the clock skips.
    return {firstDay(anyDayOfMonth).startOfDay(), nextMonth(anyDayOfMonth).startOfDay()};
}

QList<QDate> gridDays(const QDate &anyDayOfMonth)
{
    const QDate first = firstDay(anyDayOfMonth);
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday, so the shift is 0 to -6. 1 May 2026 is a
    // Friday (5): 1 - 5 = -4 gives 27 April. At most 6 leading days and 31 of the month make 37,
    // so 42 cells hold any month.
    const QDate monday = first.addDays(1 - first.dayOfWeek());
    QList<QDate> days;
    days.reserve(kGridCells);
    for (int cell = 0; cell < kGridCells; ++cell)
        days.append(monday.addDays(cell));
    return days;
}

bool isSameMonth(const QDate &a, const QDate &b)
{
    // Two invalid dates do not count as the same month.
    return a.isValid() && b.isValid() && a.year() == b.year() && a.month() == b.month();
}

EventsByDay byStartDay(const QList<Event> &events)
{
    EventsByDay days;
    for (const Event &event : events)
        days[event.start.toLocalTime().date()].append(event);
    return days;
}

MeetingsByEvent latestMeetings(const QList<MeetingOrganization> &meetings)
{
    MeetingsByEvent latest;
    for (const MeetingOrganization &meeting : meetings) {
        const auto kept = latest.constFind(meeting.eventId);
        // The strict comparison is what keeps the first of two meetings at the same time.
        if (kept == latest.constEnd() || meeting.meetingTime > kept->meetingTime)
            latest.insert(meeting.eventId, meeting);
    }
    return latest;
}

DayHighlight highlightOf(const QList<Event> &dayEvents, const AnswersByEvent &answers,
                         const MeetingsByEvent &meetings)
{
    if (dayEvents.isEmpty())
        return DayHighlight::None;
    // An event without an answer matches neither status.
    const auto answered = [&](AvailabilityStatus status) {
        return std::any_of(dayEvents.begin(), dayEvents.end(), [&](const Event &event) {
            const auto answer = answers.constFind(event.id);
            return answer != answers.constEnd() && *answer == status;
        });
    };
    // The whole day is searched for one status before the next is tried, so the order of the
    // events does not matter.
    if (answered(AvailabilityStatus::Available))
        return DayHighlight::Available;
    if (answered(AvailabilityStatus::Unavailable))
        return DayHighlight::Unavailable;
    const bool hasMeeting = std::any_of(dayEvents.begin(), dayEvents.end(),
                                        [&](const Event &event) { return meetings.contains(event.id); });
    return hasMeeting ? DayHighlight::MeetingScheduled : DayHighlight::Scheduled;
}

MarkersByDay markers(const EventsByDay &events, const AnswersByEvent &answers, const MeetingsByEvent &meetings)
{
    MarkersByDay result;
    for (const auto &[day, dayEvents] : events)
        result.emplace(day, highlightOf(dayEvents, answers, meetings));
    return result;
}

} // namespace tarvio::calendar_month
