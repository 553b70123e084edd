/*
 * Shows the sample products in a list and runs the dialogs that add, edit and delete them. The
 * constructor routes the add button and the row delegate's signal, which carries an action name
 * and a row id, to coroutines that each await a dialog. Edit and delete look the id up in the
 * provider first, so a row whose product has gone opens nothing.
 */
#include "sales/products_tab.h"

#include "domain/sales/sales_list_models.h"
#include "domain/sales/sample_products_provider.h"
#include "sales/product_dialog.h"
#include "sales/sales_save.h"
#include "shell/app_context.h"
#include "ui/app_dialog.h"
#include "ui/icons.h"

#include <QPointer>
#include <QPushButton>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// Returns a copy, so the caller's product stays usable across a co_await even when the provider's
// list changes meanwhile.
std::optional<SampleProduct> productWithId(const SampleProductsProvider &products, const QString &id)
{
    for (const SampleProduct &product : products.products()) {
        if (product.id == id)
            return product;
    }
    return std::nullopt;
}

} // namespace

ProductsTab::ProductsTab(AppContext &context, QWidget *parent)
    : SalesListTab(u"productsTab"_s, u"Aggiungi Prodotto"_s,
                   {{u"edit"_s, icons::edit, {}}, {u"delete"_s, icons::deleteBin, {}}}, parent),
      m_products(context.holder<SampleProductsProvider>()),
      m_model(new SampleProductsModel(m_products, this))
{
    connect(addButton(), &QPushButton::clicked, this, [this] { openAdd(); });
    connect(delegate(), &SalesRowDelegate::triggered, this, [this](const QString &action, const QString &id) {
        // With two actions set up above, whatever is not "edit" is a delete; a third action needs
        // its own branch here.
        if (action == u"edit")
            openEdit(id);
        else
            confirmDelete(id);
    });
    follow(m_products, m_model, [this] { return m_products.isLoading(); });
}

QCoro::Task<void> ProductsTab::openAdd()
{
    co_await showAppDialog(this, new ProductDialog(m_products, std::nullopt));
}

QCoro::Task<void> ProductsTab::openEdit(QString id)
{
    const std::optional<SampleProduct> product = productWithId(m_products, id);
    if (product)
        co_await showAppDialog(this, new ProductDialog(m_products, product));
}

QCoro::Task<void> ProductsTab::confirmDelete(QString id)
{
    const std::optional<SampleProduct> product = productWithId(m_products, id);
    if (!product)
        co_return;
    const QPointer<ProductsTab> self(this);
    const QString question = u"Vuoi eliminare \""_s % product->name % u"\"?"_s;
    const bool yes = co_await showConfirmDialog(this, u"Elimina prodotto"_s, question, u"Elimina"_s);
    // The question suspends this coroutine, and the tab may be destroyed before the answer. The
    // guard is tested first, so isVisible() is not called on a dead tab.
    if (!self || !yes || !isVisible())
        co_return;
    // The lambda captures the provider and the id rather than `this`, so the running deletion does
    // not depend on the tab.
    SampleProductsProvider &products = m_products;
    const std::function<QCoro::Task<void>()> remove = [&products, id]() { return products.deleteProduct(id); };
    const QString done = u"Prodotto \""_s % product->name % u"\" eliminato."_s;
    co_await deleteWithMessage(this, remove, done);
}

} // namespace tarvio
