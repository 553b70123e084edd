#pragma once

#include "server/backend_settings.h"

#include <QCoroTask>
#include <QUrl>
#include <QVariantMap>

#include <memory>

namespace tarvio {

class FunctionRegistry;
class GeodataHttpClient;
class GeodataRequestSpacing;

// The server functions that find addresses, positions and street names in the
// OpenStreetMap-compatible services named in the backend settings: "reverseGeocodeCoordinates",
// "geocodeAddress", "listNearbyRoutes", "listStreetsInPolygonOsm" and "listRoutesInPolygon".
// They need a signed-in caller, check every argument before anything leaves the server, and
// fail with FailedPrecondition while their service is switched off. Geocoder requests go out
// only in their turn of `geocoderSpacing`, which the server's other geocoder users share; street
// lookups in each company's own turns (geodata/overpassIntervalMs apart, a few waiting at most),
// and their answers, up to 8 MiB, are read on a pool thread, not on the event loop.
class GeodataFunctions {
public:
    GeodataFunctions(const BackendSettings &settings, std::shared_ptr<GeodataRequestSpacing> geocoderSpacing);
    ~GeodataFunctions();

    void registerIn(FunctionRegistry &registry);

private:
    struct Service {
        QString configured;
        QString key;
        QString name;
    };

    // Nothing of `this` is used once a request is awaited: the server core may close meanwhile.
    QCoro::Task<QVariantMap> reverseGeocode(QString requester, QVariantMap data);
    QCoro::Task<QVariantMap> geocodeAddress(QString requester, QVariantMap data);
    QCoro::Task<QVariantMap> nearbyStreets(QString requester, QVariantMap data);
    QCoro::Task<QVariantMap> streetsInPolygon(QString requester, QVariantMap data);
    QCoro::Task<QVariantMap> routesInPolygon(QString requester, QVariantMap data);

    QCoro::Task<QByteArray> askGeocoder(QString requester, QString path, QList<std::pair<QString, QString>> query);
    QCoro::Task<QByteArray> askOverpass(QString requester, QString query);
    QUrl require(const Service &service) const;
    int overpassTimeoutSeconds() const;

    Service m_geocoder;
    Service m_overpass;
    int m_timeoutMs;
    QString m_userAgent;
    std::shared_ptr<GeodataHttpClient> m_http;
    std::shared_ptr<GeodataRequestSpacing> m_geocoderSpacing;
    std::shared_ptr<GeodataRequestSpacing> m_overpassSpacing;
};

} // namespace tarvio
