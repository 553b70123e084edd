#pragma once

#include <QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

namespace tarvio {

class AddressSearchField;
class Functions;
struct PlaceDetails;

// The place a search ended on: the address to show and its position, when the search knows it.
struct FoundPlace {
    QString address;
    std::optional<double> lat;
    std::optional<double> lng;
};

// "Cerca Punto di Ritrovo": the company's place search as the user types (after a pause, only
// the latest answer shown); choosing a suggestion closes the dialog once its details arrived,
// with their address (else their name) and position.
class PlaceSearchDialog : public QWidget {
    Q_OBJECT
public:
    explicit PlaceSearchDialog(Functions *functions, QWidget *parent = nullptr);
    ~PlaceSearchDialog() override;

    // None when the dialog was cancelled or dismissed.
    static QCoro::Task<std::optional<FoundPlace>> search(QWidget *context, Functions *functions);

    AddressSearchField *searchField() const { return m_field; }

private:
    // The details of the suggestion resolved last, filled by the field's lookup.
    std::shared_ptr<std::optional<PlaceDetails>> m_details;
    AddressSearchField *m_field;
};

} // namespace tarvio
