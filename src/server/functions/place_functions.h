#pragma once

#include "server/backend_settings.h"

#include <QCoroTask>
#include <QVariantMap>

#include <memory>

namespace tarvio {

class FunctionRegistry;
class GeodataHttpClient;
class GeodataRequestSpacing;

// "searchPlaceSuggestions" and "getPlaceDetails": the address search of the work-place dialogs,
// answered by the geocoder named in the backend settings (geodata/geocoderUrl). A search hands
// back a session token of the server's own making, which the caller sends with its next
// searches and its details request; a token the server did not make is replaced. They need a
// signed-in caller and fail with FailedPrecondition while the geocoder is switched off. Their
// requests go out in their turn of `geocoderSpacing`, shared with the server's other geocoder users.
class PlaceFunctions {
public:
    PlaceFunctions(const BackendSettings &settings, std::shared_ptr<GeodataRequestSpacing> geocoderSpacing);
    ~PlaceFunctions();

    void registerIn(FunctionRegistry &registry);

    static constexpr int kMaxQueryLength = 200;
    static constexpr int kMaxSuggestions = 8;

private:
    QCoro::Task<QVariantMap> searchSuggestions(QString requester, QVariantMap data);
    QCoro::Task<QVariantMap> placeDetails(QString requester, QVariantMap data);
    QCoro::Task<QByteArray> askGeocoder(QString requester, QString path, QList<std::pair<QString, QString>> parameters);

    QString m_geocoder;
    int m_timeoutMs;
    QString m_userAgent;
    std::shared_ptr<GeodataHttpClient> m_http;
    std::shared_ptr<GeodataRequestSpacing> m_geocoderSpacing;
};

namespace places {

// A Nominatim search answer as {"suggestions": [{description, placeId}]}; the place id names
// the map object ("N123", "W45", "R6"), which the details lookup takes.
QVariantList suggestionsFromSearch(const QByteArray &json);
// A Nominatim lookup answer as {placeId, address, name, lat, lng}; an empty map when the
// object is gone.
QVariantMap detailsFromLookup(const QByteArray &json);
// Whether `token` has the form of the tokens the server issues.
bool isIssuedToken(const QString &token);
QString newSessionToken();

} // namespace places

} // namespace tarvio
