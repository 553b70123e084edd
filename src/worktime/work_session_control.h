#pragma once

#include "domain/worktime/punch_clock_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tarvio {

class AppContext;
class GeofenceStatusSection;
class PunchClockButton;

using WorkSessionControlOptions = PunchClockState::Options;

// The punch clock of the dashboard: shows its `PunchClockState` (the signed-in user's active
// work session, the start and the stop with the position, the address and the company's
// wall-clock time, car use), the geofence status of the day and leads to the list of all
// sessions. Wide cards (600 px and more) show a raised full-width button; narrow ones a round
// button.
class WorkSessionControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNarrowWidth = 600;

    explicit WorkSessionControl(AppContext &context, QWidget *parent = nullptr,
                                WorkSessionControlOptions options = {});
    ~WorkSessionControl() override;

    // The three actions: each ends when its write is done and never throws; what went wrong is
    // shown in the card. The background checks they start run on by themselves.
    QCoro::Task<void> startSession() { return m_state->startSession(); }
    QCoro::Task<void> stopSession(QString sessionId) { return m_state->stopSession(std::move(sessionId)); }
    QCoro::Task<void> markCarUsed(QString sessionId) { return m_state->markCarUsed(std::move(sessionId)); }
    // "Vie nell'area": the radius, the street lookup around the target and its result.
    QCoro::Task<void> handleWorkAreaStreetLookup();

    PunchClockState &state() const { return *m_state; }
    bool isBusy() const { return m_state->isBusy(); }
    std::optional<QString> errorText() const { return m_state->errorText(); }
    std::optional<QString> activeSessionId() const { return m_state->activeSessionId(); }
    bool isNarrow() const { return width() < kNarrowWidth; }
    GeofenceMonitor *geofenceMonitor() const { return m_state->geofenceMonitor(); }
    const PunchClockChecks &checks() const { return m_state->checks(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildView();
    QWidget *buildCarUseRow();
    QWidget *buildSessionBlock();
    void openAllSessions();
    void showNotice(PunchClockState::Notice notice);
    void updateView();
    void updateMainButton(bool active);
    void updateSessionBlock(const WorkSession &session);
    void updateLayoutForWidth();

    AppContext &m_context;
    PunchClockState *m_state = nullptr;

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
