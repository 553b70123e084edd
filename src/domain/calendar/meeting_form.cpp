/*
 * Holds what the user picks in the meeting dialog and turns it into the fields to store, with no
 * database or widget involved. The constructor builds the event choices first, then takes either
 * the defaults of an initial event or the stored values of the meeting being edited. Later
 * selections, places and times change the same members that the error checks and resultFields
 * read. Whether a meeting is being edited is fixed at construction and decides how much
 * selectEvent overwrites.
 */
#include "domain/calendar/meeting_form.h"

#include "protocol/timestamp.h"

#include <algorithm>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// In Qt's format letters MM is the month and mm the minutes, so 5 March 2025 at 14:07 reads
// "05/03/2025 14:07".
const QString kDateTime = u"dd/MM/yyyy HH:mm"_s;

MeetingEventChoice choiceOf(const Event &event)
{
    return {event.id, event.title, event.groupIds.value_or(QStringList()), event};
}

// No time gives an invalid QVariant, so resultFields keeps the key in its map even when the
// departure was cleared.
QVariant timestampOrNull(const std::optional<QDateTime> &time)
{
    return time ? QVariant::fromValue(Timestamp::fromDateTime(*time)) : QVariant();
}

QVariant numberOrNull(const std::optional<double> &number)
{
    return number ? QVariant(*number) : QVariant();
}

} // namespace

QString MeetingEventChoice::label() const
{
    QString text = title.isEmpty() ? u"Evento senza titolo"_s : title;
    if (!event)
        return text;
    text += u" • "_s + event->start.toLocalTime().toString(kDateTime);
    if (const QString place = event->location.value_or(QString()).trimmed(); !place.isEmpty())
        text += u" • "_s + place;
    return text;
}

MeetingForm::MeetingForm(QList<Event> events, std::optional<MeetingOrganization> meeting,
                         std::optional<Event> initialEvent)
    : m_editing(std::move(meeting))
{
    for (const Event &event : events)
        m_choices.append(choiceOf(event));
    if (!m_editing) {
        if (initialEvent) {
            for (const MeetingEventChoice &choice : m_choices) {
                // Only a listed event can be preselected; MeetingListState::offeredEvents returns
                // a list that contains the initial one.
                if (choice.id == initialEvent->id) {
                    applyEventDefaults(choice);
                    break;
                }
            }
        }
        return;
    }
    const MeetingOrganization &edited = *m_editing;
    for (const MeetingEventChoice &choice : m_choices) {
        if (choice.id == edited.eventId) {
            m_selected = choice;
            break;
        }
    }
    // The meeting keeps its own event even when that is no longer listed.
    if (!m_selected && !edited.eventId.isEmpty()) {
        // Without an Event there is no start or place to copy, so applyEventDefaults can only
        // select this choice.
        m_selected = MeetingEventChoice{edited.eventId, edited.eventName, edited.groupIds, std::nullopt};
        m_choices.prepend(*m_selected);
    }
    m_meetingPoint = edited.meetingPointAddress;
    m_lat = edited.meetingPointLat;
    m_lng = edited.meetingPointLng;
    m_meetingTime = edited.meetingTime;
    m_departureTime = edited.departureTime;
}

void MeetingForm::applyEventDefaults(const MeetingEventChoice &choice)
{
    m_selected = choice;
    if (!choice.event)
        return;
    m_meetingTime = choice.event->start;
    if (const QString place = choice.event->location.value_or(QString()).trimmed(); !place.isEmpty())
        m_meetingPoint = place;
    // The old coordinates belong to the earlier place, and the event supplies only text, so the
    // position is cleared until setPlace gives a new one.
    m_lat.reset();
    m_lng.reset();
}

void MeetingForm::selectEvent(const QString &id)
{
    // An id that is not among the choices leaves the form unchanged.
    for (const MeetingEventChoice &choice : m_choices) {
        if (choice.id != id)
            continue;
        if (isEditing())
            m_selected = choice;
        else
            applyEventDefaults(choice);
        return;
    }
}

void MeetingForm::setPlace(const QString &address, std::optional<double> lat, std::optional<double> lng)
{
    m_meetingPoint = address;
    // A position is both coordinates or none.
    const bool both = lat && lng;
    m_lat = both ? lat : std::nullopt;
    m_lng = both ? lng : std::nullopt;
}

void MeetingForm::setMeetingTime(const QDate &day, const QTime &time)
{
    // Seconds and milliseconds are dropped: 14:07:32 is kept as 14:07:00.
    m_meetingTime = QDateTime(day, QTime(time.hour(), time.minute()));
}

void MeetingForm::setDepartureTime(const QDate &day, const QTime &time)
{
    m_departureTime = QDateTime(day, QTime(time.hour(), time.minute()));
}

QDateTime MeetingForm::departureStart(const QDateTime &now) const
{
    return m_departureTime.value_or(m_meetingTime.value_or(now));
}

QDate MeetingForm::clampedPickerDay(const QDate &day, const QDateTime &now)
{
    // std::clamp returns a reference, possibly to one of the temporary limits, so the day must be
    // copied out in this same statement. With now on 10 March 2025, 1 March becomes 10 March 2025
    // and any day after 10 March 2026 becomes that day.
    return std::clamp(day, firstPickerDay(now), lastPickerDay(now));
}

QString MeetingForm::timeText(const std::optional<QDateTime> &time)
{
    return time ? time->toLocalTime().toString(kDateTime) : QString();
}

// None means the field passes. isValid combines the three checks; the departure time has none
// because it is optional.
std::optional<QString> MeetingForm::eventError() const
{
    if (!m_selected)
        return u"Seleziona un evento"_s;
    return std::nullopt;
}

std::optional<QString> MeetingForm::meetingPointError() const
{
    if (m_meetingPoint.isEmpty())
        return u"Seleziona un punto di ritrovo"_s;
    return std::nullopt;
}

std::optional<QString> MeetingForm::meetingTimeError() const
{
    if (!m_meetingTime)
        return u"Seleziona orario ritrovo"_s;
    return std::nullopt;
}

QVariantMap MeetingForm::resultFields() const
{
    QVariantList groups;
    for (const QString &group : m_selected ? m_selected->groupIds : QStringList())
        groups << group;
    return {{u"eventId"_s, m_selected ? m_selected->id : QString()},
            {u"eventName"_s, m_selected ? m_selected->title : QString()},
            {u"meetingPointAddress"_s, m_meetingPoint},
            {u"meetingPointLat"_s, numberOrNull(m_lat)},
            {u"meetingPointLng"_s, numberOrNull(m_lng)},
            {u"meetingTime"_s, timestampOrNull(m_meetingTime)},
            {u"departureTime"_s, timestampOrNull(m_departureTime)},
            {u"groupIds"_s, groups}};
}

} // namespace tarvio
