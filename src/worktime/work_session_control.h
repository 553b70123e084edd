#pragma once

#include <exception>

#include "backend/documents.h"
#include "domain/worktime/geofence_monitor.h"
#include "platform/location_service.h"
#include "domain/worktime/punch_clock_checks.h"
#include "domain/worktime/work_session.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tarvio {

class AppContext;
class CompanySettingsProvider;
class FeatureFlagsProvider;
class GeofenceStatusSection;
class PunchClockButton;
class SessionLocationResolver;
struct TimezoneSnapshot;

struct WorkSessionControlOptions {
    // Where positions come from; without one, the program's settings at every request.
    std::optional<PositionSourceSettings> positionSource;
    std::chrono::milliseconds geofenceInterval = GeofenceMonitor::kCheckInterval;
};

// The punch clock of the dashboard: follows the signed-in user's active work session, starts
// and completes sessions with the position, the address and the company's wall-clock time,
// marks car use, shows the geofence status of the day and leads to the list of all sessions.
// Wide cards (600 px and more) show a raised full-width button; narrow ones a round button.
class WorkSessionControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNarrowWidth = 600;

    explicit WorkSessionControl(AppContext &context, QWidget *parent = nullptr,
                                WorkSessionControlOptions options = {});
    ~WorkSessionControl() override;

    // The three actions: each ends when its write is done and never throws; what went wrong is
    // shown in the card. The background checks they start run on by themselves.
    QCoro::Task<void> startSession();
    QCoro::Task<void> stopSession(QString sessionId);
    QCoro::Task<void> markCarUsed(QString sessionId);
    // "Vie nell'area": the radius, the street lookup around the target and its result.
    QCoro::Task<void> handleWorkAreaStreetLookup();

    bool isBusy() const { return m_busy; }
    std::optional<QString> errorText() const { return m_error; }
    std::optional<QString> activeSessionId() const;
    bool isNarrow() const { return width() < kNarrowWidth; }
    GeofenceMonitor *geofenceMonitor() const { return m_geofence; }
    const PunchClockChecks &checks() const { return m_checks; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class QueryState { Waiting, Delivered, Failed };

    void buildView();
    QWidget *buildCarUseRow();
    QWidget *buildSessionBlock();
    void listenForActiveSession();
    void takeActiveSessions(const QuerySnapshot &snapshot);
    void takeQueryError(const BackendError &error);
    void onMainButton();
    void openAllSessions();
    void setBusy(bool busy);
    void setError(const QString &text);
    void finishAction(const QString &failure);
    static QString actionFailureText(std::exception_ptr failure, const QString &generalPrefix,
                                     const QString &backendPrefix);
    void clearError();
    bool carMeetingEnabled() const;
    void updateView();
    void scheduleViewUpdate();
    void updateMainButton(bool active);
    void updateSessionBlock(const WorkSession &session);
    void updateLayoutForWidth();
    void updateGeofenceWatching();
    TimezoneSnapshot companyTimezone(const QDateTime &nowUtc) const;
    QString resolveStartAddress(const WorkSession &session);
    void lookUpStartAddress(const QString &sessionId, double latitude, double longitude);
    QCoro::Task<void> storeLookedUpAddress(QString sessionId, double latitude, double longitude);
    void backgroundPatchFinished(const QString &sessionId, const std::optional<QString> &address);

    static QCoro::Task<QString> userFullName(QPointer<Backend> backend, QString userId);
    static QCoro::Task<void> runStartPatch(PunchClockChecks checks, QPointer<WorkSessionControl> card,
                                           QString sessionId, QString userId, QString companyId,
                                           ResolvedLocation position);
    static QCoro::Task<void> runStopPatch(PunchClockChecks checks, QString sessionId, ResolvedLocation position);

    AppContext &m_context;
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
    bool m_viewUpdateScheduled = false;
    bool m_targetRequested = false;

    QVBoxLayout *m_column = nullptr;
    QWidget *m_spinner = nullptr;
    QLabel *m_queryErrorLabel = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_errorLabel = nullptr;
    GeofenceStatusSection *m_geofenceSection = nullptr;
    QWidget *m_carUseRow = nullptr;
    QCheckBox *m_carUseCheck = nullptr;
    QWidget *m_sessionBlock = nullptr;
    QLabel *m_startedLabel = nullptr;
    QLabel *m_positionLabel = nullptr;
    QWidget *m_carProviderRow = nullptr;
    QWidget *m_carUsedRow = nullptr;
    QPushButton *m_markCarButton = nullptr;
    PunchClockButton *m_mainButton = nullptr;
    QPushButton *m_allSessionsButton = nullptr;
};

} // namespace tarvio
