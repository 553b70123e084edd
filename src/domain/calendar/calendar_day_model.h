#pragma once

#include "domain/calendar/calendar_state.h"

#include <QAbstractListModel>

namespace tarvio {

// The events of the selected day of a `CalendarState`, in the order the month's query returned
// them, with what an event card shows. The display text is the title ("Evento senza titolo"
// without one).
class CalendarDayModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        EventIdRole = Qt::UserRole + 1,
        // "HH:mm", with " - HH:mm" when the event has an end.
        TimesRole,
        // "" when the event has no place.
        LocationRole,
        DescriptionRole,
        // "" when the event has no meeting.
        MeetingAddressRole,
        // "Ritrovo alle HH:mm", or "".
        MeetingTimeRole,
        HasCarProviderRole,
    };

    explicit CalendarDayModel(CalendarState &state, QObject *parent = nullptr);

    // Ready-made texts of the Italian heading: "Eventi per " and the day ("lunedì 3 marzo").
    static QString heading(const QDate &day);
    static QString times(const Event &event);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    QDate day() const { return m_day; }
    const Event *eventAt(const QModelIndex &index) const;

private:
    void reload();

    CalendarState &m_state;
    QDate m_day;
    QList<Event> m_events;
};

} // namespace tarvio
