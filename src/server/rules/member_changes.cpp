/*
 * Decides whether a caller may give a member a role, or change or remove that member, and works
 * out the role fields to store. roleChange runs the whole path: it resolves the role, checks that
 * the changer may give it, then checks the member who receives it. A require function that returns
 * normally has given its permission. The code only reads documents and accounts, so the caller
 * must run the checks before its own write.
 */
#include "server/rules/member_changes.h"

#include "server/accounts/account_service.h"
#include "server/engine/document_engine.h"
#include "server/rules/access_rules.h"

#include "protocol/backend_error.h"
#include "protocol/resource_path.h"

using namespace Qt::StringLiterals;

namespace tarvio::member_changes {

namespace {

const QString kUsers = u"users"_s;
const QString kRoles = u"roles"_s;
const QString kCompanyId = u"companyId"_s;
const QStringList kBuiltInRoles{u"admin"_s, u"manager"_s, u"dipendente"_s, u"super_admin"_s};

bool isAdministrator(const Changer &changer, const QString &companyId)
{
    return callerIsAdminOf(changer.caller, changer.documents, companyId);
}

// `name` must already be lower case, since the comparison is exact. The other built-in names pass
// here; requireMayGive judges those that make an administrator.
void requireAllowedBuiltIn(const Changer &changer, const QString &name)
{
    if (name == u"super_admin" && !callerIsSuperAdmin(changer.caller, changer.documents))
        throw BackendError(ErrorCode::PermissionDenied, u"Solo un super amministratore puo' assegnare questo ruolo."_s);
}

// A role of the company by the id the pages hold: a role document of the company, or a
// built-in name.
CompanyRole roleById(const Changer &changer, const QString &companyId, const QString &roleId)
{
    // Built-in names go first, in any case, so a document whose id is one of them is not fetched
    // by that id. roleByName may still answer with the company's document of that name.
    if (kBuiltInRoles.contains(roleId.toLower()))
        return roleByName(changer, companyId, roleId.toLower());
    requireValidId(roleId);
    const std::optional<StoredDocument> role = changer.documents.getUnchecked(kRoles % u'/' % roleId);
    // Another company's role gets the same answer as a missing one; without this test its name and
    // permissions could be copied to a member here.
    if (!role || role->data.value(kCompanyId).toString() != companyId)
        throw BackendError(ErrorCode::InvalidArgument, u"Ruolo inesistente: " % roleId);
    CompanyRole found = roleOfDocument(*role);
    // The name becomes the member's `role` field, so an empty one must not get through.
    if (found.name.isEmpty())
        throw BackendError(ErrorCode::InvalidArgument, u"Il ruolo " % roleId % u" non ha un nome valido.");
    return found;
}

bool isAdministratorMember(const Changer &changer, const QString &uid, const QString &companyId)
{
    // The caller is built from the uid alone, without the account's claims; those are looked at in
    // holdsSuperAdminClaims.
    return callerIsAdminOf(Caller::user(uid), changer.documents, companyId);
}

bool anyOtherMember(const Changer &changer, const QString &companyId, const Filter &condition,
                    const QString &exceptUid)
{
    QuerySpec query;
    query.collectionPath = kUsers;
    query.filter = Filter::andOf({Filter::field(kCompanyId, FilterOp::Equal, companyId), condition});
    // Document paths are unique, so at most one result can be `exceptUid`; a second one is enough
    // to prove that somebody else matches.
    query.limit = 2;
    for (const StoredDocument &member : changer.documents.queryUnchecked(query))
        if (ResourcePath::parse(member.path).lastSegment() != exceptUid)
            return true;
    return false;
}

// Whether the company keeps an administrator besides `uid`: by an administrator's role name,
// or by a role document of the company that makes its holders administrators.
bool hasAnotherAdministrator(const Changer &changer, const QString &companyId, const QString &uid)
{
    QVariantList names;
    for (const QString &name : administratorRoleNames())
        names << name;
    // The role names take a single query, so the company's role documents are read only when it
    // finds nobody.
    if (anyOtherMember(changer, companyId, Filter::field(u"role"_s, FilterOp::In, names), uid))
        return true;
    QuerySpec roles;
    roles.collectionPath = kRoles;
    roles.filter = Filter::field(kCompanyId, FilterOp::Equal, companyId);
    roles.limit = kMaxRoleDocuments;
    QVariantList adminRoleIds;
    for (const StoredDocument &role : changer.documents.queryUnchecked(roles))
        if (roleOfDocument(role).makesAdministrator())
            adminRoleIds << ResourcePath::parse(role.path).lastSegment();
    // The ids are asked in slices of ten: 23 ids make queries of 10, 10 and 3. With no
    // administrator role documents the loop asks nothing and the answer is false.
    for (qsizetype from = 0; from < adminRoleIds.size(); from += 10)
        if (anyOtherMember(changer, companyId, Filter::field(u"roleId"_s, FilterOp::In, adminRoleIds.mid(from, 10)), uid))
            return true;
    return false;
}

// The platform's own administrators are members of a company too (the demo's is), whose
// administrators must not take their account from them.
bool holdsSuperAdminClaims(const Changer &changer, const QString &uid)
{
    // A uid without an account holds no claims, so the member stays changeable under the other
    // checks.
    const std::optional<AccountInfo> account = changer.accounts.findByUid(uid);
    return account
        && callerIsSuperAdmin(Caller::user(uid, account->email, account->customClaims), changer.documents);
}

void requireMayChangeSuperAdmin(const Changer &changer, const QString &uid)
{
    if (holdsSuperAdminClaims(changer, uid) && !callerIsSuperAdmin(changer.caller, changer.documents))
        throw BackendError(ErrorCode::PermissionDenied, u"Solo un super amministratore puo' modificare questo account."_s);
}

} // namespace

CompanyRole roleByName(const Changer &changer, const QString &companyId, const QString &name)
{
    // The super_admin refusal comes before the lookup, so it also holds when the company has a
    // role document of that name.
    const QString builtIn = name.trimmed().toLower();
    if (kBuiltInRoles.contains(builtIn))
        requireAllowedBuiltIn(changer, builtIn);
    if (std::optional<CompanyRole> found = companyRoleNamed(changer.documents, companyId, name))
        return *found;
    if (!kBuiltInRoles.contains(builtIn))
        throw BackendError(ErrorCode::InvalidArgument, u"Ruolo inesistente: " % name);
    // Without a document the lower-case name serves as id too, with no permissions: " Manager "
    // gives name and id "manager".
    return {builtIn, builtIn, {}};
}

void requireMayGive(const Changer &changer, const QString &companyId, const CompanyRole &role)
{
    if (role.makesAdministrator() && !isAdministrator(changer, companyId))
        throw BackendError(ErrorCode::PermissionDenied, u"Solo un amministratore puo' assegnare un ruolo di amministratore."_s);
}

// Changing an administrator's role, or removing one, is an administrator's business, and the
// company must keep one.
void requireMayTouchAdministrator(const Changer &changer, const QString &uid, const QString &companyId,
                                  bool staysAdministrator)
{
    // This must precede the early return below, which would otherwise let through a super
    // administrator who stays an administrator or is not one of this company.
    requireMayChangeSuperAdmin(changer, uid);
    if (!isAdministratorMember(changer, uid, companyId) || staysAdministrator)
        return;
    if (!isAdministrator(changer, companyId))
        throw BackendError(ErrorCode::PermissionDenied, u"Solo un amministratore puo' modificare un amministratore."_s);
    // The change is not stored yet, so `uid` still counts as an administrator in the documents and
    // has to be left out of the search.
    if (!hasAnotherAdministrator(changer, companyId, uid))
        throw BackendError(ErrorCode::FailedPrecondition, u"L'azienda deve avere almeno un amministratore."_s);
}

void requireMayChange(const Changer &changer, const QString &uid, const QString &companyId)
{
    requireMayChangeSuperAdmin(changer, uid);
    // Unlike requireMayTouchAdministrator, this does not look for a remaining administrator, so it
    // is not enough before a removal or a change of role.
    if (isAdministratorMember(changer, uid, companyId) && !isAdministrator(changer, companyId))
        throw BackendError(ErrorCode::PermissionDenied, u"Solo un amministratore puo' modificare un amministratore."_s);
}

QVariantMap roleChange(const Changer &changer, const QString &uid, const QString &companyId,
                       const QString &roleId)
{
    // The role is resolved first because both checks depend on whether it makes an administrator.
    // If either throws, no fields are returned.
    const CompanyRole role = roleById(changer, companyId, roleId);
    requireMayGive(changer, companyId, role);
    requireMayTouchAdministrator(changer, uid, companyId, role.makesAdministrator());
    return {{u"role"_s, role.name}, {u"roleId"_s, role.id}, {u"permissions"_s, role.permissions}};
}

} // namespace tarvio::member_changes
