#pragma once

#include "backend/accounts.h"
#include "backend/documents.h"
#include "domain/worktime/company_time.h"
#include "domain/worktime/geofence_monitor.h"
#include "domain/worktime/punch_clock_checks.h"
#include "domain/worktime/punch_clock_fields.h"
#include "domain/worktime/work_session.h"
#include "platform/location_service.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace tarvio {

class Backend;
class CompanySettingsProvider;
class FeatureFlagsProvider;
class SessionLocationResolver;

// What the punch clock knows and does, without a widget: it follows the signed-in user's active
// session, starts and completes sessions (the position, the address and the company's
// wall-clock time), marks car use, starts the background patches after the writes, looks up the
// start address shown for the session and decides when the geofence watches.
class PunchClockState : public QObject {
    Q_OBJECT
public:
    enum class QueryState { Waiting, Delivered, Failed };
    Q_ENUM(QueryState)
    // What the card shows as a whole.
    enum class Phase {
        SignedOut,
        Waiting,
        Failed,
        Idle,
        Active,
    };
    Q_ENUM(Phase)
    // What the main button does when pressed now.
    enum class MainAction { None, Retry, Start, Stop };
    Q_ENUM(MainAction)
    // Done actions the user is told of.
    enum class Notice { Started, Stopped, CarUseRecorded };
    Q_ENUM(Notice)

    static inline const QString kCarMeetingFlag = QStringLiteral("carMeeting");
    static inline const QString kSearchingAddress = QStringLiteral("Ricerca indirizzo...");

    struct Options {
        // Where positions come from; without one, the program's settings at every request.
        std::optional<PositionSourceSettings> positionSource;
        std::chrono::milliseconds geofenceInterval = GeofenceMonitor::kCheckInterval;
    };

    PunchClockState(Backend &backend, FeatureFlagsProvider *flags, CompanySettingsProvider *companySettings,
                    SessionLocationResolver *resolver, Options options, QObject *parent = nullptr);
    ~PunchClockState() override;

    // Follows the signed-in user's active session; the first `changed` comes from here.
    void start();

    // The three actions: each ends when its write is done and never throws; what went wrong is
    // the error text. The background checks they start run on by themselves.
    QCoro::Task<void> startSession();
    QCoro::Task<void> stopSession(QString sessionId);
    QCoro::Task<void> markCarUsed(QString sessionId);
    // The main button: listens again after a failure (a retry never starts a session by
    // itself), else stops the active session or starts one. Nothing while busy.
    void pressMain();
    void pressMarkCarUsed();

    static Phase phaseOf(bool signedIn, QueryState query, bool hasActiveSession);
    static MainAction mainActionOf(Phase phase, bool busy);
    // The words a start or a stop shows for its failure: the position's own message as it
    // stands, the backend's after `backendPrefix`, anything else after `generalPrefix`.
    static QString actionFailureText(std::exception_ptr failure, const QString &generalPrefix,
                                     const QString &backendPrefix);

    Phase phase() const;
    MainAction mainAction() const { return mainActionOf(phase(), m_busy); }
    bool isSignedIn() const { return m_userId.has_value(); }
    QueryState queryState() const { return m_queryState; }
    QString queryErrorText() const { return m_queryError; }
    bool isBusy() const { return m_busy; }
    std::optional<QString> errorText() const { return m_error; }
    std::optional<QString> activeSessionId() const;
    std::optional<WorkSession> activeSession() const;
    bool carMeetingEnabled() const;
    bool carUse() const { return m_carUse; }
    void setCarUse(bool used) { m_carUse = used; }
    // The company's zone at `nowUtc`: the settings' zone, else "Europe/Rome".
    TimezoneSnapshot companyTimezone(const QDateTime &nowUtc) const;
    // The text shown after "Posizione: ": known, stored, or being looked up (which this starts).
    QString startAddressText(const WorkSession &session);
    GeofenceMonitor *geofenceMonitor() const { return m_geofence; }
    const PunchClockChecks &checks() const { return m_checks; }
    // The street names within `radiusMeters` of a point, for "Vie nell'area".
    bool canLookUpStreets() const { return !m_backend.isNull(); }
    QCoro::Task<QStringList> workAreaStreets(double latitude, double longitude, int radiusMeters);

Q_SIGNALS:
    void changed();
    void notice(tarvio::PunchClockState::Notice notice);

private:
    void listenForActiveSession();
    void takeActiveSessions(const QuerySnapshot &snapshot);
    void takeQueryError(const BackendError &error);
    void updateGeofenceWatching();
    void setBusy(bool busy);
    void setError(const QString &text);
    void finishAction(const QString &failure);
    // Clears the last error and marks the card busy; the signed-in user, or none after saying so.
    std::optional<User> beginAction();
    void scheduleChanged();
    void lookUpStartAddress(const QString &sessionId, double latitude, double longitude);
    QCoro::Task<void> storeLookedUpAddress(QString sessionId, double latitude, double longitude);
    void backgroundPatchFinished(const QString &sessionId, const std::optional<QString> &address);

    static QCoro::Task<QString> userFullName(QPointer<Backend> backend, QString userId);
    static QCoro::Task<PunchMoment> punchMoment(QPointer<PunchClockState> self, QPointer<Backend> backend,
                                                std::shared_ptr<LocationService> location, QString userId);
    static QCoro::Task<void> runStartPatch(PunchClockChecks checks, QPointer<PunchClockState> state,
                                           QString sessionId, QString userId, QString companyId,
                                           ResolvedLocation position);
    static QCoro::Task<void> runStopPatch(PunchClockChecks checks, QString sessionId, ResolvedLocation position);

    QPointer<Backend> m_backend;
    QPointer<FeatureFlagsProvider> m_flags;
    QPointer<CompanySettingsProvider> m_companySettings;
    QPointer<SessionLocationResolver> m_resolver;
    std::shared_ptr<LocationService> m_location;
    PunchClockChecks m_checks;
    GeofenceMonitor *m_geofence = nullptr;

    std::optional<QString> m_userId;
    Subscription m_activeQuery;
    QueryState m_queryState = QueryState::Waiting;
    QString m_queryError;
    std::optional<DocumentSnapshot> m_activeSession;
    bool m_busy = false;
    std::optional<QString> m_error;
    bool m_carUse = false;
    // Session id → the text shown after "Posizione: "; ids whose lookup is under way; ids whose
    // background patch after the start has not ended yet.
    QHash<QString, QString> m_startAddressTexts;
    QSet<QString> m_pendingLookups;
    QSet<QString> m_pendingPatches;
    bool m_changeScheduled = false;
    bool m_targetRequested = false;
};

} // namespace tarvio
