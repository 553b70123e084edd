#pragma once

#include "domain/people/employee_calls.h"

#include <QCoroTask>
#include <QWidget>

class QComboBox;
class QPushButton;

namespace tarvio {

class AppContext;
class BusyButton;
class FormField;

// "Aggiungi Dipendente": a new employee with a provisional password and a role, added by the
// "addEmployee" function. Its dialog closes with true once the employee is added and the
// company's role names are loaded again; the page shows the success.
class AddEmployeeDialog : public QWidget {
    Q_OBJECT
public:
    explicit AddEmployeeDialog(AppContext &context, QWidget *parent = nullptr);

    NewEmployee currentValues() const;
    std::optional<QString> chosenRole() const { return m_role; }
    bool isBusy() const;
    QComboBox *roleBox() const { return m_roleBox; }
    QPushButton *importButton() const { return m_import; }
    BusyButton *addButton() const { return m_add; }
    FormField *nameField() const { return m_name; }
    FormField *surnameField() const { return m_surname; }
    FormField *emailField() const { return m_email; }
    FormField *passwordField() const { return m_password; }

    QCoro::Task<void> add();
    QCoro::Task<void> pickContact();

Q_SIGNALS:
    void addFinished(bool added);

private:
    void refreshRoles();
    void refreshImport();
    bool checkFields();

    AppContext &m_context;
    std::optional<QString> m_role;
    QPushButton *m_import = nullptr;
    FormField *m_name = nullptr;
    FormField *m_surname = nullptr;
    FormField *m_email = nullptr;
    FormField *m_password = nullptr;
    QComboBox *m_roleBox = nullptr;
    BusyButton *m_add = nullptr;
};

} // namespace tarvio
