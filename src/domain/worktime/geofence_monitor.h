#pragma once

#include "domain/worktime/geofence_service.h"
#include "platform/location_service.h"
#include "domain/worktime/punch_clock_checks.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

namespace tarvio {

class Backend;

// The place of the day's first event that can be put on the map.
struct GeofenceTarget {
    QString title;
    double latitude = 0.0;
    double longitude = 0.0;
};

// Watches whether the user stays near the day's target ("commessa") while a session runs:
// checks the position at once and then every interval, and writes a geofenceAlerts document
// whenever the user is found outside the radius after not having been outside. Without
// watching it still resolves the target (for the status section and the nearby streets) but
// asks the position for nothing.
class GeofenceMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCheckInterval{600'000};

    // Without a position source of its own the monitor follows the program's settings.
    GeofenceMonitor(Backend &backend, PunchClockChecks checks,
                    std::optional<PositionSourceSettings> positionSource = std::nullopt,
                    QObject *parent = nullptr);

    // Starting to watch restarts the monitoring; stopping cancels the timer and forgets the
    // status, so the next session starts from "unknown" again.
    void setWatching(bool watching);
    bool isWatching() const { return m_watching; }
    // Resolves the target again; while watching, checks at once and then on the timer.
    QCoro::Task<void> restart();
    QCoro::Task<std::optional<GeofenceTarget>> resolveTodayTarget() const;
    QCoro::Task<void> runCheck(GeofenceTarget target, bool initial);

    void setCheckInterval(std::chrono::milliseconds interval);
    void setPositionSource(const PositionSourceSettings &settings);

    GeofenceStatus status() const { return m_status; }
    std::optional<double> lastDistance() const { return m_lastDistance; }
    std::optional<QDateTime> lastCheck() const { return m_lastCheck; }
    std::optional<GeofenceTarget> target() const { return m_target; }
    bool isChecking() const { return m_checking; }
    bool isTimerActive() const { return m_timer.isActive(); }

Q_SIGNALS:
    void changed();

private:
    // The position source and the service over it; a check keeps its own share, so a source
    // replaced meanwhile is not destroyed under it.
    struct PositionWatch {
        explicit PositionWatch(const std::optional<PositionSourceSettings> &settings)
            : location(settings ? std::make_unique<LocationService>(*settings) : std::make_unique<LocationService>())
        {
        }
        std::unique_ptr<LocationService> location;
        GeofenceService geofence{location.get()};
    };

    void clearTarget();
    void setChecking(bool checking);
    void checkOnTimer();
    QCoro::Task<void> sendAlert(GeofenceTarget target, GeofenceEvent event) const;

    QPointer<Backend> m_backend;
    PunchClockChecks m_checks;
    std::shared_ptr<PositionWatch> m_position;
    QTimer m_timer;
    bool m_watching = false;
    // Bumped whenever watching starts or stops: results of checks begun before are dropped.
    quint64 m_generation = 0;
    GeofenceStatus m_status = GeofenceStatus::Unknown;
    std::optional<double> m_lastDistance;
    std::optional<QDateTime> m_lastCheck;
    std::optional<GeofenceTarget> m_target;
    bool m_checking = false;
};

} // namespace tarvio
