#pragma once

#include "domain/admin/role_permissions.h"

#include <QCoroTask>
#include <QSet>
#include <QWidget>

class QCheckBox;
class QVBoxLayout;

namespace tarvio {

class Backend;

// "Gestisci privilegi: <role>": the nineteen keys in their sections as check boxes, ticked for
// the keys the role holds. Closes with the ticked keys (a QStringList) on "Salva".
class RolePermissionsDialog : public QWidget {
    Q_OBJECT
public:
    explicit RolePermissionsDialog(const Role &role, QWidget *parent = nullptr);

    QList<QCheckBox *> boxes() const;
    QCheckBox *boxFor(const QString &key) const;
    QSet<QString> chosen() const { return m_chosen; }

private:
    QSet<QString> m_chosen;
};

// The company's roles under "Ruoli e privilegi": one expandable card per role with its
// privileges as chips and "Gestisci privilegi", which opens the dialog and writes a changed set.
class RolePrivilegesSection : public QWidget {
    Q_OBJECT
public:
    explicit RolePrivilegesSection(Backend &backend, QWidget *parent = nullptr);

    const CompanyRolesList &roles() const { return *m_roles; }
    QCoro::Task<void> managePermissions(Role role);

Q_SIGNALS:
    void rowsRebuilt();
    void saveFinished();

private:
    void rebuild();
    QWidget *roleCard(const Role &role);

    Backend &m_backend;
    CompanyRolesList *m_roles;
    QVBoxLayout *m_rows;
    QSet<QString> m_expanded;
};

} // namespace tarvio
