#include "domain/studio/studio_templates_state.h"

#include "backend/backend.h"
#include "domain/studio/studio_claim.h"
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
    return {stored.id, stored.name, stored.software, stored.format, stored.delimiter, stored.isEditableFor(userStudioId)};
}

QString TemplateForm::title() const
{
    return documentId ? u"Modifica template"_s : u"Nuovo template"_s;
}

std::optional<QString> TemplateForm::nameProblem() const
{
    if (name.trimmed().isEmpty())
        return u"Inserisci un nome"_s;
    return std::nullopt;
}

StudioTemplatesState::StudioTemplatesState(Backend &backend, QObject *parent)
    : QObject(parent), m_backend(backend), m_service(backend.documents())
{
}

QCoro::Task<void> StudioTemplatesState::start()
{
    QPointer<StudioTemplatesState> self(this);
    const std::optional<QString> studioId = co_await signedInStudioId(m_backend);
    if (!self)
        co_return;
    m_loading = false;
    m_studioId = studioId;
    if (studioId && !studio_ids::problem(*studioId, u"Studio ID"_s))
        m_templates.listen(m_service.templatesQuery(*studioId), this, [this] { Q_EMIT changed(); });
    Q_EMIT changed();
}

StudioTemplatesState::View StudioTemplatesState::view() const
{
    if (m_loading)
        return View::Loading;
    if (!m_studioId || m_templates.status() == StudioRecordList<ExportTemplate>::Status::Idle)
        return View::NoStudio;
    switch (m_templates.status()) {
    case StudioRecordList<ExportTemplate>::Status::Failed:
        return View::Failed;
    case StudioRecordList<ExportTemplate>::Status::Ready:
        return View::Ready;
    default:
        return View::Waiting;
    }
}

QList<ExportTemplate> StudioTemplatesState::templates() const
{
    QList<ExportTemplate> visible;
    const QString own = m_studioId.value_or(QString());
    for (const ExportTemplate &stored : m_templates.records()) {
        if (stored.isVisibleTo(own))
            visible.append(stored);
    }
    return visible;
}

QCoro::Task<std::optional<QString>> StudioTemplatesState::save(TemplateForm form)
{
    if (const std::optional<QString> problem = form.nameProblem())
        co_return problem;
    if (!m_studioId)
        co_return u"Nessuno studio associato all'utente corrente."_s;
    if (!form.isEditable)
        co_return u"Template globale (non modificabile)"_s;
    const QString delimiter = form.delimiter.trimmed();
    std::optional<QString> storedDelimiter;
    if (!delimiter.isEmpty())
        storedDelimiter = delimiter;
    try {
        QCoro::Task<QString> saving = m_service.upsertTemplate(storedDelimiter, form.format.trimmed(), form.documentId,
                                                               form.name.trimmed(), form.software.trimmed(), *m_studioId);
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
