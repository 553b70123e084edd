/*
 * Shows the export templates as a column of cards and lets the user create, edit and delete them.
 * The page keeps no list of its own: StudioTemplatesState owns the model, and its changed signal
 * makes showState() clear the column and build the cards again. A card click opens a dialog on a
 * copied TemplateForm; saving and removing go through the state as coroutines, so code after an
 * await must expect the page to be gone.
 */
#include "studio/studio_templates_page.h"

#include "studio/studio_dialog_parts.h"

#include "shell/app_context.h"
#include "ui/app_dialog.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/page_parts.h"
#include "ui/snack_bar.h"
#include "ui/status_colors.h"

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

StudioTemplatesPage::StudioTemplatesPage(AppContext &context, QWidget *parent)
    : StudioWorkingPage(context, u"Template paghe"_s, parent),
      m_state(std::make_unique<StudioTemplatesState>(context.backend()))
{
    setObjectName(u"studioTemplatesPage"_s);
    m_list = setListContent(m_column);
    // Connected before start(), so a change reported while it runs is not lost; the constructor
    // draws nothing itself and relies on this signal.
    connect(m_state.get(), &StudioTemplatesState::changed, this, &StudioTemplatesPage::showState);
    m_state->start();
}

// Finds the cards by object name among the direct children of the list, so the "newTemplateCard"
// is left out.
QList<QWidget *> StudioTemplatesPage::templateCards() const
{
    return m_list->findChildren<QWidget *>(u"templateCard"_s, Qt::FindDirectChildrenOnly);
}

void StudioTemplatesPage::showState()
{
    if (!showListState(m_state->view(), m_state->errorText()))
        return;
    clearLayout(m_column);
    m_column->addWidget(listCard(u"newTemplateCard"_s, icons::add, u"Nuovo template"_s, QString(), nullptr,
                                 [this] { openTemplateDialog(TemplateForm::newTemplate()); }, m_list));
    const QString studioId = m_state->studioId().value_or(QString());
    const QAbstractItemModel &templates = m_state->model();
    for (int row = 0; row < templates.rowCount(); ++row) {
        const QModelIndex index = templates.index(row, 0);
        const ExportTemplate stored = index.data(studio_list_roles::kRecord).value<ExportTemplate>();
        // Decides tooltip, delete button and icon together: a template this studio may not edit
        // stays visible, but its delete button is disabled.
        const bool editable = stored.isEditableFor(studioId);
        auto *remove = iconToolButton(u"removeTemplate"_s, icons::deleteBin, statusColors::red700,
                                      editable ? u"Elimina template"_s : u"Template globale (non eliminabile)"_s, nullptr);
        remove->setEnabled(editable);
        // Copied out for the lambda, since a QModelIndex must not be kept once the model may
        // change.
        const QString id = index.data(studio_list_roles::kId).toString();
        const QString title = index.data(studio_list_roles::kTitle).toString();
        connect(remove, &QToolButton::clicked, this, [this, id, title] { removeTemplate(id, title); });
        const TemplateForm form = TemplateForm::of(stored, studioId);
        m_column->addWidget(listCard(u"templateCard"_s, editable ? icons::build : icons::lockOpen,
                                     title, index.data(studio_list_roles::kSubtitle).toString(), remove,
                                     [this, form] { openTemplateDialog(form); }, m_list));
    }
    m_column->addStretch(1);
    showContent();
}

// Takes the form by value, so it lives in the coroutine frame; the clicked card may be rebuilt
// while the dialog is open.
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
    // The dialog content is the context object, so the connection ends with the fields whose plain
    // pointers the lambda holds.
    if (dialog.save)
        connect(dialog.save, &QPushButton::clicked, dialog.content,
                [self, content, form, name, software, format, delimiter, error = dialog.error, save = dialog.save] {
                    // Starts from the opened form, so whatever the dialog has no field for is
                    // carried over unchanged.
                    TemplateForm values = form;
                    values.name = name->text().trimmed();
                    values.software = chosenValue(software, form.software);
                    values.format = chosenValue(format, form.format);
                    values.delimiter = delimiter->text().trimmed();
                    // The name is checked after trimming: one made only of spaces is already empty
                    // when nameProblem() sees it.
                    saveFromDialog(
                        self.data(), values.nameProblem(), [self, values] { return self->state().save(values); },
                        content, error, save);
                });
    co_await showAppDialog(this, dialog.content);
}

QCoro::Task<void> StudioTemplatesPage::removeTemplate(QString templateId, QString title)
{
    Q_UNUSED(title);
    QPointer<StudioTemplatesPage> self(this);
    // The optional holds a message only when the removal failed. The page can close during the
    // wait, hence the QPointer test before the snack bar uses it.
    const std::optional<QString> failure = co_await m_state->remove(templateId);
    if (self && failure)
        showSnackBar(self, *failure);
}

} // namespace tarvio
