#pragma once

#include "backend/documents.h"
#include "domain/company/company_live_list.h"

#include <QCoroTask>
#include <QPointer>

namespace tarvio {

// Payroll export templates: one exportTemplates collection for every studio.
class StudioTemplateService {
public:
    explicit StudioTemplateService(Documents &documents);

    // What the studio may see: the global templates (studioId null) and its own, by name.
    Query templatesQuery(const QString &studioId) const;
    // The same, for a CompanyLiveList of the user's studio.
    static LiveListSource templatesSource();
    // A new template (`templateId` none or empty) gets a backend-chosen id and both createdAt
    // and updatedAt; an existing one is merged with updatedAt only, so its createdAt stays.
    // `delimiter` none stores null. Answers the template's id.
    QCoro::Task<QString> upsertTemplate(std::optional<QString> delimiter, QString format,
                                        std::optional<QString> templateId, QString name, QString software,
                                        QString studioId) const;
    QCoro::Task<void> deleteTemplate(QString templateId) const;

private:
    CollectionRef templates() const;

    QPointer<Documents> m_documents;
};

} // namespace tarvio
