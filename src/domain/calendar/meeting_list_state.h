#pragma once

#include "backend/documents.h"
#include "domain/calendar/event.h"
#include "domain/calendar/meeting_organization.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarvio {

class Backend;

// What the meeting organisation page shows and decides, without a widget: whether the user
// manages meetings (asked once), the company's events (read once, by start), the live list of
// meeting points, the event the page was opened for, and the writes.
//
// Managers follow every meeting point of the company. Other users follow those of their own
// groups: one live query per part of at most kMaxDisjunctionValues group ids, the parts merged,
// each meeting once; without a group they see none. The rules keep the company boundary either way.
class MeetingListState : public QObject {
    Q_OBJECT
public:
    enum class ListState { Waiting, Failed, Ready };

    MeetingListState(Backend &backend, QObject *parent = nullptr);
    ~MeetingListState() override;

    // The manager question, then the events, then the live list.
    QCoro::Task<void> start();

    // The page's route argument: {"event": Event}, or {"eventId", "eventTitle"}; anything else
    // is ignored. Read once; the event is looked for once the events are loaded.
    void takeRouteArguments(const QVariant &arguments);

    bool isReady() const { return m_ready; }
    bool mayManage() const { return m_mayManage; }
    bool isBusy() const { return m_busy; }
    const QList<Event> &events() const { return m_events; }
    // The events a new meeting may be for: the loaded ones, with `initial` added in start order
    // when it is not among them.
    QList<Event> offeredEvents(const std::optional<Event> &initial) const;

    ListState listState() const { return m_listState; }
    QString listError() const { return m_listError; }
    const QList<MeetingOrganization> &meetings() const { return m_meetings; }
    std::optional<MeetingOrganization> meetingOf(const QString &id) const;
    // The live queries that follow the list (one per part of the user's groups).
    int listenerCount() const { return int(m_parts.size()); }

    // The writes of the dialog's fields; busy from start to end. They throw what failed (without
    // a company id, a create writes nothing and throws); the success texts are these.
    static inline const QString kCreated = QStringLiteral("Organizzazione ritrovo creata con successo");
    static inline const QString kUpdated = QStringLiteral("Organizzazione ritrovo aggiornata con successo");
    static inline const QString kDeleted = QStringLiteral("Organizzazione ritrovo eliminata con successo");
    QCoro::Task<void> create(QVariantMap fields);
    QCoro::Task<void> update(QString id, QVariantMap fields);
    QCoro::Task<void> remove(QString id);

Q_SIGNALS:
    void changed();
    void meetingsChanged();
    // The page was opened for an event: its dialog is to open for `event`, or, when that event
    // could not be found among the loaded ones, the event picker with a message.
    void launchRequested(std::optional<Event> event);

private:
    struct Part {
        Subscription subscription;
        QList<DocumentSnapshot> documents;
        bool received = false;
    };
    struct Pending {
        std::optional<Event> event;
        QString eventId;
        QString eventTitle;
    };

    QCoro::Task<void> loadEvents(QString companyId);
    QCoro::Task<void> followMeetings(QString companyId, QString uid);
    QCoro::Task<QStringList> groupsOf(QString uid);
    void listen(const Query &query);
    void partChanged();
    void failed(const BackendError &error);
    void launchPending();
    void setBusy(bool busy);
    QCoro::Task<void> write(std::function<QCoro::Task<void>()> work);

    Backend &m_backend;
    bool m_ready = false;
    bool m_mayManage = false;
    bool m_busy = false;
    bool m_eventsLoaded = false;
    std::optional<QString> m_companyId;
    QList<Event> m_events;
    std::optional<Pending> m_pending;
    bool m_argumentsRead = false;
    ListState m_listState = ListState::Waiting;
    QString m_listError;
    std::vector<std::unique_ptr<Part>> m_parts;
    QList<MeetingOrganization> m_meetings;
    QList<std::pair<QString, qint64>> m_versions;
};

} // namespace tarvio
