/*
 * Sends the employee pages' requests to backend functions and reads the groups an invitation can
 * be given. Where the company matters, its id is awaited first, so without a company the request
 * itself is never sent. Nothing is caught here: a failure reaches whoever awaits the task.
 */
#include "domain/people/employee_service.h"

#include "backend/backend.h"
#include "domain/company/auth_service.h"
#include "domain/company/company_requirements.h"
#include "domain/places/group.h"

namespace tarvio {

using namespace Qt::StringLiterals;

QCoro::Task<void> EmployeeService::assignRole(QString userId, QString roleId) const
{
    co_await m_backend->functions().call(u"assignRoleToUser"_s, assignRoleArguments(userId, roleId));
}

QCoro::Task<void> EmployeeService::deleteEmployee(QString userId) const
{
    co_await m_backend->functions().call(u"deleteEmployee"_s, deleteEmployeeArguments(userId));
}

// The form is taken by value because it is read after the first co_await, when a reference to a
// caller's temporary could already dangle.
QCoro::Task<void> EmployeeService::addEmployee(NewEmployee employee) const
{
    Backend &backend = *m_backend;
    const QString company = co_await requireCompanyId(backend, noCompanyWords::kNotFound);
    const QVariantMap arguments = addEmployeeArguments(company, employee);
    co_await backend.functions().call(u"addEmployee"_s, arguments);
}

QCoro::Task<InviteResult> EmployeeService::createInvite(InviteForm form) const
{
    Backend &backend = *m_backend;
    const QString company = co_await requireCompanyId(backend);
    const QVariantMap arguments = createInviteArguments(company, form);
    const QVariantMap answer = co_await backend.functions().call(u"createEmployeeInvite"_s, arguments);
    co_return readInviteResult(answer);
}

QCoro::Task<QList<GroupOption>> EmployeeService::inviteGroups() const
{
    Backend &backend = *m_backend;
    const QString company = co_await requireCompanyId(backend);
    // The query sorts by the stored name and the loop keeps that order; a label shown in place of
    // a blank name plays no part in it.
    const QuerySnapshot snapshot = co_await companyGroups(backend.documents(), company).orderBy(u"name"_s).get();
    QList<GroupOption> groups;
    for (const DocumentSnapshot &group : snapshot.docs())
        groups.append(groupOptionOf(group));
    co_return groups;
}

} // namespace tarvio
