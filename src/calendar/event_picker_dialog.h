#pragma once

#include "domain/calendar/event.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

namespace tarvio {

// "Seleziona commessa": the given events by start, each with its day and place; a click closes
// the dialog with that event.
class EventPickerDialog : public QWidget {
    Q_OBJECT
public:
    explicit EventPickerDialog(QList<Event> events, QWidget *parent = nullptr);

    // None when the dialog was cancelled or dismissed.
    static QCoro::Task<std::optional<Event>> pick(QWidget *context, QList<Event> events);

    // The events in the order shown.
    const QList<Event> &shownEvents() const { return m_events; }

private:
    QList<Event> m_events;
};

} // namespace tarvio
