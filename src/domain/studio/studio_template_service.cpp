/*
 * Builds queries and writes for the exportTemplates collection and keeps no template data itself.
 * Reads go through templatesQuery(), which templatesSource() wraps so that a live list can run it
 * for whichever studio id it is given. Writes check their ids first, then build a document
 * reference and await the backend, so a failure there reaches the caller as an exception.
 */
#include "domain/studio/studio_template_service.h"

#include "domain/studio/studio_link_service.h"

namespace tarvio {

using namespace Qt::StringLiterals;

StudioTemplateService::StudioTemplateService(Documents &documents) : m_documents(&documents) {}

CollectionRef StudioTemplateService::templates() const
{
    return m_documents->collection(u"exportTemplates"_s);
}

Query StudioTemplateService::templatesQuery(const QString &studioId) const
{
    const QVariantList owners{QVariant::fromValue(nullptr), studioId};
    return templates().where(u"studioId"_s, FilterOp::In, owners).orderBy(u"name"_s);
}

LiveListSource StudioTemplateService::templatesSource()
{
    // The lambda captures nothing and makes a short-lived service from the Documents it receives,
    // so the source doesn't depend on an existing service object.
    return LiveListSource::studioQuery(u"exportTemplates"_s, [](Documents &documents, const QString &studioId) {
        return StudioTemplateService(documents).templatesQuery(studioId);
    });
}

QCoro::Task<QString> StudioTemplateService::upsertTemplate(std::optional<QString> delimiter, QString format,
                                                           std::optional<QString> templateId, QString name,
                                                           QString software, QString studioId) const
{
    requireStudioIds({{studioId, u"Studio ID"_s}});
    const bool isNew = !templateId || templateId->isEmpty();
    if (!isNew)
        requireStudioIds({{*templateId, u"ID template"_s}});
    // Without an argument doc() picks a fresh id, which is why the id returned below comes from
    // the reference and not from `templateId`.
    const DocumentRef ref = isNew ? templates().doc() : templates().doc(*templateId);
    // The delimiter is written as an explicit null: in a merge, a field left out would keep its
    // old value, so clearing a delimiter would have no effect.
    QVariantMap data{{u"name"_s, name},
                     {u"software"_s, software},
                     {u"format"_s, format},
                     {u"delimiter"_s, delimiter ? QVariant(*delimiter) : QVariant::fromValue(nullptr)},
                     {u"studioId"_s, studioId},
                     {u"updatedAt"_s, FieldValue::serverTimestamp()}};
    if (isNew)
        data.insert(u"createdAt"_s, FieldValue::serverTimestamp());
    co_await ref.set(std::move(data), SetOptions::merge());
    co_return ref.id();
}

QCoro::Task<void> StudioTemplateService::deleteTemplate(QString templateId) const
{
    requireStudioIds({{templateId, u"ID template"_s}});
    const DocumentRef ref = templates().doc(templateId);
    co_await ref.remove();
}

} // namespace tarvio
