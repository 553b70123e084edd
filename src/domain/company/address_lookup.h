#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace tarvio {

struct AddressSuggestion {
    QString text;
    QString id;
};

// Where a chosen suggestion lies; a side the lookup did not give stays none.
struct AddressPosition {
    std::optional<double> lat;
    std::optional<double> lng;
};

struct AddressSuggestions {
    QList<AddressSuggestion> suggestions;
    // What the lookup wants back with the field's next calls (a search session), if anything.
    std::optional<QString> session;
};

// What an address field asks while the user types; the calls throw on failure. The field may
// be gone before a call answers: a call touches nothing of its lookup after it waited.
class AddressLookup {
public:
    virtual ~AddressLookup() = default;
    // Shorter queries (after trimming) are not searched.
    virtual int minQueryLength() const = 0;
    virtual QCoro::Task<AddressSuggestions> suggestions(QString query, std::optional<QString> session) = 0;
    // None when the lookup knows nothing of the suggestion.
    virtual QCoro::Task<std::optional<AddressPosition>> position(AddressSuggestion chosen,
                                                                 std::optional<QString> session) = 0;
};

// Which suggestion the field is resolving: each choice, and each edit of the address after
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
