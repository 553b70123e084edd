#pragma once

#include "domain/people/employee_calls.h"
#include "domain/people/profile_group_choices.h"

#include <QCoroTask>

namespace tarvio {

class Backend;

// The calls of the employee pages; failures pass on as the backend reports them.
class EmployeeService {
public:
    explicit EmployeeService(Backend &backend) : m_backend(&backend) {}

    QCoro::Task<void> assignRole(QString userId, QString roleId) const;
    QCoro::Task<void> deleteEmployee(QString userId) const;
    // Throws std::runtime_error("Company ID not found") when the signed-in user has no company.
    QCoro::Task<void> addEmployee(NewEmployee employee) const;
    // Throws std::runtime_error("Company ID non disponibile.") without a company.
    QCoro::Task<InviteResult> createInvite(InviteForm form) const;
    // The company's groups ordered by name; "Gruppo senza nome" for a blank one. Throws
    // std::runtime_error("Company ID non disponibile.") without a company.
    QCoro::Task<QList<GroupOption>> inviteGroups() const;

private:
    Backend *m_backend;
};

} // namespace tarvio
