#pragma once

#include "backend/documents.h"
#include "domain/sales/sales_records.h"

#include <QCoroTask>
#include <QDate>
#include <QHash>
#include <QStringList>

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

// Stock movements made one after another inside one transaction, each on the product as the
// movements before it left it. Each reads its product inside the transaction (once per product),
// checks the stock and notes its ledger entry; write() then sets each moved product's stock and
// adds every entry, so the commit lands all of them or none. A save that moves many products thus
// costs one commit and one round of list updates, not one per movement.
class StockMoves {
public:
    StockMoves(Documents &documents, Transaction &transaction) : m_documents(documents), m_transaction(transaction) {}

    // Fails with "Product not found" or "Giacenza insufficiente per …" as a movement of its own would, and
    // is then not made. A change of 0 only reads the product.
    QCoro::Task<void> apply(StockMovement movement);
    // Fields written on the product beside its stock (an edit's name and description).
    void alsoWrite(const QString &productId, const QVariantMap &fields);
    void write();

private:
    Documents &m_documents;
    Transaction &m_transaction;
    // Each product read, as the movements so far left it, in the order first read.
    QHash<QString, SampleProduct> m_products;
    QStringList m_order;
    QHash<QString, QVariantMap> m_fields;
    QList<WarehouseEntry> m_entries;
};

// warehouse_entries and the stock of sample_products.
class WarehouseService {
public:
    explicit WarehouseService(Documents &documents) : m_documents(documents) {}

    // "Product not found" when the product is gone; writes nothing then.
    QCoro::Task<void> addProductsToWarehouse(QString companyId, QString notes, QString productId, int quantity) const;
    // Also "Giacenza insufficiente per …" when fewer than `quantity` pieces are left; the very last ones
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
    // The pieces really handed out, per copied product name in the order of its first delivery:
    // the deliveries less what came back from an appointment (an edit's returns, the undoing of a
    // refused save). Restocking and the stock corrections of a product edit are no deliveries;
    // a name whose returns cancel its deliveries is left out.
    static QList<MissingProduct> missingProducts(const QList<WarehouseEntry> &entries);

private:
    QCoro::Task<void> moveWithin(StockMovement movement, std::optional<SampleProduct> edit) const;

    Documents &m_documents;
};

namespace stock_notes {
inline const QString kProductEdit = QStringLiteral("Modifica prodotto");
} // namespace stock_notes

// The notes of the movements an appointment makes: its deliveries, and the pieces that come back
// when it is edited or when a save is undone.
namespace appointment_notes {
inline const QString kDelivery = QStringLiteral("Consegna appuntamento");
inline const QString kCreationRestore = QStringLiteral("Ripristino appuntamento "); // + the appointment id
inline const QString kUpdateDelivery = QStringLiteral("Aggiornamento appuntamento");
inline const QString kUpdateReturn = QStringLiteral("Restituzione appuntamento aggiornato");
inline const QString kUpdateRollback = QStringLiteral("Rollback aggiornamento appuntamento");
} // namespace appointment_notes

} // namespace tarvio
