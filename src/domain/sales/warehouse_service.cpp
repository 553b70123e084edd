/*
 * Moves product stock together with its ledger, and reads the ledger back by month. Additions,
 * deliveries and product edits all become a StockMovement that moveWithin runs in one transaction:
 * StockMoves::apply reads the product, checks the bounds and holds a ledger entry in memory,
 * alsoWrite adds an edit's fields, and write() hands everything to the transaction. write() must
 * come last and covers only products that apply has read. For the monthly totals,
 * getEntriesForMonth supplies entries oldest first and missingProducts nets returns against
 * deliveries.
 */
#include "domain/sales/warehouse_service.h"

#include "domain/company/collection_names.h"
#include "domain/sales/logging.h"
#include "domain/sales/sales_services.h"
#include "domain/sales/warehouse_checks.h"
#include "protocol/backend_error.h"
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
    // The sign carries the direction: delivering 5 pieces is a change of -5, which apply records
    // as a Delivery.
    StockMovement movement{companyId, productId, -quantity, appointment, notes};
    co_await move(std::move(movement));
}

QCoro::Task<void> WarehouseService::move(StockMovement movement) const
{
    // A movement of nothing is refused before a transaction starts. editProduct calls moveWithin
    // directly, because there a change of 0 is normal: only the name or description was edited.
    if (movement.change == 0)
        throw std::invalid_argument("Quantità non valida");
    co_await moveWithin(std::move(movement), std::nullopt);
}

QCoro::Task<void> WarehouseService::editProduct(SampleProduct shown, SampleProduct edited) const
{
    // Only the difference is applied, to the stock as it stands at saving. If the form showed 10,
    // the user typed 12 and 3 pieces left meanwhile, the change is +2 on 7 and gives 9.
    StockMovement movement{shown.companyId, shown.id, edited.quantity - shown.quantity, std::nullopt,
                           stock_notes::kProductEdit};
    co_await moveWithin(std::move(movement), std::move(edited));
}

QCoro::Task<void> WarehouseService::moveWithin(StockMovement movement, std::optional<SampleProduct> edit) const
{
    // The moves object is made inside the body, so a further run of the body would start from
    // fresh reads and no held entries. The captured references stay valid because this coroutine's
    // frame lives until the awaited transaction ends.
    const auto body = [&](Transaction &transaction) -> QCoro::Task<void> {
        StockMoves moves(m_documents, transaction);
        co_await moves.apply(movement);
        if (edit) {
            // This must follow apply, which registers the product. With an unchanged quantity
            // these fields are all that is written.
            moves.alsoWrite(movement.productId, {{u"name"_s, edit->name},
                                                 {u"description"_s, edit->description},
                                                 {u"updatedAt"_s, sales_dates::toIsoText(QDateTime::currentDateTime())}});
        }
        moves.write();
    };
    co_await m_documents.runTransaction(body);
}

QCoro::Task<void> StockMoves::apply(StockMovement movement)
{
    // A product already read is not read again, because the copy here includes the earlier
    // movements. With a stock of 5, two deliveries of 3 leave 2 and then fail at -1.
    if (!m_products.contains(movement.productId)) {
        const DocumentRef ref = m_documents.collection(collections::kSampleProducts).doc(movement.productId);
        QCoro::Task<DocumentSnapshot> read = m_transaction.get(ref);
        const std::optional<DocumentSnapshot> stored = co_await companyRecord(std::move(read));
        if (!stored)
            throw std::runtime_error(sales_errors::kProductNotFound);
        m_products.insert(movement.productId, SampleProduct::fromJson(stored->data()));
        m_order.append(movement.productId);
    }
    // The checks come before any change, so a refused movement leaves the earlier ones as they
    // were. With a stock of 1,200,000, removing 5 passes but adding 1 is refused.
    SampleProduct &product = m_products[movement.productId];
    // In 64 bits: a stored stock near the largest int must not wrap round into a refusal.
    const qint64 after = qint64(product.quantity) + movement.change;
    // Refused as the stock stands now, which another user's delivery may have lowered since the
    // dialog showed it: the words name the product and what is left.
    if (after < 0)
        throw BackendError(ErrorCode::FailedPrecondition,
                           warehouse_checks::insufficientStockText(product.name, product.quantity));
    // A stock beyond the bound (stored before it held) may still go down.
    if ((movement.change > 0 && after > kMaxStockPieces) || std::abs(qint64(movement.change)) > kMaxStockPieces)
        throw std::runtime_error(sales_errors::kStockTooLarge);
    if (movement.change == 0)
        co_return;
    // The ledger lists by createdAt: the entries of one transaction keep the order they were made.
    QDateTime now = QDateTime::currentDateTime();
    // Two entries made in the same millisecond, or after the clock went back, would tie or swap.
    // The later one is set 1 ms after its predecessor instead.
    if (!m_entries.isEmpty() && now <= *m_entries.last().createdAt)
        now = m_entries.last().createdAt->addMSecs(1);
    m_entries.append(WarehouseEntry{newSalesId(),
                                    movement.productId,
                                    product,
                                    movement.change,
                                    movement.change > 0 ? WarehouseEntryType::Addition : WarehouseEntryType::Delivery,
                                    movement.companyId,
                                    movement.appointmentId,
                                    // A movement without notes stores none, not an empty text.
                                    warehouse_checks::storedNotes(movement.notes),
                                    now,
                                    now});
    // This comes after the entry is built, so the entry is made from the product before the
    // movement: from 12 pieces, a delivery of 5 records 12 and leaves 7 here. The result fits an
    // int, since an addition ends within kMaxStockPieces and a delivery only lowers the stock
    // without passing 0.
    product.quantity += movement.change;
}

void StockMoves::alsoWrite(const QString &productId, const QVariantMap &fields)
{
    // Merges into the fields already held for the product; a repeated key takes the later value.
    m_fields[productId].insert(fields);
}

void StockMoves::write()
{
    // Moved products are found from the entries, not from m_order, which also holds products that
    // were only read. One that gained 5 and lost 5 still counts as moved.
    QSet<QString> moved;
    for (const WarehouseEntry &entry : std::as_const(m_entries))
        moved.insert(entry.productId);
    for (const QString &productId : std::as_const(m_order)) {
        QVariantMap fields = m_fields.value(productId);
        if (moved.contains(productId)) {
            // The final stock is written as a plain value, not as an increment; that holds because
            // it was computed from a read in this same transaction.
            fields.insert(u"quantity"_s, qint64(m_products.value(productId).quantity));
            // Replaces any updatedAt given through alsoWrite, so a moved product takes the
            // server's time and a merely edited one keeps the local time as text.
            fields.insert(u"updatedAt"_s, FieldValue::serverTimestamp());
        }
        // A product read for a change of 0 and given no other fields needs no update.
        if (!fields.isEmpty())
            m_transaction.update(m_documents.collection(collections::kSampleProducts).doc(productId), fields);
    }
    for (const WarehouseEntry &entry : std::as_const(m_entries))
        m_transaction.set(m_documents.collection(collections::kWarehouseEntries).doc(entry.id), entry.toJson());
}

QCoro::Task<QList<WarehouseEntry>> WarehouseService::getEntriesForMonth(QString companyId, QDate month) const
{
    const QDateTime start = startOfMonth(month);
    // The end is exclusive: any day in March 2025 gives 1 March 00:00 up to, but not including, 1
    // April 00:00.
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
        // One unreadable entry is logged and left out, so it does not cost the caller the rest of
        // the month.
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

namespace {

// An addition that gives back pieces an appointment had taken.
bool returnsDeliveredPieces(const WarehouseEntry &entry)
{
    if (entry.type != WarehouseEntryType::Addition || !entry.notes)
        return false;
    const QString &notes = *entry.notes;
    // The first two notes are matched whole. The restore note ends with an appointment id, so only
    // its start can be compared.
    return notes == appointment_notes::kUpdateReturn || notes == appointment_notes::kUpdateRollback
        || notes.startsWith(appointment_notes::kCreationRestore);
}

} // namespace

// Relies on entries being oldest first, both for the order of the result and for telling early
// returns from later ones. Products sharing a name are added together. Deliveries of 5 and 1 with
// a return of 2 between them give 4.
QList<MissingProduct> WarehouseService::missingProducts(const QList<WarehouseEntry> &entries)
{
    QList<MissingProduct> totals;
    QHash<QString, qsizetype> indexOf;
    // Returns of pieces delivered before the name's first delivery of the month.
    QHash<QString, int> returnedEarlier;
    for (const WarehouseEntry &entry : entries) {
        // Skipped whatever its direction: an edit that lowers the stock from 12 to 9 is stored as
        // a Delivery, yet nothing was handed out.
        if (entry.notes == stock_notes::kProductEdit)
            continue;
        const QString &name = entry.product.name;
        const auto found = indexOf.constFind(name);
        if (returnsDeliveredPieces(entry)) {
            // Without a delivery yet there is no row to reduce, so the pieces wait in
            // returnedEarlier. If no delivery follows, they never reach the result.
            if (found == indexOf.cend())
                returnedEarlier[name] += std::abs(entry.quantity);
            else
                totals[*found].quantity -= std::abs(entry.quantity);
            continue;
        }
        if (entry.type != WarehouseEntryType::Delivery)
            continue;
        if (found == indexOf.cend()) {
            indexOf.insert(name, totals.size());
            // take() also removes the waiting returns, so they are deducted once: 2 returned
            // earlier and 5 delivered now start the row at 3.
            totals.append({name, std::abs(entry.quantity) - returnedEarlier.take(name)});
        } else {
            totals[*found].quantity += std::abs(entry.quantity);
        }
    }
    // Done only at the end, because a total may be negative for a while: 3 returned, then 2
    // delivered gives -1, and a further delivery of 4 brings it to 3. Removing rows sooner would
    // also shift the positions kept in indexOf.
    totals.removeIf([](const MissingProduct &total) { return total.quantity <= 0; });
    return totals;
}

} // namespace tarvio
