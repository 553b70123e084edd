#pragma once

#include "domain/people/employee_calls.h"

#include <QCoroTask>
#include <QWidget>

class QComboBox;
class QPushButton;

namespace tarvio {

class AppContext;
class BusyButton;
class ProfileField;

// "Aggiungi Dipendente": a new employee with a provisional password and a role, added by the
// "addEmployee" function. Its dialog closes with true once the employee is added and the
// company's role names are loaded again; the page shows the success.
class AddEmployeeDialog : public QWidget {
    Q_OBJECT
public:
    explicit AddEmployeeDialog(AppContext &context, QWidget *parent = nullptr);

    NewEmployee currentValues() const;
    std::optional<QString> chosenRole() const { return m_role; }
    bool isBusy() const { return m_busy; }
    QComboBox *roleBox() const { return m_roleBox; }
    QPushButton *importButton() const { return m_import; }
    BusyButton *addButton() const { return m_add; }
    ProfileField *nameField() const { return m_name; }
    ProfileField *surnameField() const { return m_surname; }
    ProfileField *emailField() const { return m_email; }
    ProfileField *passwordField() const { return m_password; }

    QCoro::Task<void> add();
    QCoro::Task<void> pickContact();

Q_SIGNALS:
    void addFinished(bool added);

private:
    void refreshRoles();
    void refreshImport();
    void setBusy(bool busy);
    bool checkFields();

    AppContext &m_context;
    std::optional<QString> m_role;
    bool m_busy = false;
    QPushButton *m_import = nullptr;
    ProfileField *m_name = nullptr;
    ProfileField *m_surname = nullptr;
    ProfileField *m_email = nullptr;
    ProfileField *m_password = nullptr;
    QComboBox *m_roleBox = nullptr;
    BusyButton *m_add = nullptr;
};

} // namespace tarvio
