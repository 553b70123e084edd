#pragma once

#include "backend/documents.h"
#include "domain/company/company_live_list.h"
#include "domain/company/role.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>

namespace tarvio {

class Backend;

// One titled block of the privileges dialog.
struct PermissionSection {
    QString title;
    QStringList keys;
};

// The nineteen permission keys of the program in their nine sections, in the order shown.
const QList<PermissionSection> &permissionSections();

// A role's keys as its chips show them: sorted by key text.
QStringList sortedPermissions(const QStringList &permissions);

// What saving the privileges dialog writes: none when the chosen set has the members of the
// set the dialog opened with (duplicates and order do not count), otherwise the chosen keys,
// each once, sorted. Keys outside the sections stay as long as they are chosen.
std::optional<QStringList> permissionsToWrite(const QStringList &opened, const QSet<QString> &chosen);

// The writes of the role privileges editor.
class RolePermissionsService {
public:
    explicit RolePermissionsService(Backend &backend);

    // Sets the role's keys, sorted, on roles/{roleId} and on every holder of the role
    // ("updateRolePermissions"); fails when the role does not exist.
    QCoro::Task<void> updateRolePermissions(QString roleId, QStringList keys) const;

private:
    Backend *m_backend;
};

// The company's roles, ordered by name, followed live from the signed-in user's company. Without
// a company the list is empty at once.
class CompanyRolesList : public QObject {
    Q_OBJECT
public:
    explicit CompanyRolesList(Backend &backend, QObject *parent = nullptr);

    QCoro::Task<void> start();
    void startFor(const QString &companyId);

    bool isWaiting() const { return m_list.isWaiting(); }
    // "Errore caricamento ruoli: permessi insufficienti" and the backend's own words; empty when
    // the list is fine.
    QString error() const;
    QList<Role> roles() const { return m_list.records(); }

Q_SIGNALS:
    void changed();

private:
    CompanyLiveList<Role> m_list;
};

} // namespace tarvio
