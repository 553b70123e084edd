#pragma once

#include "platform/map_coordinate.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <optional>

namespace tarvio {

class Functions;

struct StreetResult {
    QString name;
    QStringList civics;
    friend bool operator==(const StreetResult &, const StreetResult &) = default;
};

// Street names and positions from the backend's geodata functions.
class WorkAreaStreetService {
public:
    explicit WorkAreaStreetService(Functions *functions);

    // "listNearbyRoutes"; a failed call throws the backend's error.
    QCoro::Task<QStringList> fetchStreetNames(double latitude, double longitude, double radiusMeters);
    // "listStreetsInPolygonOsm", then "listRoutesInPolygon"; never throws.
    QCoro::Task<QList<StreetResult>> fetchStreetsInPolygon(QList<MapCoordinate> polygon);
    // The same lookup, but when neither function could answer it throws the last one's error,
    // so that a failure is not taken for an area without streets.
    QCoro::Task<QList<StreetResult>> lookUpStreetsInPolygon(QList<MapCoordinate> polygon);
    // "geocodeAddress", then the platform geocoder; never throws.
    QCoro::Task<std::optional<MapCoordinate>> geocodeAddress(QString address);

    static QList<StreetResult> parseStreetResults(const QVariant &streets);

private:
    QPointer<Functions> m_functions;
};

} // namespace tarvio
