/*
 * Answers whether the current position lies within a fixed radius of a target, as an event
 * carrying status, distance, position and time.
 */
#pragma once

#include "platform/location_service.h"

#include <QDateTime>

namespace tarvio {

enum class GeofenceStatus { Unknown, Inside, Outside };

struct GeofenceEvent {
    // An event that no check has filled in reads Unknown; checkPosition leaves Inside or Outside.
    GeofenceStatus status = GeofenceStatus::Unknown;
    double distance = 0.0;
    ResolvedLocation location;
    QDateTime timestamp;
};

class GeofenceService {
public:
    static constexpr double kRadiusMeters = 1500.0;

    explicit GeofenceService(LocationService *location);

    // Throws what LocationService::getCurrentLocation throws.
    QCoro::Task<GeofenceEvent> checkPosition(double targetLatitude, double targetLongitude);

private:
    LocationService *m_location;
};

} // namespace tarvio
