#pragma once

#include "domain/calendar/calendar_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tarvio {

class SystemBrowser;

// The details of one event in a dialog: times, place, notes, the car, the meeting point with
// their map links, the user's answer ("Disponibile" / "Non disponibile", marked as soon as the
// write succeeded) and, for those who may see it, who answered "available" (read at the opening
// and again after each answer the user gives). The meeting actions close the dialog and tell the page what was chosen.
class EventDetailsDialog : public QWidget {
    Q_OBJECT
public:
    enum class Choice { Close, AddMeetingPoint, OrganizeMeeting };

    EventDetailsDialog(CalendarState &state, SystemBrowser &browser, Event event, QWidget *parent = nullptr);

    // Shows the dialog over `context` and completes with what was chosen.
    static QCoro::Task<Choice> open(QWidget *context, CalendarState &state, SystemBrowser &browser, Event event);

    QPushButton *answerButton(AvailabilityStatus status) const;
    bool isLoadingParticipants() const { return m_loadingParticipants; }
    // The names on the chips of the available colleagues, in their order.
    QStringList participantNames() const;

Q_SIGNALS:
    void participantsShown();

private:
    void addDetailRow(QVBoxLayout *layout, const QString &label, const QString &value);
    void addMapButton(QVBoxLayout *layout, const QString &name, std::function<void()> open);
    QWidget *buildAnswerButtons();
    QWidget *buildParticipants();
    QWidget *buildActions();
    void showAnswer(std::optional<AvailabilityStatus> answer);
    void showParticipants(const QList<ParticipantSummary> &participants);
    QCoro::Task<void> loadParticipants();
    QCoro::Task<void> answer(AvailabilityStatus status);
    void openMeetingLocation(const MeetingOrganization &meeting);
    void openInMaps(const QString &query);

    CalendarState &m_state;
    SystemBrowser &m_browser;
    Event m_event;
    QPushButton *m_available = nullptr;
    QPushButton *m_unavailable = nullptr;
    QVBoxLayout *m_participants = nullptr;
    bool m_loadingParticipants = false;
    quint64 m_participantsRound = 0;
};

} // namespace tarvio
