#pragma once

#include "domain/calendar/meeting_form.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>

class QAction;
class QComboBox;
class QLabel;

namespace tarvio {

class BusyButton;
class FormField;
class Functions;

// "Crea Organizzazione Ritrovo" / "Modifica Organizzazione Ritrovo": the event, the meeting
// point (found with the place search), the meeting time and an optional departure. The save hands
// the meeting's fields to `save` and closes only once that write succeeded; a failed write says
// so and keeps what was entered.
class MeetingDialog : public QWidget {
    Q_OBJECT
public:
    using Save = std::function<QCoro::Task<void>(QVariantMap fields)>;

    MeetingDialog(Functions *functions, MeetingForm form, Save save, QWidget *parent = nullptr);

    // Shows the dialog over `context`; true once `save` succeeded.
    static QCoro::Task<bool> open(QWidget *context, Functions *functions, MeetingForm form, Save save);

    const MeetingForm &form() const { return m_form; }
    QComboBox *eventBox() const { return m_eventBox; }
    FormField *meetingPointField() const { return m_meetingPoint; }
    FormField *meetingTimeField() const { return m_meetingTime; }
    FormField *departureField() const { return m_departure; }
    BusyButton *saveButton() const { return m_save; }
    QString eventError() const;

    QCoro::Task<void> searchMeetingPoint();
    QCoro::Task<void> pickMeetingTime();
    QCoro::Task<void> pickDepartureTime();
    void clearDeparture();
    void save();

Q_SIGNALS:
    void saved();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FormField *readOnlyField(const QString &caption, char32_t icon, const QString &name);
    void showEvents();
    void showValues();
    QCoro::Task<std::optional<QDateTime>> pickDateTime(QDateTime start);

    Functions *m_functions;
    MeetingForm m_form;
    Save m_write;
    QComboBox *m_eventBox = nullptr;
    QLabel *m_eventError = nullptr;
    FormField *m_meetingPoint = nullptr;
    FormField *m_meetingTime = nullptr;
    FormField *m_departure = nullptr;
    QAction *m_clearDeparture = nullptr;
    BusyButton *m_save = nullptr;
};

} // namespace tarvio
