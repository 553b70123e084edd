#pragma once

#include "domain/company/address_lookup.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace tarvio {

class Functions;

struct PlaceSuggestion {
    QString description;
    QString placeId;

    // Missing fields read as "". Throws BackendError(InvalidArgument) for a field of another kind.
    static PlaceSuggestion fromJson(const QVariantMap &map);
};

struct PlaceSuggestionsResult {
    QList<PlaceSuggestion> suggestions;
    // What the caller sends with its next search and its details request.
    std::optional<QString> sessionToken;
};

struct PlaceDetails {
    std::optional<QString> address;
    std::optional<QString> name;
    std::optional<double> lat;
    std::optional<double> lng;

    // A coordinate may be a number or a decimal text; missing or of another kind gives none, a
    // text that does not parse fails. Throws BackendError(InvalidArgument) for a wrong shape.
    static PlaceDetails fromJson(const QVariantMap &map);
};

// The address search behind the work-place and meeting-point dialogs, through the server functions
// "searchPlaceSuggestions" and "getPlaceDetails". The caller owns the session token and passes
// it in; nothing is caught here.
class PlaceAutocompleteService {
public:
    explicit PlaceAutocompleteService(Functions *functions);

    QCoro::Task<PlaceSuggestionsResult> fetchSuggestions(QString query,
                                                         std::optional<QString> sessionToken = std::nullopt) const;
    // None when the reply carries no data.
    QCoro::Task<std::optional<PlaceDetails>> fetchDetails(QString placeId,
                                                          std::optional<QString> sessionToken = std::nullopt) const;

    // What the two calls send: "sessionToken" only when there is one.
    static QVariantMap suggestionsRequest(const QString &query, const std::optional<QString> &sessionToken);
    static QVariantMap detailsRequest(const QString &placeId, const std::optional<QString> &sessionToken);
    static PlaceSuggestionsResult readSuggestionsReply(const QVariantMap &reply,
                                                       const std::optional<QString> &sentToken);
    static std::optional<PlaceDetails> readDetailsReply(const QVariantMap &reply);

    // The dialogs search only from this many characters on, counted after trimming.
    static constexpr int kMinQueryLength = 3;

private:
    QPointer<Functions> m_functions;
};

// The service as an address field asks it: the suggestions, and the position of the one chosen.
// The details of the latest answer (none when it found nothing) are put in `latestDetails` when
// one is given, for a caller that wants more than the position.
class PlaceAddressLookup : public AddressLookup {
public:
    explicit PlaceAddressLookup(Functions *functions,
                                std::shared_ptr<std::optional<PlaceDetails>> latestDetails = nullptr);

    int minQueryLength() const override { return PlaceAutocompleteService::kMinQueryLength; }
    QCoro::Task<AddressSuggestions> suggestions(QString query, std::optional<QString> session) override;
    QCoro::Task<std::optional<AddressPosition>> position(AddressSuggestion chosen,
                                                         std::optional<QString> session) override;

private:
    PlaceAutocompleteService m_places;
    std::shared_ptr<std::optional<PlaceDetails>> m_latestDetails;
};

} // namespace tarvio
