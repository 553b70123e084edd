#pragma once

#include "domain/company/address_lookup.h"
#include "ui/form_field.h"

#include <QCoroTask>
#include <QList>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QListWidget;

namespace tarvio {

class LoadingWidget;

// A labelled address that searches as the user types (after a pause, from the lookup's minimum
// length), lists the suggestions under the edit and takes the position of the one chosen.
// Editing the address forgets the position; the position of a suggestion counts only while it
// is still the latest choice, and a search overtaken by another is dropped. A failing search is
// told once until a search succeeds again.
class AddressSearchField : public QWidget {
    Q_OBJECT
public:
    AddressSearchField(const QString &caption, FormField::Validator validator, std::unique_ptr<AddressLookup> lookup,
                       QWidget *parent = nullptr);
    ~AddressSearchField() override;

    static constexpr int kSearchPauseMs = 300;

    // How a query is measured against the lookup's minimum length. Trimmed: blanks around it do
    // not count, it is sent trimmed, and a short one empties the list. AsTyped: every character
    // counts, it is sent as typed, and a short one leaves the previous results as they are.
    enum class QueryCounting { Trimmed, AsTyped };
    void setQueryCounting(QueryCounting counting) { m_counting = counting; }

    FormField *field() const { return m_field; }
    QListWidget *suggestionList() const { return m_list; }
    QString text() const { return m_field->text(); }
    std::optional<double> lat() const { return m_position.lat; }
    std::optional<double> lng() const { return m_position.lng; }
    bool isSearching() const { return m_searching; }
    bool isResolving() const { return m_resolving; }
    std::optional<QString> session() const { return m_session; }

    // An address already known, with its position.
    void setAddress(const QString &text, AddressPosition position);
    QCoro::Task<void> search();
    QCoro::Task<void> choose(AddressSuggestion suggestion);

Q_SIGNALS:
    void searchFinished();
    void resolveFinished();

private:
    void addressEdited();
    void showSuggestions(const QList<AddressSuggestion> &suggestions);
    void setResolving(bool resolving);

    std::unique_ptr<AddressLookup> m_lookup;
    std::optional<QString> m_session;
    quint64 m_searchRound = 0;
    QueryCounting m_counting = QueryCounting::Trimmed;
    PlaceChoiceCounter m_choices;
    SearchFailureGate m_failures;
    bool m_searching = false;
    bool m_resolving = false;
    AddressPosition m_position;
    QList<AddressSuggestion> m_suggestions;
    FormField *m_field;
    QListWidget *m_list;
    LoadingWidget *m_searchSpinner;
    LoadingWidget *m_resolveSpinner;
    QTimer m_pause;
};

} // namespace tarvio
