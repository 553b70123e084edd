/*
 * Groups visits into calendar days by their local date. The caller sorts once with sortedByDate;
 * week and day then append in list order, so each day's visits stay in time order without another
 * sort.
 */
#include "domain/sales/agenda_days.h"

#include "domain/sales/agenda_calendar.h"

#include <algorithm>

namespace tarvio::agenda_days {

using namespace Qt::StringLiterals;

QList<AgendaVisit> sortedByDate(QList<AgendaVisit> visits)
{
    std::stable_sort(visits.begin(), visits.end(),
                     [](const AgendaVisit &a, const AgendaVisit &b) { return a.date < b.date; });
    return visits;
}

QList<AgendaDay> week(const QList<AgendaVisit> &sorted, const QDate &selected)
{
    QList<AgendaDay> days;
    for (const QDate &date : agenda_calendar::weekDays(selected))
        days.append({date, {}});
    const QDate monday = days.constFirst().date;
    for (const AgendaVisit &visit : sorted) {
        // With Monday 29/12, a visit on 31/12 has offset 2 and goes to the third day; a negative
        // offset, or one of 7 and above, belongs to another week and is left out.
        const qint64 offset = monday.daysTo(visit.date.toLocalTime().date());
        if (offset >= 0 && offset < days.size())
            days[offset].visits.append(visit);
    }
    return days;
}

AgendaDay day(const QList<AgendaVisit> &sorted, const QDate &date)
{
    AgendaDay result{date, {}};
    for (const AgendaVisit &visit : sorted) {
        if (agenda_calendar::isSameDay(visit.date, date))
            result.visits.append(visit);
    }
    return result;
}

QString deliveredLinesText(int lines)
{
    return lines > 0 ? QString::number(lines) + u" prodotti"_s : u"—"_s;
}

} // namespace tarvio::agenda_days
