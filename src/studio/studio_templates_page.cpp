#include "studio/studio_templates_page.h"

#include "studio/studio_dialog_parts.h"

#include "shell/app_context.h"
#include "ui/app_dialog.h"
#include "ui/icon_button.h"
#include "ui/page_parts.h"
#include "ui/snack_bar.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<void> saveFromDialog(QPointer<StudioTemplatesPage> page, QPointer<QWidget> dialog, TemplateForm form,
                                 QPointer<QLabel> error, QPointer<QPushButton> save)
{
    if (const std::optional<QString> problem = form.nameProblem()) {
        error->setText(*problem);
        error->show();
        co_return;
    }
    if (!page)
        co_return;
    save->setEnabled(false);
    const std::optional<QString> failure = co_await page->state().save(form);
    if (!dialog)
        co_return;
    if (failure) {
        save->setEnabled(true);
        error->setText(*failure);
        error->show();
        showSnackBar(dialog, *failure);
        co_return;
    }
    closeAppDialog(dialog, true);
}

} // namespace

StudioTemplatesPage::StudioTemplatesPage(AppContext &context, QWidget *parent)
    : StudioWorkingPage(context, u"Template paghe"_s, parent),
      m_state(std::make_unique<StudioTemplatesState>(context.backend()))
{
    setObjectName(u"studioTemplatesPage"_s);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_list = new QWidget;
    m_column = new QVBoxLayout(m_list);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(8);
    scroll->setWidget(m_list);
    setContent(scroll);
    showLoading();
    connect(m_state.get(), &StudioTemplatesState::changed, this, &StudioTemplatesPage::showState);
    m_state->start();
}

QList<QWidget *> StudioTemplatesPage::templateCards() const
{
    return m_list->findChildren<QWidget *>(u"templateCard"_s, Qt::FindDirectChildrenOnly);
}

void StudioTemplatesPage::showState()
{
    using View = StudioTemplatesState::View;
    switch (m_state->view()) {
    case View::Loading:
    case View::Waiting:
        showLoading();
        return;
    case View::NoStudio:
        showMessage(u"Nessuno studio associato all'utente corrente."_s);
        return;
    case View::Failed:
        showMessage(m_state->errorText());
        return;
    case View::Ready:
        break;
    }
    clearLayout(m_column);
    m_column->addWidget(listCard(u"newTemplateCard"_s, studio_icons::kAdd, u"Nuovo template"_s, QString(), nullptr,
                                 [this] { openTemplateDialog(TemplateForm::newTemplate()); }, m_list));
    const QString studioId = m_state->studioId().value_or(QString());
    for (const ExportTemplate &stored : m_state->templates()) {
        const bool editable = stored.isEditableFor(studioId);
        auto *remove = iconToolButton(u"removeTemplate"_s, studio_icons::kDelete, QColor(0xD3, 0x2F, 0x2F),
                                      editable ? u"Elimina template"_s : u"Template globale (non eliminabile)"_s, nullptr);
        remove->setEnabled(editable);
        const QString id = stored.id;
        const QString title = stored.title();
        connect(remove, &QToolButton::clicked, this, [this, id, title] { removeTemplate(id, title); });
        const TemplateForm form = TemplateForm::of(stored, studioId);
        m_column->addWidget(listCard(u"templateCard"_s, editable ? studio_icons::kBuild : studio_icons::kLockOpen,
                                     stored.title(), stored.subtitle(), remove,
                                     [this, form] { openTemplateDialog(form); }, m_list));
    }
    m_column->addStretch(1);
    showContent();
}

QCoro::Task<void> StudioTemplatesPage::openTemplateDialog(TemplateForm form)
{
    StudioDialog dialog = studioDialog(u"templateDialog"_s, form.title(), form.isEditable);
    QLineEdit *name = dialogField(u"nameField"_s, form.name, dialog.content);
    dialog.fields->addWidget(labelledField(u"Nome template"_s, name, dialog.content));
    QComboBox *software = choiceBox(u"softwareField"_s, softwareChoices(), form.software, dialog.content);
    dialog.fields->addWidget(labelledField(u"Software"_s, software, dialog.content));
    QComboBox *format = choiceBox(u"formatField"_s, templateFormatChoices(), form.format, dialog.content);
    dialog.fields->addWidget(labelledField(u"Formato"_s, format, dialog.content));
    QLineEdit *delimiter = dialogField(u"delimiterField"_s, form.delimiter, dialog.content);
    dialog.fields->addWidget(labelledField(u"Delimiter (solo CSV)"_s, delimiter, dialog.content));
    for (QWidget *input : {static_cast<QWidget *>(name), static_cast<QWidget *>(software),
                           static_cast<QWidget *>(format), static_cast<QWidget *>(delimiter)})
        input->setEnabled(form.isEditable);

    QPointer<StudioTemplatesPage> self(this);
    QPointer<QWidget> content(dialog.content);
    connect(dialog.cancel, &QPushButton::clicked, dialog.content, [content] { closeAppDialog(content); });
    if (dialog.save)
        connect(dialog.save, &QPushButton::clicked, dialog.content,
                [self, content, form, name, software, format, delimiter, error = dialog.error, save = dialog.save] {
                    TemplateForm values = form;
                    values.name = name->text().trimmed();
                    values.software = chosenValue(software, form.software);
                    values.format = chosenValue(format, form.format);
                    values.delimiter = delimiter->text().trimmed();
                    saveFromDialog(self, content, values, error, save);
                });
    co_await showAppDialog(this, dialog.content);
}

QCoro::Task<void> StudioTemplatesPage::removeTemplate(QString templateId, QString title)
{
    Q_UNUSED(title);
    QPointer<StudioTemplatesPage> self(this);
    const std::optional<QString> failure = co_await m_state->remove(templateId);
    if (self && failure)
        showSnackBar(self, *failure);
}

} // namespace tarvio
