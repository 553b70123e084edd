#pragma once

#include "domain/calendar/calendar_month.h"
#include "domain/calendar/event_participants.h"
#include "domain/company/user_message.h"
#include "platform/location_service.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QTime>

#include <optional>

namespace tarvio {

class Backend;

// What the calendar page shows and decides, without a widget: the focused month and the selected
// day, who may manage the calendar and meetings and see availability (asked once per opening),
// the month's events by day, the user's answers, the meetings and the day markers, and the
// writes started from an event (an answer, a quick meeting point).
//
// Every read is one-shot. Each load carries a generation: only the newest load's result is shown,
// so a slow earlier month never replaces the month in focus.
class CalendarState : public QObject {
    Q_OBJECT
public:
    enum class LoadState { NotLoaded, Loading, Failed, Loaded };

    CalendarState(Backend &backend, std::optional<QDateTime> initialDay, QObject *parent = nullptr);
    ~CalendarState() override;

    // The three manager questions, then the first month.
    QCoro::Task<void> start();
    QCoro::Task<void> loadEvents();

    QDate focusedMonth() const { return m_focusedMonth; }
    QDate selectedDay() const { return m_selectedDay; }
    // Day 1 of the month before or after; the selected day stays. Starts the month's load.
    void showPreviousMonth();
    void showNextMonth();
    // Focuses the month of `day` and selects it (after an event was added); starts the load.
    void showDay(const QDate &day);
    // Selects a day of the focused month; days of other months are ignored.
    void selectDay(const QDate &day);

    bool isReady() const { return m_ready; }
    bool isSignedIn() const;
    bool mayManageCalendar() const { return m_mayManageCalendar; }
    bool mayManageMeetings() const { return m_mayManageMeetings; }
    bool maySeeAvailability() const { return m_maySeeAvailability; }

    LoadState loadState() const { return m_loadState; }
    QString loadError() const { return m_loadError; }
    const EventsByDay &eventsByDay() const { return m_events; }
    QList<Event> eventsOf(const QDate &day) const;
    DayHighlight highlightOf(const QDate &day) const;
    std::optional<MeetingOrganization> meetingOf(const QString &eventId) const;
    std::optional<AvailabilityStatus> answerOf(const QString &eventId) const;
    // Backend calls made by the loads so far (queries and document reads).
    qint64 backendCalls() const { return m_backendCalls; }

    // The colleagues who answered "available" (empty when that cannot be read).
    QCoro::Task<QList<ParticipantSummary>> availableParticipants(Event event);
    // Writes the user's answer; the answer is kept as soon as the write succeeded, then the month
    // is loaded again.
    QCoro::Task<Outcome> setAvailability(Event event, AvailabilityStatus status);
    // Adds a meeting point at the event's start day and `time`, positioned by the address when
    // the platform finds it, then loads the month again.
    QCoro::Task<Outcome> addMeetingPoint(Event event, QString address, QTime time);

Q_SIGNALS:
    // The month, the selection, the flags or the loaded data changed.
    void changed();
    // A month could not be loaded; its markers and day panel are cleared.
    void loadFailed(const QString &message);

private:
    struct Month;
    QCoro::Task<void> askPermissions();
    QCoro::Task<std::optional<Month>> readMonth(QString companyId, QString uid, QDate month);
    QCoro::Task<std::optional<AvailabilityStatus>> readAnswer(QString eventId, QString uid);
    void focus(const QDate &month);
    void apply(Month month);
    void clearMonth();

    Backend &m_backend;
    LocationService m_locations;
    QDate m_focusedMonth;
    QDate m_selectedDay;
    bool m_ready = false;
    bool m_mayManageCalendar = false;
    bool m_mayManageMeetings = false;
    bool m_maySeeAvailability = false;
    LoadState m_loadState = LoadState::NotLoaded;
    QString m_loadError;
    quint64 m_generation = 0;
    qint64 m_backendCalls = 0;
    EventsByDay m_events;
    AnswersByEvent m_answers;
    MeetingsByEvent m_meetings;
    MarkersByDay m_markers;
};

} // namespace tarvio
