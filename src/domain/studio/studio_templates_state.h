#pragma once

#include "domain/studio/studio_lists.h"
#include "domain/studio/studio_records.h"
#include "domain/studio/studio_template_service.h"

#include <QObject>

namespace tarvio {

class Backend;

// The template dialog's values.
struct TemplateForm {
    std::optional<QString> documentId;
    QString name;
    // The stored values until a choice is made: a value outside the choices shows no choice
    // and is written again as it was.
    QString software = QStringLiteral("csv");
    QString format = QStringLiteral("csv");
    QString delimiter;
    bool isEditable = true;

    static TemplateForm newTemplate();
    static TemplateForm of(const ExportTemplate &stored, const QString &userStudioId);
    // "Nuovo template" or "Modifica template".
    QString title() const;
    // "Inserisci un nome" for a blank name, else none.
    std::optional<QString> nameProblem() const;
};

// The templates page's decisions without widgets: the studio from the user's claim, the live
// templates it may see (global ones and its own, by name) with their item model, and their saves
// and removals.
class StudioTemplatesState : public QObject {
    Q_OBJECT
public:
    using View = StudioListView;

    explicit StudioTemplatesState(Backend &backend, QObject *parent = nullptr);

    QCoro::Task<void> start();

    View view() const { return studioListView(*m_templates); }
    std::optional<QString> studioId() const { return m_templates->ownerId(); }
    // Only the templates the studio may see, whatever the query brought.
    QList<ExportTemplate> templates() const;
    // One row per template the studio may see, with the roles of studio_list_roles.
    QAbstractItemModel &model() const { return *m_model; }
    QString errorText() const { return u"Errore: " + m_templates->error(); }

    // Answers the error to show, or none once written.
    QCoro::Task<std::optional<QString>> save(TemplateForm form);
    QCoro::Task<std::optional<QString>> remove(QString templateId);

Q_SIGNALS:
    void changed();

private:
    bool isVisible(const ExportTemplate &stored) const;

    StudioTemplateService m_service;
    CompanyLiveList<ExportTemplate> *m_templates;
    LiveListModel<ExportTemplate> *m_model;
};

} // namespace tarvio
