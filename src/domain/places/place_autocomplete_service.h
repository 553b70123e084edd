#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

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

// The address search behind the work-place dialogs, through the server functions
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

// Which suggestion the dialog is resolving: each choice, and each edit of the address after
// it, starts a new round, and only the details of the current round are taken.
class PlaceChoiceCounter {
public:
    quint64 choose() { return ++m_round; }
    void addressEdited() { ++m_round; }
    bool isCurrent(quint64 round) const { return round == m_round; }

private:
    quint64 m_round = 0;
};

// A failing search is told once: the first failure of a run of failures is shown, the next ones
// are not, until a search succeeds again.
class SearchFailureGate {
public:
    // True when this failure is to be shown.
    bool failed();
    void succeeded() { m_failing = false; }

private:
    bool m_failing = false;
};

} // namespace tarvio
