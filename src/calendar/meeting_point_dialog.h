#pragma once

#include "domain/calendar/event.h"

#include <QCoroTask>
#include <QTime>
#include <QWidget>

#include <optional>

class QLineEdit;
class QTimeEdit;

namespace tarvio {

class FormField;

// "Aggiungi punto di ritrovo": the meeting point's address (the event's place to start with)
// and its time of day (the event's start to start with, 24-hour clock).
class MeetingPointDialog : public QWidget {
    Q_OBJECT
public:
    struct Result {
        QString address;
        QTime time;
    };

    explicit MeetingPointDialog(const Event &event, QWidget *parent = nullptr);

    // None when the dialog was cancelled or dismissed.
    static QCoro::Task<std::optional<Result>> collect(QWidget *context, Event event);

    QLineEdit *addressEdit() const;
    QTimeEdit *timeEdit() const { return m_time; }
    QString errorText() const;
    void save();

private:
    FormField *m_address;
    QTimeEdit *m_time;
};

} // namespace tarvio
