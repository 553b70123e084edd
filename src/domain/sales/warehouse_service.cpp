#include "domain/sales/warehouse_service.h"

#include "domain/company/collection_names.h"
#include "domain/sales/logging.h"
#include "domain/sales/sales_services.h"
#include "protocol/field_value.h"

#include <QSet>

#include <stdexcept>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

QDateTime startOfMonth(QDate day)
{
    return QDate(day.year(), day.month(), 1).startOfDay();
}

} // namespace

QCoro::Task<void> WarehouseService::addProductsToWarehouse(QString companyId, QString notes, QString productId,
                                                           int quantity) const
{
    StockMovement movement{companyId, productId, quantity, std::nullopt, notes};
    co_await move(std::move(movement));
}

QCoro::Task<void> WarehouseService::deliverProducts(QString appointmentId, QString companyId, QString notes,
                                                    QString productId, int quantity) const
{
    std::optional<QString> appointment;
    if (!appointmentId.isEmpty())
        appointment = appointmentId;
    StockMovement movement{companyId, productId, -quantity, appointment, notes};
    co_await move(std::move(movement));
}

QCoro::Task<void> WarehouseService::move(StockMovement movement) const
{
    if (movement.change == 0)
        throw std::invalid_argument("Quantità non valida");
    co_await moveWithin(std::move(movement), std::nullopt);
}

QCoro::Task<void> WarehouseService::editProduct(SampleProduct shown, SampleProduct edited) const
{
    StockMovement movement{shown.companyId, shown.id, edited.quantity - shown.quantity, std::nullopt,
                           stock_notes::kProductEdit};
    co_await moveWithin(std::move(movement), std::move(edited));
}

QCoro::Task<void> WarehouseService::moveWithin(StockMovement movement, std::optional<SampleProduct> edit) const
{
    const DocumentRef productRef = m_documents.collection(collections::kSampleProducts).doc(movement.productId);
    const QString entryId = newSalesId();
    co_await m_documents.runTransaction([&](Transaction &transaction) -> QCoro::Task<void> {
        const DocumentSnapshot stored = co_await transaction.get(productRef);
        if (!stored.exists())
            throw std::runtime_error(sales_errors::kProductNotFound);
        const SampleProduct product = SampleProduct::fromJson(stored.data());
        if (product.quantity + movement.change < 0)
            throw std::runtime_error(sales_errors::kInsufficientStock);

        QVariantMap fields;
        if (edit) {
            fields = {{u"name"_s, edit->name},
                      {u"description"_s, edit->description},
                      {u"updatedAt"_s, sales_dates::toIsoText(QDateTime::currentDateTime())}};
        }
        if (movement.change != 0) {
            fields.insert(u"quantity"_s, qint64(product.quantity + movement.change));
            fields.insert(u"updatedAt"_s, FieldValue::serverTimestamp());
            const QDateTime now = QDateTime::currentDateTime();
            const WarehouseEntry entry{entryId,
                                       movement.productId,
                                       product,
                                       movement.change,
                                       movement.change > 0 ? WarehouseEntryType::Addition : WarehouseEntryType::Delivery,
                                       movement.companyId,
                                       movement.appointmentId,
                                       movement.notes,
                                       now,
                                       now};
            transaction.update(productRef, fields);
            transaction.set(m_documents.collection(collections::kWarehouseEntries).doc(entryId), entry.toJson());
        } else {
            transaction.update(productRef, fields);
        }
    });
}

QCoro::Task<QList<WarehouseEntry>> WarehouseService::getEntriesForMonth(QString companyId, QDate month) const
{
    const QDateTime start = startOfMonth(month);
    const QDateTime end = startOfMonth(month).addMonths(1);
    const QuerySnapshot entries = co_await m_documents.collection(collections::kWarehouseEntries)
                                      .where(u"companyId"_s, Op::Equal, companyId)
                                      .where(u"createdAt"_s, Op::GreaterOrEqual, QVariant::fromValue(Timestamp::fromDateTime(start)))
                                      .where(u"createdAt"_s, Op::Less, QVariant::fromValue(Timestamp::fromDateTime(end)))
                                      .orderBy(u"createdAt"_s)
                                      .get();
    // One query for the products that still exist, not one read per entry.
    const QuerySnapshot products = co_await m_documents.collection(collections::kSampleProducts)
                                       .where(u"companyId"_s, Op::Equal, companyId)
                                       .get();
    QSet<QString> existing;
    for (const DocumentSnapshot &product : products.docs())
        existing.insert(product.id());
    QList<WarehouseEntry> kept;
    for (const DocumentSnapshot &document : entries.docs()) {
        try {
            WarehouseEntry entry = WarehouseEntry::fromJson(document.data());
            if (existing.contains(entry.productId))
                kept.append(std::move(entry));
        } catch (const BackendError &error) {
            qCDebug(lcSales).noquote() << u"Documento illeggibile "_s % document.path() % u": "_s % error.message();
        }
    }
    co_return kept;
}

QCoro::Task<QList<MissingProduct>> WarehouseService::getMissingProductsForMonth(QString companyId, QDate month) const
{
    const QList<WarehouseEntry> entries = co_await getEntriesForMonth(companyId, month);
    co_return missingProducts(entries);
}

QList<MissingProduct> WarehouseService::missingProducts(const QList<WarehouseEntry> &entries)
{
    QList<MissingProduct> totals;
    QHash<QString, qsizetype> indexOf;
    for (const WarehouseEntry &entry : entries) {
        if (entry.type != WarehouseEntryType::Delivery)
            continue;
        const auto found = indexOf.constFind(entry.product.name);
        if (found == indexOf.cend()) {
            indexOf.insert(entry.product.name, totals.size());
            totals.append({entry.product.name, std::abs(entry.quantity)});
        } else {
            totals[*found].quantity += std::abs(entry.quantity);
        }
    }
    return totals;
}

} // namespace tarvio
