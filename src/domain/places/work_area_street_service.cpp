/*
 * Finds the streets in or near a work area and the position of an address, through server
 * functions with fallbacks. For a polygon two functions are asked in turn and their replies parsed
 * into sorted StreetResult values; failures travel as values in a variant, so each public method
 * decides whether to hide or throw them. An address goes to the server first and then to the
 * platform's geocoder. The helper coroutines take their arguments by value, so these outlive every
 * wait.
 */
#include "domain/places/work_area_street_service.h"

#include "backend/functions.h"
#include "platform/location_service.h"
#include "protocol/backend_error.h"
#include "domain/company/record_fields.h"

#include <algorithm>
#include <variant>

namespace tarvio {

namespace {

const QString kLanguage = QStringLiteral("it");

using record_fields::isNumber;
using record_fields::isText;

// Accepts both list types a QVariant may hold; anything else, including a missing value, reads as
// an empty list.
QVariantList listOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
        return value.toList();
    return {};
}

// The trimmed, non-empty texts of a list, in their order; other entries are skipped.
QStringList cleanTexts(const QVariant &value)
{
    QStringList texts;
    for (const QVariant &entry : listOf(value)) {
        if (!isText(entry))
            continue;
        const QString text = entry.toString().trimmed();
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts;
}

// An entry may be a plain text, which gives a street without civics, or a map with "name" and
// "civics". " Via Roma " gives the name "Via Roma". A blank name, or an entry of another kind,
// gives none.
std::optional<StreetResult> streetOf(const QVariant &entry)
{
    StreetResult street;
    if (isText(entry)) {
        street.name = entry.toString().trimmed();
    } else if (entry.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = entry.toMap();
        const QVariant name = map.value(QStringLiteral("name"));
        street.name = isText(name) ? name.toString().trimmed() : QString();
        street.civics = cleanTexts(map.value(QStringLiteral("civics")));
    }
    if (street.name.isEmpty())
        return std::nullopt;
    return street;
}

// The vertices keep their order, since it defines the polygon's outline.
QVariantList polygonArgument(const QList<MapCoordinate> &polygon)
{
    QVariantList vertices;
    for (const MapCoordinate &vertex : polygon) {
        vertices.append(QVariantMap{{QStringLiteral("latitude"), vertex.latitude},
                                    {QStringLiteral("longitude"), vertex.longitude}});
    }
    return vertices;
}

// Streets of one polygon function; the call's error when it fails.
QCoro::Task<std::variant<QList<StreetResult>, BackendError>> callPolygonFunction(QPointer<Functions> functions,
                                                                                 QString name,
                                                                                 QVariantMap arguments)
{
    if (!functions)
        co_return BackendError(ErrorCode::Unavailable, QStringLiteral("Backend non disponibile"));
    std::optional<QVariantMap> reply;
    try {
        reply = co_await functions->call(name, arguments);
    } catch (const BackendError &error) {
        // A BackendError is returned with its code intact; other exceptions are wrapped as
        // Internal with their own text. Returning instead of throwing lets the caller go on to the
        // next function.
        co_return error;
    } catch (const std::exception &error) {
        co_return BackendError(ErrorCode::Internal, QString::fromUtf8(error.what()));
    }
    co_return WorkAreaStreetService::parseStreetResults(reply->value(QStringLiteral("streets")));
}

// Either function's streets, the first that has some; none found is an empty list when at least
// one function answered, else the last failure.
QCoro::Task<std::variant<QList<StreetResult>, BackendError>> streetsFromEitherFunction(QPointer<Functions> functions,
                                                                                       QList<MapCoordinate> polygon)
{
    const QVariantMap arguments{{QStringLiteral("polygon"), polygonArgument(polygon)},
                                {QStringLiteral("language"), kLanguage}};
    // The order matters: the second function is asked only when the first fails or finds nothing.
    const QStringList functionsInTurn{QStringLiteral("listStreetsInPolygonOsm"),
                                      QStringLiteral("listRoutesInPolygon")};
    std::optional<BackendError> failure;
    // Kept apart from failure, because an empty answer outweighs an error. If the first function
    // fails and the second answers with no streets, the result is an empty list; only if both fail
    // does the second one's error come back.
    bool answered = false;
    for (const QString &name : functionsInTurn) {
        std::variant<QList<StreetResult>, BackendError> outcome = co_await callPolygonFunction(functions, name, arguments);
        if (const auto *error = std::get_if<BackendError>(&outcome)) {
            failure = *error;
            continue;
        }
        answered = true;
        const QList<StreetResult> &streets = std::get<QList<StreetResult>>(outcome);
        if (!streets.isEmpty())
            co_return QList<StreetResult>(streets);
    }
    if (!answered && failure)
        co_return BackendError(*failure);
    co_return QList<StreetResult>();
}

// Any failure ends as none, be it a missing backend, an exception or a reply without two numeric
// coordinates, so that geocodeAddress can try its next source.
QCoro::Task<std::optional<MapCoordinate>> callGeocodeFunction(QPointer<Functions> functions,
                                                              QVariantMap arguments)
{
    if (!functions)
        co_return std::nullopt;
    std::optional<QVariantMap> reply;
    try {
        reply = co_await functions->call(QStringLiteral("geocodeAddress"), arguments);
    } catch (...) {
        // The platform geocoder is asked next.
    }
    if (!reply)
        co_return std::nullopt;
    const QVariant latitude = reply->value(QStringLiteral("latitude"));
    const QVariant longitude = reply->value(QStringLiteral("longitude"));
    if (!isNumber(latitude) || !isNumber(longitude))
        co_return std::nullopt;
    co_return MapCoordinate::normalized(latitude.toDouble(), longitude.toDouble());
}

// Compares code units, so "Via Z" comes before "via A".
bool byName(const StreetResult &left, const StreetResult &right)
{
    return QString::compare(left.name, right.name, Qt::CaseSensitive) < 0;
}

} // namespace

WorkAreaStreetService::WorkAreaStreetService(Functions *functions) : m_functions(functions)
{
}

QCoro::Task<QStringList> WorkAreaStreetService::fetchStreetNames(double latitude, double longitude,
                                                                 double radiusMeters)
{
    // Unlike geocodeAddress, this method has no second source, so a missing backend is thrown, and
    // errors of the call itself reach the caller too.
    if (!m_functions)
        throw BackendError(ErrorCode::Unavailable, QStringLiteral("Backend non disponibile"));
    const QVariantMap arguments{{QStringLiteral("latitude"), latitude},
                                {QStringLiteral("longitude"), longitude},
                                {QStringLiteral("radiusMeters"), radiusMeters},
                                {QStringLiteral("language"), kLanguage}};
    const QVariantMap reply = co_await m_functions->call(QStringLiteral("listNearbyRoutes"), arguments);
    // Entries that are blank or not text are dropped here; names that occur twice stay twice.
    QStringList names = cleanTexts(reply.value(QStringLiteral("streets")));
    // Code-unit order, as the lists were always sorted: capitals first, accented letters last.
    std::sort(names.begin(), names.end(), [](const QString &left, const QString &right) {
        return QString::compare(left, right, Qt::CaseSensitive) < 0;
    });
    co_return names;
}

// For callers that can do without streets: a failure of both functions gives an empty list, just
// like an area with none. Use lookUpStreetsInPolygon where the two must be told apart.
QCoro::Task<QList<StreetResult>> WorkAreaStreetService::fetchStreetsInPolygon(QList<MapCoordinate> polygon)
{
    // Fewer than three vertices enclose no area, so no server call is made.
    if (polygon.size() < 3)
        co_return QList<StreetResult>();
    std::variant<QList<StreetResult>, BackendError> outcome =
        co_await streetsFromEitherFunction(m_functions, std::move(polygon));
    if (auto *streets = std::get_if<QList<StreetResult>>(&outcome))
        co_return QList<StreetResult>(*streets);
    co_return QList<StreetResult>();
}

// Same search as fetchStreetsInPolygon, but the error is thrown when neither function answered. An
// empty list therefore means that at least one of them replied, or that the polygon had fewer than
// three vertices.
QCoro::Task<QList<StreetResult>> WorkAreaStreetService::lookUpStreetsInPolygon(QList<MapCoordinate> polygon)
{
    if (polygon.size() < 3)
        co_return QList<StreetResult>();
    std::variant<QList<StreetResult>, BackendError> outcome =
        co_await streetsFromEitherFunction(m_functions, std::move(polygon));
    if (auto *error = std::get_if<BackendError>(&outcome))
        throw BackendError(*error);
    co_return QList<StreetResult>(std::get<QList<StreetResult>>(outcome));
}

QCoro::Task<std::optional<MapCoordinate>> WorkAreaStreetService::geocodeAddress(QString address)
{
    const QVariantMap arguments{{QStringLiteral("address"), address},
                                {QStringLiteral("language"), kLanguage}};
    const std::optional<MapCoordinate> fromServer = co_await callGeocodeFunction(m_functions, arguments);
    if (fromServer)
        co_return fromServer;
    // Reached only when the server gave no position. The service is a local of this coroutine, so
    // it lives until its answer has arrived.
    LocationService platform;
    const std::optional<ResolvedLocation> fromPlatform = co_await platform.geocodeAddress(address);
    if (!fromPlatform)
        co_return std::nullopt;
    co_return MapCoordinate::normalized(fromPlatform->latitude, fromPlatform->longitude);
}

// Entries that yield no street are skipped without failing the rest, and a value that is no list
// gives an empty result.
QList<StreetResult> WorkAreaStreetService::parseStreetResults(const QVariant &streets)
{
    QList<StreetResult> results;
    for (const QVariant &entry : listOf(streets)) {
        if (std::optional<StreetResult> street = streetOf(entry))
            results.append(*street);
    }
    // A stable sort keeps streets of the same name in the order of the reply; they are not merged,
    // so each keeps its own civics.
    std::stable_sort(results.begin(), results.end(), byName);
    return results;
}

} // namespace tarvio
