#pragma once

#include "domain/studio/studio_record_list.h"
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
// templates it may see (global ones and its own, by name), and their saves and removals.
class StudioTemplatesState : public QObject {
    Q_OBJECT
public:
    enum class View { Loading, NoStudio, Waiting, Failed, Ready };

    explicit StudioTemplatesState(Backend &backend, QObject *parent = nullptr);

    QCoro::Task<void> start();

    View view() const;
    std::optional<QString> studioId() const { return m_studioId; }
    // Only the templates the studio may see, whatever the query brought.
    QList<ExportTemplate> templates() const;
    QString errorText() const { return u"Errore: " + m_templates.error(); }

    // Answers the error to show, or none once written.
    QCoro::Task<std::optional<QString>> save(TemplateForm form);
    QCoro::Task<std::optional<QString>> remove(QString templateId);

Q_SIGNALS:
    void changed();

private:
    Backend &m_backend;
    StudioTemplateService m_service;
    bool m_loading = true;
    std::optional<QString> m_studioId;
    StudioRecordList<ExportTemplate> m_templates;
};

} // namespace tarvio
