#pragma once

#include "backend_settings.h"

#include <QCoroTask>
#include <QUrl>
#include <QVariantMap>

#include <memory>

namespace tarvio {

class FunctionRegistry;
class GeodataHttpClient;

// The server functions that find addresses, positions and street names in the
// OpenStreetMap-compatible services named in the backend settings: "reverseGeocodeCoordinates",
// "geocodeAddress", "listNearbyRoutes", "listStreetsInPolygonOsm" and "listRoutesInPolygon".
// They need a signed-in caller, check every argument before anything leaves the server, and
// fail with FailedPrecondition while their service is not configured.
class GeodataFunctions {
public:
    explicit GeodataFunctions(const BackendSettings &settings);
    ~GeodataFunctions();

    void registerIn(FunctionRegistry &registry);

private:
    struct Service {
        QString configured;
        QString key;
        QString name;
    };

    // Nothing of `this` is used once a request is awaited: the server core may close meanwhile.
    QCoro::Task<QVariantMap> reverseGeocode(QVariantMap data);
    QCoro::Task<QVariantMap> geocodeAddress(QVariantMap data);
    QCoro::Task<QVariantMap> nearbyStreets(QVariantMap data);
    QCoro::Task<QVariantMap> streetsInPolygon(QVariantMap data);
    QCoro::Task<QVariantMap> routesInPolygon(QVariantMap data);

    QCoro::Task<QByteArray> askOverpass(QString query);
    QUrl require(const Service &service) const;
    int overpassTimeoutSeconds() const;

    Service m_geocoder;
    Service m_overpass;
    int m_timeoutMs;
    QString m_userAgent;
    std::unique_ptr<GeodataHttpClient> m_http;
};

} // namespace tarvio
