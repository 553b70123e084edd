#pragma once

#include "domain/calendar/event.h"
#include "domain/calendar/meeting_organization.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace tarvio {

// An event the meeting dialog offers: one of the company's, or, when a meeting being edited
// belongs to an event that is no longer listed, that event as the meeting remembers it.
struct MeetingEventChoice {
    QString id;
    QString title;
    QStringList groupIds;
    // None for an event known only by the meeting.
    std::optional<Event> event;

    // "Evento senza titolo" for no title, " • " and the start as "dd/MM/yyyy HH:mm", and " • "
    // and the trimmed place when there is one. A remembered event shows its title alone.
    QString label() const;
};

// What the meeting dialog holds and decides, without a widget: the event, the meeting point with
// its position, the meeting and departure times, their checks and the `meeting_organizations`
// fields it hands back.
class MeetingForm {
public:
    static constexpr int kPickerDays = 365;

    // Creating: the event defaults of the offered event with `initialEvent`'s id, if any.
    // Editing: the meeting's event (itself when no longer offered) and its stored values.
    MeetingForm(QList<Event> events, std::optional<MeetingOrganization> meeting, std::optional<Event> initialEvent);

    bool isEditing() const { return m_editing.has_value(); }
    const QList<MeetingEventChoice> &choices() const { return m_choices; }
    const std::optional<MeetingEventChoice> &selected() const { return m_selected; }
    // Creating, another event brings its defaults; editing, only the selection changes.
    void selectEvent(const QString &id);

    QString meetingPoint() const { return m_meetingPoint; }
    std::optional<double> lat() const { return m_lat; }
    std::optional<double> lng() const { return m_lng; }
    void setPlace(const QString &address, std::optional<double> lat, std::optional<double> lng);

    std::optional<QDateTime> meetingTime() const { return m_meetingTime; }
    std::optional<QDateTime> departureTime() const { return m_departureTime; }
    void setMeetingTime(const QDate &day, const QTime &time);
    void setDepartureTime(const QDate &day, const QTime &time);
    void clearDepartureTime() { m_departureTime.reset(); }
    // Where the departure pickers open: the departure, else the meeting time, else `now`.
    QDateTime departureStart(const QDateTime &now) const;

    // The days the pickers allow, from today to a year ahead, and a start day moved into them.
    static QDate firstPickerDay(const QDateTime &now) { return now.date(); }
    static QDate lastPickerDay(const QDateTime &now) { return now.date().addDays(kPickerDays); }
    static QDate clampedPickerDay(const QDate &day, const QDateTime &now);

    static QString timeText(const std::optional<QDateTime> &time);

    std::optional<QString> eventError() const;
    std::optional<QString> meetingPointError() const;
    std::optional<QString> meetingTimeError() const;
    bool isValid() const { return !eventError() && !meetingPointError() && !meetingTimeError(); }

    // The eight fields of the meeting, its event's groups among them.
    QVariantMap resultFields() const;

private:
    void applyEventDefaults(const MeetingEventChoice &choice);

    std::optional<MeetingOrganization> m_editing;
    QList<MeetingEventChoice> m_choices;
    std::optional<MeetingEventChoice> m_selected;
    QString m_meetingPoint;
    std::optional<double> m_lat;
    std::optional<double> m_lng;
    std::optional<QDateTime> m_meetingTime;
    std::optional<QDateTime> m_departureTime;
};

} // namespace tarvio
