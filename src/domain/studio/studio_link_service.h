#pragma once

#include "backend/documents.h"
#include "domain/company/company_live_list.h"
#include "domain/studio/studio_records.h"

#include <QCoroTask>
#include <QPointer>

namespace tarvio {

// The link between a studio and a company, kept on both sides: the company's
// companies/{companyId}/studioLinks/{studioId} and the studio's
// studios/{studioId}/companyLinks/{companyId}, always written and removed together.
class StudioLinkService {
public:
    explicit StudioLinkService(Documents &documents);

    // One batch of two merges with the same server time; `studioName` none stores null. Ids
    // that cannot be document ids fail with InvalidArgument before anything is written.
    QCoro::Task<void> createLink(QString companyId, StudioPermissions permissions, QString studioId,
                                 std::optional<QString> studioName) const;
    QCoro::Task<void> deleteLink(QString companyId, QString studioId) const;
    // The company's links, the most recently saved first.
    Query companyLinksQuery(const QString &companyId) const;
    // The same, for a CompanyLiveList started for the company typed into the hub.
    static LiveListSource companyLinksSource();

private:
    CollectionRef companyLinksRef(const QString &companyId) const;
    CollectionRef studioLinksRef(const QString &studioId) const;

    QPointer<Documents> m_documents;
};

// Throws BackendError(InvalidArgument) with the page's message for the first id that cannot be
// used; see studio_ids::problem.
void requireStudioIds(std::initializer_list<std::pair<QString, QString>> idsAndLabels);

} // namespace tarvio
