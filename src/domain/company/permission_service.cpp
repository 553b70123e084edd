/*
 * Answers what the signed-in user may do. loadContext() gathers an AccessContext in a fixed order:
 * token claims, the user document, then perhaps a role document. The *Answer coroutines and
 * permissionList() await it and apply plain predicates to the result, so nothing is kept between
 * two questions. The public methods only start these free coroutines, which hold their own copies
 * of the guarded pointers and the key; a question already under way therefore does not depend on
 * the PermissionService still existing.
 */
#include "domain/company/permission_service.h"
#include "domain/company/record_fields.h"

#include "domain/company/auth_service.h"
#include "backend/backend.h"
#include "protocol/backend_error.h"
#include "protocol/value.h"

#include <algorithm>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// Everything the answers depend on, loaded anew for every question.
struct AccessContext {
    QStringList permissions; // first occurrence first, no duplicates
    std::optional<QString> role;
    std::optional<QString> roleId;
    // Kept apart from the document's role, so neither overwrites the other: an administrator role
    // in either place is enough.
    std::optional<QString> claimRole;
    bool claimIsAdmin = false;
    bool claimIsSuperAdmin = false;
};

// Only a real boolean counts: the text "true" or the number 1 grants nothing.
bool isTrueBoolean(const QVariant &value)
{
    return valueKind(value) == ValueKind::Boolean && value.toBool();
}

using record_fields::optionalText;

// Text entries of a list, trimmed, without empty ones, appended to `into` unless already there.
void addNormalised(QStringList &into, const QVariant &value)
{
    if (valueKind(value) != ValueKind::Array)
        return;
    for (const QVariant &entry : value.toList()) {
        if (valueKind(entry) != ValueKind::String)
            continue;
        // Trimmed before the duplicate check, so " settings.manage " and "settings.manage" become
        // one entry.
        const QString key = entry.toString().trimmed();
        if (!key.isEmpty() && !into.contains(key))
            into.append(key);
    }
}

void takeClaims(AccessContext &context, const QVariantMap &claims)
{
    // Any non-null claim is converted to text instead of being refused, unlike the role fields of
    // the user document.
    const QVariant role = claims.value(u"role"_s);
    if (valueKind(role) != ValueKind::Null)
        context.claimRole = role.toString();
    context.claimIsAdmin = isTrueBoolean(claims.value(u"isAdmin"_s));
    context.claimIsSuperAdmin = isTrueBoolean(claims.value(u"isSuperAdmin"_s));
    addNormalised(context.permissions, claims.value(u"permissions"_s));
}

void takeUserDocument(AccessContext &context, const QVariantMap &user)
{
    // A role, or a roleId, of another type throws FieldTypeError, a BackendError that
    // loadContext() turns into no context at all: even rights given by the claims are then lost
    // for this question.
    context.role = optionalText(user, u"role"_s);
    context.roleId = optionalText(user, u"roleId"_s);
    addNormalised(context.permissions, user.value(u"permissions"_s));
}

// The role document counts only when neither the claims nor the users document list anything;
// when it cannot be read the user simply gets nothing from it.
QCoro::Task<void> addRolePermissions(AccessContext &context, Documents &documents)
{
    if (!context.permissions.isEmpty() || !context.roleId || context.roleId->isEmpty())
        co_return;
    // Caught here and not left to loadContext(), whose handler would discard the claims and the
    // user document as well.
    try {
        const DocumentSnapshot role = co_await documents.doc(u"roles/"_s % *context.roleId).get();
        addNormalised(context.permissions, role.data().value(u"permissions"_s));
    } catch (const BackendError &) {
    }
}

QCoro::Task<std::optional<AccessContext>> loadContext(QPointer<Accounts> accounts,
                                                      QPointer<Documents> documents)
{
    if (!accounts || !documents || !accounts->currentUser())
        co_return std::nullopt;
    // Copied before the first suspension, because the current user may change while the token is
    // awaited.
    const QString uid = accounts->currentUser()->uid;
    try {
        AccessContext context;
        const IdTokenResult token = co_await accounts->idTokenResult(true);
        takeClaims(context, token.claims);
        // The service object may be destroyed during an await; its QPointer is then null, so it is
        // tested again before each further use.
        if (!documents)
            co_return std::nullopt;
        const DocumentSnapshot user = co_await documents->doc(u"users/"_s % uid).get();
        takeUserDocument(context, user.data());
        // With the documents service gone, what was read so far still makes a valid context, only
        // without the role's permissions.
        if (documents)
            co_await addRolePermissions(context, *documents);
        co_return AccessContext(context);
    } catch (const BackendError &) {
        co_return std::nullopt;
    }
}

// Trims and ignores case for the listed names, so " Owner " matches "owner"; the super role check
// gets the value as stored.
bool isAdminRole(const std::optional<QString> &value)
{
    if (!value)
        return false;
    static const QStringList adminRoles{u"admin"_s, u"administrator"_s, u"amministratore"_s,
                                        u"amministratrice"_s, u"owner"_s};
    return adminRoles.contains(value->trimmed().toLower()) || AuthService::isSuperRole(value);
}

bool isSuperAdminContext(const AccessContext &context)
{
    if (context.claimIsSuperAdmin || AuthService::isSuperRole(context.role)
        || AuthService::isSuperRole(context.roleId) || AuthService::isSuperRole(context.claimRole))
        return true;
    // A super role name found among the permissions counts as much as one in a role field.
    return std::any_of(context.permissions.begin(), context.permissions.end(),
                       [](const QString &permission) { return AuthService::isSuperRole(permission); });
}

bool isAdminContext(const AccessContext &context)
{
    if (isSuperAdminContext(context) || context.claimIsAdmin)
        return true;
    if (isAdminRole(context.role) || isAdminRole(context.roleId) || isAdminRole(context.claimRole))
        return true;
    // Holding either of these keys makes an administrator even without a role. The reverse does
    // not hold: a user who is administrator by role alone still gets no from permissionAnswer()
    // for a key not held.
    return context.permissions.contains(u"settings.manage"_s)
        || context.permissions.contains(u"company_details.manage"_s);
}

QCoro::Task<bool> superAdminAnswer(QPointer<Accounts> accounts, QPointer<Documents> documents)
{
    const std::optional<AccessContext> context = co_await loadContext(accounts, documents);
    co_return context && isSuperAdminContext(*context);
}

QCoro::Task<bool> adminAnswer(QPointer<Accounts> accounts, QPointer<Documents> documents)
{
    const std::optional<AccessContext> context = co_await loadContext(accounts, documents);
    co_return context && isAdminContext(*context);
}

QCoro::Task<bool> permissionAnswer(QPointer<Accounts> accounts, QPointer<Documents> documents,
                                   QString key)
{
    const std::optional<AccessContext> context = co_await loadContext(accounts, documents);
    // Held keys were trimmed on loading but `key` is not, so a key passed with blanks around it
    // matches none of them.
    co_return context && (isSuperAdminContext(*context) || context->permissions.contains(key));
}

QCoro::Task<QStringList> permissionList(QPointer<Accounts> accounts, QPointer<Documents> documents)
{
    const std::optional<AccessContext> context = co_await loadContext(accounts, documents);
    if (!context)
        co_return QStringList();
    QStringList permissions = context->permissions;
    permissions.sort();
    co_return permissions;
}

} // namespace

// Only guarded pointers are kept: the service does not own the two objects, and once either is
// gone the answers become no or an empty list.
PermissionService::PermissionService(Backend &backend)
    : m_accounts(&backend.accounts()), m_documents(&backend.documents())
{
}

QCoro::Task<bool> PermissionService::isSuperAdmin() const
{
    return superAdminAnswer(m_accounts, m_documents);
}

QCoro::Task<bool> PermissionService::isAdmin() const
{
    return adminAnswer(m_accounts, m_documents);
}

QCoro::Task<bool> PermissionService::hasPermission(QString key) const
{
    return permissionAnswer(m_accounts, m_documents, std::move(key));
}

QCoro::Task<QStringList> PermissionService::getUserPermissions() const
{
    return permissionList(m_accounts, m_documents);
}

} // namespace tarvio
