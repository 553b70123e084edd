#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The queries sent to the OpenStreetMap-compatible services behind the geodata functions and
// the reading of their answers. Answers that cannot be read throw BackendError(Unavailable);
// lookups that found nothing throw NotFound.
namespace tarvio::geodata {

struct Vertex {
    double latitude = 0;
    double longitude = 0;
};

// Overpass QL. `timeoutSeconds` bounds the work on the service's side too.
QString nearbyStreetsQuery(const Vertex &centre, double radiusMeters, int timeoutSeconds);
// Named highways in the polygon and the house numbers of addresses there.
QString streetsWithCivicsQuery(const QList<Vertex> &polygon, int timeoutSeconds);
// Highways in the polygon named by name, official name or road number.
QString routesQuery(const QList<Vertex> &polygon, int timeoutSeconds);

// From a Nominatim reverse answer: {formattedAddress, components}, the address written the
// Italian way ("Via Roma 10, 20121 Milano MI"), else the service's own display name.
QVariantMap addressFromReverse(const QByteArray &json);
// From a Nominatim search answer: {latitude, longitude, displayName} of the first match.
QVariantMap positionFromSearch(const QByteArray &json);
// From an Overpass answer: the distinct street names in the order received.
QVariantList streetNames(const QByteArray &json);
QVariantList routeNames(const QByteArray &json);
// From an Overpass answer: [{name, civics}] with each street's distinct house numbers.
QVariantList streetsWithCivics(const QByteArray &json);

} // namespace tarvio::geodata
