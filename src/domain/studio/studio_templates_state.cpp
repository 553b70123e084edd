/*
 * Holds the logic behind the templates page and its dialog. The live list brings the records, the
 * model and templates() both filter them through isVisible(), and the list's changed signal is
 * passed on to the page. save() and remove() write through the service and answer a message to
 * show, or none on success. Neither touches the local list, which changes only through the live
 * query.
 */
#include "domain/studio/studio_templates_state.h"

#include "backend/backend.h"
#include "domain/company/user_message.h"
#include "domain/studio/studio_ids.h"

#include <QPointer>

namespace tarvio {

using namespace Qt::StringLiterals;

TemplateForm TemplateForm::newTemplate()
{
    return {};
}

TemplateForm TemplateForm::of(const ExportTemplate &stored, const QString &userStudioId)
{
    // The values are matched to TemplateForm's fields by position, so the order here must follow
    // their declaration order.
    return {stored.id, stored.name, stored.software, stored.format, stored.delimiter, stored.isEditableFor(userStudioId)};
}

QString TemplateForm::title() const
{
    // The presence of a document id alone tells editing from creating; newTemplate() leaves it
    // unset.
    return documentId ? u"Modifica template"_s : u"Nuovo template"_s;
}

std::optional<QString> TemplateForm::nameProblem() const
{
    if (name.trimmed().isEmpty())
        return u"Inserisci un nome"_s;
    return std::nullopt;
}

// The list must be created before the model, whose initializer dereferences it, so m_templates has
// to stay declared above m_model. Both are children of this object and are deleted with it. The
// row filter also drops rows without a record.
StudioTemplatesState::StudioTemplatesState(Backend &backend, QObject *parent)
    : QObject(parent),
      m_service(backend.documents()),
      m_templates(new CompanyLiveList<ExportTemplate>(backend, StudioTemplateService::templatesSource(),
                                                      UnreadableDocuments::Skipped, this)),
      m_model(new LiveListModel<ExportTemplate>(
          *m_templates, &studioListCell<ExportTemplate>,
          [this](const LiveRow<ExportTemplate> &row) { return row.record && isVisible(*row.record); }, this))
{
    connect(m_templates, &CompanyLiveListBase::changed, this, &StudioTemplatesState::changed);
}

QCoro::Task<void> StudioTemplatesState::start()
{
    return m_templates->start();
}

bool StudioTemplatesState::isVisible(const ExportTemplate &stored) const
{
    return stored.isVisibleTo(studioId().value_or(QString()));
}

QList<ExportTemplate> StudioTemplatesState::templates() const
{
    QList<ExportTemplate> visible;
    for (const ExportTemplate &stored : m_templates->records()) {
        if (isVisible(stored))
            visible.append(stored);
    }
    return visible;
}

QCoro::Task<std::optional<QString>> StudioTemplatesState::save(TemplateForm form)
{
    // Problems that can be found locally are answered before anything is written, in the order
    // blank name, no studio, global template.
    if (const std::optional<QString> problem = form.nameProblem())
        co_return problem;
    const std::optional<QString> ownStudio = studioId();
    if (!ownStudio)
        co_return u"Nessuno studio associato all'utente corrente."_s;
    if (!form.isEditable)
        co_return u"Template globale (non modificabile)"_s;
    // Blank text becomes no delimiter, which the service stores as null; " ; " is stored as ";".
    const QString delimiter = form.delimiter.trimmed();
    std::optional<QString> storedDelimiter;
    if (!delimiter.isEmpty())
        storedDelimiter = delimiter;
    // The failure is turned into text here, so the caller needs no exception handling of its own
    // for a refused write.
    try {
        QCoro::Task<QString> saving = m_service.upsertTemplate(storedDelimiter, form.format.trimmed(), form.documentId,
                                                               form.name.trimmed(), form.software.trimmed(), *ownStudio);
        co_await std::move(saving);
    } catch (const std::exception &error) {
        co_return u"Errore salvataggio template: "_s + userMessage(error);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> StudioTemplatesState::remove(QString templateId)
{
    try {
        QCoro::Task<void> removing = m_service.deleteTemplate(templateId);
        co_await std::move(removing);
    } catch (const std::exception &error) {
        co_return u"Errore eliminazione template: "_s + userMessage(error);
    }
    co_return std::nullopt;
}

} // namespace tarvio
