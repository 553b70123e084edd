/*
 * Declares a signed-in page that ties an EmployeeListState to the widgets around it. The private
 * builders are for the body, the sort row and the floating buttons; stateWidget takes the list's
 * rows, and tileFor an employee with a tile kind. The accessors hand out the live widgets, not
 * copies, and the public actions are coroutines, so a call can return before its work is done.
 */
#pragma once

#include "domain/people/employee_list_state.h"
#include "domain/company/role.h"
#include "shell/signed_in_page.h"

#include <QCoroTask>

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tarvio {

class EmployeeTile;
class NetworkImageLoader;

// "/employees" ("Dipendenti"): the company's users as a live list that can be searched and, with
// "employees.filter", sorted; each tile opens the employee's page and offers the role, edit and
// delete actions; two floating buttons add and invite employees.
class EmployeesPage : public SignedInPage {
    Q_OBJECT
public:
    explicit EmployeesPage(AppContext &context, QWidget *parent = nullptr);

    const EmployeeListState &state() const { return *m_state; }
    QLineEdit *searchField() const { return m_search; }
    QWidget *sortRow() const { return m_sortRow; }
    QComboBox *sortBox() const { return m_sort; }
    QToolButton *addButton() const { return m_addButton; }
    QToolButton *inviteButton() const { return m_inviteButton; }
    QList<EmployeeTile *> tiles() const;

    // The employee comes by value so that the coroutine frame holds its own copy; a reference into
    // the list could dangle if the list changed while the action was suspended.
    QCoro::Task<void> assignRole(Employee employee);
    QCoro::Task<void> editEmployee(Employee employee);
    QCoro::Task<void> deleteEmployee(QString userId);
    QCoro::Task<void> addEmployee();
    QCoro::Task<void> inviteEmployee();

Q_SIGNALS:
    void listRebuilt();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildBody();
    QWidget *buildSortRow(QWidget *parent);
    void buildFloatingButtons();
    void placeFloatingButtons();
    void rebuildList();
    QWidget *stateWidget(const QList<EmployeeRow> &rows);
    EmployeeTile *tileFor(const Employee &employee, EmployeeTileKind kind);
    QCoro::Task<std::optional<Role>> chooseRole(Employee employee);

    // Unlike the widgets below, these two pointers have no default, so the constructor must set
    // them; state() dereferences this one unchecked.
    EmployeeListState *m_state;
    NetworkImageLoader *m_images;
    QLineEdit *m_search = nullptr;
    QWidget *m_sortRow = nullptr;
    QComboBox *m_sort = nullptr;
    QScrollArea *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QToolButton *m_addButton = nullptr;
    QToolButton *m_inviteButton = nullptr;
    // Starts empty, which stays distinct from every tile kind.
    std::optional<EmployeeTileKind> m_shownKind;
};

} // namespace tarvio
