/*
 * Sets up a studio with two people, links it with the demo company and has the server produce one
 * export for it. Accounts are created or updated on the server at once, while the studio's
 * documents come back as writes for the caller to apply. The accounts have to exist first, because
 * the user and member documents are stored under their uids and the export is requested in the
 * owner's name. The table of people ties the steps together: accounts are matched to it by
 * position.
 */
#include "console/demo_studio.h"

#include "console/company_records.h"
#include "console/password_input.h"
#include "protocol/field_value.h"
#include "server/accounts/account_service.h"
#include "server/functions/function_registry.h"
#include "server/server_core.h"
#include "server/rules/studio_membership.h"

namespace tarvio {

using namespace Qt::StringLiterals;

// A fixed id, used in the claims, the paths and the export request alike, so writing the studio
// again addresses the same documents.
const QString DemoStudio::kStudioId = u"studio-verdi"_s;
const QString DemoStudio::kStudioName = u"Studio Verdi Consulenza"_s;

namespace {

using BuiltInRole = CompanyRecords::BuiltInRole;

// The two roles are independent: the studio role goes into the claims and the member document, the
// company role selects the role and permissions in the studio's own company.
struct StudioPerson {
    QString name;
    QString surname;
    QString email;
    QString studioRole;
    BuiltInRole companyRole;
};

// The order is relied on, since writes takes the account at an index to be the person at that
// index. The list is built on the first call, so it does not depend on the order in which global
// constants are initialised.
const QList<StudioPerson> &studioPeople()
{
    static const QList<StudioPerson> people{
        {u"Elena"_s, u"Verdi"_s, u"elena.verdi@studioverdi.example"_s, studio::kOwnerRole, BuiltInRole::Admin},
        {u"Matteo"_s, u"Bianchi"_s, u"matteo.bianchi@studioverdi.example"_s, studio::kCollaboratorRole,
         BuiltInRole::Employee},
    };
    return people;
}

// A label for the returned account list only; the documents and claims keep the studio's own role
// value. Whatever is not the owner role is shown as a collaborator.
QString roleLabel(const QString &studioRole)
{
    return studioRole == studio::kOwnerRole ? u"owner"_s : u"collab."_s;
}

QVariant stamp(const QDateTime &dateTime)
{
    return QVariant::fromValue(Timestamp::fromDateTime(dateTime));
}

// Starts from the claims already held, so unrelated ones survive, and overwrites the three studio
// claims. Applying it twice gives the same result.
QVariantMap claimsOf(const QVariantMap &held, const QString &uid, const QString &studioRole)
{
    QVariantMap claims = held;
    claims.insert(studio::kStudioIdClaim, DemoStudio::kStudioId);
    claims.insert(studio::kStudioRoleClaim, studioRole);
    claims.insert(studio::kStudioMemberClaim, uid);
    return claims;
}

} // namespace

DemoStudio::DemoStudio(ServerCore &server) : m_server(server) {}

// Can be repeated: a person whose email already has an account keeps the uid and gets a new
// password. The password returned is therefore the one just set, whether the account is new or
// not.
QList<DemoAccount> DemoStudio::createAccounts()
{
    AccountService &accounts = m_server.accounts();
    QList<DemoAccount> created;
    for (const StudioPerson &person : studioPeople()) {
        const QString fullName = person.name % u' ' % person.surname;
        DemoAccount account{person.email, PasswordInput::generate(), roleLabel(person.studioRole), {}, fullName, false};
        QVariantMap held;
        if (const std::optional<AccountInfo> existing = accounts.findByEmail(person.email)) {
            accounts.setPassword(existing->uid, account.password);
            account.uid = existing->uid;
            held = existing->customClaims;
        } else {
            account.uid = accounts.createAccount(person.email, account.password, fullName).uid;
        }
        // Comes after both branches because the member claim contains the uid, which a new account
        // has only once it is created.
        accounts.setCustomClaims(account.uid, claimsOf(held, account.uid, person.studioRole));
        created.append(account);
    }
    return created;
}

// Leaves out people without an account, so the list can be shorter than the table. If only the
// second person exists, that account is at index 0, and the result no longer fits the matching by
// position in writes.
QList<DemoAccount> DemoStudio::existingAccounts() const
{
    QList<DemoAccount> found;
    for (const StudioPerson &person : studioPeople()) {
        if (const std::optional<AccountInfo> account = m_server.accounts().findByEmail(person.email))
            found.append({person.email, QString(), roleLabel(person.studioRole), account->uid,
                          person.name % u' ' % person.surname, false});
    }
    return found;
}

QList<Write> DemoStudio::writes(const QList<DemoAccount> &accounts, const QString &demoCompanyId,
                                const QString &studioCompanyId, const QDateTime &now) const
{
    const QString studio = u"studios/"_s + kStudioId;
    QList<Write> writes{Write::set(studio, {{u"name"_s, kStudioName}, {u"createdAt"_s, stamp(now.addMonths(-6))}})};
    // Stops at the shorter of the two lists, so missing accounts simply leave their people out.
    for (qsizetype index = 0; index < accounts.size() && index < studioPeople().size(); ++index) {
        const StudioPerson &person = studioPeople().at(index);
        const DemoAccount &account = accounts.at(index);
        const CompanyRecords::Person who{account.uid, person.email, person.name, person.surname,
                                         Timestamp::fromDateTime(now.addMonths(-6))};
        // Both people belong to the studio's own company; they are connected to the demo company
        // only through the links below.
        const CompanyRecords::Membership membership{studioCompanyId, kStudioName, CompanyRecords::roleName(person.companyRole),
                                                    CompanyRecords::defaultRoleId(studioCompanyId, person.companyRole),
                                                    CompanyRecords::defaultPermissions(person.companyRole), {}};
        writes.append(Write::set(u"users/"_s + account.uid, CompanyRecords::userDocument(who, membership)));
        // The index adds a day per person, so sorting by joining date keeps the order of the
        // table.
        writes.append(Write::set(studio % u"/members/"_s % account.uid,
                                 {{u"uid"_s, account.uid},
                                  {u"email"_s, person.email},
                                  {u"role"_s, person.studioRole},
                                  {u"joinedAt"_s, stamp(now.addMonths(-6).addDays(index))}}));
    }

    // One value for both link documents, so the two sides agree on the date.
    const QVariant linkedAt = stamp(now.addMonths(-3));
    // The link is kept twice: here under the company, with what the studio may do, and below under
    // the studio, with its export settings. A change to one side usually concerns the other.
    writes.append(Write::set(u"companies/"_s % demoCompanyId % u"/studioLinks/"_s % kStudioId,
                             {{u"studioId"_s, kStudioId},
                              {u"studioName"_s, kStudioName},
                              {u"linkedAt"_s, linkedAt},
                              {u"permissions"_s, QVariantMap{{u"viewTimesheets"_s, true},
                                                             {u"exportData"_s, true},
                                                             {u"manageTemplates"_s, true}}}}));
    // An explicit null, so the field is present in the document without a value.
    const QVariant none = QVariant::fromValue(nullptr);
    writes.append(Write::set(studio % u"/companyLinks/"_s % demoCompanyId,
                             {{u"companyId"_s, demoCompanyId}, {u"companyName"_s, none}, {u"linkedAt"_s, linkedAt},
                              {u"software"_s, none}, {u"exportConfigId"_s, none}, {u"active"_s, true}}));

    // This template names no studio, while the next one carries the studio's id. The fixed format
    // has no delimiter, the CSV one uses a semicolon.
    writes.append(Write::set(u"exportTemplates/demo-zucchetti"_s,
                             {{u"name"_s, u"Zucchetti - tracciato presenze"_s}, {u"software"_s, u"zucchetti"_s},
                              {u"format"_s, u"fixed"_s}, {u"delimiter"_s, none}, {u"studioId"_s, none},
                              {u"createdAt"_s, stamp(now.addMonths(-12))}, {u"updatedAt"_s, stamp(now.addMonths(-12))}}));
    writes.append(Write::set(u"exportTemplates/demo-verdi-csv"_s,
                             {{u"name"_s, u"CSV Studio Verdi"_s}, {u"software"_s, u"csv"_s}, {u"format"_s, u"csv"_s},
                              {u"delimiter"_s, u";"_s}, {u"studioId"_s, kStudioId},
                              {u"createdAt"_s, stamp(now.addMonths(-5))}, {u"updatedAt"_s, stamp(now.addMonths(-2))}}));
    // Stored under the company's id, so each linked company can have its own codes. They are
    // strings because a number would lose the leading zeros of "0001".
    writes.append(Write::set(studio % u"/mappings/"_s % demoCompanyId,
                             {{u"mapping"_s, QVariantMap{{u"ORD"_s, u"0001"_s}, {u"AUTO"_s, u"T045"_s}}},
                              {u"updatedAt"_s, stamp(now.addMonths(-2))}}));

    return writes;
}

// The log's entry and its file come from the export function itself, as the studio's owner would
// ask for it, so that the file the log names is there to download.
void DemoStudio::exportMonth(const DemoAccount &owner, const QString &demoCompanyId, const QDate &month) const
{
    // Built from nothing and with the owner role whatever account is passed, so the caller must
    // pass the owner's.
    const QVariantMap claims = claimsOf({}, owner.uid, studio::kOwnerRole);
    const FunctionContext context = m_server.functionContext(Caller::user(owner.uid, owner.email, claims));
    // Only year and month are used: any day in March 2025 gives "2025-03".
    const QVariantMap request{{u"studioId"_s, kStudioId},
                              {u"companyId"_s, demoCompanyId},
                              {u"period"_s, month.toString(u"yyyy-MM"_s)},
                              {u"format"_s, u"csv"_s}};
    // Blocks until the export has finished, running an event loop meanwhile, so other events may
    // be handled during the wait. The function's answer is not used.
    QCoro::waitFor(m_server.functions().callAsync(context, u"studioExport"_s, request));
}

} // namespace tarvio
