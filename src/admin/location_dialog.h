#pragma once

#include "domain/places/location.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QListWidget;

namespace tarvio {

class AddressSearchField;
class Backend;
class BusyButton;
class FormField;

// "Aggiungi Luogo" (no place) or "Modifica Luogo" (edits `location`): a name and an address
// that searches places as the user types and takes the coordinates of the chosen suggestion.
class LocationDialog : public QWidget {
    Q_OBJECT
public:
    LocationDialog(Backend &backend, std::optional<Location> location, QWidget *parent = nullptr);

    FormField *nameField() const { return m_name; }
    FormField *addressField() const;
    QListWidget *suggestionList() const;
    BusyButton *saveButton() const { return m_save; }

    QCoro::Task<void> search();
    QCoro::Task<void> save();

Q_SIGNALS:
    void searchFinished();
    void saveFinished();

private:
    Backend &m_backend;
    std::optional<Location> m_location;
    FormField *m_name;
    AddressSearchField *m_address;
    BusyButton *m_save;
};

} // namespace tarvio
