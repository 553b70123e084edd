/*
 * Builds the paths to a company's fuel entries and cards and writes records there. Both upserts
 * follow the same path: pick the collection, choose a new or existing document, merge the record's
 * fields into it and return the id. The two list sources only describe a query and need no service
 * object.
 */
#include "domain/fuel/fuel_service.h"

#include "backend/backend.h"
#include "domain/company/collection_names.h"

namespace tarvio {

using namespace Qt::StringLiterals;

FuelService::FuelService(Backend &backend) : m_backend(backend) {}

CollectionRef FuelService::entries(const QString &companyId) const
{
    return m_backend.documents().collection(collections::kCompanies).doc(companyId).collection(fuel_collections::kEntries);
}

CollectionRef FuelService::cards(const QString &companyId) const
{
    return m_backend.documents().collection(collections::kCompanies).doc(companyId).collection(fuel_collections::kCards);
}

LiveListSource FuelService::entriesSource()
{
    return LiveListSource::companySubcollection(fuel_collections::kEntries).orderedBy(u"date"_s, true);
}

LiveListSource FuelService::cardsSource()
{
    return LiveListSource::companySubcollection(fuel_collections::kCards).orderedBy(u"name"_s);
}

// The parameters are taken by value because the coroutine has to own them while it is suspended.
QCoro::Task<QString> FuelService::upsertEntry(QString companyId, FuelEntry entry) const
{
    const CollectionRef collection = entries(companyId);
    // The reference has its id before the write, so a new entry's id can be returned without
    // reading anything back.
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
    // update() instead of the merging set() used above, which would create the missing document.
    co_await cards(companyId).doc(cardId).update(fields);
}

} // namespace tarvio
