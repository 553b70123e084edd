/*
 * Takes one position fix, measures its distance to the target and answers with a stamped event.
 * Nothing is kept between calls beyond the location service pointer, and exceptions from that
 * service reach the caller through the awaited task.
 */
#include "domain/worktime/geofence_service.h"

#include <cmath>

namespace tarvio {

GeofenceService::GeofenceService(LocationService *location) : m_location(location)
{
}

QCoro::Task<GeofenceEvent> GeofenceService::checkPosition(double targetLatitude, double targetLongitude)
{
    const ResolvedLocation here = co_await m_location->getCurrentLocation();
    GeofenceEvent event;
    event.location = here;
    event.distance = LocationService::calculateDistance(here.latitude, here.longitude,
                                                        targetLatitude, targetLongitude);
    // A distance that cannot be computed is no proof of presence.
    const bool outside = std::isnan(event.distance) || event.distance > kRadiusMeters;
    // Exactly 1500 m still counts as Inside; 1500.1 m is Outside.
    event.status = outside ? GeofenceStatus::Outside : GeofenceStatus::Inside;
    event.timestamp = QDateTime::currentDateTime();
    co_return event;
}

} // namespace tarvio
