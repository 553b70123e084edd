/*
 * Answers who is signed in and which company, role and rights they have. The asynchronous methods
 * of AuthService hand copies of its two service pointers to file-local coroutines, most of which
 * take the uid, read the user's document and interpret its fields. Backend errors usually end as
 * none or false there; signOut() and, for an unreachable server, reachableCompanyId() pass them on
 * to the caller. Company rights may need a second read, of the role document.
 */
#include "domain/company/auth_service.h"
#include "domain/company/record_fields.h"
#include "domain/company/logging.h"

#include "backend/backend.h"
#include "protocol/backend_error.h"
#include "protocol/value.h"


#include <algorithm>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// The path prefixes end in a slash because the id is appended directly: "users/" and "abc" give
// "users/abc".
const QString kUsers = u"users/"_s;
const QString kRoles = u"roles/"_s;
const QString kRole = u"role"_s;
const QString kRoleId = u"roleId"_s;
const QString kPermissions = u"permissions"_s;

// The coroutines below run on their own copies of the services, so that an AuthService built
// for one call may go away while the call is awaited.
struct Services {
    // A QPointer turns null when its object is destroyed, so a coroutine can notice that a service
    // has gone.
    QPointer<Accounts> accounts;
    QPointer<Documents> documents;
};

std::optional<QString> signedInUid(const Services &services)
{
    // A closed backend and a signed-out user give the same answer, none.
    if (!services.accounts || !services.accounts->currentUser())
        return std::nullopt;
    return services.accounts->currentUser()->uid;
}

using record_fields::optionalText;

// A value that is not an array gives an empty list, and entries that are not text are dropped:
// "a", 5, "b" leaves "a" and "b".
QStringList textEntries(const QVariant &value)
{
    QStringList entries;
    if (valueKind(value) != ValueKind::Array)
        return entries;
    for (const QVariant &entry : value.toList()) {
        if (valueKind(entry) == ValueKind::String)
            entries.append(entry.toString());
    }
    return entries;
}

std::optional<QString> claimText(const QVariantMap &claims, const QString &claim)
{
    const QVariant value = claims.value(claim);
    if (valueKind(value) == ValueKind::Null)
        return std::nullopt;
    // Any claim that is not null is converted to text, whereas textEntries drops what is not a
    // string.
    return value.toString();
}

// The parameters are taken by value because a coroutine keeps them in its own frame; a reference
// could dangle once the caller has moved on.
QCoro::Task<QVariantMap> readUserData(Services services, QString uid)
{
    // Uses the same code as an unreachable server, so reachableCompanyId() reports a missing
    // documents service as a failure too.
    if (!services.documents)
        throw BackendError(ErrorCode::Unavailable, u"Backend non disponibile"_s);
    const DocumentSnapshot snapshot = co_await services.documents->doc(kUsers % uid).get();
    co_return QVariantMap(snapshot.data());
}

// What userTextField does with an Unavailable error: answer none or rethrow it. Other backend
// errors give none either way.
enum class Unreachable { IsNone, Throws };

QCoro::Task<std::optional<QString>> userTextField(Services services, QString field,
                                                  Unreachable unreachable = Unreachable::IsNone)
{
    // The uid is taken before the wait, so the document read belongs to the user who was signed in
    // at that point.
    const std::optional<QString> uid = signedInUid(services);
    if (!uid)
        co_return std::nullopt;
    try {
        const QVariantMap data = co_await readUserData(services, *uid);
        co_return optionalText(data, field);
    } catch (const BackendError &error) {
        if (unreachable == Unreachable::Throws && error.code() == ErrorCode::Unavailable)
            throw;
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QVariantMap>> refreshedClaims(Services services)
{
    if (!signedInUid(services))
        co_return std::nullopt;
    try {
        // The argument asks for a refreshed token, so claims changed on the server since the last
        // one are seen.
        const IdTokenResult token = co_await services.accounts->idTokenResult(true);
        co_return QVariantMap(token.claims);
    } catch (const BackendError &) {
        co_return std::nullopt;
    }
}

// One match is enough, in role, roleId or a single entry of permissions; all three go through
// isSuperRole and so ignore case and outer blanks.
bool storedRolesAreSuper(const QVariantMap &data)
{
    if (AuthService::isSuperRole(optionalText(data, kRole))
        || AuthService::isSuperRole(optionalText(data, kRoleId)))
        return true;
    const QStringList permissions = textEntries(data.value(kPermissions));
    return std::any_of(permissions.begin(), permissions.end(), [](const QString &permission) {
        return AuthService::isSuperRole(permission);
    });
}

QCoro::Task<bool> superAdminCheck(Services services)
{
    const std::optional<QString> uid = signedInUid(services);
    if (!uid)
        co_return false;
    try {
        // The stored document is asked first, and a match there saves the token refresh. If this
        // read fails, the token is not asked and the answer is false.
        const QVariantMap data = co_await readUserData(services, *uid);
        if (storedRolesAreSuper(data))
            co_return true;
        const IdTokenResult token = co_await services.accounts->idTokenResult(true);
        co_return AuthService::isSuperRole(claimText(token.claims, kRole));
    } catch (const BackendError &) {
        co_return false;
    }
}

bool roleDocumentGrantsAdmin(const QVariantMap &role)
{
    const QVariant nameValue = role.value(u"name"_s);
    // A name that is not text counts as empty. Lower case lets "Amministratore" match "ammin"
    // below.
    const QString name = valueKind(nameValue) == ValueKind::String ? nameValue.toString().toLower()
                                                                    : QString();
    if (name.contains(u"admin"_s) || name.contains(u"ammin"_s))
        return true;
    const QStringList permissions = textEntries(role.value(kPermissions));
    // Either permission is enough, and the keys must match exactly.
    return permissions.contains(u"company_details.manage"_s)
        || permissions.contains(u"settings.manage"_s);
}

// Catches nothing itself: errors of both reads go up to companyAdminCheckLogged, which logs them
// and answers false.
QCoro::Task<bool> companyAdminCheck(Services services, QString uid)
{
    const QVariantMap data = co_await readUserData(services, uid);
    if (data.isEmpty())
        co_return false;
    const std::optional<QString> role = optionalText(data, kRole);
    // An empty optional equals neither text, so a missing role simply moves on to roleId.
    if (role == u"admin"_s || role == u"super_admin"_s)
        co_return true;
    const std::optional<QString> roleId = optionalText(data, kRoleId);
    // An empty id would leave the path "roles/" without a document name.
    if (!roleId || roleId->isEmpty())
        co_return false;
    const DocumentSnapshot roleSnapshot = co_await services.documents->doc(kRoles % *roleId).get();
    co_return roleSnapshot.exists() && roleDocumentGrantsAdmin(roleSnapshot.data());
}

QCoro::Task<bool> companyAdminCheckLogged(Services services)
{
    const std::optional<QString> uid = signedInUid(services);
    if (!uid)
        co_return false;
    try {
        // Awaited inside the try, so that an error raised after a suspension still reaches the
        // catch below.
        co_return co_await companyAdminCheck(services, *uid);
    } catch (const BackendError &error) {
        qCDebug(lcCompany).noquote() << u"Error checking admin privileges: "_s % error.toString();
        co_return false;
    }
}

QCoro::Task<void> signOutOf(QPointer<Accounts> accounts)
{
    if (!accounts)
        throw BackendError(ErrorCode::Unavailable, u"Backend non disponibile"_s);
    co_await accounts->signOut();
}

} // namespace

// Keeps guarded pointers to the two services and no reference to the backend itself.
AuthService::AuthService(Backend &backend)
    : m_accounts(&backend.accounts()), m_documents(&backend.documents())
{
}

std::optional<User> AuthService::currentUser() const
{
    // A call that was under way when the backend closed resumes after it is gone.
    return m_accounts ? m_accounts->currentUser() : std::nullopt;
}

QCoro::Task<std::optional<QString>> AuthService::companyId() const
{
    // Not a coroutine itself: it returns the task of userTextField, which works on copies and
    // never touches this object after a wait. The other asynchronous methods do the same.
    return userTextField({m_accounts, m_documents}, u"companyId"_s);
}

QCoro::Task<std::optional<QString>> AuthService::reachableCompanyId() const
{
    return userTextField({m_accounts, m_documents}, u"companyId"_s, Unreachable::Throws);
}

QCoro::Task<std::optional<QString>> AuthService::currentUserRole() const
{
    return userTextField({m_accounts, m_documents}, kRole);
}

QCoro::Task<std::optional<QVariantMap>> AuthService::customClaims() const
{
    return refreshedClaims({m_accounts, m_documents});
}

QCoro::Task<bool> AuthService::isSuperAdmin() const
{
    return superAdminCheck({m_accounts, m_documents});
}

QCoro::Task<bool> AuthService::isCompanyAdmin() const
{
    return companyAdminCheckLogged({m_accounts, m_documents});
}

QCoro::Task<void> AuthService::signOut() const
{
    return signOutOf(m_accounts);
}

bool AuthService::isSuperRole(const std::optional<QString> &value)
{
    if (!value)
        return false;
    // " SuperAdmin " becomes "superadmin" and matches; "super admin", with a blank inside, does
    // not.
    const QString role = value->trimmed().toLower();
    return role == u"super_admin"_s || role == u"superadmin"_s;
}

} // namespace tarvio
