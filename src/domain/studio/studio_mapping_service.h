#pragma once

#include "backend/documents.h"
#include "domain/studio/studio_records.h"

#include <QCoroTask>
#include <QPointer>

namespace tarvio {

// A studio's code mapping for one company: studios/{studioId}/mappings/{companyId}.
class StudioMappingService {
public:
    explicit StudioMappingService(Documents &documents);

    DocumentRef mappingDoc(const QString &studioId, const QString &companyId) const;
    // Writes the whole `mapping` (entries no longer listed are gone) and updatedAt, creating the
    // document when needed and keeping its other fields.
    QCoro::Task<void> saveMapping(QString companyId, QList<MappingEntry> mapping, QString studioId) const;

private:
    QPointer<Documents> m_documents;
};

} // namespace tarvio
