/*
 * Shows the product form and stores its values as a new or a changed product. An empty m_product
 * means adding; it sets the titles and the prefilled fields in the constructor, and the check and
 * the request in save. Clicking the button runs save, which refuses bad input with a snack bar or
 * hands the request to saveAndClose.
 */
#include "sales/product_dialog.h"

#include "domain/sales/sales_forms.h"
#include "domain/sales/sample_products_provider.h"
#include "sales/sales_save.h"
#include "ui/busy_button.h"
#include "ui/dialog_frame.h"
#include "ui/form_field.h"
#include "ui/snack_bar.h"

#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

ProductDialog::ProductDialog(SampleProductsProvider &products, std::optional<SampleProduct> product, QWidget *parent)
    : QWidget(parent), m_products(products), m_product(std::move(product))
{
    setObjectName(u"productDialog"_s);
    setMinimumWidth(360);
    const bool editing = m_product.has_value();
    const DialogFrame frame =
        buildDialogFrame(editing ? u"Modifica Prodotto"_s : u"Aggiungi Prodotto"_s, editing ? u"Salva"_s : u"Aggiungi"_s, this);
    m_name = new FormField(u"Nome"_s, this);
    m_name->setObjectName(u"nameField"_s);
    m_description = new FormField(u"Descrizione"_s, this);
    m_description->setObjectName(u"descriptionField"_s);
    m_quantity = new FormField(u"Quantità"_s, this);
    m_quantity->setObjectName(u"quantityField"_s);
    // A hint for on-screen keyboards, not a validator: other text can still be typed, and the
    // quantity stays text until save.
    m_quantity->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    for (FormField *field : {m_name, m_description, m_quantity})
        frame.content->addWidget(field);
    if (editing) {
        m_name->setText(m_product->name);
        m_description->setText(m_product->description);
        m_quantity->setText(QString::number(m_product->quantity));
    }
    m_save = frame.save;
    m_save->setObjectName(u"saveButton"_s);
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &ProductDialog::save);
}

void ProductDialog::save()
{
    const sales_forms::ProductInput input{m_name->text(), m_description->text(), m_quantity->text()};
    // New and edited products have separate checks, so a rule changed in one does not reach the
    // other by itself.
    const std::optional<QString> refused =
        m_product ? sales_forms::editedProductError(input) : sales_forms::newProductError(input);
    if (refused) {
        showSnackBar(this, *refused);
        return;
    }
    // The input is converted after the check has passed, so refused text never gets this far.
    const sales_forms::ProductValues values = sales_forms::productValues(input);
    SampleProductsProvider &products = m_products;
    const std::optional<SampleProduct> shown = m_product;
    // Captures the holder and copies of the values, not the dialog, so the request does not read
    // the form again.
    saveAndClose(this, m_save, [&products, shown, values]() -> QCoro::Task<void> {
        if (!shown)
            return products.createProduct(values.description, values.name, values.quantity);
        const SampleProduct edited =
            shown->copyWith({.name = values.name, .description = values.description, .quantity = values.quantity});
        // The holder gets both the product as it was when the dialog opened and the edited one,
        // not just the new values.
        return products.updateProduct(*shown, edited);
    }, salesSaveShown());
}

} // namespace tarvio
