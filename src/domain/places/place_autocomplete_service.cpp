/*
 * Sends place searches and detail requests to the server functions and turns their loosely typed
 * replies into checked values. Each fetch builds its request, awaits the call and passes the reply
 * to a static reader; those builders and readers work without a backend. PlaceAddressLookup adapts
 * the service to the address field's interface. The session token is not stored here: it comes in
 * with each call, and a search hands back the one to use next.
 */
#include "domain/places/place_autocomplete_service.h"

#include "backend/functions.h"
#include "protocol/backend_error.h"
#include "protocol/value.h"

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// It never returns, which is why the switches below need no value after a call to it. The text
// names the offending key.
[[noreturn]] void wrongShape(const QString &what)
{
    throw BackendError(ErrorCode::InvalidArgument, u"Risposta della ricerca dei luoghi non valida: "_s % what);
}

// Missing and null both give none, while an empty text stays a value of its own.
std::optional<QString> optionalText(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    switch (valueKind(value)) {
    case ValueKind::Null:
        return std::nullopt;
    case ValueKind::String:
        return value.toString();
    default:
        wrongShape(key);
    }
}

std::optional<double> castToDouble(const QVariant &value, const QString &key)
{
    switch (valueKind(value)) {
    case ValueKind::Integer:
    case ValueKind::Double:
        return value.toDouble();
    case ValueKind::String: {
        bool ok = false;
        // Text is read with a decimal point whatever the system's language: " 45.5 " gives 45.5,
        // while "45,5", "abc" and a blank text are refused.
        const double number = value.toString().trimmed().toDouble(&ok);
        if (!ok)
            wrongShape(key);
        return number;
    }
    default:
        // Null, but also a list, map or truth value, counts as an unknown coordinate and does not
        // fail the reply.
        return std::nullopt;
    }
}

// The language is fixed to Italian, and the session token is left out entirely when there is none,
// not sent as null.
QVariantMap requestOf(const QString &key, const QString &value, const std::optional<QString> &sessionToken)
{
    QVariantMap request{{key, value}, {u"language"_s, u"it"_s}};
    if (sessionToken)
        request.insert(u"sessionToken"_s, *sessionToken);
    return request;
}

} // namespace

PlaceSuggestion PlaceSuggestion::fromJson(const QVariantMap &map)
{
    return {optionalText(map, u"description"_s).value_or(QString()),
            optionalText(map, u"placeId"_s).value_or(QString())};
}

PlaceDetails PlaceDetails::fromJson(const QVariantMap &map)
{
    // PlaceDetails has no field for the id; this call only refuses a reply whose id is not text.
    optionalText(map, u"placeId"_s);
    return {optionalText(map, u"address"_s), optionalText(map, u"name"_s),
            castToDouble(map.value(u"lat"_s), u"lat"_s), castToDouble(map.value(u"lng"_s), u"lng"_s)};
}

PlaceAutocompleteService::PlaceAutocompleteService(Functions *functions) : m_functions(functions) {}

QVariantMap PlaceAutocompleteService::suggestionsRequest(const QString &query,
                                                         const std::optional<QString> &sessionToken)
{
    return requestOf(u"query"_s, query, sessionToken);
}

QVariantMap PlaceAutocompleteService::detailsRequest(const QString &placeId,
                                                     const std::optional<QString> &sessionToken)
{
    return requestOf(u"placeId"_s, placeId, sessionToken);
}

PlaceSuggestionsResult PlaceAutocompleteService::readSuggestionsReply(const QVariantMap &reply,
                                                                      const std::optional<QString> &sentToken)
{
    PlaceSuggestionsResult result;
    const QVariant suggestions = reply.value(u"suggestions"_s);
    // A missing or null list means no suggestions. Any other kind, or a single entry that is no
    // map, fails the whole reply and not just that entry.
    if (valueKind(suggestions) != ValueKind::Null && valueKind(suggestions) != ValueKind::Array)
        wrongShape(u"suggestions"_s);
    for (const QVariant &entry : suggestions.toList()) {
        if (valueKind(entry) != ValueKind::Map)
            wrongShape(u"suggestions"_s);
        result.suggestions.append(PlaceSuggestion::fromJson(entry.toMap()));
    }
    const std::optional<QString> token = optionalText(reply, u"sessionToken"_s);
    // The server's token replaces the one sent; if the reply has none, the sent one carries on.
    // Sent "t1" and answered without a token, the result holds "t1".
    result.sessionToken = token ? token : sentToken;
    return result;
}

std::optional<PlaceDetails> PlaceAutocompleteService::readDetailsReply(const QVariantMap &reply)
{
    // An empty reply means the place was not found, which differs from a found place whose fields
    // are all unknown.
    if (reply.isEmpty())
        return std::nullopt;
    return PlaceDetails::fromJson(reply);
}

QCoro::Task<PlaceSuggestionsResult> PlaceAutocompleteService::fetchSuggestions(QString query,
                                                                               std::optional<QString> sessionToken) const
{
    // The QPointer becomes null when the Functions object is destroyed, so this also covers a
    // backend that went away after construction.
    if (!m_functions)
        throw BackendError(ErrorCode::Unavailable, u"Servizio non disponibile."_s);
    const QVariantMap request = suggestionsRequest(query, sessionToken);
    const QVariantMap reply = co_await m_functions->call(u"searchPlaceSuggestions"_s, request);
    co_return readSuggestionsReply(reply, sessionToken);
}

QCoro::Task<std::optional<PlaceDetails>> PlaceAutocompleteService::fetchDetails(QString placeId,
                                                                                std::optional<QString> sessionToken) const
{
    if (!m_functions)
        throw BackendError(ErrorCode::Unavailable, u"Servizio non disponibile."_s);
    const QVariantMap request = detailsRequest(placeId, sessionToken);
    const QVariantMap reply = co_await m_functions->call(u"getPlaceDetails"_s, request);
    co_return readDetailsReply(reply);
}

PlaceAddressLookup::PlaceAddressLookup(Functions *functions, std::shared_ptr<std::optional<PlaceDetails>> latestDetails)
    : m_places(functions), m_latestDetails(std::move(latestDetails))
{
}

// Passes on the token from the result, not the one received, so the field continues with whatever
// the server last gave.
QCoro::Task<AddressSuggestions> PlaceAddressLookup::suggestions(QString query, std::optional<QString> session)
{
    // Copied before the wait: the field, and this lookup with it, may be gone when it answers.
    const PlaceAutocompleteService places = m_places;
    const PlaceSuggestionsResult result = co_await places.fetchSuggestions(query, session);
    AddressSuggestions found{{}, result.sessionToken};
    for (const PlaceSuggestion &suggestion : result.suggestions)
        found.suggestions.append({suggestion.description, suggestion.placeId});
    co_return found;
}

QCoro::Task<std::optional<AddressPosition>> PlaceAddressLookup::position(AddressSuggestion chosen,
                                                                         std::optional<QString> session)
{
    const PlaceAutocompleteService places = m_places;
    // Copying the shared pointer keeps its target alive during the wait, even if this lookup is
    // destroyed meanwhile.
    const std::shared_ptr<std::optional<PlaceDetails>> latest = m_latestDetails;
    const std::optional<PlaceDetails> details = co_await places.fetchDetails(chosen.id, session);
    // An answer without details clears what an earlier choice left here. When the fetch throws,
    // this line is not reached and the earlier details stay.
    if (latest)
        *latest = details;
    if (!details)
        co_return std::nullopt;
    // Either coordinate may still be none if the server did not give it.
    co_return AddressPosition{details->lat, details->lng};
}

} // namespace tarvio
