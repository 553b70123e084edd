#pragma once

#include "domain/calendar/event.h"

#include <QCoroTask>
#include <QTime>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QTimeEdit;

namespace tarvio {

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

    QLineEdit *addressEdit() const { return m_address; }
    QTimeEdit *timeEdit() const { return m_time; }
    QString errorText() const;
    void save();

private:
    QLineEdit *m_address;
    QLabel *m_error;
    QTimeEdit *m_time;
};

} // namespace tarvio
