#pragma once

#include "domain/sales/company_collection_holder.h"
#include "domain/sales/warehouse_service.h"

namespace tarvio {

// The company's stock ledger, followed live with the latest entry first, and the stock
// movements made by hand.
class WarehouseProvider : public CompanyCollectionHolder<WarehouseEntry> {
    Q_OBJECT
public:
    explicit WarehouseProvider(Backend &backend, QObject *parent = nullptr);

    const QList<WarehouseEntry> &entries() const { return list(); }

    // Without a company these fail with "Azienda non selezionata." and write nothing.
    QCoro::Task<void> addProductsToWarehouse(QString notes, QString productId, int quantity);
    // `appointmentId` empty: a delivery outside an appointment.
    QCoro::Task<void> deliverProducts(QString appointmentId, QString notes, QString productId, int quantity);
    // Without a company none.
    QCoro::Task<QList<MissingProduct>> getMissingProductsForMonth(QDate month);

private:
    QString requireCompany() const;

    WarehouseService m_service;
};

} // namespace tarvio
