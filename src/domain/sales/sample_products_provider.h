#pragma once

#include "domain/sales/company_collection_holder.h"
#include "domain/sales/sales_services.h"
#include "domain/sales/warehouse_service.h"

namespace tarvio {

// The company's sample products, followed live and sorted by name.
class SampleProductsProvider : public CompanyCollectionHolder<SampleProduct> {
    Q_OBJECT
public:
    explicit SampleProductsProvider(Backend &backend, QObject *parent = nullptr);

    const QList<SampleProduct> &products() const { return list(); }

    // Without a company: "Azienda non selezionata.", nothing written.
    QCoro::Task<void> createProduct(QString description, QString name, int quantity);
    // `edited` is `shown` with the user's changes; its stock moves by the difference of the two
    // quantities, with a ledger entry.
    QCoro::Task<void> updateProduct(SampleProduct shown, SampleProduct edited);
    QCoro::Task<void> deleteProduct(QString id);

private:
    SampleProductsService m_service;
    WarehouseService m_warehouse;
};

} // namespace tarvio
