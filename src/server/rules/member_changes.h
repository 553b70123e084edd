#pragma once

#include "server/rules/company_roles.h"

#include "protocol/caller.h"

#include <QString>
#include <QVariantMap>

namespace tarvio {

class AccountService;
class DocumentEngine;

// The rules every function that changes a member of a company follows: only an administrator
// gives an administrator's role or changes an administrator, only a super administrator changes
// an account holding super-administrator claims, and the company keeps an administrator. Each
// refuses with BackendError.
namespace member_changes {

// Who makes a change, and where the members, their roles and their accounts are read.
struct Changer {
    const Caller &caller;
    DocumentEngine &documents;
    AccountService &accounts;
};

// A role of the company by its name: its role document of that name (case aside, so the
// preselected "dipendente" is the company's "Dipendente" with its permissions), else a built-in
// role without a document.
CompanyRole roleByName(const Changer &changer, const QString &companyId, const QString &name);

// Refuses a role that makes its holder an administrator unless the changer is an administrator
// of the company.
void requireMayGive(const Changer &changer, const QString &companyId, const CompanyRole &role);

// Refuses unless the changer may change or remove the account `uid` of `companyId`, which is
// an administrator afterwards only when `staysAdministrator`.
void requireMayTouchAdministrator(const Changer &changer, const QString &uid, const QString &companyId,
                                  bool staysAdministrator);

// Refuses unless the changer may change the account `uid` of `companyId` at all: an
// administrator's only an administrator, one holding super-administrator claims only a super
// administrator.
void requireMayChange(const Changer &changer, const QString &uid, const QString &companyId);

// What a change of `uid` of `companyId` to `roleId` writes: the fields `role`, `roleId` and
// `permissions` of the role, after the checks that the changer may give it and that the company
// keeps an administrator.
QVariantMap roleChange(const Changer &changer, const QString &uid, const QString &companyId,
                       const QString &roleId);

} // namespace member_changes

} // namespace tarvio
