/*
 * Adds, removes, re-roles and invites the people of a company. Each function checks sign-in, reads
 * and validates its arguments, checks what the caller may do in the company, and then commits as
 * the server rather than as the caller, so who may do what is settled here before the write.
 * Changes to an existing member carry a precondition on the update time of the document that was
 * checked, and new documents one that they be missing. Accounts and users documents are kept in
 * step: where one is created or removed, the other follows.
 */
#include "server/functions/employee_functions.h"

#include "server/accounts/account_service.h"
#include "server/accounts/mail_outbox.h"
#include "server/backend_settings.h"
#include "server/engine/document_engine.h"
#include "server/functions/function_arguments.h"
#include "server/functions/function_registry.h"
#include "server/functions/invitation_checks.h"
#include "server/rules/access_rules.h"
#include "server/rules/company_roles.h"
#include "server/rules/invitations.h"
#include "server/rules/member_changes.h"
#include "server/rules/profile_fields.h"

#include "protocol/field_value.h"
#include "protocol/resource_path.h"
#include "protocol/timestamp.h"
#include "protocol/value.h"
#include "protocol/write.h"


using namespace Qt::StringLiterals;

namespace tarvio {

using namespace arguments;

namespace {

constexpr qsizetype kMaxEmailLength = 320;
constexpr qsizetype kMaxPasswordLength = 128;
constexpr qsizetype kMaxMessageLength = 1000;

const QString kUsers = u"users"_s;
const QString kInvites = u"invites"_s;
// Serves both as an argument name and as a field of users, groups and invites documents, so a
// change here reaches stored data as well as requests.
const QString kCompanyId = u"companyId"_s;
const QString kEmployeeRole = u"dipendente"_s;

// Narrower than the registry's own check, which also lets a server caller through: these functions
// act for a person and use that caller's uid.
void requireSignedIn(const FunctionContext &context)
{
    if (!context.caller.isSignedIn())
        refuse(ErrorCode::Unauthenticated, u"Accesso richiesto."_s);
}

// The id is later joined into document paths such as companies/<id>, so its form is checked here,
// before a path is built from it.
QString requireCompanyId(const QVariantMap &data)
{
    const QString companyId = requiredArgument(data, kCompanyId, u"Azienda mancante."_s);
    requireValidId(companyId);
    return companyId;
}

member_changes::Changer changerOf(const FunctionContext &context)
{
    return {context.caller, context.documents, context.accounts};
}

bool isAdministrator(const FunctionContext &context, const QString &companyId)
{
    return callerIsAdminOf(context.caller, context.documents, companyId);
}

// An administrator of the company, or a member holding `permission` in it.
void requireManager(const FunctionContext &context, const QString &companyId, const QString &permission)
{
    // An administrator passes without the permission lookup. A caller who meets neither test falls
    // through to refuse, which throws.
    if (isAdministrator(context, companyId)
        || callerHoldsPermission(context.caller, context.documents, companyId, permission))
        return;
    refuse(ErrorCode::PermissionDenied, u"Non hai i permessi per gestire i dipendenti di questa azienda."_s);
}

// A member of the company, or a super administrator.
bool belongsTo(const FunctionContext &context, const QString &companyId)
{
    // The company is read from the caller's stored users document, not from the request. A caller
    // without that document, or from another company, can still pass as a super administrator.
    const std::optional<StoredDocument> caller = context.documents.getUnchecked(kUsers % u'/' % context.caller.uid);
    return (caller && caller->data.value(kCompanyId).toString() == companyId)
        || callerIsSuperAdmin(context.caller, context.documents);
}

// Keeps the document as it was when the checks ran, so that the write that follows can tie its
// precondition to that updateTime.
struct Member {
    QString uid;
    QString path;
    StoredDocument document;
    QString companyId;
};

// The target of a change: a member of a company that the caller manages. A user of another
// company reads as not found, so that the answer tells nothing of it.
Member requireManagedMember(const FunctionContext &context, const QVariantMap &data)
{
    const QString uid = requiredArgument(data, u"userId"_s, u"Dipendente mancante."_s);
    requireValidId(uid);
    const QString path = kUsers % u'/' % uid;
    const std::optional<StoredDocument> stored = context.documents.getUnchecked(path);
    // A missing document leaves companyId empty, so an unknown uid and a user without a company
    // are refused alike below.
    const QString companyId = stored ? stored->data.value(kCompanyId).toString() : QString();
    const QString asked = optionalArgument(data, kCompanyId);
    // The companyId argument is optional but must match when given: asking for a member of company
    // A with company B gives the same NotFound as an unknown uid. This test has to stay ahead of
    // requireManager, or a caller from outside would get PermissionDenied and learn that the user
    // exists.
    if (companyId.isEmpty() || (!asked.isEmpty() && asked != companyId) || !belongsTo(context, companyId))
        refuse(ErrorCode::NotFound, u"Dipendente non trovato."_s);
    requireManager(context, companyId, u"employees.manage"_s);
    // Dereferencing is valid here: an absent document would have left companyId empty and been
    // refused above.
    return {uid, path, *stored, companyId};
}

// Gives empty text when the company document or its name is missing; the invitation's text and
// subject then fall back to a generic wording.
QString companyNameOf(const FunctionContext &context, const QString &companyId)
{
    const std::optional<StoredDocument> company = context.documents.getUnchecked(u"companies/"_s % companyId);
    return company ? company->data.value(u"name"_s).toString().trimmed() : QString();
}

QString requireEmail(const QVariantMap &data, const QString &key)
{
    const QString email = requiredArgument(data, key, u"Inserisci l'email."_s, kMaxEmailLength);
    // A check of form only: "a@b" passes, "@b" and "a@" do not. Spaces around the address are
    // already gone, since requiredArgument trims.
    if (!email.contains(u'@') || email.startsWith(u'@') || email.endsWith(u'@'))
        refuse(ErrorCode::InvalidArgument, u"Indirizzo email non valido."_s);
    return email;
}

struct NewEmployee {
    QString companyId;
    QString name;
    QString surname;
    QString email;
    QString password;
    QString role;
};

// The fields are read in a fixed order and the first bad one throws, so a request with several
// mistakes reports just one of them.
NewEmployee readNewEmployee(const QVariantMap &data)
{
    NewEmployee employee;
    employee.companyId = requireCompanyId(data);
    employee.name = requiredArgument(data, u"name"_s, u"Inserisci il nome."_s);
    employee.surname = requiredArgument(data, u"surname"_s, u"Inserisci il cognome."_s);
    employee.email = requireEmail(data, u"email"_s);
    // The password is the account's exactly as typed.
    employee.password = boundedText(data.value(u"password"_s), u"password"_s, kMaxPasswordLength);
    // Spaces count, because boundedText does not trim: "a b c " has 6 characters and passes.
    // requiredArgument would have stripped the last one and changed the password.
    if (employee.password.size() < 6)
        refuse(ErrorCode::InvalidArgument, u"La password deve essere di almeno 6 caratteri."_s);
    // Holds a role's name, not its id; addEmployee resolves it through roleByName. An absent, null
    // or blank role becomes the employee role.
    employee.role = optionalArgument(data, u"role"_s);
    if (employee.role.isEmpty())
        employee.role = kEmployeeRole;
    return employee;
}

QVariantMap newUserDocument(const NewEmployee &employee, const CompanyRole &role, const QString &companyName)
{
    // The role's name, id and permissions come from the same CompanyRole, so the three agree in
    // the stored document.
    QVariantMap user{{kCompanyId, employee.companyId},
                     {u"companyName"_s, companyName},
                     {u"name"_s, employee.name},
                     {u"surname"_s, employee.surname},
                     {u"email"_s, employee.email},
                     {u"role"_s, role.name},
                     {u"roleId"_s, role.id},
                     {u"permissions"_s, role.permissions},
                     {u"groups"_s, QVariantList()},
                     {u"createdAt"_s, FieldValue::serverTimestamp()}};
    // The employee has yet to fill in the profile.
    user.insert(u"missingProfileFields"_s, profile_fields::missing(user));
    // Stays false whatever missing() returned, even for an empty list.
    user.insert(u"profileCompleted"_s, false);
    return user;
}

// ---- invitations ----

struct InviteRequest {
    QString companyId;
    QString channel;
    QString contact;
    QString recipientName;
    QString customMessage;
    QString groupId;
};

// Treats every channel but "email" as a phone channel, so the channel must already be checked, as
// readInviteRequest does before calling.
QString readContact(const QVariantMap &data, const QString &channel)
{
    if (channel == u"email")
        return requireEmail(data, u"contact"_s);
    return invitations::requirePhoneNumber(data, u"contact"_s);
}

InviteRequest readInviteRequest(const QVariantMap &data)
{
    InviteRequest request;
    request.companyId = requireCompanyId(data);
    // Lower case makes "Email" and "SMS" acceptable, and it is this form that is stored and later
    // compared with "email" to decide on sending.
    request.channel = requiredArgument(data, u"channel"_s, u"Canale di invio mancante."_s).toLower();
    if (request.channel != u"email" && request.channel != u"sms" && request.channel != u"whatsapp")
        refuse(ErrorCode::InvalidArgument, u"Canale di invio non valido: " % request.channel);
    request.contact = readContact(data, request.channel);
    request.recipientName = optionalArgument(data, u"recipientName"_s, 200);
    request.customMessage = optionalArgument(data, u"customMessage"_s, kMaxMessageLength);
    request.groupId = requiredArgument(data, u"groupId"_s, u"Seleziona un gruppo."_s);
    requireValidId(request.groupId);
    return request;
}

// A group that does not exist and a group of another company give the same answer, so the caller
// cannot tell one from the other.
void requireGroupOfCompany(const FunctionContext &context, const InviteRequest &request)
{
    const std::optional<StoredDocument> group = context.documents.getUnchecked(u"groups/"_s % request.groupId);
    if (!group || group->data.value(kCompanyId).toString() != request.companyId)
        refuse(ErrorCode::InvalidArgument, u"Il gruppo scelto non appartiene all'azienda."_s);
}

QString invitationText(const InviteRequest &request, const QString &companyName, const QString &link)
{
    // Without a recipient the text opens with "Ciao,"; with recipient X it opens with "Ciao X,".
    const QString greeting =
        request.recipientName.isEmpty() ? u"Ciao,"_s : QString(u"Ciao "_s % request.recipientName % u',');
    QString text = greeting % u" sei stato invitato a unirti a "_s
                 % (companyName.isEmpty() ? u"un'azienda"_s : companyName)
                 % u" su Tarvio. Apri questo link per completare la registrazione:\n"_s % link;
    if (!request.customMessage.isEmpty())
        text += u"\n\n"_s % request.customMessage;
    return text;
}

} // namespace

// Context and data are taken by value because the coroutine suspends while the account is created.
// The argument, permission and role checks all come before that point, so a refusal leaves nothing
// to undo.
QCoro::Task<QVariantMap> EmployeeFunctions::addEmployee(FunctionContext context, QVariantMap data)
{
    requireSignedIn(context);
    const NewEmployee employee = readNewEmployee(data);
    requireManager(context, employee.companyId, u"employees.manage"_s);
    const CompanyRole role = member_changes::roleByName(changerOf(context), employee.companyId, employee.role);
    member_changes::requireMayGive(changerOf(context), employee.companyId, role);
    const QString companyName = companyNameOf(context, employee.companyId);

    AccountService &accounts = context.accounts;
    const AccountInfo account = co_await accounts.createAccountLater(
        employee.email, employee.password, QString(employee.name % u' ' % employee.surname));
    try {
        Write user = Write::set(kUsers % u'/' % account.uid, newUserDocument(employee, role, companyName));
        // The write is meant for a uid with no users document yet; a commit refused for this
        // reason ends in the catch below like any other failure.
        user.precondition = Precondition::missing();
        context.documents.commit(Caller::server(), {user});
    } catch (...) {
        // An account without its users document would be a person of no company.
        accounts.deleteAccount(account.uid);
        // Once the new account is removed, the caller gets the commit's own error.
        throw;
    }
    co_return QVariantMap{{u"userId"_s, account.uid}};
}

QVariantMap EmployeeFunctions::deleteEmployee(const FunctionContext &context, const QVariantMap &data)
{
    requireSignedIn(context);
    const Member member = requireManagedMember(context, data);
    if (member.uid == context.caller.uid)
        refuse(ErrorCode::FailedPrecondition, u"Non puoi eliminare il tuo account."_s);
    member_changes::requireMayTouchAdministrator(changerOf(context), member.uid, member.companyId, false);
    Write removal = Write::remove(member.path);
    // Ties the removal to the version of the document that the checks saw, so a role or company
    // changed in the meantime is not deleted on the strength of outdated checks.
    removal.precondition = Precondition::updatedAt(member.document.updateTime);
    // The document goes before the account because this commit can be refused by its precondition;
    // the account is then untouched and the member remains whole.
    context.documents.commit(Caller::server(), {removal});
    context.accounts.deleteAccount(member.uid);
    return {{u"userId"_s, member.uid}};
}

QVariantMap EmployeeFunctions::assignRoleToUser(const FunctionContext &context, const QVariantMap &data)
{
    requireSignedIn(context);
    const QString roleId = requiredArgument(data, u"roleId"_s, u"Ruolo mancante."_s);
    const Member member = requireManagedMember(context, data);
    // The new fields are worked out before anything is written, so a role that is refused here
    // leaves the member as it was.
    const QVariantMap fields = member_changes::roleChange(changerOf(context), member.uid, member.companyId, roleId);
    // A merge, since `fields` holds the role's part of the users document and not the whole of it.
    Write update = Write::merge(member.path, fields);
    update.precondition = Precondition::updatedAt(member.document.updateTime);
    context.documents.commit(Caller::server(), {update});
    // The role and its id are taken from the fields just written, so the answer agrees with the
    // stored document rather than echoing the request.
    return {{u"userId"_s, member.uid}, {u"role"_s, fields.value(u"role"_s)}, {u"roleId"_s, fields.value(u"roleId"_s)}};
}

// The invitation is stored before it is mailed, so a link never reaches its recipient ahead of its
// document. If the mail fails, the document is taken out again.
QVariantMap EmployeeFunctions::createEmployeeInvite(const FunctionContext &context, const QVariantMap &data)
{
    requireSignedIn(context);
    const InviteRequest request = readInviteRequest(data);
    // Either permission is enough. A holder of "employees.manage" passes at once; otherwise
    // requireManager accepts an administrator or a holder of "employees.invite".
    if (!callerHoldsPermission(context.caller, context.documents, request.companyId, u"employees.manage"_s))
        requireManager(context, request.companyId, u"employees.invite"_s);
    requireGroupOfCompany(context, request);
    invitations::requireMakingAllowed(context, request.companyId);

    const BackendSettings &settings = context.settings;
    const QString token = invitations::newToken();
    const QString companyName = companyNameOf(context, request.companyId);
    // Counted in microseconds from now: with inviteValidDays at 7, the expiry is 7 * kDayMicros
    // ahead. The same value is stored and returned, so the manager sees the expiry the document
    // holds.
    const Timestamp expiresAt = Timestamp::fromMicros(Timestamp::now().micros() + settings.inviteValidDays * invitations::kDayMicros);
    // The path uses the id derived from the token, while the link below carries the token itself;
    // both must come from the same newToken() result for the link to lead to this document.
    const QString path = kInvites % u'/' % invitations::inviteDocumentId(token);
    Write invite = Write::set(path, {{kCompanyId, request.companyId},
                                     {u"companyName"_s, companyName},
                                     {u"groupIds"_s, QStringList{request.groupId}},
                                     {u"channel"_s, request.channel},
                                     {u"contact"_s, request.contact},
                                     {u"recipientName"_s, request.recipientName.isEmpty() ? QVariant::fromValue(nullptr)
                                                                                         : QVariant(request.recipientName)},
                                     {u"createdBy"_s, context.caller.uid},
                                     {u"createdAt"_s, FieldValue::serverTimestamp()},
                                     {u"expiresAt"_s, QVariant::fromValue(expiresAt)},
                                     {u"used"_s, false},
                                     {u"usedBy"_s, QVariant::fromValue(nullptr)},
                                     {u"usedAt"_s, QVariant::fromValue(nullptr)}});
    invite.precondition = Precondition::missing();
    context.documents.commit(Caller::server(), {invite});

    const QString link = invitations::link(settings.inviteLinkBase, token, request.companyId);
    const QString text = invitationText(request, companyName, link);
    // Also returned as `sent`. For an e-mail invitation that answer is reached only if send() did
    // not throw, as a failure is rethrown below.
    const bool byMail = request.channel == u"email";
    if (byMail) {
        try {
            context.mail.send({request.contact,
                                      u"Invito a unirti a "_s % (companyName.isEmpty() ? u"Tarvio"_s : companyName), text});
        } catch (...) {
            // An invitation that never left must not stay usable by whoever finds it later.
            context.documents.commit(Caller::server(), {Write::remove(path)});
            // The caller gets the mail error and no link, in keeping with the removed document.
            throw;
        }
    }
    return {{u"inviteLink"_s, link},
            {u"message"_s, text},
            {u"sent"_s, byMail},
            {u"expiresAt"_s, QVariant::fromValue(expiresAt)}};
}

// addEmployee needs addAsync because it returns a task. None of the four passes options, so
// allowAnonymous stays false and the registry turns anonymous callers away before a handler runs.
void EmployeeFunctions::registerIn(FunctionRegistry &registry)
{
    registry.addAsync(u"addEmployee"_s, &EmployeeFunctions::addEmployee);
    registry.add(u"deleteEmployee"_s, &EmployeeFunctions::deleteEmployee);
    registry.add(u"assignRoleToUser"_s, &EmployeeFunctions::assignRoleToUser);
    registry.add(u"createEmployeeInvite"_s, &EmployeeFunctions::createEmployeeInvite);
}

} // namespace tarvio
