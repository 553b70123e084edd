/*
 * Finds the day's target from today's events and, while watching, compares the user's position
 * with it on a timer. setWatching() and restart() lead to resolveTodayTarget(), then to a first
 * runCheck(), and the timer starts once that check has ended. A check stores status, distance and
 * time, and hands over to sendAlert() when the user has just been found outside. A generation
 * number, raised at each start and stop of watching, lets a check that finishes late notice that
 * its result is no longer wanted.
 */
#include "domain/worktime/geofence_monitor.h"
#include "domain/company/collection_names.h"
#include "domain/worktime/logging.h"

#include "domain/company/user_message.h"

#include "backend/backend.h"
#include "protocol/field_value.h"
#include "domain/company/auth_service.h"


namespace tarvio {

namespace {

// A value of another type counts as empty, where QVariant would otherwise turn a number into text.
QString textOf(const QVariant &value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Missing and empty text both become an invalid QVariant, so the alert has one form for a value
// that is not there.
QVariant textOrNull(const std::optional<QString> &text)
{
    return text && !text->isEmpty() ? QVariant(*text) : QVariant();
}

} // namespace

GeofenceMonitor::GeofenceMonitor(Backend &backend, PunchClockChecks checks,
                                 std::optional<PositionSourceSettings> positionSource, QObject *parent)
    : QObject(parent),
      m_backend(&backend),
      m_checks(std::move(checks)),
      m_position(std::make_shared<PositionWatch>(positionSource))
{
    m_timer.setInterval(kCheckInterval);
    connect(&m_timer, &QTimer::timeout, this, &GeofenceMonitor::checkOnTimer);
}

void GeofenceMonitor::setCheckInterval(std::chrono::milliseconds interval)
{
    // Qt applies this to a running timer at once, counting the new interval from now.
    m_timer.setInterval(interval);
}

void GeofenceMonitor::setPositionSource(const PositionSourceSettings &settings)
{
    // A check under way keeps its share of the old watch and ends on it; the next check takes the
    // new one.
    m_position = std::make_shared<PositionWatch>(settings);
}

void GeofenceMonitor::setWatching(bool watching)
{
    if (watching == m_watching)
        return;
    m_watching = watching;
    // Raised before restart(), so that the new run works with the new number and checks of the
    // previous watch no longer match.
    ++m_generation;
    if (watching) {
        restart();
        return;
    }
    m_timer.stop();
    m_status = GeofenceStatus::Unknown;
    m_lastDistance.reset();
    m_lastCheck.reset();
    // Reset here because a check outdated by the new generation returns without clearing the flag
    // itself. The target is kept.
    m_checking = false;
    Q_EMIT changed();
}

// Emits changed() even if the flag stays the same. runCheck() relies on this: it stores its
// results first and lets this call announce them.
void GeofenceMonitor::setChecking(bool checking)
{
    m_checking = checking;
    Q_EMIT changed();
}

// Leaves m_watching alone, so a later restart() that finds a target checks it and starts the timer
// again.
void GeofenceMonitor::clearTarget()
{
    m_timer.stop();
    m_checking = false;
    m_target.reset();
    m_lastDistance.reset();
    m_lastCheck.reset();
    m_status = GeofenceStatus::Unknown;
    Q_EMIT changed();
}

QCoro::Task<void> GeofenceMonitor::restart()
{
    QPointer<GeofenceMonitor> self(this);
    setChecking(true);
    const std::optional<GeofenceTarget> target = co_await resolveTodayTarget();
    if (!self)
        co_return;
    if (!target) {
        clearTarget();
        co_return;
    }
    // A start that got here later replaces the timer of one that overlapped it.
    m_timer.stop();
    m_target = target;
    if (!m_watching) {
        setChecking(false);
        co_return;
    }
    // If watching stops and starts during the check, the number goes for example from 1 to 3. This
    // run then leaves the timer alone, and the run begun by the new start sets it.
    const quint64 generation = m_generation;
    co_await runCheck(*target, !m_lastCheck.has_value());
    if (self && m_watching && generation == m_generation)
        m_timer.start();
}

QCoro::Task<std::optional<GeofenceTarget>> GeofenceMonitor::resolveTodayTarget() const
{
    // Copied, so the resolution does not depend on the monitor living until it ends.
    const PunchClockChecks checks = m_checks;
    // An exception ends the search and gives no target, so restart() treats a failed lookup like a
    // day without a usable event.
    try {
        const std::optional<QuerySnapshot> events = co_await checks.fetchTodayEvents();
        if (!events)
            co_return std::nullopt;
        // The first event whose location can be placed wins; blank locations and those without a
        // position are passed over.
        for (const DocumentSnapshot &event : events->docs()) {
            const QString location = textOf(event.get(QStringLiteral("location")));
            if (location.trimmed().isEmpty())
                continue;
            const std::optional<MapCoordinate> place = co_await checks.eventPosition(location);
            if (!place)
                continue;
            const QString title = textOf(event.get(QStringLiteral("title")));
            co_return GeofenceTarget{title.isEmpty() ? QStringLiteral("Commessa") : title, place->latitude,
                                     place->longitude};
        }
    } catch (const std::exception &error) {
        qCDebug(lcWorktime).noquote() << QString(QStringLiteral("Errore risoluzione target geofence: ")
                                      + userMessage(error));
    }
    co_return std::nullopt;
}

void GeofenceMonitor::checkOnTimer()
{
    // Passes false, so a periodic check does not raise the checking flag.
    if (m_watching && m_target)
        runCheck(*m_target, false);
}

QCoro::Task<void> GeofenceMonitor::runCheck(GeofenceTarget target, bool initial)
{
    QPointer<GeofenceMonitor> self(this);
    const quint64 generation = m_generation;
    if (initial)
        setChecking(true);
    // The alert rule compares with the status stored when this check began.
    const GeofenceStatus previous = m_status;
    const std::shared_ptr<PositionWatch> position = m_position;
    std::optional<GeofenceEvent> event;
    QString failure;
    try {
        event = co_await position->geofence.checkPosition(target.latitude, target.longitude);
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    if (!event)
        qCDebug(lcWorktime).noquote() << QString(QStringLiteral("Errore check geofence: ") + failure);
    // Tested before any member is written: the monitor may be gone, or watching may have stopped
    // or started anew during the wait.
    if (!self || generation != m_generation)
        co_return;
    if (!event) {
        // A failed check forgets the status but keeps the last distance and time. Since the status
        // is then not Outside, a sequence of outside, failure, outside sends two alerts.
        m_status = GeofenceStatus::Unknown;
        setChecking(false);
        co_return;
    }
    m_status = event->status;
    m_lastDistance = event->distance;
    m_lastCheck = event->timestamp;
    setChecking(false);
    // Compares with the status from before this check, as m_status is already overwritten: going
    // from unknown to outside alerts, staying outside does not.
    if (event->status == GeofenceStatus::Outside && previous != GeofenceStatus::Outside)
        co_await sendAlert(target, *event);
}

QCoro::Task<void> GeofenceMonitor::sendAlert(GeofenceTarget target, GeofenceEvent event) const
{
    // A local copy, because the monitor may be destroyed during the waits below; past this line no
    // member is used.
    const QPointer<Backend> backend = m_backend;
    if (!backend)
        co_return;
    const std::optional<User> user = backend->accounts().currentUser();
    if (!user)
        co_return;
    try {
        const AuthService auth(*backend);
        const std::optional<QString> companyId = co_await auth.companyId();
        // The backend may have gone while the company was looked up, so it is tested again before
        // its documents are used.
        if (!backend)
            co_return;
        // The timestamp is filled in by the server when it writes the document, so it is not the
        // time of the position check.
        const QVariantMap alert{
            {QStringLiteral("userId"), user->uid},
            {QStringLiteral("userEmail"), textOrNull(user->email)},
            {QStringLiteral("companyId"), textOrNull(companyId)},
            {QStringLiteral("targetTitle"), target.title},
            {QStringLiteral("targetLatitude"), target.latitude},
            {QStringLiteral("targetLongitude"), target.longitude},
            {QStringLiteral("detectedLatitude"), event.location.latitude},
            {QStringLiteral("detectedLongitude"), event.location.longitude},
            {QStringLiteral("distanceMeters"), event.distance},
            {QStringLiteral("radiusMeters"), GeofenceService::kRadiusMeters},
            {QStringLiteral("timestamp"), FieldValue::serverTimestamp()},
        };
        co_await backend->documents().collection(collections::kGeofenceAlerts).add(alert);
    } catch (const std::exception &error) {
        // A failure is only logged. The status is already Outside by then, so the next check does
        // not repeat the alert while the user stays outside.
        qCDebug(lcWorktime).noquote() << QString(QStringLiteral("Errore invio alert geofence: ") + userMessage(error));
    }
}

} // namespace tarvio
