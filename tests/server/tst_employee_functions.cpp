// The functions with which a company manages its people, on the embedded backend: who may call
// them for which company, what they store, the last administrator, and invitations with their
// hourly bound.
#include "protocol/backend_error.h"
#include "protocol/timestamp.h"
#include "protocol/write.h"
#include "server/accounts/account_service.h"
#include "server/engine/document_engine.h"
#include "server/functions/function_registry.h"
#include "server/accounts/mail_outbox.h"
#include "server/rules/invitations.h"
#include "server/server_core.h"
#include "support/await.h"
#include "server_function_calls.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// Handed to the core through the environment in init() and used as the loop bound in
// sendingIsBoundedPerCompanyAndHour(), so the configured limit and the expected one cannot drift
// apart.
constexpr int kInvitesPerHour = 3;

// The name carries spaces at both ends so that addedEmployeeHasAccountAndProfile() can see them
// trimmed, in the profile as well as in the account's display name. Without a role argument the
// role is sent as an empty string.
QVariantMap newEmployee(const QString &company, const QString &email, const QString &role = {})
{
    return {{u"companyId"_s, company}, {u"name"_s, u" Nico "_s},   {u"surname"_s, u"Neri"_s},
            {u"email"_s, email},       {u"password"_s, u"prov-123"_s}, {u"role"_s, role}};
}

// The default group belongs to company alfa. An invitation for another company has to name one of
// its own groups, or it is refused as InvalidArgument like the row "invite: other company's
// group".
QVariantMap invitation(const QString &company, const QString &channel, const QString &contact,
                       const QString &group = u"squadra_nord"_s)
{
    return {{u"companyId"_s, company}, {u"channel"_s, channel},
            {u"contact"_s, contact},   {u"recipientName"_s, u"Nico Neri"_s},
            {u"customMessage"_s, u"A lunedi!"_s}, {u"groupId"_s, group}};
}

// Works on its own copy of the map and replaces the key if it is there, so a table row can start
// from valid arguments and spoil a single one, such as the password.
QVariantMap with(QVariantMap map, const QString &key, const QVariant &value)
{
    map.insert(key, value);
    return map;
}

// What the profile form sends when a manager saves someone's profile.
QVariantMap profileOf(const QString &userId, const QString &roleId, const QVariantMap &more = {})
{
    // The same value goes into roleId and role. The userId is the name of a seeded person, which
    // call() exchanges for the account id; a caller that goes round call() must replace or remove
    // it.
    QVariantMap profile{{u"userId"_s, userId}, {u"name"_s, u"Nico"_s}, {u"surname"_s, u"Neri"_s},
                        {u"email"_s, u"nico@alfa.example"_s}, {u"hasDriverLicense"_s, false},
                        {u"hasCar"_s, false}, {u"certificates"_s, QVariantList()},
                        {u"groups"_s, QVariantList{u"squadra_nord"_s}}, {u"roleId"_s, roleId}, {u"role"_s, roleId}};
    // Inserting replaces, so an entry of more wins over the default: a row that passes groups
    // sends its own list and not squadra_nord.
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        profile.insert(it.key(), it.value());
    return profile;
}

// The value is fully decoded because the document id of an invitation is computed from the token
// itself, not from its percent-encoded form in the link.
QString tokenOf(const QString &link)
{
    return QUrlQuery(QUrl(link).query()).queryItemValue(u"token"_s, QUrl::FullyDecoded);
}

} // namespace

class TestEmployeeFunctions : public QObject {
    Q_OBJECT

private:
    // One directory serves the whole run, and every init() opens its core in a numbered
    // subdirectory of it: "1" for the first test or row, "2" for the next. No row sees the data of
    // an earlier one.
    QTemporaryDir m_dir;
    std::unique_ptr<ServerCore> m_core;
    int m_run = 0;

    // Writes as the server itself and not as a user, so fixtures do not depend on the permissions
    // under test. It sets the document at the path to exactly this data.
    void seed(const QString &path, const QVariantMap &data)
    {
        m_core->documents().commit(Caller::server(), {Write::set(path, data)});
    }
    // Reads without a caller, so a test sees what is really stored whatever its people may read. A
    // missing document gives nullopt; callers that dereference the result at once rely on the
    // document being there.
    std::optional<QVariantMap> stored(const QString &path)
    {
        const std::optional<StoredDocument> document = m_core->documents().getUnchecked(path);
        return document ? std::optional(document->data) : std::nullopt;
    }
    QString member(const QString &uid, const QString &company, const QVariantMap &fields)
    {
        const QString email = uid % u"@"_s % company % u".example"_s;
        const QString accountUid = m_core->accounts().createAccount(email, u"password-1"_s, uid).uid;
        QVariantMap user{{u"companyId"_s, company}, {u"email"_s, email}, {u"name"_s, uid}};
        // The given fields come last and may replace the company, address or name set above.
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            user.insert(it.key(), it.value());
        seed(u"users/"_s % accountUid, user);
        m_uids.insert(uid, accountUid);
        return accountUid;
    }
    // An unknown name is returned as it is. So "nessuno" reaches the function as an id that no
    // account has, which is what the row "delete: nobody" needs.
    QString uid(const QString &name) const { return m_uids.value(name, name); }

    // Calls as a signed-in person of the fixture and throws the refusal, if there is one. Tests
    // that call it without looking at the result still check success, because an uncaught refusal
    // fails them.
    QVariantMap call(const QString &caller, const QString &function, QVariantMap arguments)
    {
        // Names of the seeded people stand for their account ids.
        if (arguments.contains(u"userId"_s))
            arguments.insert(u"userId"_s, uid(arguments.value(u"userId"_s).toString()));
        // The token carries the account's claims.
        const std::optional<AccountInfo> account = m_core->accounts().findByUid(uid(caller));
        // Claims are read again for every call, so a claim given to an account takes effect on its
        // next call. An account that no longer exists calls with no claims.
        const Caller who = Caller::user(uid(caller), {}, account ? account->customClaims : QVariantMap());
        return callFunction(*m_core, who, function, arguments);
    }
    // Drops the answer and gives just the code, Ok included. Exceptions other than BackendError
    // are not turned into a code and pass through.
    int codeOf(const QString &caller, const QString &function, const QVariantMap &arguments)
    {
        return errorCodeOf([&] { call(caller, function, arguments); });
    }
    // A directory that does not exist lists as empty, so the count is 0 also when nothing has been
    // sent yet.
    int outboxMessages() const
    {
        return int(QDir(m_core->mail().outboxDirectory()).entryList(QDir::Files).size());
    }

    // Readable name to account id, filled by member(). It is emptied in init() because each new
    // core gives its accounts new ids.
    QHash<QString, QString> m_uids;

private slots:
    // Qt Test runs this before every test function and before every row of a table, so each row of
    // callers() starts from the same two companies and eight people.
    void init()
    {
        QVERIFY(m_dir.isValid());
        qputenv("TARVIO_ACCOUNTS_PASSWORDOPSLIMIT", "1");
        qputenv("TARVIO_ACCOUNTS_PASSWORDMEMLIMIT", "8192");
        // The variables are set before the core is built, since the core below is the one that has
        // to work with these limits.
        qputenv("TARVIO_INVITES_PERCOMPANYPERHOUR", QByteArray::number(kInvitesPerHour));
        m_core = std::make_unique<ServerCore>(ServerCore::Options{m_dir.path() % u"/"_s % QString::number(++m_run), false});
        m_uids.clear();
        seed(u"companies/alfa"_s, {{u"name"_s, u"Alfa Impianti"_s}});
        seed(u"companies/beta"_s, {{u"name"_s, u"Beta Servizi"_s}});
        // The role behind manager_alfa. It manages employees but does not make an administrator,
        // which is the line that many rows of callers_data() test.
        seed(u"roles/capisquadra"_s, {{u"companyId"_s, u"alfa"_s},
                                      {u"name"_s, u"Capisquadra"_s},
                                      {u"permissions"_s, QStringList{u"employees.manage"_s, u"employees.view"_s}}});
        // Its name says nothing of "admin", yet the tests expect settings.manage to make its
        // holder an administrator: a manager may not hand it out, and it counts when the last
        // administrator is looked for.
        seed(u"roles/direzione"_s, {{u"companyId"_s, u"alfa"_s},
                                    {u"name"_s, u"Direzione"_s},
                                    {u"permissions"_s, QStringList{u"settings.manage"_s}}});
        // Role and group of company beta exist so that a reference to them from alfa is refused
        // for belonging elsewhere and not for being unknown.
        seed(u"roles/capi_beta"_s, {{u"companyId"_s, u"beta"_s}, {u"name"_s, u"Capi"_s}});
        seed(u"groups/squadra_nord"_s, {{u"companyId"_s, u"alfa"_s}, {u"name"_s, u"Squadra nord"_s}});
        seed(u"groups/squadra_beta"_s, {{u"companyId"_s, u"beta"_s}, {u"name"_s, u"Squadra beta"_s}});
        // An administrator by role name alone, with neither roleId nor permissions. Each company
        // has exactly one at the start, so any demotion of admin_alfa meets the rule of the last
        // administrator until a second one is made.
        member(u"admin_alfa"_s, u"alfa"_s, {{u"role"_s, u"admin"_s}});
        member(u"admin_beta"_s, u"beta"_s, {{u"role"_s, u"admin"_s}});
        // No permissions are stored in this users document, so the right to manage can come only
        // from the role document that roleId names.
        member(u"manager_alfa"_s, u"alfa"_s, {{u"role"_s, u"Capisquadra"_s}, {u"roleId"_s, u"capisquadra"_s}});
        // The opposite case: no roleId, and the single permission stands in the users document
        // itself. This person may invite but not add, and not save someone else's profile.
        member(u"inviter_alfa"_s, u"alfa"_s, {{u"role"_s, u"dipendente"_s}, {u"permissions"_s, QStringList{u"employees.invite"_s}}});
        member(u"worker_alfa"_s, u"alfa"_s, {{u"role"_s, u"dipendente"_s}, {u"roleId"_s, u"dipendente"_s}});
        // A plain member used as the caller against worker_alfa, so that a refusal is about a
        // colleague and not about acting on oneself.
        member(u"colleague_alfa"_s, u"alfa"_s, {{u"role"_s, u"dipendente"_s}});
        // The platform's administrator, a member of a company as in the demo.
        m_core->accounts().setCustomClaims(member(u"super_alfa"_s, u"alfa"_s, {{u"role"_s, u"dipendente"_s}}),
                                           {{u"isSuperAdmin"_s, true}});
        // Belongs to beta on purpose: when root deletes super_alfa, it is the claim that permits
        // it and not membership of the same company.
        member(u"root"_s, u"beta"_s, {{u"role"_s, u"dipendente"_s}});
        m_core->accounts().setCustomClaims(uid(u"root"_s), {{u"isSuperAdmin"_s, true}});
    }
    // The core is closed while its directory still exists; m_dir removes the files when the test
    // object is destroyed.
    void cleanup() { m_core.reset(); }

    // Each row names a function, a caller, the arguments and the expected code. Names are those of
    // the seeded people. As every row gets a fresh core, rows that succeed and change data need no
    // order among themselves.
    void callers_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QVariantMap>("arguments");
        QTest::addColumn<int>("error");

        const int ok = int(ErrorCode::Ok);
        const int denied = int(ErrorCode::PermissionDenied);
        const int notFound = int(ErrorCode::NotFound);
        const int invalid = int(ErrorCode::InvalidArgument);
        const int precondition = int(ErrorCode::FailedPrecondition);
        const QString add = u"addEmployee"_s;
        QTest::newRow("add: administrator") << add << "admin_alfa" << newEmployee("alfa", "n1@alfa.example", "manager") << ok;
        QTest::newRow("add: employees.manage") << add << "manager_alfa" << newEmployee("alfa", "n2@alfa.example") << ok;
        // The same caller as in the row before, now asking for an administrator's role: managing
        // employees must not be a way to make someone more powerful than the manager.
        QTest::newRow("add: employees.manage gives no admin role")
            << add << "manager_alfa" << newEmployee("alfa", "n3@alfa.example", "admin") << denied;
        QTest::newRow("add: employees.invite only") << add << "inviter_alfa" << newEmployee("alfa", "n4@alfa.example") << denied;
        QTest::newRow("add: employee") << add << "worker_alfa" << newEmployee("alfa", "n5@alfa.example") << denied;
        QTest::newRow("add: other company's administrator")
            << add << "admin_beta" << newEmployee("alfa", "n6@alfa.example") << denied;
        // No company role and no known role name matches "pilota", so the argument is at fault:
        // InvalidArgument, although the caller has every right to add.
        QTest::newRow("add: unknown role") << add << "admin_alfa" << newEmployee("alfa", "n7@alfa.example", "pilota") << invalid;
        // Five characters are refused, while the eight of the default provisional password are
        // accepted in the rows above.
        QTest::newRow("add: short password")
            << add << "admin_alfa" << with(newEmployee("alfa", "n8@alfa.example"), u"password"_s, u"12345"_s) << invalid;

        const QString remove = u"deleteEmployee"_s;
        const QVariantMap worker{{u"userId"_s, u"worker_alfa"_s}};
        QTest::newRow("delete: administrator") << remove << "admin_alfa" << worker << ok;
        QTest::newRow("delete: employees.manage") << remove << "manager_alfa" << worker << ok;
        QTest::newRow("delete: colleague") << remove << "colleague_alfa" << worker << denied;
        // An administrator of another company gets the same answer as for an id that nobody has,
        // so the refusal does not reveal that the employee exists. The assignment rows expect the
        // same; the profile rows expect PermissionDenied.
        QTest::newRow("delete: other company's administrator") << remove << "admin_beta" << worker << notFound;
        // The caller has the right to delete employees, so the refusal is a matter of state and
        // not of permission: FailedPrecondition instead of PermissionDenied.
        QTest::newRow("delete: oneself") << remove << "admin_alfa" << QVariantMap{{u"userId"_s, u"admin_alfa"_s}} << precondition;
        QTest::newRow("delete: an administrator, by a manager")
            << remove << "manager_alfa" << QVariantMap{{u"userId"_s, u"admin_alfa"_s}} << denied;
        QTest::newRow("delete: nobody") << remove << "admin_alfa" << QVariantMap{{u"userId"_s, u"nessuno"_s}} << notFound;
        const QVariantMap super{{u"userId"_s, u"super_alfa"_s}};
        // Protection follows the claim on the account: the users document of super_alfa says
        // "dipendente", a role that an administrator may otherwise delete.
        QTest::newRow("delete: the super administrator, by an administrator") << remove << "admin_alfa" << super << denied;
        QTest::newRow("delete: the super administrator, by a super administrator") << remove << "root" << super << ok;

        const QString assign = u"assignRoleToUser"_s;
        // Every assignment made with this helper is aimed at worker_alfa, so these rows differ in
        // caller and role alone.
        const auto role = [](const QString &roleId) {
            return QVariantMap{{u"userId"_s, u"worker_alfa"_s}, {u"roleId"_s, roleId}};
        };
        // No role document called "manager" is seeded. It is accepted as a role name the server
        // knows by itself, as are "admin" and "dipendente", while "pilota" is not.
        QTest::newRow("assign: administrator") << assign << "admin_alfa" << role("manager") << ok;
        QTest::newRow("assign: employees.manage") << assign << "manager_alfa" << role("capisquadra") << ok;
        // Here the role is named by its document and not by the word "admin", so the check has to
        // look at the role's permissions to refuse it.
        QTest::newRow("assign: employees.manage gives no admin role") << assign << "manager_alfa" << role("direzione") << denied;
        QTest::newRow("assign: colleague") << assign << "colleague_alfa" << role("manager") << denied;
        QTest::newRow("assign: other company's administrator") << assign << "admin_beta" << role("manager") << notFound;
        // The document roles/capi_beta exists, but for beta. It is answered exactly like an
        // unknown role.
        QTest::newRow("assign: other company's role") << assign << "admin_alfa" << role("capi_beta") << invalid;
        QTest::newRow("assign: unknown role") << assign << "admin_alfa" << role("pilota") << invalid;
        // Refused as forbidden and not as unknown: even a company's administrator cannot give this
        // role.
        QTest::newRow("assign: super administrator") << assign << "admin_alfa" << role("super_admin") << denied;
        QTest::newRow("assign: the super administrator's role, by an administrator")
            << assign << "admin_alfa" << QVariantMap{{u"userId"_s, u"super_alfa"_s}, {u"roleId"_s, u"manager"_s}} << denied;

        // Saving someone's profile: by the rules of the functions above, role included.
        const QString profile = u"updateUserProfile"_s;
        QTest::newRow("profile: administrator") << profile << "admin_alfa" << profileOf("worker_alfa", "manager") << ok;
        QTest::newRow("profile: employees.manage") << profile << "manager_alfa" << profileOf("worker_alfa", "dipendente") << ok;
        QTest::newRow("profile: employees.manage gives no admin role")
            << profile << "manager_alfa" << profileOf("worker_alfa", "direzione") << denied;
        // The role sent is the one the target already has, so the refusal comes from whose profile
        // it is and not from a change of role.
        QTest::newRow("profile: an administrator's, by a manager")
            << profile << "manager_alfa" << profileOf("admin_alfa", "admin") << denied;
        QTest::newRow("profile: employees.invite only") << profile << "inviter_alfa" << profileOf("worker_alfa", "dipendente") << denied;
        QTest::newRow("profile: colleague") << profile << "colleague_alfa" << profileOf("worker_alfa", "dipendente") << denied;
        QTest::newRow("profile: other company's administrator")
            << profile << "admin_beta" << profileOf("worker_alfa", "dipendente") << denied;
        QTest::newRow("profile: the super administrator's, by an administrator")
            << profile << "admin_alfa" << profileOf("super_alfa", "dipendente") << denied;
        // admin_alfa saves the own profile with a lower role. As the only administrator of alfa
        // this must fail here just as it does through assignRoleToUser.
        QTest::newRow("profile: the last administrator demoted")
            << profile << "admin_alfa" << profileOf("admin_alfa", "dipendente") << precondition;
        QTest::newRow("profile: a group of another company")
            << profile << "admin_alfa" << profileOf("worker_alfa", "dipendente", {{u"groups"_s, QVariantList{u"squadra_beta"_s}}}) << invalid;
        QTest::newRow("profile: a photo from elsewhere")
            << profile << "admin_alfa"
            << profileOf("worker_alfa", "dipendente", {{u"photoUrl"_s, u"https://altrove.example/foto.jpg"_s}}) << invalid;
        // The caller saves the own profile and keeps the own role, so the only thing left to
        // refuse is the photo's address, nested one level down in a map keyed by certificate.
        QTest::newRow("profile: a certificate photo from elsewhere")
            << profile << "worker_alfa"
            << profileOf("worker_alfa", "dipendente", {{u"certificatePhotos"_s, QVariantMap{{u"c1"_s, u"http://127.0.0.1:1/x.jpg"_s}}}})
            << invalid;

        const QString invite = u"createEmployeeInvite"_s;
        // Telephone numbers are accepted with a space after the prefix, as here, and without one,
        // as in the next row.
        QTest::newRow("invite: administrator") << invite << "admin_alfa" << invitation("alfa", "sms", "+39 3331234567") << ok;
        QTest::newRow("invite: employees.invite") << invite << "inviter_alfa" << invitation("alfa", "whatsapp", "+393331234567") << ok;
        // Permission to manage employees includes inviting them, though employees.invite is not
        // among the permissions of this role. The address invited need not belong to the company's
        // domain.
        QTest::newRow("invite: employees.manage") << invite << "manager_alfa" << invitation("alfa", "email", "n@x.example") << ok;
        QTest::newRow("invite: employee") << invite << "worker_alfa" << invitation("alfa", "sms", "+39 3331234567") << denied;
        QTest::newRow("invite: other company's administrator")
            << invite << "admin_beta" << invitation("alfa", "sms", "+39 3331234567") << denied;
        // The group is checked against the company of the invitation. The fifth argument replaces
        // the default group, everything else being valid.
        QTest::newRow("invite: other company's group")
            << invite << "admin_alfa" << invitation("alfa", "sms", "+39 3331234567", "squadra_beta") << invalid;
        QTest::newRow("invite: unknown channel") << invite << "admin_alfa" << invitation("alfa", "fax", "+39 3331234567") << invalid;
        QTest::newRow("invite: e-mail without @") << invite << "admin_alfa" << invitation("alfa", "email", "nico.example") << invalid;
    }
    // A refused call changes nothing: no account, no users document, no invitation.
    void callers()
    {
        QFETCH(QString, function);
        QFETCH(QString, caller);
        QFETCH(QVariantMap, arguments);
        QFETCH(int, error);
        // The state is taken after init() and before the call. Unchecked queries count whole
        // collections, whatever the caller of the row may see.
        const qint64 before = m_core->documents().queryUnchecked(QuerySpec{u"users"_s, {}, {}, {}, false}).size();
        const qint64 invitesBefore = m_core->documents().queryUnchecked(QuerySpec{u"invites"_s, {}, {}, {}, false}).size();
        const QVariantMap workerBefore = *stored(u"users/"_s % uid(u"worker_alfa"_s));
        QCOMPARE(codeOf(caller, function, arguments), error);
        // Rows that succeed end here, since they are meant to change something; their effects are
        // examined in the tests that follow.
        if (error == int(ErrorCode::Ok))
            return;
        QCOMPARE(m_core->documents().queryUnchecked(QuerySpec{u"users"_s, {}, {}, {}, false}).size(), before);
        QCOMPARE(m_core->documents().queryUnchecked(QuerySpec{u"invites"_s, {}, {}, {}, false}).size(), invitesBefore);
        // Counting would miss a change inside a document, so the usual target of the rows is
        // compared field by field as well.
        QCOMPARE(*stored(u"users/"_s % uid(u"worker_alfa"_s)), workerBefore);
        // An account is kept apart from the users document, so a refusal that came after creating
        // the account would leave it behind without changing the counts above.
        if (function == u"addEmployee")
            QVERIFY(!m_core->accounts().findByEmail(arguments.value(u"email"_s).toString()));
    }

    void addedEmployeeHasAccountAndProfile()
    {
        // The role is given by its displayed name, "Capisquadra". The server has to find the
        // document capisquadra from it and store both, together with the permissions.
        const QVariantMap result = call(u"admin_alfa"_s, u"addEmployee"_s,
                                        newEmployee(u"alfa"_s, u"nico@alfa.example"_s, u"Capisquadra"_s));
        const QString added = result.value(u"userId"_s).toString();
        const std::optional<AccountInfo> account = m_core->accounts().findByEmail(u"nico@alfa.example"_s);
        QVERIFY(account);
        QCOMPARE(account->uid, added);
        QCOMPARE(account->displayName, u"Nico Neri"_s);
        const QVariantMap user = *stored(u"users/"_s % added);
        QCOMPARE(user.value(u"companyId"_s).toString(), u"alfa"_s);
        QCOMPARE(user.value(u"companyName"_s).toString(), u"Alfa Impianti"_s);
        QCOMPARE(user.value(u"name"_s).toString(), u"Nico"_s);
        QCOMPARE(user.value(u"email"_s).toString(), u"nico@alfa.example"_s);
        QCOMPARE(user.value(u"role"_s).toString(), u"Capisquadra"_s);
        QCOMPARE(user.value(u"roleId"_s).toString(), u"capisquadra"_s);
        // The permissions are copied from the role document into the users document, in the same
        // order.
        QCOMPARE(user.value(u"permissions"_s).toStringList(), (QStringList{u"employees.manage"_s, u"employees.view"_s}));
        // An employee added by someone else still has to complete the profile, and the document
        // lists what is missing.
        QCOMPARE(user.value(u"profileCompleted"_s), QVariant(false));
        QVERIFY(user.contains(u"missingProfileFields"_s));
        QVERIFY(user.value(u"createdAt"_s).canConvert<Timestamp>());
        // The provisional password signs the employee in.
        QCOMPARE(m_core->accounts().signIn(u"nico@alfa.example"_s, u"prov-123"_s).account.uid, added);

        // Same address in other capitals: addresses are compared without regard to case, so no
        // second account appears.
        QCOMPARE(codeOf(u"admin_alfa"_s, u"addEmployee"_s, newEmployee(u"alfa"_s, u"NICO@alfa.example"_s)),
                 int(ErrorCode::AlreadyExists));
    }

    // The preselected "dipendente" is the company's "Dipendente", with its permissions.
    void addedEmployeeHoldsTheCompanyRoleOfThatName_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::newRow("as preselected") << u"dipendente"_s;
        QTest::newRow("as the company spells it") << u"Dipendente"_s;
    }
    void addedEmployeeHoldsTheCompanyRoleOfThatName()
    {
        QFETCH(QString, asked);
        // The company's own role has the same name as the one the server knows by itself, apart
        // from the capital. It must win, or the employee would be stored without its permissions.
        seed(u"roles/alfa_dipendente"_s, {{u"companyId"_s, u"alfa"_s}, {u"name"_s, u"Dipendente"_s},
                                          {u"permissions"_s, QStringList{u"calendar.view"_s, u"dashboard.view"_s}}});
        // Spelled exactly like the value preselected, but owned by beta. If the search ignored the
        // company, this role would match best and the employee would get fuel.view.
        seed(u"roles/beta_dipendente"_s, {{u"companyId"_s, u"beta"_s}, {u"name"_s, u"dipendente"_s},
                                          {u"permissions"_s, QStringList{u"fuel.view"_s}}});
        const QString added = call(u"admin_alfa"_s, u"addEmployee"_s,
                                   newEmployee(u"alfa"_s, u"nico@alfa.example"_s, asked))
                                  .value(u"userId"_s)
                                  .toString();
        const QVariantMap user = *stored(u"users/"_s % added);
        // The spelling stored is that of the role document, whichever of the two was asked for.
        QCOMPARE(user.value(u"role"_s).toString(), u"Dipendente"_s);
        QCOMPARE(user.value(u"roleId"_s).toString(), u"alfa_dipendente"_s);
        QCOMPARE(user.value(u"permissions"_s).toStringList(), (QStringList{u"calendar.view"_s, u"dashboard.view"_s}));
    }

    void deletedEmployeeLosesAccountAndProfile()
    {
        // The id is kept in a variable because the checks below look for the account and the
        // document after both are gone.
        const QString worker = uid(u"worker_alfa"_s);
        call(u"admin_alfa"_s, u"deleteEmployee"_s, {{u"userId"_s, u"worker_alfa"_s}});
        QVERIFY(!stored(u"users/"_s % worker));
        QVERIFY(!m_core->accounts().findByUid(worker));
        // The password was valid until the deletion, so the exception shows that sign-in itself is
        // closed and not just the profile removed.
        QVERIFY_THROWS_EXCEPTION(BackendError, m_core->accounts().signIn(u"worker_alfa@alfa.example"_s, u"password-1"_s));
        // The address is free again.
        call(u"admin_alfa"_s, u"addEmployee"_s, newEmployee(u"alfa"_s, u"worker_alfa@alfa.example"_s));
    }

    void roleIdRoleAndPermissionsMoveTogether()
    {
        call(u"admin_alfa"_s, u"assignRoleToUser"_s, {{u"userId"_s, u"worker_alfa"_s}, {u"roleId"_s, u"capisquadra"_s}});
        QVariantMap user = *stored(u"users/"_s % uid(u"worker_alfa"_s));
        QCOMPARE(user.value(u"role"_s).toString(), u"Capisquadra"_s);
        QCOMPARE(user.value(u"roleId"_s).toString(), u"capisquadra"_s);
        QCOMPARE(user.value(u"permissions"_s).toStringList(), (QStringList{u"employees.manage"_s, u"employees.view"_s}));
        // Spaces and capital are there on purpose: " Dipendente " must be stored as "dipendente".
        // No company role has that name in this test, so it resolves to the plain role without
        // permissions.
        call(u"admin_alfa"_s, u"assignRoleToUser"_s, {{u"userId"_s, u"worker_alfa"_s}, {u"roleId"_s, u" Dipendente "_s}});
        user = *stored(u"users/"_s % uid(u"worker_alfa"_s));
        QCOMPARE(user.value(u"role"_s).toString(), u"dipendente"_s);
        QCOMPARE(user.value(u"roleId"_s).toString(), u"dipendente"_s);
        // The permissions of the earlier role must be cleared and not left beside the new role,
        // since a stored permission counts by itself, as for inviter_alfa.
        QCOMPARE(user.value(u"permissions"_s).toStringList(), QStringList());
        // The assignment changes the role fields and leaves the rest of the document as it was.
        QCOMPARE(user.value(u"name"_s).toString(), u"worker_alfa"_s);
    }

    // The company keeps an administrator: the only one is neither demoted nor removed, whether
    // the rule counts the role name or a role document that makes administrators.
    void lastAdministratorStays()
    {
        // The same request is made twice in this test: refused while admin_alfa is the only
        // administrator, accepted once there is a second one.
        const QVariantMap demote{{u"userId"_s, u"admin_alfa"_s}, {u"roleId"_s, u"manager"_s}};
        QCOMPARE(codeOf(u"admin_alfa"_s, u"assignRoleToUser"_s, demote), int(ErrorCode::FailedPrecondition));
        QCOMPARE(stored(u"users/"_s % uid(u"admin_alfa"_s))->value(u"role"_s).toString(), u"admin"_s);

        // worker_alfa becomes the second administrator through a role document whose name is not
        // "admin". The next step works only if the server counts such a holder.
        call(u"admin_alfa"_s, u"assignRoleToUser"_s, {{u"userId"_s, u"worker_alfa"_s}, {u"roleId"_s, u"direzione"_s}});
        QCOMPARE(stored(u"users/"_s % uid(u"worker_alfa"_s))->value(u"roleId"_s).toString(), u"direzione"_s);
        // Done by the new administrator, which shows that the role gives the rights too.
        // Administrators of alfa go from two to one, and worker_alfa is now the last.
        call(u"worker_alfa"_s, u"assignRoleToUser"_s, demote);
        QCOMPARE(stored(u"users/"_s % uid(u"admin_alfa"_s))->value(u"role"_s).toString(), u"manager"_s);

        const QVariantMap demoteLast{{u"userId"_s, u"worker_alfa"_s}, {u"roleId"_s, u"dipendente"_s}};
        // The rule now protects the holder of the role document just as it protected the role name
        // before.
        QCOMPARE(codeOf(u"worker_alfa"_s, u"assignRoleToUser"_s, demoteLast), int(ErrorCode::FailedPrecondition));
        // An administrator of another company changes nothing of this one.
        QCOMPARE(codeOf(u"admin_beta"_s, u"assignRoleToUser"_s, demoteLast), int(ErrorCode::NotFound));
    }

    // A role changed through the profile brings the role's permissions, as an assignment does:
    // a manager demoted there manages nobody any more.
    void demotionThroughTheProfileTakesThePermissions()
    {
        call(u"admin_alfa"_s, u"assignRoleToUser"_s, {{u"userId"_s, u"worker_alfa"_s}, {u"roleId"_s, u"capisquadra"_s}});
        // The control step: the permission does work before the demotion, so the refusals further
        // down are caused by the demotion. It uses one of the three invitations allowed per hour.
        QCOMPARE(codeOf(u"worker_alfa"_s, u"createEmployeeInvite"_s, invitation(u"alfa"_s, u"sms"_s, u"+39 3331234567"_s)),
                 int(ErrorCode::Ok));

        // This goes through the profile form and not through assignRoleToUser, so the function
        // must replace the stored permissions along with the role.
        call(u"admin_alfa"_s, u"updateUserProfile"_s, profileOf(u"worker_alfa"_s, u"dipendente"_s));
        const QVariantMap user = *stored(u"users/"_s % uid(u"worker_alfa"_s));
        QCOMPARE(user.value(u"role"_s).toString(), u"dipendente"_s);
        QCOMPARE(user.value(u"permissions"_s).toStringList(), QStringList());
        // Repeats the invitation that succeeded before, unchanged. One was sent in this hour, so
        // the bound is not reached and the refusal must be about permission.
        QCOMPARE(codeOf(u"worker_alfa"_s, u"createEmployeeInvite"_s, invitation(u"alfa"_s, u"sms"_s, u"+39 3331234567"_s)),
                 int(ErrorCode::PermissionDenied));
        QCOMPARE(codeOf(u"worker_alfa"_s, u"addEmployee"_s, newEmployee(u"alfa"_s, u"n9@alfa.example"_s)),
                 int(ErrorCode::PermissionDenied));
    }

    // The ID token of a deleted employee is valid for its hour: it brings back no profile.
    void deletedEmployeeSavesNoProfile()
    {
        const QString worker = uid(u"worker_alfa"_s);
        call(u"admin_alfa"_s, u"deleteEmployee"_s, {{u"userId"_s, u"worker_alfa"_s}});
        QVariantMap own = profileOf(u"worker_alfa"_s, u"dipendente"_s);
        // Without a userId the call concerns the caller's own profile, the path on which a new
        // user's first save creates the document.
        own.remove(u"userId"_s);
        // The caller is built directly from the remembered id, as a token still in hand would
        // present it, though the account is gone.
        const int code = errorCodeOf([&] { callFunction(*m_core, Caller::user(worker), u"updateUserProfile"_s, own); });
        QCOMPARE(code, int(ErrorCode::NotFound));
        QVERIFY(!stored(u"users/"_s % worker));
    }

    // The third column says whether the server delivers the message itself. For sms and whatsapp
    // it returns link and message, and sent is false.
    void invitationIsStoredUnderItsDigestAndSent_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("contact");
        QTest::addColumn<bool>("sent");
        QTest::newRow("email") << "email" << "nico@altrove.example" << true;
        QTest::newRow("sms") << "sms" << "+39 3331234567" << false;
        QTest::newRow("whatsapp") << "whatsapp" << "+413331234567" << false;
    }
    void invitationIsStoredUnderItsDigestAndSent()
    {
        QFETCH(QString, channel);
        QFETCH(QString, contact);
        QFETCH(bool, sent);
        const QVariantMap result = call(u"inviter_alfa"_s, u"createEmployeeInvite"_s, invitation(u"alfa"_s, channel, contact));
        const QString link = result.value(u"inviteLink"_s).toString();
        QVERIFY(link.startsWith(u"tarvio://invite?token="_s));
        QVERIFY(link.contains(u"&company=alfa"_s));
        // The token is read from the link, as the recipient's program would do; the result is not
        // asked for it separately.
        const QString token = tokenOf(link);
        QVERIFY(token.size() >= 40);
        QCOMPARE(result.value(u"sent"_s).toBool(), sent);
        const QString message = result.value(u"message"_s).toString();
        QVERIFY(message.contains(link));
        QVERIFY(message.contains(u"Nico Neri"_s));
        QVERIFY(message.contains(u"Alfa Impianti"_s));
        QVERIFY(message.endsWith(u"A lunedi!"_s));
        // The outbox must agree with the sent flag: one message for email, none for the other two
        // channels.
        QCOMPARE(outboxMessages(), sent ? 1 : 0);

        // The document's id is derived from the token, so whoever holds the link can be matched to
        // the invitation without the token being stored. The method is called through this because
        // the local variable has the same name.
        const std::optional<QVariantMap> stored = this->stored(u"invites/"_s % invitations::inviteDocumentId(token));
        QVERIFY(stored);
        QCOMPARE(stored->value(u"companyId"_s).toString(), u"alfa"_s);
        QCOMPARE(stored->value(u"companyName"_s).toString(), u"Alfa Impianti"_s);
        QCOMPARE(stored->value(u"groupIds"_s).toStringList(), QStringList{u"squadra_nord"_s});
        QCOMPARE(stored->value(u"channel"_s).toString(), channel);
        QCOMPARE(stored->value(u"contact"_s).toString(), contact);
        QCOMPARE(stored->value(u"recipientName"_s).toString(), u"Nico Neri"_s);
        QCOMPARE(stored->value(u"used"_s), QVariant(false));
        // Checks that the invitation expires later than now, without fixing how long it is valid.
        QVERIFY(stored->value(u"expiresAt"_s).value<Timestamp>().micros() > Timestamp::now().micros());
        // Looks through the text of the stored values for the token: reading the invites
        // collection must not be enough to use an invitation.
        for (const QVariant &value : *stored)
            QVERIFY(!value.toString().contains(token));

        // The newcomer registers with it, once.
        const QString newcomer = m_core->accounts().createAccount(u"nuovo@altrove.example"_s, u"password-1"_s, {}).uid;
        const FunctionContext context = m_core->functionContext(Caller::user(newcomer));
        // The profile names neither company nor group. The group found in the stored profile
        // afterwards can only come from the invitation.
        const QVariantMap profile{{u"name"_s, u"Nico"_s}, {u"surname"_s, u"Neri"_s},
                                  {u"email"_s, u"nuovo@altrove.example"_s}, {u"inviteToken"_s, token}};
        // Uses the registry's synchronous call(), which works as long as updateUserProfile is not
        // registered as an asynchronous function.
        QCOMPARE(m_core->functions().call(context, u"updateUserProfile"_s, profile).value(u"profileCompleted"_s), QVariant(true));
        QCOMPARE(this->stored(u"users/"_s % newcomer)->value(u"groups"_s).toStringList(), QStringList{u"squadra_nord"_s});
    }

    void sendingIsBoundedPerCompanyAndHour()
    {
        // Uses up the bound exactly: with 3 per hour, i runs over 0, 1 and 2 and each call must
        // succeed, as a refusal would be thrown out of the test.
        for (int i = 0; i < kInvitesPerHour; ++i)
            call(u"admin_alfa"_s, u"createEmployeeInvite"_s, invitation(u"alfa"_s, u"sms"_s, u"+39 333123456"_s % QString::number(i)));
        // The fourth request has another channel and another contact, so the bound counts the
        // company's invitations together and not per channel or recipient.
        QCOMPARE(codeOf(u"admin_alfa"_s, u"createEmployeeInvite"_s, invitation(u"alfa"_s, u"email"_s, u"n@x.example"_s)),
                 int(ErrorCode::ResourceExhausted));
        // The refused request was the only one by e-mail, so an empty outbox shows that the bound
        // is checked before anything is sent.
        QCOMPARE(outboxMessages(), 0);
        // Another company has its own bound.
        call(u"admin_beta"_s, u"createEmployeeInvite"_s,
             invitation(u"beta"_s, u"sms"_s, u"+39 3331234567"_s, u"squadra_beta"_s));
    }
};

QTEST_MAIN(TestEmployeeFunctions)
#include "tst_employee_functions.moc"
