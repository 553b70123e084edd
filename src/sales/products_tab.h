#pragma once

#include "sales/sales_list_tab.h"

#include <QCoroTask>

namespace tarvio {

class AppContext;
class SampleProductsModel;
class SampleProductsProvider;

// "Prodotti": the company's sample products by name, with their stock, to add, edit and delete.
class ProductsTab : public SalesListTab {
    Q_OBJECT
public:
    ProductsTab(AppContext &context, QWidget *parent = nullptr);

    SampleProductsModel *model() const { return m_model; }

    QCoro::Task<void> openAdd();
    QCoro::Task<void> openEdit(QString id);
    QCoro::Task<void> confirmDelete(QString id);

private:
    SampleProductsProvider &m_products;
    SampleProductsModel *m_model;
};

} // namespace tarvio
