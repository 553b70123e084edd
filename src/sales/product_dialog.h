#pragma once

#include "domain/sales/sales_records.h"

#include <QWidget>

#include <optional>

namespace tarvio {

class BusyButton;
class FormField;
class SampleProductsProvider;

// "Aggiungi Prodotto" (empty) or "Modifica Prodotto" (the product's name, description and
// stock): "Nome", "Descrizione", "Quantità", "Annulla" and "Aggiungi" / "Salva".
class ProductDialog : public QWidget {
    Q_OBJECT
public:
    ProductDialog(SampleProductsProvider &products, std::optional<SampleProduct> product, QWidget *parent = nullptr);

    FormField *nameField() const { return m_name; }
    FormField *descriptionField() const { return m_description; }
    FormField *quantityField() const { return m_quantity; }
    BusyButton *saveButton() const { return m_save; }

private:
    void save();

    SampleProductsProvider &m_products;
    std::optional<SampleProduct> m_product;
    FormField *m_name;
    FormField *m_description;
    FormField *m_quantity;
    BusyButton *m_save;
};

} // namespace tarvio
