/*
 * Answers geographic questions by checking the arguments, asking one of two configured web
 * services and reducing the reply to a map. Each registered function takes the same path: the
 * handler supplies the requester, the argument helpers refuse bad input before anything is sent,
 * and askGeocoder or askOverpass checks the configured address, takes a turn from that service's
 * spacing and sends the request. Geocoder replies are read where they arrive, while street lists,
 * which can be large, are read on a pool thread.
 */
#include "server/functions/geodata_functions.h"

#include "server/functions/function_registry.h"
#include "server/functions/geodata_http_client.h"
#include "server/functions/geodata_replies.h"
#include "server/functions/geodata_request_spacing.h"

#include "protocol/backend_error.h"
#include "protocol/value.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QRegularExpression>
#include <QThreadPool>

#include <cmath>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// The address, radius and polygon limits are also spelled out in the Italian messages below, so
// the two must change together.
constexpr int kMaxAddressLength = 300;
constexpr double kMinRadiusMeters = 1;
constexpr double kMaxRadiusMeters = 5000;
constexpr qsizetype kMinPolygonVertices = 3;
constexpr qsizetype kMaxPolygonVertices = 200;
// 8 * 1024 * 1024 is 8388608 bytes, the limit handed to the HTTP client for both services.
constexpr qint64 kMaxResponseBytes = 8 * 1024 * 1024;

[[noreturn]] void throwInvalid(const QString &message)
{
    throw BackendError(ErrorCode::InvalidArgument, message);
}

[[noreturn]] void throwInvalidPoint()
{
    throwInvalid(u"Coordinate non valide: servono una latitudine tra -90 e 90 e una longitudine "
                 "tra -180 e 180."_s);
}

// Takes only values that are already numbers, so the text "45.1" gives nothing. NaN must be
// dropped here because its comparisons are false: a test such as abs(NaN) > 90 would let it
// through as a valid latitude.
std::optional<double> finiteNumber(const QVariantMap &data, const QString &key)
{
    const QVariant value = data.value(key);
    const ValueKind kind = valueKind(value);
    if (kind != ValueKind::Integer && kind != ValueKind::Double)
        return std::nullopt;
    const double number = value.toDouble();
    return std::isfinite(number) ? std::optional(number) : std::nullopt;
}

std::optional<geodata::Vertex> vertexOf(const QVariantMap &data)
{
    const std::optional<double> latitude = finiteNumber(data, u"latitude"_s);
    const std::optional<double> longitude = finiteNumber(data, u"longitude"_s);
    // The limits themselves are valid: latitude 90 and longitude -180 pass, latitude 90.1 does
    // not.
    if (!latitude || !longitude || std::abs(*latitude) > 90 || std::abs(*longitude) > 180)
        return std::nullopt;
    return geodata::Vertex{*latitude, *longitude};
}

geodata::Vertex pointArgument(const QVariantMap &data)
{
    const std::optional<geodata::Vertex> point = vertexOf(data);
    if (!point)
        throwInvalidPoint();
    return *point;
}

double radiusArgument(const QVariantMap &data)
{
    const std::optional<double> radius = finiteNumber(data, u"radiusMeters"_s);
    if (!radius || *radius < kMinRadiusMeters || *radius > kMaxRadiusMeters)
        throwInvalid(u"Raggio non valido: deve essere tra 1 e 5000 metri."_s);
    return *radius;
}

QString addressArgument(const QVariantMap &data)
{
    const QVariant value = data.value(u"address"_s);
    // Trimmed before it is measured, so 300 characters with spaces around them still pass. A value
    // that is not text becomes empty and gets the same refusal as a blank address.
    const QString address = valueKind(value) == ValueKind::String ? value.toString().trimmed() : QString();
    if (address.isEmpty() || address.size() > kMaxAddressLength)
        throwInvalid(u"Indirizzo non valido: deve avere da 1 a 300 caratteri."_s);
    return address;
}

QList<geodata::Vertex> polygonArgument(const QVariantMap &data)
{
    const QVariant value = data.value(u"polygon"_s);
    const QVariantList entries = valueKind(value) == ValueKind::Array ? value.toList() : QVariantList();
    const auto refuse = [] {
        throwInvalid(u"Poligono non valido: servono da 3 a 200 vertici, ognuno con latitudine e "
                     "longitudine."_s);
    };
    // The count is checked before the loop, so an oversized list is refused without reading its
    // vertices.
    if (entries.size() < kMinPolygonVertices || entries.size() > kMaxPolygonVertices)
        refuse();
    QList<geodata::Vertex> polygon;
    for (const QVariant &entry : entries) {
        const std::optional<geodata::Vertex> vertex =
            valueKind(entry) == ValueKind::Map ? vertexOf(entry.toMap()) : std::nullopt;
        // One bad vertex refuses the whole polygon, since leaving it out would change the area
        // asked about. refuse() throws, so the dereference below always has a value.
        if (!vertex)
            refuse();
        polygon.append(*vertex);
    }
    return polygon;
}

// Only a language tag reaches the service; anything else asks for Italian.
QString languageArgument(const QVariantMap &data)
{
    // "it" and "en-GB" match and are passed on; "EN", "en_GB" and an absent value fall back to
    // "it".
    static const QRegularExpression tag(u"^[a-z]{2,3}(-[A-Za-z]{2,4})?$"_s);
    const QVariant value = data.value(u"language"_s);
    const QString language = valueKind(value) == ValueKind::String ? value.toString() : QString();
    return tag.match(language).hasMatch() ? language : u"it"_s;
}

QString coordinateText(double degrees)
{
    // The 'f' format never yields an exponent: 0.00001 becomes "0.0000100", not "1e-05". Seven
    // decimals of a degree of latitude are about one centimetre.
    return QString::number(degrees, 'f', 7);
}

// The answer is read on a pool thread: a large one takes the better part of a second, which the
// event loop owes every other connection. The streets are handed over in a box of their own, not
// as the future's result: the future's store outlives the reply, and whoever drops the last copy
// of the list frees every one of its values, which would be the event loop again.
QCoro::Task<QVariantMap> streetsReadAside(QCoro::Task<QByteArray> request, QVariantList (*read)(const QByteArray &))
{
    const QByteArray answer = co_await std::move(request);
    // Shared because the pool takes a copyable std::function, while QPromise can only be moved.
    // The lambda's copies also keep the promise and the box alive until the reading ends, whatever
    // becomes of the coroutine.
    auto promise = std::make_shared<QPromise<void>>();
    auto streets = std::make_shared<QVariantList>();
    QFuture<void> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, answer, read, streets] {
        try {
            *streets = read(answer);
        } catch (...) {
            // Carries a failed reading over to the coroutine, where the co_await below throws it
            // again, instead of letting it escape into the pool's thread.
            promise->setException(std::current_exception());
        }
        // Needed after success and failure alike: without it the future never finishes and the
        // coroutine never resumes.
        promise->finish();
    });
    co_await std::move(future);
    // No lock is needed, as the pool thread writes the box before finish() and it is read here
    // only after the await. Moving the list out leaves the box empty, so dropping a last copy of
    // it costs little.
    QVariantList list = std::move(*streets);
    co_return QVariantMap{{u"streets"_s, QVariant(std::move(list))}};
}

} // namespace

// The geocoder's spacing is handed in and can be shared with others who use that service. The one
// for Overpass belongs to this object and is kept per requester.
GeodataFunctions::GeodataFunctions(const BackendSettings &settings,
                                   std::shared_ptr<GeodataRequestSpacing> geocoderSpacing)
    : m_geocoder{settings.geocoderUrl, u"geodata/geocoderUrl"_s, u"di geocodifica"_s},
      m_overpass{settings.overpassUrl, u"geodata/overpassUrl"_s, u"di ricerca delle vie"_s},
      m_timeoutMs(settings.geodataTimeoutMs),
      m_userAgent(settings.geodataUserAgent),
      m_http(std::make_shared<GeodataHttpClient>()),
      m_geocoderSpacing(std::move(geocoderSpacing)),
      m_overpassSpacing(std::make_shared<GeodataRequestSpacing>(settings.overpassIntervalMs,
                                                                GeodataRequestSpacing::Scope::PerRequester))
{
}

GeodataFunctions::~GeodataFunctions() = default;

void GeodataFunctions::registerIn(FunctionRegistry &registry)
{
    // The handlers keep `this`, so this object must outlive their use by the registry. The
    // requester is derived from the context here, and the member functions see nothing else of it.
    const auto handler = [this](QCoro::Task<QVariantMap> (GeodataFunctions::*function)(QString, QVariantMap)) {
        return [this, function](FunctionContext context, QVariantMap data) {
            return (this->*function)(geodataRequester(context), std::move(data));
        };
    };
    registry.addAsync(u"reverseGeocodeCoordinates"_s, handler(&GeodataFunctions::reverseGeocode));
    registry.addAsync(u"geocodeAddress"_s, handler(&GeodataFunctions::geocodeAddress));
    registry.addAsync(u"listNearbyRoutes"_s, handler(&GeodataFunctions::nearbyStreets));
    registry.addAsync(u"listStreetsInPolygonOsm"_s, handler(&GeodataFunctions::streetsInPolygon));
    registry.addAsync(u"listRoutesInPolygon"_s, handler(&GeodataFunctions::routesInPolygon));
}

// Runs with each request, so a missing or malformed address shows as FailedPrecondition on the
// functions of that service alone: with only geocoderUrl set, address lookups still work and
// street lists are refused.
QUrl GeodataFunctions::require(const Service &service) const
{
    if (service.configured.trimmed().isEmpty())
        throw BackendError(ErrorCode::FailedPrecondition,
                           u"Servizio "_s % service.name % u" non configurato sul server ("_s
                               % service.key % u")."_s);
    const std::optional<QUrl> base = GeodataHttpClient::serviceBase(service.configured);
    if (!base)
        throw BackendError(ErrorCode::FailedPrecondition,
                           u"Indirizzo del servizio "_s % service.name
                               % u" non valido nella configurazione del server ("_s % service.key
                               % u")."_s);
    return *base;
}

int GeodataFunctions::overpassTimeoutSeconds() const
{
    // Rounds up to whole seconds, so that the limit written into the query is not shorter than the
    // client's own: 1000 ms gives 1, 1001 ms gives 2.
    return (m_timeoutMs + 999) / 1000;
}

QCoro::Task<QVariantMap> GeodataFunctions::reverseGeocode(QString requester, QVariantMap data)
{
    const geodata::Vertex point = pointArgument(data);
    const GeodataHttpClient::Parameters query{
        {u"format"_s, u"jsonv2"_s},
        {u"lat"_s, coordinateText(point.latitude)},
        {u"lon"_s, coordinateText(point.longitude)},
        {u"zoom"_s, u"18"_s},
        {u"addressdetails"_s, u"1"_s},
        {u"accept-language"_s, languageArgument(data)},
    };
    QCoro::Task<QByteArray> request = askGeocoder(requester, u"/reverse"_s, query);
    const QByteArray answer = co_await std::move(request);
    co_return geodata::addressFromReverse(answer);
}

QCoro::Task<QVariantMap> GeodataFunctions::geocodeAddress(QString requester, QVariantMap data)
{
    const QString address = addressArgument(data);
    const GeodataHttpClient::Parameters query{
        {u"format"_s, u"jsonv2"_s},
        {u"q"_s, address},
        {u"limit"_s, u"1"_s},
        {u"accept-language"_s, languageArgument(data)},
    };
    QCoro::Task<QByteArray> request = askGeocoder(requester, u"/search"_s, query);
    const QByteArray answer = co_await std::move(request);
    co_return geodata::positionFromSearch(answer);
}

QCoro::Task<QVariantMap> GeodataFunctions::nearbyStreets(QString requester, QVariantMap data)
{
    const geodata::Vertex centre = pointArgument(data);
    const double radius = radiusArgument(data);
    // The query and the reader form a pair: the reader has to understand the reply that this query
    // asks for. The same holds for the two polygon functions below.
    QCoro::Task<QVariantMap> reply = streetsReadAside(
        askOverpass(requester, geodata::nearbyStreetsQuery(centre, radius, overpassTimeoutSeconds())), &geodata::streetNames);
    co_return co_await std::move(reply);
}

QCoro::Task<QVariantMap> GeodataFunctions::streetsInPolygon(QString requester, QVariantMap data)
{
    const QList<geodata::Vertex> polygon = polygonArgument(data);
    QCoro::Task<QVariantMap> reply = streetsReadAside(
        askOverpass(requester, geodata::streetsWithCivicsQuery(polygon, overpassTimeoutSeconds())),
        &geodata::streetsWithCivics);
    co_return co_await std::move(reply);
}

QCoro::Task<QVariantMap> GeodataFunctions::routesInPolygon(QString requester, QVariantMap data)
{
    const QList<geodata::Vertex> polygon = polygonArgument(data);
    QCoro::Task<QVariantMap> reply = streetsReadAside(
        askOverpass(requester, geodata::routesQuery(polygon, overpassTimeoutSeconds())), &geodata::routeNames);
    co_return co_await std::move(reply);
}

QCoro::Task<QByteArray> GeodataFunctions::askGeocoder(QString requester, QString path, GeodataHttpClient::Parameters query)
{
    const QUrl base = require(m_geocoder);
    // The address is checked first, so a service that is not configured is refused without using
    // up a turn.
    QCoro::Task<QByteArray> request = getInTurn(m_geocoderSpacing->turn(requester), m_http, base, path, query,
                                                {m_timeoutMs, kMaxResponseBytes, m_userAgent});
    co_return co_await std::move(request);
}

QCoro::Task<QByteArray> GeodataFunctions::askOverpass(QString requester, QString query)
{
    const QUrl base = require(m_overpass);
    // The query travels in the form's body, so a polygon of 200 vertices does not lengthen the
    // URL.
    const GeodataHttpClient::Parameters form{{u"data"_s, query}};
    QCoro::Task<QByteArray> request = postFormInTurn(m_overpassSpacing->turn(requester), m_http, base,
                                                     u"/api/interpreter"_s, form,
                                                     {m_timeoutMs, kMaxResponseBytes, m_userAgent});
    co_return co_await std::move(request);
}

} // namespace tarvio
