#include "domain/studio/studio_mapping_service.h"

#include "domain/studio/studio_link_service.h"

namespace tarvio {

using namespace Qt::StringLiterals;

StudioMappingService::StudioMappingService(Documents &documents) : m_documents(&documents) {}

DocumentRef StudioMappingService::mappingDoc(const QString &studioId, const QString &companyId) const
{
    return m_documents->doc(u"studios/"_s % studioId % u"/mappings/"_s % companyId);
}

QCoro::Task<void> StudioMappingService::saveMapping(QString companyId, QList<MappingEntry> mapping,
                                                    QString studioId) const
{
    requireStudioIds({{studioId, u"Studio ID"_s}, {companyId, u"Company ID"_s}});
    QVariantMap entries;
    for (const MappingEntry &entry : mapping)
        entries.insert(entry.internalCode, entry.softwareCode);
    const DocumentRef ref = mappingDoc(studioId, companyId);
    // The merge makes the document when it is missing; the update then replaces the map whole,
    // which a merge would not: it keeps stored entries the rows no longer have.
    WriteBatch batch = m_documents->batch();
    batch.set(ref, {{u"updatedAt"_s, FieldValue::serverTimestamp()}}, SetOptions::merge());
    batch.update(ref, QList<std::pair<FieldPath, QVariant>>{{FieldPath({u"mapping"_s}), entries}});
    co_await batch.commit();
}

} // namespace tarvio
