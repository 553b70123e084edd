#pragma once

#include "backend/documents.h"
#include "platform/location_service.h"
#include "platform/map_coordinate.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>

namespace tarvio {

class Backend;
class SessionLocationResolver;

// Event location text → its position. The checks and the geofence target share one for the life
// of the punch clock; entries are only added, so a place is geocoded at most once.
using EventPositionCache = QHash<QString, MapCoordinate>;

// What the punch clock finds out after it has answered the user: the address of the position,
// how far the day's events are and whether the user brings a car to one of them, written to the
// session as one patch. A copy shares the event positions, so a task can hold its own copy and
// run on after the punch clock is gone. Failures become debug lines and neutral results.
class PunchClockChecks {
public:
    static constexpr double kEventDistanceLimitMeters = 1500.0;
    static inline const QString kNoGroup = QStringLiteral("__no_group__");

    PunchClockChecks(Backend &backend, SessionLocationResolver *resolver,
                     std::shared_ptr<EventPositionCache> eventPositions);

    // Today's events of the company that concern the signed-in user (named in employeeIds,
    // public, or shared with one of the user's groups); none without a user or a company.
    // Read failures are passed on.
    QCoro::Task<std::optional<QuerySnapshot>> fetchTodayEvents() const;
    QCoro::Task<std::optional<QuerySnapshot>> fetchTodayEvents(QString userId, QString companyId) const;
    QCoro::Task<QStringList> userGroupIds() const;
    // From the shared map, else geocoded (and kept); none when the place cannot be found.
    QCoro::Task<std::optional<MapCoordinate>> eventPosition(QString location) const;

    QCoro::Task<std::optional<QString>> checkEventLocationForStart(ResolvedLocation position) const;
    QCoro::Task<std::optional<QString>> checkEventLocationForStop(ResolvedLocation position) const;
    QCoro::Task<bool> checkUserCarProviderForToday(QString userId, QString companyId) const;

    // Each returns the address it wrote, none when it found none or the patch failed.
    QCoro::Task<std::optional<QString>> runStartUpdates(QString sessionId, QString userId,
                                                        QString companyId, ResolvedLocation position) const;
    QCoro::Task<std::optional<QString>> runStopUpdates(QString sessionId, ResolvedLocation position) const;

    // prefix + "\"title\" (" + whole metres + "m)".
    static QString distanceWarning(const QString &prefix, const QString &title, double distanceMeters);

private:
    QCoro::Task<std::optional<QString>> firstFarEventWarning(ResolvedLocation position, QString prefix) const;
    QCoro::Task<std::optional<QString>> addressOf(ResolvedLocation position) const;
    Documents &documents() const;

    QPointer<Backend> m_backend;
    QPointer<SessionLocationResolver> m_resolver;
    std::shared_ptr<EventPositionCache> m_eventPositions;
};

} // namespace tarvio
