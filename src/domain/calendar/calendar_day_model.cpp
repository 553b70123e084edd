/*
 * Presents the events of one day as a list model. It works on its own copy of the day's events:
 * the constructor takes the first copy, and each change of the state makes reload() replace it
 * under a model reset. Meetings are not copied; data() asks the state for them at each call. The
 * state is held by reference, so it must outlive the model's use of it.
 */
#include "domain/calendar/calendar_day_model.h"

#include "domain/calendar/calendar_writes.h"

#include <QLocale>

namespace tarvio {

using namespace Qt::StringLiterals;

// The event list is read with m_day, so m_day must stay declared before m_events: members are
// initialised in declaration order.
CalendarDayModel::CalendarDayModel(CalendarState &state, QObject *parent)
    : QAbstractListModel(parent), m_state(state), m_day(state.selectedDay()), m_events(state.eventsOf(m_day))
{
    connect(&state, &CalendarState::changed, this, &CalendarDayModel::reload);
}

QString CalendarDayModel::heading(const QDate &day)
{
    return u"Eventi per "_s + QLocale(QLocale::Italian, QLocale::Italy).toString(day, u"dddd d MMMM"_s);
}

QString CalendarDayModel::times(const Event &event)
{
    // Instants are shown in the local time zone, giving for example "14:00 - 15:30", or "14:00"
    // without an end.
    QString text = event.start.toLocalTime().toString(u"HH:mm"_s);
    if (event.end)
        text += u" - "_s + event.end->toLocalTime().toString(u"HH:mm"_s);
    return text;
}

int CalendarDayModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_events.size());
}

const Event *CalendarDayModel::eventAt(const QModelIndex &index) const
{
    // Refuses an index of another model, a row out of range and an index with a parent. The
    // pointer returned below leads into m_events, so it must not be kept past the next reload.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return nullptr;
    return &m_events.at(index.row());
}

QVariant CalendarDayModel::data(const QModelIndex &index, int role) const
{
    const Event *event = eventAt(index);
    if (!event)
        return {};
    const std::optional<MeetingOrganization> meeting = m_state.meetingOf(event->id);
    switch (role) {
    case Qt::DisplayRole: return calendar_writes::titleOrUntitled(*event);
    case EventIdRole: return event->id;
    case TimesRole: return times(*event);
    case LocationRole: return event->location.value_or(QString());
    case DescriptionRole: return event->description.value_or(QString());
    case MeetingAddressRole: return meeting ? meeting->meetingPointAddress : QString();
    case MeetingTimeRole:
        return meeting ? u"Ritrovo alle "_s + meeting->meetingTime.toLocalTime().toString(u"HH:mm"_s) : QString();
    case HasCarProviderRole: return event->hasCarProvider;
    default: return {};
    }
}

QHash<int, QByteArray> CalendarDayModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    // Added to the base names, so the standard roles such as the display text keep theirs.
    names.insert({{EventIdRole, "eventId"}, {TimesRole, "times"}, {LocationRole, "location"},
                  {DescriptionRole, "description"}, {MeetingAddressRole, "meetingAddress"},
                  {MeetingTimeRole, "meetingTime"}, {HasCarProviderRole, "hasCarProvider"}});
    return names;
}

void CalendarDayModel::reload()
{
    // Day and rows change together between begin and end, so a view never reads new rows with an
    // old count. The reset also invalidates indexes held from before.
    beginResetModel();
    m_day = m_state.selectedDay();
    // The selected day of another month lists nothing, even when loaded days hold it.
    m_events = calendar_month::isSameMonth(m_day, m_state.focusedMonth()) ? m_state.eventsOf(m_day) : QList<Event>();
    endResetModel();
}

} // namespace tarvio
