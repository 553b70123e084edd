/*
 * Builds the form for a new employee, checks it and hands the values to the backend. Providers
 * drive the changing parts: their signals refill the role box and show or hide the contact import.
 * A contact only fills in fields, so imported and typed values go through the same checkFields()
 * before add() writes. The chosen role lives in m_role rather than in the box, which is emptied
 * and refilled whenever the roles change.
 */
#include "people/add_employee_dialog.h"

#include "backend/backend.h"
#include "domain/company/company_roles_provider.h"
#include "domain/company/feature_flags_provider.h"
#include "domain/company/user_message.h"
#include "domain/people/employee_service.h"
#include "shell/app_context.h"
#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/contact_picker.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_save.h"
#include "ui/form_field.h"
#include "ui/icons.h"
#include "ui/material_icon.h"
#include "ui/snack_bar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

AddEmployeeDialog::AddEmployeeDialog(AppContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    setObjectName(u"addEmployeeDialog"_s);
    setMinimumWidth(380);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(dialogTitle(u"Aggiungi Dipendente"_s, this));
    m_import = new QPushButton(
        materialIcon(installedMaterialGlyph(icons::contacts), palette().color(QPalette::ButtonText), 18),
        u"Importa da contatti"_s, this);
    m_import->setObjectName(u"importContactButton"_s);
    m_import->setFlat(true);
    column->addWidget(m_import, 0, Qt::AlignRight);
    m_name = new FormField(u"Nome"_s, this);
    m_surname = new FormField(u"Cognome"_s, this);
    m_email = new FormField(u"Email"_s, this);
    m_email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_password = new FormField(u"Password Provvisoria"_s, this);
    m_password->edit()->setEchoMode(QLineEdit::Password);
    for (FormField *field : {m_name, m_surname, m_email, m_password})
        column->addWidget(field);
    column->addWidget(new QLabel(u"Ruolo"_s, this));
    m_roleBox = new QComboBox(this);
    m_roleBox->setObjectName(u"roleBox"_s);
    m_roleBox->setMinimumHeight(36);
    column->addWidget(m_roleBox);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *cancel = new QPushButton(u"Annulla"_s, this);
    cancel->setObjectName(u"cancelButton"_s);
    m_add = new BusyButton(u"Aggiungi"_s, this);
    m_add->setObjectName(u"addButton"_s);
    m_add->setDefault(true);
    actions->addWidget(cancel);
    actions->addWidget(m_add);
    column->addLayout(actions);

    connect(cancel, &QPushButton::clicked, this, [this] { closeAppDialog(this); });
    connect(m_add, &QPushButton::clicked, this, [this] { add(); });
    connect(m_import, &QPushButton::clicked, this, [this] { pickContact(); });
    // activated() fires for a choice by the user and not for changes made in code, so refilling
    // the box cannot overwrite m_role.
    connect(m_roleBox, &QComboBox::activated, this, [this](int index) { m_role = m_roleBox->itemText(index); });
    auto &roles = context.holder<CompanyRolesProvider>();
    connect(&roles, &CompanyRolesProvider::changed, this, &AddEmployeeDialog::refreshRoles);
    connect(&context.holder<FeatureFlagsProvider>(), &FeatureFlagsProvider::changed, this,
            &AddEmployeeDialog::refreshImport);
    // The signals report later changes only, so the present state of both providers is taken over
    // here.
    refreshRoles();
    refreshImport();
}

void AddEmployeeDialog::refreshRoles()
{
    const auto &roles = m_context.holder<CompanyRolesProvider>();
    const QStringList names = roles.roles();
    // A role is preselected only while none is held; a choice made by the user thus survives a
    // reload of the list.
    if (!m_role)
        m_role = preselectedRole(names);
    // Clearing and refilling change the current index several times; listeners of the box should
    // not hear of these steps.
    const QSignalBlocker quiet(m_roleBox);
    m_roleBox->clear();
    m_roleBox->addItems(names);
    // indexOf() gives -1 for a role that is not in the new list, which leaves the box without a
    // selection.
    m_roleBox->setCurrentIndex(m_role ? int(names.indexOf(*m_role)) : -1);
    m_roleBox->setEnabled(!roles.isLoading());
}

void AddEmployeeDialog::refreshImport()
{
    m_import->setVisible(m_context.holder<FeatureFlagsProvider>().isFeatureEnabled(u"importContacts"_s));
}

NewEmployee AddEmployeeDialog::currentValues() const
{
    return {m_name->text(), m_surname->text(), m_email->text(), m_password->text(), m_role};
}

// Visits all four text fields even when there are no errors, because a field without an entry in
// the map gets nullopt, which clears the message of an earlier attempt.
bool AddEmployeeDialog::checkFields()
{
    const QMap<QString, QString> errors = newEmployeeErrors(currentValues());
    const auto show = [&errors](FormField *field, const QString &key) {
        const auto it = errors.constFind(key);
        field->setError(it == errors.constEnd() ? std::nullopt : std::optional(*it));
    };
    show(m_name, u"name"_s);
    show(m_surname, u"surname"_s);
    show(m_email, u"email"_s);
    show(m_password, u"password"_s);
    return errors.isEmpty();
}

bool AddEmployeeDialog::isBusy() const
{
    return m_add->isBusy();
}

QCoro::Task<void> AddEmployeeDialog::add()
{
    // The busy check comes first, so a second call during a running save neither writes twice nor
    // touches the field errors.
    if (isBusy() || !checkFields())
        co_return;
    // The write captures the context and a copy of the values instead of the dialog, so it does
    // not depend on the widgets while it runs. Since its captures live in the closure, the
    // std::function must outlive the task it returns.
    AppContext &context = m_context;
    std::function<QCoro::Task<void>()> write = [&context, values = currentValues()]() -> QCoro::Task<void> {
        // The roles are loaded only after the employee is added; an exception from the first call
        // skips the second.
        co_await EmployeeService(context.backend()).addEmployee(values);
        co_await context.holder<CompanyRolesProvider>().loadRoles();
    };
    SaveShown shown;
    shown.words = OtherErrorWords::Plain;
    shown.finished = [this](bool added) { Q_EMIT addFinished(added); };
    co_await saveAndClose(this, m_add, std::move(write), std::move(shown));
}

QCoro::Task<void> AddEmployeeDialog::pickContact()
{
    // The flag is asked again because this method is public and can be called without the button.
    if (!m_context.holder<FeatureFlagsProvider>().isFeatureEnabled(u"importContacts"_s))
        co_return;
    // The dialog may be destroyed while the picker is open, so it is checked before any field is
    // touched.
    QPointer<AddEmployeeDialog> self(this);
    const std::optional<ContactData> contact = co_await ContactPickerUtils::pickContact(this, &m_context.filePicker());
    if (!self || !contact)
        co_return;
    // Empty contact values leave the field as it is: a contact with only an email replaces the
    // email and keeps a typed name and surname.
    const auto take = [](FormField *field, const QString &value) {
        if (!value.isEmpty())
            field->setText(value);
    };
    take(m_name, contact->firstName);
    take(m_surname, contact->lastName);
    take(m_email, contact->email);
}

} // namespace tarvio
