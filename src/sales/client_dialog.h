#pragma once

#include "domain/sales/sales_records.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QPushButton;

namespace tarvio {

class AppContext;
class BusyButton;
class FormField;

// "Aggiungi Cliente" (empty, with "Importa da contatti" while the flag "importContacts" is on)
// or "Modifica Cliente" (the client's values): "Nome", "Email", "Telefono", "Indirizzo".
class ClientDialog : public QWidget {
    Q_OBJECT
public:
    ClientDialog(AppContext &context, std::optional<Client> client, QWidget *parent = nullptr);

    FormField *nameField() const { return m_name; }
    FormField *emailField() const { return m_email; }
    FormField *phoneField() const { return m_phone; }
    FormField *addressField() const { return m_address; }
    QPushButton *importButton() const { return m_import; }
    BusyButton *saveButton() const { return m_save; }

    // Fills name, e-mail and phone from a contact of the address book; saves nothing.
    QCoro::Task<void> importContact();

private:
    void refreshImport();
    void save();

    AppContext &m_context;
    std::optional<Client> m_client;
    QPushButton *m_import = nullptr;
    FormField *m_name;
    FormField *m_email;
    FormField *m_phone;
    FormField *m_address;
    BusyButton *m_save;
};

} // namespace tarvio
