/*
 * Drives the tarvio-admin commands in-process through AdminFixture and checks their exit codes,
 * Italian texts and effects on the backend. Before each test function or data row, init() builds a
 * backend in a new temporary folder and fills it by running the commands themselves, so a broken
 * create-company or create-user shows up in the other tests too. A test then runs a command with
 * arguments and standard input, and looks at the outcome twice: in the printed text, and in the
 * stored documents or accounts read straight from the same ServerCore. The ids set by init() and
 * references taken from the fixture hold only until cleanup().
 */
#include "admin_fixture.h"

#include "console/company_records.h"
#include "protocol/backend_error.h"
#include "protocol/field_value.h"
#include "protocol/value.h"
#include "server/accounts/account_service.h"
#include "server/accounts/mail_outbox.h"

#include <QDir>
#include <QtTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// The password createUser() feeds to the command, so accounts made through that helper can sign in
// with it. It must pass the minimum length of six that the weak password row relies on.
const QString kPassword = u"Segreta-123"_s;
const QString kExistingEmail = u"anna.bassi@alfa.example"_s;
// Left unregistered by init(). The rejection test depends on that: finding an account under this
// address afterwards means that a refused command wrote something.
const QString kNewEmail = u"nuovo@alfa.example"_s;

// Keeps the order of the list, so comparing two results also compares order. A value that is not a
// list gives an empty result, which fails a comparison with expected keys instead of crashing.
QStringList textsOf(const QVariant &value)
{
    QStringList texts;
    for (const QVariant &item : value.toList())
        texts.append(item.toString());
    return texts;
}

// Checks the kind of the stored value, not the time itself, because the moment of creation cannot
// be known in advance.
bool isTimestamp(const QVariant &value)
{
    return valueKind(value) == ValueKind::Timestamp;
}

} // namespace

// Qt Test calls the private slots in the order of declaration. A slot ending in _data is not a
// test but supplies the rows of the slot with the same name, and init() and cleanup() surround
// each single row.
class TestAdminCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void createCompanyLaysOutTheCompany();
    void createUserMakesAConsistentWorkingAccount();
    void createUserWithACompanyRole();
    void createCompanyWithGeneratedAdminPassword();
    void passwordComesFromOneLineOfInput_data();
    void passwordComesFromOneLineOfInput();
    void rejectedInvocationsWriteNothing_data();
    void rejectedInvocationsWriteNothing();
    void claimsReachARefreshedToken();
    void createStudioMakesItsFirstOwner();
    void approveDeviceFlipsTheRequest();
    void resetLinkWorksOnce();
    void commandsThatEndSessions_data();
    void commandsThatEndSessions();
    void helpIsInItalian();

private:
    // Both helpers return the id printed by the command, or an empty string when the command
    // fails. They only log the failure, since QVERIFY and QCOMPARE return without a value and so
    // cannot be used in a function that returns a QString.
    QString createCompany(const QString &name);
    QString createUser(const QString &email, const QString &companyId, const QString &role = {});

    // Owns the backend of the running test. References from server() or accounts() dangle once
    // cleanup() has reset it, so they must stay local to a test.
    std::unique_ptr<AdminFixture> m_fixture;
    // New values are assigned by init() for each row, so a _data slot, which runs before init(),
    // must not read them. The rejection rows use %C and %D in their place.
    QString m_companyId;
    QString m_otherCompanyId;
};

// Runs once, before the first init(), so the environment variables are in place before any
// ServerCore is constructed.
void TestAdminCommands::initTestCase()
{
    useCheapPasswordHashing();
}

// Every test starts with two companies; the first has one employee, kExistingEmail.
void TestAdminCommands::init()
{
    // The temporary folder is new as well, so no account, document or mail carries over from the
    // previous test.
    m_fixture = std::make_unique<AdminFixture>();
    m_companyId = createCompany(u"Alfa Srl"_s);
    m_otherCompanyId = createCompany(u"Beta Spa"_s);
    // Has to follow the creation of the company, because create-user refuses a company id that
    // does not exist.
    createUser(kExistingEmail, m_companyId);
}

void TestAdminCommands::cleanup()
{
    // AdminFixture declares its folder before its server, so destruction runs the other way round:
    // the server goes first, and then the folder it works in is removed.
    m_fixture.reset();
}

QString TestAdminCommands::createCompany(const QString &name)
{
    const CommandOutcome outcome = m_fixture->run({u"create-company"_s, u"--name"_s, name});
    if (outcome.exitCode != 0)
        qWarning() << outcome.errors;
    // Takes the text after the label up to the next white space, and is empty if no line starts
    // with the label.
    return AdminFixture::valueAfter(outcome.output, u"ID azienda: "_s);
}

// Creates the account under the fixed name "Anna Maria Bassi", which the tests use to check how a
// name of three words is split. An empty role leaves out --role, so that the command's default
// applies.
QString TestAdminCommands::createUser(const QString &email, const QString &companyId, const QString &role)
{
    QStringList arguments{u"create-user"_s, u"--email"_s, email, u"--name"_s, u"Anna Maria Bassi"_s,
                          u"--company"_s, companyId};
    if (!role.isEmpty())
        arguments << u"--role"_s << role;
    // The password travels over standard input because the command accepts no option for it. The
    // line end closes the line and does not become part of the password.
    const CommandOutcome outcome = m_fixture->run(arguments, kPassword.toUtf8() + '\n');
    if (outcome.exitCode != 0)
        qWarning() << outcome.errors;
    return AdminFixture::valueAfter(outcome.output, u"ID utente: "_s);
}

void TestAdminCommands::createCompanyLaysOutTheCompany()
{
    // createCompany() reports a failure only as an empty id, so this is where a failed
    // create-company becomes a failed test.
    QVERIFY(!m_companyId.isEmpty());
    const auto company = m_fixture->document(u"companies/"_s + m_companyId);
    QVERIFY(company);
    QCOMPARE(company->data.value(u"name"_s).toString(), u"Alfa Srl"_s);
    QCOMPARE(company->data.value(u"countryCode"_s).toString(), u"+39"_s);
    QCOMPARE(company->data.value(u"timezoneId"_s).toString(), u"Europe/Rome"_s);
    // The standard time offset of Rome, UTC+1, hence 1 * 60. The expected value is fixed, so it
    // must not follow daylight saving time, when the real offset is 120.
    QCOMPARE(company->data.value(u"timezoneOffsetMinutes"_s).toLongLong(), 60);
    QVERIFY(isTimestamp(company->data.value(u"createdAt"_s)));

    const auto flags = m_fixture->document(u"feature_flags/"_s + m_companyId);
    QVERIFY(flags);
    const QVariantMap stored = flags->data.value(u"flags"_s).toMap();
    // Comparing with the defaults shows that they were stored unchanged, but would not notice a
    // change in the defaults themselves. The fixed count and the two sample flags below do.
    QCOMPARE(stored, CompanyRecords::defaultFeatureFlags());
    QCOMPARE(stored.size(), 16);
    QCOMPARE(stored.value(u"employees"_s), QVariant(true));
    QCOMPARE(stored.value(u"rappresentanza"_s), QVariant(false));
    // Compared as a QVariant and not through toBool(), which would also turn an absent field into
    // false.
    QCOMPARE(flags->data.value(u"notifyUsers"_s), QVariant(false));

    // Two companies exist at this point, so the filter on companyId matters: an unfiltered query
    // would return the roles of both.
    const QList<StoredDocument> roles = m_fixture->documents(u"roles"_s, u"companyId"_s, m_companyId);
    QCOMPARE(roles.size(), 3);
    // Keyed by role name, so a duplicate name would overwrite an entry and a missing one reads as
    // an empty list. Either way one of the checks below fails.
    QMap<QString, QStringList> permissionsByName;
    for (const StoredDocument &role : roles) {
        QVERIFY(!role.data.value(u"description"_s).toString().isEmpty());
        permissionsByName.insert(role.data.value(u"name"_s).toString(), textsOf(role.data.value(u"permissions"_s)));
    }
    // The comparison below is sensitive to order. Sorting the expected keys therefore also
    // requires the administrator's permissions to be stored in sorted order.
    QStringList everyKey = CompanyRecords::permissionKeys();
    everyKey.sort();
    // Pins the number of keys, so adding or removing a permission means updating this test and the
    // count of the generated administrator's permissions further down.
    QCOMPARE(everyKey.size(), 19);
    QCOMPARE(permissionsByName.value(u"Amministratore"_s), everyKey);
    const QStringList manager = permissionsByName.value(u"Manager"_s);
    // The manager sits between the other two roles: allowed to manage employees, but not the
    // settings or the company's details.
    QVERIFY(manager.contains(u"employees.manage"_s));
    QVERIFY(!manager.contains(u"settings.manage"_s));
    QVERIFY(!manager.contains(u"company_details.manage"_s));
    const QStringList employee = permissionsByName.value(u"Dipendente"_s);
    QVERIFY(employee.contains(u"calendar.view"_s));
    // all_of is true for an empty list, so the contains() check before it is what proves that the
    // role has permissions at all.
    QVERIFY(std::all_of(employee.begin(), employee.end(), [](const QString &key) { return key.endsWith(u".view"); }));

    // The other company's roles stay its own.
    QCOMPARE(m_fixture->documents(u"roles"_s, u"companyId"_s, m_otherCompanyId).size(), 3);
}

void TestAdminCommands::createUserMakesAConsistentWorkingAccount()
{
    const QString uid = createUser(kNewEmail, m_companyId, u"manager"_s);
    QVERIFY(!uid.isEmpty());

    const auto user = m_fixture->document(u"users/"_s + uid);
    QVERIFY(user);
    const QVariantMap &data = user->data;
    QCOMPARE(data.value(u"companyId"_s).toString(), m_companyId);
    QCOMPARE(data.value(u"companyName"_s).toString(), u"Alfa Srl"_s);
    QCOMPARE(data.value(u"role"_s).toString(), u"manager"_s);
    // The name is split at the first space: "Anna Maria Bassi" becomes name "Anna" and surname
    // "Maria Bassi". The account itself keeps the whole text as its display name, which is checked
    // after the sign-in.
    QCOMPARE(data.value(u"name"_s).toString(), u"Anna"_s);
    QCOMPARE(data.value(u"surname"_s).toString(), u"Maria Bassi"_s);
    QCOMPARE(data.value(u"email"_s).toString(), kNewEmail);
    QVERIFY(isTimestamp(data.value(u"createdAt"_s)));
    QCOMPARE(data.value(u"groups"_s).toList(), QVariantList());
    QCOMPARE(data.value(u"profileCompleted"_s), QVariant(false));

    // The user document refers to its role by id and also carries a copy of the permissions. The
    // checks below follow the id to the role document and require that both lists agree, including
    // their order.
    const QString roleId = data.value(u"roleId"_s).toString();
    const auto role = m_fixture->document(u"roles/"_s + roleId);
    QVERIFY2(role, qPrintable(roleId));
    QCOMPARE(role->data.value(u"name"_s).toString(), u"Manager"_s);
    QCOMPARE(role->data.value(u"companyId"_s).toString(), m_companyId);
    QCOMPARE(textsOf(data.value(u"permissions"_s)), textsOf(role->data.value(u"permissions"_s)));

    AccountService &accounts = m_fixture->server().accounts();
    // Signing in with kPassword also shows that the line end sent by createUser() was cut off
    // before the password was stored.
    const AuthSession session = accounts.signIn(kNewEmail, kPassword);
    QCOMPARE(session.account.uid, uid);
    QCOMPARE(session.account.displayName, u"Anna Maria Bassi"_s);
    QVERIFY_THROWS_EXCEPTION(BackendError, accounts.signIn(kNewEmail, u"Sbagliata-123"_s));

    // Without --role a person joins as an employee.
    const auto existing = accounts.findByEmail(kExistingEmail);
    // Stops the test here if init() could not create the employee, before the result is
    // dereferenced.
    QVERIFY(existing);
    const auto employee = m_fixture->document(u"users/"_s + existing->uid);
    QCOMPARE(employee->data.value(u"role"_s).toString(), u"dipendente"_s);
    QCOMPARE(employee->data.value(u"roleId"_s).toString(),
             CompanyRecords::defaultRoleId(m_companyId, CompanyRecords::BuiltInRole::Employee));
}

// A role the company made itself: its id stands in for the role name, its keys are copied.
void TestAdminCommands::createUserWithACompanyRole()
{
    // The two keys are unlike those of a built-in role, so finding exactly them on the user shows
    // that they came from this document.
    const QVariantMap custom{{u"companyId"_s, m_companyId},
                             {u"name"_s, u"Capo squadra"_s},
                             {u"permissions"_s, QVariantList{u"calendar.manage"_s, u"dashboard.view"_s}}};
    // Written directly to the document store. The role has to exist before create-user runs, since
    // an unknown --role-id is refused.
    m_fixture->server().documents().commit(Caller::server(), {Write::set(u"roles/caposquadra"_s, custom)});

    const CommandOutcome outcome =
        m_fixture->run({u"create-user"_s, u"--email"_s, kNewEmail, u"--name"_s, u"Piero Neri"_s, u"--company"_s,
                        m_companyId, u"--role-id"_s, u"caposquadra"_s},
                       kPassword.toUtf8());
    QCOMPARE(outcome.exitCode, 0);
    const auto user = m_fixture->document(u"users/"_s + AdminFixture::valueAfter(outcome.output, u"ID utente: "_s));
    QVERIFY(user);
    QCOMPARE(user->data.value(u"roleId"_s).toString(), u"caposquadra"_s);
    QCOMPARE(user->data.value(u"role"_s).toString(), u"caposquadra"_s);
    QCOMPARE(textsOf(user->data.value(u"permissions"_s)), (QStringList{u"calendar.manage"_s, u"dashboard.view"_s}));
}

// The run gets no standard input, so with --generate-password the command must not wait for a
// password or complain that there is none.
void TestAdminCommands::createCompanyWithGeneratedAdminPassword()
{
    const CommandOutcome outcome =
        m_fixture->run({u"create-company"_s, u"--name"_s, u"Gamma Impianti"_s, u"--admin-email"_s, kNewEmail,
                        u"--admin-name"_s, u"Carla Verdi"_s, u"--generate-password"_s});
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(outcome.errors, QString());
    const QString companyId = AdminFixture::valueAfter(outcome.output, u"ID azienda: "_s);
    const QString uid = AdminFixture::valueAfter(outcome.output, u"ID utente: "_s);
    // The label includes the address. valueAfter() escapes it, so the dots in it match only dots.
    const QString password = AdminFixture::valueAfter(outcome.output, u"Password generata per "_s + kNewEmail + u": "_s);
    // Sixteen letters and digits without blanks or punctuation, which also means that
    // valueAfter(), stopping at white space, captured the whole password.
    QVERIFY(QRegularExpression(u"^[A-Za-z0-9]{16}$"_s).match(password).hasMatch());
    // The operator has to see the password, but exactly once in the whole output.
    QCOMPARE(outcome.output.count(password), 1);

    // Ties the printed pieces together: the printed password opens the account whose id was
    // printed.
    QCOMPARE(m_fixture->server().accounts().signIn(kNewEmail, password).account.uid, uid);
    const auto admin = m_fixture->document(u"users/"_s + uid);
    QVERIFY(admin);
    QCOMPARE(admin->data.value(u"companyId"_s).toString(), companyId);
    QCOMPARE(admin->data.value(u"role"_s).toString(), u"admin"_s);
    QCOMPARE(admin->data.value(u"roleId"_s).toString(),
             CompanyRecords::defaultRoleId(companyId, CompanyRecords::BuiltInRole::Admin));
    QCOMPARE(admin->data.value(u"permissions"_s).toList().size(), 19);
    QVERIFY(m_fixture->document(u"companies/"_s + companyId));

    // Generated passwords differ from one call to the next.
    const CommandOutcome again = m_fixture->run({u"set-password"_s, u"--email"_s, kNewEmail, u"--generate-password"_s});
    // set-password shares the option and the output label, so the second password can be read in
    // the same way.
    QCOMPARE(again.exitCode, 0);
    const QString second = AdminFixture::valueAfter(again.output, u"Password generata per "_s + kNewEmail + u": "_s);
    QCOMPARE(second.size(), 16);
    QVERIFY(second != password);
    // The new password replaces the first one instead of being valid beside it.
    QVERIFY_THROWS_EXCEPTION(BackendError, m_fixture->server().accounts().signIn(kNewEmail, password));
    QVERIFY(!m_fixture->server().accounts().signIn(kNewEmail, second).idToken.isEmpty());
}

// Each row pairs the raw bytes on standard input with the password that must result. Only the line
// end is removed: "Nuova-pass-1\r\n" loses both closing characters and gives the same password as
// the row without a line end.
void TestAdminCommands::passwordComesFromOneLineOfInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("password");

    QTest::newRow("line") << "Nuova-pass-1\n"_ba << u"Nuova-pass-1"_s;
    QTest::newRow("windows line end") << "Nuova-pass-1\r\n"_ba << u"Nuova-pass-1"_s;
    QTest::newRow("no line end") << "Nuova-pass-1"_ba << u"Nuova-pass-1"_s;
    // Nothing is trimmed: all 12 characters count, including the blank at each end.
    QTest::newRow("blanks are part of it") << " due parole \n"_ba << u" due parole "_s;
    QTest::newRow("only the first line") << "prima-riga\nseconda-riga\n"_ba << u"prima-riga"_s;
    // The input is decoded as UTF-8 and not byte by byte: these 13 bytes are 11 characters, as the
    // two accented letters take two bytes each.
    QTest::newRow("utf-8") << "perché-così\n"_ba << u"perché-così"_s;
}

// Each row changes the password of the existing employee. The new one must work and not appear in
// the output, and the old one must stop working.
void TestAdminCommands::passwordComesFromOneLineOfInput()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, password);

    const CommandOutcome outcome = m_fixture->run({u"set-password"_s, u"--email"_s, kExistingEmail}, input);
    QCOMPARE(outcome.exitCode, 0);
    QVERIFY(!outcome.output.contains(password));
    QVERIFY(!m_fixture->server().accounts().signIn(kExistingEmail, password).idToken.isEmpty());
    QVERIFY_THROWS_EXCEPTION(BackendError, m_fixture->server().accounts().signIn(kExistingEmail, kPassword));
}

// Each row gives the arguments, the standard input and a fragment that the error text must
// contain. Qt Test calls this slot before init(), when the ids of the coming test do not exist
// yet, so the rows hold placeholders that the test replaces.
void TestAdminCommands::rejectedInvocationsWriteNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message");

    // %C is the first company, %D the other one.
    const QStringList newUser{u"create-user"_s, u"--email"_s, kNewEmail, u"--name"_s, u"Nino Nuovo"_s};
    // A valid password for the rows that test something else, so that their refusal cannot be put
    // down to the input.
    const QByteArray password = kPassword.toUtf8() + '\n';
    // The input holds a valid password here too, yet the option alone makes the command fail.
    // Passwords are not accepted as arguments.
    QTest::newRow("password as argument")
        << newUser + QStringList{u"--company"_s, u"%C"_s, u"--password"_s, kPassword} << password
        << u"Opzione sconosciuta: --password"_s;
    QTest::newRow("password as argument with =")
        << QStringList{u"set-password"_s, u"--email"_s, kExistingEmail, u"--password="_s + kPassword} << QByteArray()
        << u"Opzione sconosciuta: --password"_s;
    QTest::newRow("admin password as argument")
        << QStringList{u"create-company"_s, u"--name"_s, u"Gamma"_s, u"--admin-email"_s, kNewEmail,
                       u"--admin-name"_s, u"Nino Nuovo"_s, u"--admin-password"_s, kPassword}
        << password << u"Opzione sconosciuta: --admin-password"_s;
    QTest::newRow("missing company") << newUser << password << u"--company"_s;
    QTest::newRow("unknown company") << newUser + QStringList{u"--company"_s, u"nessuna"_s} << password
                                     << u"Azienda inesistente"_s;
    QTest::newRow("unknown role") << newUser + QStringList{u"--company"_s, u"%C"_s, u"--role"_s, u"capo"_s}
                                  << password << u"Ruolo sconosciuto"_s;
    // %D_admin becomes the other company's id followed by "_admin". The expected message says that
    // the role does not exist, so --role-id cannot give a person a role from outside the company.
    QTest::newRow("role of another company")
        << newUser + QStringList{u"--company"_s, u"%C"_s, u"--role-id"_s, u"%D_admin"_s} << password
        << u"non esiste"_s;
    QTest::newRow("no password on input") << newUser + QStringList{u"--company"_s, u"%C"_s} << QByteArray()
                                          << u"Nessuna password"_s;
    // A line holding nothing but its end counts as no password and gives the same message as empty
    // input, not the one about length.
    QTest::newRow("empty password line") << newUser + QStringList{u"--company"_s, u"%C"_s} << "\n"_ba
                                         << u"Nessuna password"_s;
    // Three characters, below the minimum of six named in the message.
    QTest::newRow("weak password") << newUser + QStringList{u"--company"_s, u"%C"_s} << "abc\n"_ba
                                   << u"almeno 6"_s;
    QTest::newRow("invalid email")
        << QStringList{u"create-user"_s, u"--email"_s, u"non-una-email"_s, u"--name"_s, u"Nino"_s, u"--company"_s,
                       u"%C"_s}
        << password << u"non valido"_s;
    QTest::newRow("email already taken")
        << QStringList{u"create-user"_s, u"--email"_s, kExistingEmail, u"--name"_s, u"Nino"_s, u"--company"_s,
                       u"%C"_s}
        << password << u"Esiste già"_s;
    QTest::newRow("company without name") << QStringList{u"create-company"_s} << QByteArray() << u"--name"_s;
    QTest::newRow("admin email without name")
        << QStringList{u"create-company"_s, u"--name"_s, u"Gamma"_s, u"--admin-email"_s, kNewEmail} << password
        << u"insieme"_s;
    // The company's own data are valid here and only the administrator's password fails. The count
    // of companies in the test must still be two, so the company may not be left behind without
    // its administrator.
    QTest::newRow("company with a refused admin password")
        << QStringList{u"create-company"_s, u"--name"_s, u"Gamma"_s, u"--admin-email"_s, kNewEmail,
                       u"--admin-name"_s, u"Nino Nuovo"_s}
        << "abc\n"_ba << u"almeno 6"_s;
    // set-claims needs exactly one of --json and --clear. This row gives neither and the next one
    // both.
    QTest::newRow("claims without json or clear")
        << QStringList{u"set-claims"_s, u"--email"_s, kExistingEmail} << QByteArray() << u"--json"_s;
    QTest::newRow("claims with json and clear")
        << QStringList{u"set-claims"_s, u"--email"_s, kExistingEmail, u"--json"_s, u"{}"_s, u"--clear"_s}
        << QByteArray() << u"--json"_s;
    // Valid JSON, but an array. Claims are pairs of name and value, so only an object will do.
    QTest::newRow("claims not an object")
        << QStringList{u"set-claims"_s, u"--email"_s, kExistingEmail, u"--json"_s, u"[true]"_s} << QByteArray()
        << u"oggetto JSON"_s;
    QTest::newRow("claims of an unknown account")
        << QStringList{u"set-claims"_s, u"--email"_s, kNewEmail, u"--clear"_s} << QByteArray()
        << u"Nessun account"_s;
    QTest::newRow("unknown device")
        << QStringList{u"approve-device"_s, u"--email"_s, kExistingEmail, u"--fingerprint"_s, u"abc-123"_s}
        << QByteArray() << u"Nessuna richiesta"_s;
    // A slash separates the parts of a document path, so a fingerprint containing one would point
    // to a different place than a single device request.
    QTest::newRow("fingerprint that is a path")
        << QStringList{u"approve-device"_s, u"--email"_s, kExistingEmail, u"--fingerprint"_s, u"a/b"_s}
        << QByteArray() << u"non valido"_s;
    // The link has the right scheme and mode but carries no code, so there is nothing to redeem.
    QTest::newRow("reset link without code")
        << QStringList{u"reset-password"_s, u"--link"_s, u"tarvio-reset:?mode=resetPassword"_s} << password
        << u"codice"_s;
    QTest::newRow("studio of an unknown owner")
        << QStringList{u"create-studio"_s, u"--name"_s, u"Studio"_s, u"--owner-email"_s, kNewEmail} << QByteArray()
        << u"Nessun account"_s;
    // The same rule as for fingerprints: the id becomes one part of a document path and may not
    // contain a slash.
    QTest::newRow("studio id that is a path")
        << QStringList{u"create-studio"_s, u"--name"_s, u"Studio"_s, u"--owner-email"_s, kExistingEmail, u"--id"_s, u"a/b"_s}
        << QByteArray() << u"non valido"_s;
    QTest::newRow("studio id of the server")
        << QStringList{u"create-studio"_s, u"--name"_s, u"Studio"_s, u"--owner-email"_s, kExistingEmail, u"--id"_s,
                       u"__accounts__"_s}
        << QByteArray() << u"non valido"_s;
    QTest::newRow("unknown command") << QStringList{u"crea-azienda"_s} << QByteArray() << u"Comando sconosciuto"_s;
    // "demo" is a known command, so the word after it is what gets refused.
    QTest::newRow("stray argument") << QStringList{u"demo"_s, u"subito"_s} << QByteArray()
                                    << u"Argomento inatteso"_s;
}

void TestAdminCommands::rejectedInvocationsWriteNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QString, message);

    // replaceInStrings() changes the list in place and returns it, which allows the chain. Rows
    // without placeholders pass through unchanged.
    arguments.replaceInStrings(u"%C"_s, m_companyId).replaceInStrings(u"%D"_s, m_otherCompanyId);
    const CommandOutcome outcome = m_fixture->run(arguments, input);
    QCOMPARE(outcome.exitCode, 1);
    // Only a fragment is compared, so the wording around it can change. On a mismatch the whole
    // error text is printed.
    QVERIFY2(outcome.errors.contains(message), qPrintable(outcome.errors));
    QVERIFY(!m_fixture->server().accounts().findByEmail(kNewEmail));
    // The two companies and, below, the single user are those made by init(). A test that adds to
    // init() has to adjust these numbers.
    QCOMPARE(m_fixture->documents(u"companies"_s).size(), 2);
    QCOMPARE(m_fixture->documents(u"users"_s).size(), 1);
    // The existing account keeps its password.
    QVERIFY(!m_fixture->server().accounts().signIn(kExistingEmail, kPassword).idToken.isEmpty());
    QVERIFY(m_fixture->documents(u"studios"_s).isEmpty());
}

// Claims are written into an ID token when it is signed. A change therefore reaches a session only
// through refresh(), while the token already issued stays as it was.
void TestAdminCommands::claimsReachARefreshedToken()
{
    AccountService &accounts = m_fixture->server().accounts();
    const AuthSession session = accounts.signIn(kExistingEmail, kPassword);
    QVERIFY(accounts.verifyIdToken(session.idToken).claims.isEmpty());

    CommandOutcome outcome = m_fixture->run(
        {u"set-claims"_s, u"--email"_s, kExistingEmail, u"--json"_s, u"{\"isSuperAdmin\":true,\"studioId\":\"s1\"}"_s});
    QCOMPARE(outcome.exitCode, 0);
    // The same refresh token is used again after --clear, so neither refreshing nor changing the
    // claims may end the session.
    const QVariantMap claims = accounts.verifyIdToken(accounts.refresh(session.refreshToken).idToken).claims;
    QCOMPARE(claims.value(u"isSuperAdmin"_s), QVariant(true));
    QCOMPARE(claims.value(u"studioId"_s).toString(), u"s1"_s);
    // A token issued before keeps the claims it was signed with.
    QVERIFY(accounts.verifyIdToken(session.idToken).claims.isEmpty());

    outcome = m_fixture->run({u"set-claims"_s, u"--email"_s, kExistingEmail, u"--clear"_s});
    QCOMPARE(outcome.exitCode, 0);
    QVERIFY(accounts.verifyIdToken(accounts.refresh(session.refreshToken).idToken).claims.isEmpty());
}

// The first owner of a studio: the studio, the member document, and claims merged into what the
// account held, so that its role claim stays.
void TestAdminCommands::createStudioMakesItsFirstOwner()
{
    AccountService &accounts = m_fixture->server().accounts();
    // Dereferenced without a check, relying on init() having created this account.
    const QString uid = accounts.findByEmail(kExistingEmail)->uid;
    // Gives the account a claim that has nothing to do with studios. If create-studio replaced the
    // claims instead of merging them, this one would be gone below.
    accounts.setCustomClaims(uid, {{u"role"_s, u"admin"_s}});
    CommandOutcome outcome = m_fixture->run({u"create-studio"_s, u"--name"_s, u"Studio Verdi"_s, u"--owner-email"_s,
                                             kExistingEmail, u"--id"_s, u"studio-verdi"_s});
    QCOMPARE(outcome.exitCode, 0);
    QVERIFY(outcome.output.contains(u"ID studio: studio-verdi"_s));
    QCOMPARE(m_fixture->documents(u"studios"_s).size(), 1);
    const QList<StoredDocument> members = m_fixture->documents(u"studios/studio-verdi/members"_s);
    QCOMPARE(members.size(), 1);
    // The member document has the account's uid as its id, so a person can be a member of a studio
    // only once.
    QCOMPARE(members.first().id(), uid);
    QCOMPARE(members.first().data.value(u"role"_s).toString(), u"owner"_s);
    const QVariantMap claims = accounts.findByUid(uid)->customClaims;
    QCOMPARE(claims.value(u"studioId"_s).toString(), u"studio-verdi"_s);
    QCOMPARE(claims.value(u"studioRole"_s).toString(), u"owner"_s);
    QCOMPARE(claims.value(u"role"_s).toString(), u"admin"_s);

    // The same id with another name: the command must refuse it and not overwrite the studio,
    // which the unchanged name confirms.
    outcome = m_fixture->run({u"create-studio"_s, u"--name"_s, u"Altro"_s, u"--owner-email"_s, kExistingEmail,
                              u"--id"_s, u"studio-verdi"_s});
    QCOMPARE(outcome.exitCode, 1);
    QVERIFY2(outcome.errors.contains(u"esiste già"_s), qPrintable(outcome.errors));
    QCOMPARE(m_fixture->documents(u"studios"_s).first().data.value(u"name"_s).toString(), u"Studio Verdi"_s);
}

void TestAdminCommands::approveDeviceFlipsTheRequest()
{
    const QString uid = m_fixture->server().accounts().findByEmail(kExistingEmail)->uid;
    const QString otherUid = createUser(kNewEmail, m_companyId);
    // The fingerprint is both the last part of the path and a field of the document.
    // approve-device finds the request from the email and the fingerprint together.
    const QString requestPath = u"users/"_s % uid % u"/deviceRequests/Rk9PLWZpbmdlcnByaW50"_s;
    const QVariantMap request{{u"status"_s, u"pending"_s},
                              {u"fingerprint"_s, u"Rk9PLWZpbmdlcnByaW50"_s},
                              {u"deviceInfo"_s, u"Windows PC-UFFICIO 10.19045"_s},
                              {u"requestedAt"_s, FieldValue::serverTimestamp()}};
    // A request that is already approved, belonging to another person. It must not appear in the
    // list, which shows only what is still waiting.
    QVariantMap approved = request;
    approved.insert(u"status"_s, u"approved"_s);
    approved.insert(u"fingerprint"_s, u"QUxSRUFEWQ"_s);
    m_fixture->server().documents().commit(
        Caller::server(),
        {Write::set(requestPath, request),
         Write::set(u"users/"_s % otherUid % u"/deviceRequests/QUxSRUFEWQ"_s, approved)});
    // Read back from the store, because the map above holds only the result of serverTimestamp()
    // and not the time that was written.
    const Timestamp requestedAt = m_fixture->document(requestPath)->data.value(u"requestedAt"_s).value<Timestamp>();

    CommandOutcome listed = m_fixture->run({u"list-device-requests"_s});
    QCOMPARE(listed.exitCode, 0);
    QVERIFY2(listed.output.contains(kExistingEmail), qPrintable(listed.output));
    QVERIFY(listed.output.contains(u"Rk9PLWZpbmdlcnByaW50"_s));
    QVERIFY(listed.output.contains(u"Windows PC-UFFICIO 10.19045"_s));
    QVERIFY(listed.output.contains(u"pending"_s));
    QVERIFY(!listed.output.contains(u"QUxSRUFEWQ"_s));
    // The second person has a request, but an approved one, so the filtered list is empty as well.
    listed = m_fixture->run({u"list-device-requests"_s, u"--email"_s, kNewEmail});
    QVERIFY(listed.output.contains(u"Nessuna richiesta"_s));

    const CommandOutcome approval = m_fixture->run(
        {u"approve-device"_s, u"--email"_s, kExistingEmail, u"--fingerprint"_s, u"Rk9PLWZpbmdlcnByaW50"_s});
    QCOMPARE(approval.exitCode, 0);
    const auto stored = m_fixture->document(requestPath);
    QVERIFY(stored);
    // Only the status may change. The device description and the request time must survive, so the
    // approval has to update the document and not rewrite it.
    QCOMPARE(stored->data.value(u"status"_s).toString(), u"approved"_s);
    QCOMPARE(stored->data.value(u"deviceInfo"_s).toString(), u"Windows PC-UFFICIO 10.19045"_s);
    QCOMPARE(stored->data.value(u"requestedAt"_s).value<Timestamp>(), requestedAt);

    listed = m_fixture->run({u"list-device-requests"_s});
    QVERIFY2(listed.output.contains(u"Nessuna richiesta"_s), qPrintable(listed.output));
}

void TestAdminCommands::resetLinkWorksOnce()
{
    ServerCore &server = m_fixture->server();
    server.accounts().sendPasswordReset(kExistingEmail);
    const QDir outbox(server.mail().outboxDirectory());
    const QStringList messages = outbox.entryList({u"*.eml"_s}, QDir::Files);
    // The folder is new, so the reset mail must be the only one. This also shows that creating
    // companies and accounts sends no mail.
    QCOMPARE(messages.size(), 1);
    QFile message(outbox.filePath(messages.first()));
    QVERIFY(message.open(QIODevice::ReadOnly));
    // The link runs from its scheme to the next white space in the mail text, and is empty when
    // there is none.
    const QString link =
        QRegularExpression(u"tarvio-reset:\\S+"_s).match(QString::fromUtf8(message.readAll())).captured(0);
    QVERIFY(!link.isEmpty());

    CommandOutcome outcome = m_fixture->run({u"reset-password"_s, u"--link"_s, link}, "Dopo-il-reset\n"_ba);
    QCOMPARE(outcome.exitCode, 0);
    QVERIFY(!server.accounts().signIn(kExistingEmail, u"Dopo-il-reset"_s).idToken.isEmpty());

    // The same link with another password. The code in it was used up by the first run, so the
    // command fails and the password from that run stays valid.
    outcome = m_fixture->run({u"reset-password"_s, u"--link"_s, link}, "Ancora-un-altra\n"_ba);
    QCOMPARE(outcome.exitCode, 1);
    QVERIFY2(outcome.errors.contains(u"link di reset"_s), qPrintable(outcome.errors));
    QVERIFY(!server.accounts().signIn(kExistingEmail, u"Dopo-il-reset"_s).idToken.isEmpty());
}

// The password column holds the one that must work afterwards: the new one for the two commands
// that set it, the old one for revoke-sessions, which leaves it alone.
void TestAdminCommands::commandsThatEndSessions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("password");
    QTest::newRow("set-password") << QStringList{u"set-password"_s, u"--email"_s, kExistingEmail}
                                  << "Nuova-Password-1\n"_ba << u"Nuova-Password-1"_s;
    // LINK stands for a real reset link. It can only be made inside the test, because the backend
    // for this row does not exist yet when the rows are built.
    QTest::newRow("reset-password") << QStringList{u"reset-password"_s, u"--link"_s, u"LINK"_s}
                                    << "Nuova-Password-2\n"_ba << u"Nuova-Password-2"_s;
    QTest::newRow("revoke-sessions") << QStringList{u"revoke-sessions"_s, u"--email"_s, kExistingEmail}
                                     << QByteArray() << kPassword;
}

void TestAdminCommands::commandsThatEndSessions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QString, password);
    AccountService &accounts = m_fixture->server().accounts();
    // Two sessions of the same account, to show that the command ends all of them and not just the
    // latest.
    const QList<AuthSession> sessions{accounts.signIn(kExistingEmail, kPassword), accounts.signIn(kExistingEmail, kPassword)};
    createUser(kNewEmail, m_companyId);
    // A session of somebody else, which has to outlive the command.
    const AuthSession bystander = accounts.signIn(kNewEmail, kPassword);
    if (arguments.contains(u"LINK"_s)) {
        accounts.sendPasswordReset(kExistingEmail);
        const QDir outbox(m_fixture->server().mail().outboxDirectory());
        // value(0) gives an empty name when no mail was written. Opening then fails, and the check
        // below ends the test.
        QFile message(outbox.filePath(outbox.entryList({u"*.eml"_s}, QDir::Files).value(0)));
        QVERIFY(message.open(QIODevice::ReadOnly));
        arguments.replace(arguments.indexOf(u"LINK"_s),
                          QRegularExpression(u"tarvio-reset:\\S+"_s).match(QString::fromUtf8(message.readAll())).captured(0));
    }

    const CommandOutcome outcome = m_fixture->run(arguments, input);
    QCOMPARE(outcome.exitCode, 0);
    // A session counts as ended when its refresh token is refused.
    for (const AuthSession &session : sessions)
        QVERIFY_THROWS_EXCEPTION(BackendError, accounts.refresh(session.refreshToken));
    QCOMPARE(accounts.refresh(bystander.refreshToken).account.email, kNewEmail);
    QVERIFY(!accounts.signIn(kExistingEmail, password).refreshToken.isEmpty());
    // The 2 stands for the two sessions opened above. The bystander's is not counted, and the
    // sign-in just before this line came after the command had run.
    if (arguments.first() == u"revoke-sessions")
        QVERIFY2(outcome.output.contains(u"Sessioni chiuse per "_s + kExistingEmail + u": 2"_s), qPrintable(outcome.output));
}

void TestAdminCommands::helpIsInItalian()
{
    const CommandOutcome overview = m_fixture->run({u"--help"_s});
    QCOMPARE(overview.exitCode, 0);
    QVERIFY(overview.output.startsWith(u"Uso: tarvio-admin"_s));
    // Searched with two blanks before and one after, as the overview lists them, so a command
    // mentioned in running text or as the start of a longer name does not count.
    for (const QString &command : {u"create-company"_s, u"create-user"_s, u"set-claims"_s, u"list-device-requests"_s,
                                   u"approve-device"_s, u"reset-password"_s, u"set-password"_s, u"revoke-sessions"_s,
                                   u"demo"_s})
        QVERIFY2(overview.output.contains(u"  "_s + command + u' '), qPrintable(command));

    const CommandOutcome commandHelp = m_fixture->run({u"create-user"_s, u"--help"_s});
    QCOMPARE(commandHelp.exitCode, 0);
    QVERIFY(commandHelp.output.contains(u"--email <email>"_s));
    QVERIFY(commandHelp.output.contains(u"Mostra questo aiuto"_s));
    // The trailing blank and the two dashes matter: "--generate-password" has only one dash before
    // "password", so that option does not trip the check.
    QVERIFY(!commandHelp.output.contains(u"--password "_s));

    // Without any command the usage text goes to the error output with exit code 1, whereas help
    // that was asked for goes to the normal output with 0.
    const CommandOutcome nothing = m_fixture->run({});
    QCOMPARE(nothing.exitCode, 1);
    QVERIFY(nothing.errors.contains(u"Uso:"_s));
}

// The tests need an event loop at most and no display, so the main function creates a
// QCoreApplication. The .moc file is included below because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_GUILESS_MAIN(TestAdminCommands)
#include "tst_admin_commands.moc"
