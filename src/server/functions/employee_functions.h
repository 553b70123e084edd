#pragma once

#include <QCoroTask>
#include <QVariantMap>

namespace tarvio {

class FunctionRegistry;
struct FunctionContext;

// The server functions with which a company manages its people. Each is allowed to an
// administrator of the company it acts on, or to a member holding the matching permission
// ("employees.manage"; "employees.invite" for invitations); only an administrator gives,
// changes or removes an administrator's role.
//
// - "addEmployee" {companyId, name, surname, email, password, role}: a new e-mail account and
//   its users document; answers {userId}.
// - "deleteEmployee" {userId}: removes the users document and the account; nobody removes
//   themselves, nor the last administrator.
// - "assignRoleToUser" {userId, roleId}: a role of the company (a built-in name or one of its
//   role documents); `role`, `roleId` and `permissions` change together, and the last
//   administrator keeps the role.
// - "createEmployeeInvite" {companyId, channel, contact, recipientName, customMessage, groupId}:
//   an invitation under the SHA-256 of a random token (the token itself is never stored); an
//   e-mail invitation is sent, an SMS or WhatsApp one is handed back for the manager to pass on.
//   Answers {inviteLink, message, sent, expiresAt}. A company sends a bounded number per hour.
class EmployeeFunctions {
public:
    static void registerIn(FunctionRegistry &registry);

    static QCoro::Task<QVariantMap> addEmployee(FunctionContext context, QVariantMap data);
    static QVariantMap deleteEmployee(const FunctionContext &context, const QVariantMap &data);
    static QVariantMap assignRoleToUser(const FunctionContext &context, const QVariantMap &data);
    static QVariantMap createEmployeeInvite(const FunctionContext &context, const QVariantMap &data);
};

} // namespace tarvio
