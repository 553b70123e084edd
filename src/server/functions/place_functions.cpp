/*
 * Searches places and looks up a single one through a Nominatim geocoder. The registered handlers
 * take the requester from the context, check the arguments, then wait in askGeocoder for a turn of
 * the spacing before the GET goes out; the functions in places turn the JSON answer into maps for
 * the client. A suggestion's placeId is the key to the second call: "W123" from a search is what
 * the lookup sends as osm_ids. The coroutines read members only before a wait and use locals after
 * it.
 */
#include "server/functions/place_functions.h"

#include "server/functions/function_registry.h"
#include "server/functions/geodata_http_client.h"
#include "server/functions/geodata_request_spacing.h"

#include "protocol/backend_error.h"
#include "protocol/value.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kMaxResponseBytes = 2 * 1024 * 1024;
constexpr int kTokenWords = 6; // 24 random bytes, 32 characters

[[noreturn]] void throwInvalid(const QString &message)
{
    throw BackendError(ErrorCode::InvalidArgument, message);
}

QString textArgument(const QVariantMap &data, const QString &key)
{
    // Only a real string counts: a missing value or a number reads as empty, and each caller
    // decides what empty means.
    const QVariant value = data.value(key);
    return valueKind(value) == ValueKind::String ? value.toString() : QString();
}

QString queryArgument(const QVariantMap &data)
{
    const QString query = textArgument(data, u"query"_s).trimmed();
    // The message spells out the bounds, so it has to change along with kMaxQueryLength.
    if (query.isEmpty() || query.size() > PlaceFunctions::kMaxQueryLength)
        throwInvalid(u"Ricerca non valida: deve avere da 1 a 200 caratteri."_s);
    return query;
}

QString placeIdArgument(const QVariantMap &data)
{
    // Takes the ids that placeIdOf builds; 19 digits are enough for the largest qint64.
    static const QRegularExpression form(u"^[NWR][0-9]{1,19}$"_s);
    const QString placeId = textArgument(data, u"placeId"_s);
    if (!form.match(placeId).hasMatch())
        throwInvalid(u"Luogo non valido."_s);
    return placeId;
}

// Only a language tag reaches the service; anything else asks for Italian.
QString languageArgument(const QVariantMap &data)
{
    static const QRegularExpression tag(u"^[a-z]{2,3}(-[A-Za-z]{2,4})?$"_s);
    const QString language = textArgument(data, u"language"_s);
    return tag.match(language).hasMatch() ? language : u"it"_s;
}

QString sessionTokenOf(const QVariantMap &data)
{
    const QString token = textArgument(data, u"sessionToken"_s);
    // A missing or malformed token is replaced, not refused, so a first search gets its token from
    // the answer.
    return places::isIssuedToken(token) ? token : places::newSessionToken();
}

QJsonArray answerArray(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Valid JSON that is not a list, such as an object, is refused like broken JSON.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw BackendError(ErrorCode::Unavailable, u"Risposta del servizio di geocodifica non leggibile."_s);
    return document.array();
}

QString placeIdOf(const QJsonObject &place)
{
    const QString type = place.value("osm_type"_L1).toString();
    // -1 stands for a missing or non-integer id, which the next check drops.
    const qint64 id = place.value("osm_id"_L1).toInteger(-1);
    if (type.isEmpty() || id < 0)
        return {};
    // The type's first letter becomes the prefix: "way" with id 123 gives "W123".
    const QChar letter = type.at(0).toUpper();
    if (letter != u'N' && letter != u'W' && letter != u'R')
        return {};
    return letter + QString::number(id);
}

// Nominatim writes coordinates as text; an unreadable one stays unknown.
QVariant coordinateOf(const QJsonObject &place, QLatin1StringView key)
{
    bool ok = false;
    const double value = place.value(key).toString().toDouble(&ok);
    // Unknown is null rather than 0, because 0 is a real coordinate. A JSON number ends up null
    // too, as toString() gives empty text for it.
    return ok ? QVariant(value) : QVariant();
}

} // namespace

namespace places {

QVariantList suggestionsFromSearch(const QByteArray &json)
{
    QVariantList suggestions;
    for (const QJsonValue &entry : answerArray(json)) {
        const QJsonObject place = entry.toObject();
        const QString description = place.value("display_name"_L1).toString();
        const QString placeId = placeIdOf(place);
        // An entry lacking either part is skipped and does not count towards the maximum.
        if (description.isEmpty() || placeId.isEmpty())
            continue;
        suggestions.append(QVariantMap{{u"description"_s, description}, {u"placeId"_s, placeId}});
        if (suggestions.size() == PlaceFunctions::kMaxSuggestions)
            break;
    }
    return suggestions;
}

QVariantMap detailsFromLookup(const QByteArray &json)
{
    const QJsonArray places = answerArray(json);
    // An empty list means no place was found; the client then gets an empty map, not an error.
    if (places.isEmpty())
        return {};
    const QJsonObject place = places.first().toObject();
    QVariantMap details{{u"placeId"_s, placeIdOf(place)},
                        {u"address"_s, place.value("display_name"_L1).toString()},
                        {u"lat"_s, coordinateOf(place, "lat"_L1)},
                        {u"lng"_s, coordinateOf(place, "lon"_L1)}};
    const QString name = place.value("name"_L1).toString();
    if (!name.isEmpty())
        details.insert(u"name"_s, name);
    return details;
}

bool isIssuedToken(const QString &token)
{
    // Judges the form alone, so it has to match what newSessionToken makes: 6 words are 24 bytes
    // and 32 characters, while 8 words would give 43 and each token would be replaced.
    static const QRegularExpression form(u"^[A-Za-z0-9_-]{32}$"_s);
    return form.match(token).hasMatch();
}

QString newSessionToken()
{
    quint32 words[kTokenWords];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char *>(words), sizeof(words));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace places

// The spacing comes from outside, which lets other users of the same geocoder keep one pace with
// this object. It must not be null, as askGeocoder calls it directly.
PlaceFunctions::PlaceFunctions(const BackendSettings &settings,
                               std::shared_ptr<GeodataRequestSpacing> geocoderSpacing)
    : m_geocoder(settings.geocoderUrl),
      m_timeoutMs(settings.geodataTimeoutMs),
      m_userAgent(settings.geodataUserAgent),
      m_http(std::make_shared<GeodataHttpClient>()),
      m_geocoderSpacing(std::move(geocoderSpacing))
{
}

PlaceFunctions::~PlaceFunctions() = default;

void PlaceFunctions::registerIn(FunctionRegistry &registry)
{
    // The handlers capture this, so the object has to outlive the registry's use of them.
    // geodataRequester refuses a caller without a company before any coroutine starts.
    registry.addAsync(u"searchPlaceSuggestions"_s,
                      [this](FunctionContext context, QVariantMap data) {
                          return searchSuggestions(geodataRequester(context), std::move(data));
                      });
    registry.addAsync(u"getPlaceDetails"_s,
                      [this](FunctionContext context, QVariantMap data) {
                          return placeDetails(geodataRequester(context), std::move(data));
                      });
}

namespace {

// Runs at each request, not at construction, so a server without a geocoder can start and only
// these functions fail.
QUrl requireGeocoder(const QString &configured)
{
    if (configured.trimmed().isEmpty())
        throw BackendError(ErrorCode::FailedPrecondition,
                           u"Servizio di ricerca dei luoghi non configurato sul server (geodata/geocoderUrl)."_s);
    const std::optional<QUrl> base = GeodataHttpClient::serviceBase(configured);
    if (!base)
        throw BackendError(ErrorCode::FailedPrecondition,
                           u"Indirizzo del servizio di ricerca dei luoghi non valido nella configurazione "
                           "del server (geodata/geocoderUrl)."_s);
    return *base;
}

} // namespace

// Parameters are taken by value because the coroutine can go on after the caller's expression has
// ended, when references would dangle.
QCoro::Task<QByteArray> PlaceFunctions::askGeocoder(QString requester, QString path, GeodataHttpClient::Parameters parameters)
{
    const QUrl base = requireGeocoder(m_geocoder);
    // A bad address has already failed above, before a turn is taken. Errors of the turn, such as
    // too many waiting requests, reach the caller through the co_await.
    QCoro::Task<QByteArray> request = getInTurn(m_geocoderSpacing->turn(requester), m_http, base, path, parameters,
                                                {m_timeoutMs, kMaxResponseBytes, m_userAgent});
    co_return co_await std::move(request);
}

QCoro::Task<QVariantMap> PlaceFunctions::searchSuggestions(QString requester, QVariantMap data)
{
    const QString query = queryArgument(data);
    // The token is not sent to the geocoder; it only goes back to the client with the suggestions.
    const QString token = sessionTokenOf(data);
    const GeodataHttpClient::Parameters parameters{
        {u"format"_s, u"jsonv2"_s},
        {u"q"_s, query},
        {u"limit"_s, QString::number(kMaxSuggestions)},
        {u"accept-language"_s, languageArgument(data)},
    };
    QCoro::Task<QByteArray> request = askGeocoder(requester, u"/search"_s, parameters);
    const QByteArray answer = co_await std::move(request);
    co_return QVariantMap{{u"suggestions"_s, places::suggestionsFromSearch(answer)}, {u"sessionToken"_s, token}};
}

QCoro::Task<QVariantMap> PlaceFunctions::placeDetails(QString requester, QVariantMap data)
{
    // Checked before askGeocoder, so a malformed id uses up no turn.
    const QString placeId = placeIdArgument(data);
    const GeodataHttpClient::Parameters parameters{
        {u"format"_s, u"jsonv2"_s},
        {u"osm_ids"_s, placeId},
        {u"accept-language"_s, languageArgument(data)},
    };
    QCoro::Task<QByteArray> request = askGeocoder(requester, u"/lookup"_s, parameters);
    const QByteArray answer = co_await std::move(request);
    co_return places::detailsFromLookup(answer);
}

} // namespace tarvio
