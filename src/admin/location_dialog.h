#pragma once

#include "domain/admin/place_validators.h"
#include "domain/places/location.h"
#include "domain/places/place_autocomplete_service.h"

#include <QCoroTask>
#include <QTimer>
#include <QWidget>

#include <optional>

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace tarvio {

class Backend;
class BusyButton;
class FormField;
class LoadingWidget;

// "Aggiungi Luogo" (no place) or "Modifica Luogo" (edits `location`): a name and an address
// that searches places as the user types (after a 300 ms pause, from three characters) and
// takes the coordinates of the chosen suggestion. Editing the address forgets them; the
// details of a suggestion count only while it is still the latest choice.
class LocationDialog : public QWidget {
    Q_OBJECT
public:
    LocationDialog(Backend &backend, std::optional<Location> location, QWidget *parent = nullptr);

    static constexpr int kSearchPauseMs = 300;

    FormField *nameField() const { return m_name; }
    FormField *addressField() const { return m_address; }
    QListWidget *suggestionList() const { return m_list; }
    BusyButton *saveButton() const { return m_save; }
    bool isSearching() const { return m_searching; }
    bool isResolving() const { return m_resolving; }
    std::optional<double> lat() const { return m_lat; }
    std::optional<double> lng() const { return m_lng; }
    std::optional<QString> sessionToken() const { return m_sessionToken; }

    QCoro::Task<void> search();
    QCoro::Task<void> choose(PlaceSuggestion suggestion);
    QCoro::Task<void> save();

Q_SIGNALS:
    void searchFinished();
    void resolveFinished();
    void saveFinished();

private:
    void addressEdited();
    void showSuggestions(const QList<PlaceSuggestion> &suggestions);
    void setResolving(bool resolving);

    Backend &m_backend;
    std::optional<Location> m_location;
    PlaceAutocompleteService m_places;
    PlaceChoiceCounter m_choices;
    SearchFailureGate m_searchFailures;
    quint64 m_searchRound = 0;
    std::optional<QString> m_sessionToken;
    std::optional<double> m_lat;
    std::optional<double> m_lng;
    bool m_searching = false;
    bool m_resolving = false;
    QList<PlaceSuggestion> m_suggestions;
    FormField *m_name;
    FormField *m_address;
    QListWidget *m_list;
    LoadingWidget *m_searchSpinner;
    LoadingWidget *m_resolveSpinner;
    BusyButton *m_save;
    QTimer m_pause;
};

} // namespace tarvio
