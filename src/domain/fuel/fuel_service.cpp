#include "domain/fuel/fuel_service.h"

#include "backend/backend.h"
#include "domain/company/collection_names.h"
#include "protocol/backend_error.h"

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

template<typename Record>
std::function<void(const QuerySnapshot &)> decodingEach(std::function<void(const QList<Record> &)> onRecords,
                                                        SnapshotErrorHandler onError)
{
    return [onRecords = std::move(onRecords), onError = std::move(onError)](const QuerySnapshot &snapshot) {
        QList<Record> records;
        records.reserve(snapshot.docs().size());
        try {
            for (const DocumentSnapshot &document : snapshot.docs())
                records.append(Record::fromDoc(document));
        } catch (const FuelFormatError &error) {
            if (onError)
                onError(BackendError(ErrorCode::DataLoss, QString::fromStdString(error.what())));
            return;
        }
        onRecords(records);
    };
}

} // namespace

FuelService::FuelService(Backend &backend) : m_backend(backend) {}

CollectionRef FuelService::entries(const QString &companyId) const
{
    return m_backend.documents().collection(collections::kCompanies).doc(companyId).collection(fuel_collections::kEntries);
}

CollectionRef FuelService::cards(const QString &companyId) const
{
    return m_backend.documents().collection(collections::kCompanies).doc(companyId).collection(fuel_collections::kCards);
}

Subscription FuelService::watchEntries(const QString &companyId, QObject *context,
                                       std::function<void(const QList<FuelEntry> &)> onEntries,
                                       SnapshotErrorHandler onError) const
{
    return entries(companyId).orderBy(u"date"_s, true).listen(
        context, decodingEach<FuelEntry>(std::move(onEntries), onError), onError);
}

Subscription FuelService::watchCards(const QString &companyId, QObject *context,
                                     std::function<void(const QList<FuelCard> &)> onCards,
                                     SnapshotErrorHandler onError) const
{
    return cards(companyId).orderBy(u"name"_s).listen(
        context, decodingEach<FuelCard>(std::move(onCards), onError), onError);
}

QCoro::Task<QString> FuelService::upsertEntry(QString companyId, FuelEntry entry) const
{
    const CollectionRef collection = entries(companyId);
    const DocumentRef target = entry.id.isEmpty() ? collection.doc() : collection.doc(entry.id);
    co_await target.set(entry.toJson(), SetOptions::merge());
    co_return target.id();
}

QCoro::Task<QString> FuelService::upsertCard(QString companyId, FuelCard card) const
{
    const CollectionRef collection = cards(companyId);
    const DocumentRef target = card.id.isEmpty() ? collection.doc() : collection.doc(card.id);
    co_await target.set(card.toJson(), SetOptions::merge());
    co_return target.id();
}

QCoro::Task<void> FuelService::toggleCard(QString companyId, QString cardId, bool active) const
{
    QVariantMap fields;
    fields.insert(u"active"_s, active);
    co_await cards(companyId).doc(cardId).update(fields);
}

} // namespace tarvio
