#pragma once

#include "backend/documents.h"
#include "domain/sales/sales_records.h"

#include <QCoroTask>
#include <QDate>

namespace tarvio {

// Pieces delivered in a month under one product name, in the order of the first delivery.
struct MissingProduct {
    QString name;
    int quantity = 0;

    bool operator==(const MissingProduct &) const = default;
};

// One stock movement: the product's new quantity and its ledger entry, written in one backend
// transaction that also reads the stock it checks, so two movements at once neither oversell
// nor lose one another.
struct StockMovement {
    QString companyId;
    QString productId;
    int change = 0; // +n added, -n delivered
    std::optional<QString> appointmentId;
    QString notes;
};

// warehouse_entries and the stock of sample_products.
class WarehouseService {
public:
    explicit WarehouseService(Documents &documents) : m_documents(documents) {}

    // "Product not found" when the product is gone; writes nothing then.
    QCoro::Task<void> addProductsToWarehouse(QString companyId, QString notes, QString productId, int quantity) const;
    // Also "Insufficient stock" when fewer than `quantity` pieces are left; the very last ones
    // may go.
    QCoro::Task<void> deliverProducts(QString appointmentId, QString companyId, QString notes, QString productId,
                                      int quantity) const;
    QCoro::Task<void> move(StockMovement movement) const;
    // An edit of a product's name and description, and of its stock by the difference between
    // the quantity the user typed and the one they were shown, as one movement noted
    // "Modifica prodotto". A delivery between opening the form and saving stays.
    QCoro::Task<void> editProduct(SampleProduct shown, SampleProduct edited) const;

    // The entries of `month`'s calendar month (local time), oldest first, of products that
    // still exist.
    QCoro::Task<QList<WarehouseEntry>> getEntriesForMonth(QString companyId, QDate month) const;
    QCoro::Task<QList<MissingProduct>> getMissingProductsForMonth(QString companyId, QDate month) const;
    // The deliveries summed per copied product name; additions left out.
    static QList<MissingProduct> missingProducts(const QList<WarehouseEntry> &entries);

private:
    QCoro::Task<void> moveWithin(StockMovement movement, std::optional<SampleProduct> edit) const;

    Documents &m_documents;
};

namespace stock_notes {
inline const QString kProductEdit = QStringLiteral("Modifica prodotto");
} // namespace stock_notes

} // namespace tarvio
