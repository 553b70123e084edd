/*
 * Keeps the link between a company and a studio as two mirrored documents and builds the query for
 * a company's links. createLink() and deleteLink() check both ids, put the two sides into one
 * batch and commit once, so neither side is changed alone.
 */
#include "domain/studio/studio_link_service.h"

#include "domain/studio/studio_ids.h"
#include "protocol/backend_error.h"

namespace tarvio {

using namespace Qt::StringLiterals;

// Thrown inside a QCoro coroutine such as createLink(), the error reaches the caller when the task
// is awaited, not at the call.
void requireStudioIds(std::initializer_list<std::pair<QString, QString>> idsAndLabels)
{
    if (const std::optional<QString> problem = studio_ids::firstProblem(idsAndLabels))
        throw BackendError(ErrorCode::InvalidArgument, *problem);
}

StudioLinkService::StudioLinkService(Documents &documents) : m_documents(&documents) {}

// The id goes into the path as it stands. One with a "/" would address another level of the tree,
// which is why the writes call requireStudioIds() first.
CollectionRef StudioLinkService::companyLinksRef(const QString &companyId) const
{
    return m_documents->collection(u"companies/"_s % companyId % u"/studioLinks"_s);
}

CollectionRef StudioLinkService::studioLinksRef(const QString &studioId) const
{
    return m_documents->collection(u"studios/"_s % studioId % u"/companyLinks"_s);
}

QCoro::Task<void> StudioLinkService::createLink(QString companyId, StudioPermissions permissions, QString studioId,
                                                std::optional<QString> studioName) const
{
    requireStudioIds({{companyId, u"Company ID"_s}, {studioId, u"Studio ID"_s}});
    const QVariant linkedAt = FieldValue::serverTimestamp();
    WriteBatch batch = m_documents->batch();
    // The merge keeps only stored fields that are not named here. A none `studioName` is written
    // as null, so it replaces a name saved earlier.
    batch.set(companyLinksRef(companyId).doc(studioId),
              {{u"studioId"_s, studioId},
               {u"studioName"_s, studioName ? QVariant(*studioName) : QVariant::fromValue(nullptr)},
               {u"linkedAt"_s, linkedAt},
               {u"permissions"_s, permissions.toMap()}},
              SetOptions::merge());
    const QVariant none = QVariant::fromValue(nullptr);
    // The nulls are written as well, over whatever these fields held, and `active` becomes true
    // again on each save.
    batch.set(studioLinksRef(studioId).doc(companyId),
              {{u"companyId"_s, companyId},
               {u"companyName"_s, none},
               {u"linkedAt"_s, linkedAt},
               {u"software"_s, none},
               {u"exportConfigId"_s, none},
               {u"active"_s, true}},
              SetOptions::merge());
    co_await batch.commit();
}

QCoro::Task<void> StudioLinkService::deleteLink(QString companyId, QString studioId) const
{
    requireStudioIds({{companyId, u"Company ID"_s}, {studioId, u"Studio ID"_s}});
    WriteBatch batch = m_documents->batch();
    // Each side is stored under the other's id: the company's document is named by the studio, the
    // studio's by the company.
    batch.remove(companyLinksRef(companyId).doc(studioId));
    batch.remove(studioLinksRef(studioId).doc(companyId));
    co_await batch.commit();
}

LiveListSource StudioLinkService::companyLinksSource()
{
    // createLink() renews linkedAt, so saving an existing link again moves it to the top.
    // companyLinksQuery() must keep the same order.
    return LiveListSource::companySubcollection(u"studioLinks"_s).orderedBy(u"linkedAt"_s, true);
}

Query StudioLinkService::companyLinksQuery(const QString &companyId) const
{
    return companyLinksRef(companyId).orderBy(u"linkedAt"_s, true);
}

} // namespace tarvio
