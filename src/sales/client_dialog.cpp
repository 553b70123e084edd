/*
 * Shows the client form, checks what was typed and stores it as a new or a changed client. Whether
 * m_client holds a value decides the mode once, at construction: titles, prefilled fields and the
 * import button follow from it, and save later uses it to choose between creating and updating.
 * The import fills the fields and leaves saving to the user. A refused input stops in save with a
 * snack bar; otherwise saveAndClose runs the request with the frame's save button.
 */
#include "sales/client_dialog.h"

#include "domain/company/feature_flags_provider.h"
#include "domain/sales/clients_provider.h"
#include "domain/sales/sales_forms.h"
#include "sales/sales_save.h"
#include "shell/app_context.h"
#include "ui/busy_button.h"
#include "ui/contact_picker.h"
#include "ui/dialog_frame.h"
#include "ui/form_field.h"
#include "ui/icons.h"
#include "ui/material_icon.h"
#include "ui/snack_bar.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

const QString kImportFlag = u"importContacts"_s;

} // namespace

ClientDialog::ClientDialog(AppContext &context, std::optional<Client> client, QWidget *parent)
    : QWidget(parent), m_context(context), m_client(std::move(client))
{
    setObjectName(u"clientDialog"_s);
    setMinimumWidth(360);
    const bool editing = m_client.has_value();
    const DialogFrame frame =
        buildDialogFrame(editing ? u"Modifica Cliente"_s : u"Aggiungi Cliente"_s, editing ? u"Salva"_s : u"Aggiungi"_s, this);
    // m_import stays null when editing. The flag's change signal is connected in this branch
    // alone, which is why refreshImport can use the button without a null check.
    if (!editing) {
        m_import = new QPushButton(
            materialIcon(installedMaterialGlyph(icons::contacts), palette().color(QPalette::ButtonText), 18),
            u"Importa da contatti"_s, this);
        m_import->setObjectName(u"importContactButton"_s);
        m_import->setFlat(true);
        frame.content->addWidget(m_import, 0, Qt::AlignRight);
        connect(m_import, &QPushButton::clicked, this, [this] { importContact(); });
        connect(&context.holder<FeatureFlagsProvider>(), &FeatureFlagsProvider::changed, this,
                &ClientDialog::refreshImport);
        refreshImport();
    }
    m_name = new FormField(u"Nome"_s, this);
    m_name->setObjectName(u"nameField"_s);
    m_email = new FormField(u"Email"_s, this);
    m_email->setObjectName(u"emailField"_s);
    // Input method hints steer on-screen keyboards and do not restrict a physical one, so the text
    // still has to be checked in save.
    m_email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_phone = new FormField(u"Telefono"_s, this);
    m_phone->setObjectName(u"phoneField"_s);
    m_phone->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_address = new FormField(u"Indirizzo"_s, this);
    m_address->setObjectName(u"addressField"_s);
    for (FormField *field : {m_name, m_email, m_phone, m_address})
        frame.content->addWidget(field);
    if (editing) {
        const sales_forms::ClientInput shown = sales_forms::inputOf(*m_client);
        m_name->setText(shown.name);
        m_email->setText(shown.email);
        m_phone->setText(shown.phone);
        m_address->setText(shown.address);
    }
    m_save = frame.save;
    connect(m_save, &QPushButton::clicked, this, &ClientDialog::save);
}

void ClientDialog::refreshImport()
{
    m_import->setVisible(m_context.holder<FeatureFlagsProvider>().isFeatureEnabled(kImportFlag));
}

QCoro::Task<void> ClientDialog::importContact()
{
    // Being public, this can be called without the button, so both the null button of the edit
    // mode and the flag are checked here again.
    if (!m_import || !m_context.holder<FeatureFlagsProvider>().isFeatureEnabled(kImportFlag))
        co_return;
    // The dialog may be destroyed while the picker is open; the guarded pointer tells so before
    // any field is touched. No contact leaves the fields as they were.
    const QPointer<ClientDialog> self(this);
    const std::optional<ContactData> contact = co_await ContactPickerUtils::pickContact(this, &m_context.filePicker());
    if (!self || !contact)
        co_return;
    // Trimming covers a missing half of the name: an empty first name with "Rossi" gives " Rossi",
    // then "Rossi". The address field is left alone.
    m_name->setText(QString(contact->firstName + u' ' + contact->lastName).trimmed());
    m_email->setText(contact->email);
    m_phone->setText(contact->phone);
}

void ClientDialog::save()
{
    const sales_forms::ClientInput input{m_name->text(), m_email->text(), m_phone->text(), m_address->text()};
    if (const std::optional<QString> refused = sales_forms::clientError(input)) {
        showSnackBar(this, *refused);
        return;
    }
    ClientsProvider &clients = m_context.holder<ClientsProvider>();
    const std::optional<Client> shown = m_client;
    // The lambda captures copies of the input and the client plus the holder, not the dialog, so
    // running it reads no widget.
    saveAndClose(this, m_save, [&clients, shown, input]() -> QCoro::Task<void> {
        if (shown)
            return clients.updateClient(sales_forms::editedClient(*shown, input));
        // The arguments go in the order address, e-mail, name, phone, which differs from the order
        // of the form.
        return clients.createClient(sales_forms::addressOf(input), input.email.trimmed(), input.name.trimmed(),
                                    input.phone.trimmed());
    }, salesSaveShown());
}

} // namespace tarvio
