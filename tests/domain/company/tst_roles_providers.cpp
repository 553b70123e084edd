/*
 * Exercises two holders of roles on a fixture with two companies, c1 and c2, and one member in
 * each. RolesProvider is told which company to load through initialize(), then follows its role
 * documents live and announces updates through changed(). CompanyRolesProvider takes no such call:
 * it follows the signed-in user and offers the default role names plus those listed in the company
 * document. Documents are stored as the server, usually before the sign-in, and since loading ends
 * later in the event loop, the tests wait with the QTRY macros before they compare.
 */
#include "domain/company/company_roles_provider.h"
#include "domain/company/roles_provider.h"
#include "support/app_fixture.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

const QString kFirstEmail = u"primo@example.com"_s;
const QString kSecondEmail = u"secondo@example.com"_s;

// Sorted, so that the comparisons hold whatever order the provider lists its roles in.
QStringList idsOf(const QList<Role> &roles)
{
    QStringList ids;
    for (const Role &role : roles)
        ids.append(role.id);
    ids.sort();
    return ids;
}

// Expected names are compared in order, with the company's own names after these three. Each call
// returns a new list, so appending to it in one row does not reach another.
QStringList defaultRoles()
{
    return {u"admin"_s, u"manager"_s, u"dipendente"_s};
}

} // namespace

class TestRolesProviders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    // Providers are locals of the test functions and hold on to the backend, so they are gone
    // before the fixture is released here.
    void cleanup() { m_app.reset(); }

    void rolesFollowTheCompanyLive();
    void roleNames_data();
    void roleNames();
    void wronglyTypedRoleIsSkipped();
    void streamErrorEndsLoadingEmpty();
    void sameCompanyIsNotLoadedAgain();
    void anotherCompanyMovesTheSubscription();
    void userChangeForgetsTheRoles_data();
    void userChangeForgetsTheRoles();

    void companyRoleNames_data();
    void companyRoleNames();
    void companyRolesFollowTheUser();

private:
    void seedRole(const QString &id, const QString &companyId, const QString &name);
    // Loads the roles of c1 as its member and waits for them.
    void loadFirstCompany(RolesProvider &provider);

    std::unique_ptr<AppFixture> m_app;
};

// Nobody is signed in yet: the tests choose the user and the moment, and one of them needs to
// start signed out.
void TestRolesProviders::init()
{
    m_app = std::make_unique<AppFixture>();
    m_app->createMember(u"c1"_s, kFirstEmail);
    m_app->createMember(u"c2"_s, kSecondEmail);
}

// Can also be called while a provider is listening, in which case the new document arrives as a
// live update.
void TestRolesProviders::seedRole(const QString &id, const QString &companyId, const QString &name)
{
    m_app->setAsServer(u"roles/"_s % id,
                       {{u"companyId"_s, companyId},
                        {u"name"_s, name},
                        {u"permissions"_s, QVariantList{u"dashboard.view"_s}},
                        {u"createdAt"_s, QVariant::fromValue(Timestamp::now())}});
}

void TestRolesProviders::loadFirstCompany(RolesProvider &provider)
{
    seedRole(u"r1"_s, u"c1"_s, u"Tecnico"_s);
    seedRole(u"r2"_s, u"c1"_s, u"Capo squadra"_s);
    // Belongs to the other company and must never show up among the roles of c1.
    seedRole(u"r3"_s, u"c2"_s, u"Autista"_s);
    m_app->signIn(kFirstEmail);
    // Comes after the sign-in, because the query is allowed or refused according to the user.
    provider.initialize(u"c1"_s);
    QTRY_VERIFY(!provider.isLoading());
    // A failed check returns from this helper only; the calling test still runs on, so look at the
    // first failure reported.
    QCOMPARE(idsOf(provider.allRoles()), QStringList({u"r1"_s, u"r2"_s}));
}

void TestRolesProviders::rolesFollowTheCompanyLive()
{
    seedRole(u"r1"_s, u"c1"_s, u"Tecnico"_s);
    m_app->signIn(kFirstEmail);
    RolesProvider provider(*m_app->backend);
    QSignalSpy changes(&provider, &RolesProvider::changed);
    // A new provider is idle until it is given a company.
    QVERIFY(!provider.isLoading());

    provider.initialize(u"c1"_s);
    // Loading begins inside the call and is announced once at once, before any role has arrived,
    // so no waiting is needed for these checks.
    QVERIFY(provider.isLoading());
    QCOMPARE(changes.count(), 1);
    QCOMPARE(provider.companyId(), std::optional(u"c1"_s));
    QTRY_VERIFY(!provider.isLoading());
    QVERIFY(provider.hasRoles());
    // value(0) gives a default Role if the list is empty, so a failure shows up in the comparison
    // and not as an access out of range.
    const Role first = provider.allRoles().value(0);
    QCOMPARE(first.name, u"Tecnico"_s);
    QCOMPARE(first.permissions, QStringList{u"dashboard.view"_s});
    QCOMPARE(provider.getRoleName(u"r1"_s), u"Tecnico"_s);

    // The name asked before the rename must not outlive it.
    m_app->mergeAsServer(u"roles/r1"_s, {{u"name"_s, u"Tecnico senior"_s}});
    QTRY_COMPARE(provider.getRoleName(u"r1"_s), u"Tecnico senior"_s);
    // A document added later has to arrive through the same subscription, without another
    // initialize().
    seedRole(u"r4"_s, u"c1"_s, u"Magazziniere"_s);
    QTRY_COMPARE(idsOf(provider.allRoles()), QStringList({u"r1"_s, u"r4"_s}));
}

void TestRolesProviders::roleNames_data()
{
    QTest::addColumn<QString>("roleId");
    QTest::addColumn<QString>("name");

    QTest::newRow("loaded role") << u"r2"_s << u"Capo squadra"_s;
    QTest::newRow("empty id") << QString() << QString();
    // These two ids have fixed names although no such role document is stored.
    QTest::newRow("built-in admin") << u"admin"_s << u"Amministratore"_s;
    QTest::newRow("built-in super_admin") << u"super_admin"_s << u"Super Admin"_s;
    // The role exists, but in c2, so it is not loaded and its id is returned in place of a name.
    QTest::newRow("role of another company") << u"r3"_s << u"r3"_s;
    // manager is among the default names of CompanyRolesProvider, yet it has no built-in name here
    // and comes back as it is.
    QTest::newRow("unknown id") << u"manager"_s << u"manager"_s;
}

void TestRolesProviders::roleNames()
{
    QFETCH(QString, roleId);
    QFETCH(QString, name);
    RolesProvider provider(*m_app->backend);
    loadFirstCompany(provider);
    QCOMPARE(provider.getRoleName(roleId), name);
}

void TestRolesProviders::wronglyTypedRoleIsSkipped()
{
    seedRole(u"r1"_s, u"c1"_s, u"Tecnico"_s);
    // One field of the wrong type drops the whole role: a number as name here, a number among the
    // permissions in r3, a text as date in r4. The sound role r1 must still load.
    m_app->setAsServer(u"roles/r2"_s, {{u"companyId"_s, u"c1"_s}, {u"name"_s, 5}});
    m_app->setAsServer(u"roles/r3"_s, {{u"companyId"_s, u"c1"_s},
                                       {u"name"_s, u"Misto"_s},
                                       {u"permissions"_s, QVariantList{u"fuel.view"_s, 1}}});
    m_app->setAsServer(u"roles/r4"_s, {{u"companyId"_s, u"c1"_s},
                                       {u"name"_s, u"Datato"_s},
                                       {u"updatedAt"_s, u"ieri"_s}});
    m_app->signIn(kFirstEmail);
    RolesProvider provider(*m_app->backend);

    provider.initialize(u"c1"_s);
    QTRY_VERIFY(!provider.isLoading());
    QCOMPARE(idsOf(provider.allRoles()), QStringList{u"r1"_s});
}

void TestRolesProviders::streamErrorEndsLoadingEmpty()
{
    seedRole(u"r3"_s, u"c2"_s, u"Autista"_s);
    m_app->signIn(kFirstEmail);
    RolesProvider provider(*m_app->backend);
    QSignalSpy changes(&provider, &RolesProvider::changed);

    provider.initialize(u"c2"_s); // not the user's company: the rules refuse the query
    QTRY_VERIFY(!provider.isLoading());
    QVERIFY(!provider.hasRoles());
    // One announcement for the start of loading and one for its end by the error. A listener thus
    // learns that waiting is over even though no roles came.
    QCOMPARE(changes.count(), 2);
}

void TestRolesProviders::sameCompanyIsNotLoadedAgain()
{
    RolesProvider provider(*m_app->backend);
    loadFirstCompany(provider);
    // Attached after the first load, so it counts only what the second initialize() causes.
    QSignalSpy changes(&provider, &RolesProvider::changed);

    provider.initialize(u"c1"_s);
    QVERIFY(!provider.isLoading());
    QVERIFY(provider.hasRoles());
    // Asking for the company already loaded neither clears the roles nor starts loading, so
    // callers may repeat the call.
    QCOMPARE(changes.count(), 0);
}

void TestRolesProviders::anotherCompanyMovesTheSubscription()
{
    // A member can read the roles of one company only; the super admin claim lets the same user
    // load c1 and then c2.
    const QString uid = m_app->createAccount(u"super@example.com"_s);
    m_app->core().accounts().setCustomClaims(uid, {{u"isSuperAdmin"_s, true}});
    seedRole(u"r1"_s, u"c1"_s, u"Tecnico"_s);
    seedRole(u"r3"_s, u"c2"_s, u"Autista"_s);
    m_app->signIn(u"super@example.com"_s);
    RolesProvider provider(*m_app->backend);
    provider.initialize(u"c1"_s);
    QTRY_VERIFY(!provider.isLoading());

    provider.initialize(u"c2"_s);
    QTRY_VERIFY(!provider.isLoading());
    QCOMPARE(idsOf(provider.allRoles()), QStringList{u"r3"_s});
    // The name known from c1 is forgotten with its roles, so the id comes back.
    QCOMPARE(provider.getRoleName(u"r1"_s), u"r1"_s);

    // A change in c1 first, then one in c2: only the second may reach the holder.
    QSignalSpy changes(&provider, &RolesProvider::changed);
    seedRole(u"r2"_s, u"c1"_s, u"Capo squadra"_s);
    seedRole(u"r4"_s, u"c2"_s, u"Magazziniere"_s);
    QTRY_COMPARE(idsOf(provider.allRoles()), QStringList({u"r3"_s, u"r4"_s}));
    // Had the c1 subscription survived, its change would have been counted as well.
    QCOMPARE(changes.count(), 1);
}

void TestRolesProviders::userChangeForgetsTheRoles_data()
{
    QTest::addColumn<bool>("signOutFirst");

    QTest::newRow("sign-out") << true;
    QTest::newRow("another user signs in") << false;
}

void TestRolesProviders::userChangeForgetsTheRoles()
{
    QFETCH(bool, signOutFirst);
    RolesProvider provider(*m_app->backend);
    loadFirstCompany(provider);
    QSignalSpy changes(&provider, &RolesProvider::changed);

    // Checked right after the sign-out, without waiting: by the time it completes, the roles, the
    // company and the known names must be gone.
    if (signOutFirst) {
        await(m_app->accounts().signOut());
        QVERIFY(!provider.hasRoles());
        QCOMPARE(provider.companyId(), std::nullopt);
        QCOMPARE(provider.getRoleName(u"r1"_s), u"r1"_s);
    }
    // In the second row this replaces the first user directly, with no sign-out between, and the
    // roles have to be forgotten all the same.
    m_app->signIn(kSecondEmail);
    QVERIFY(!provider.hasRoles());
    QCOMPARE(provider.companyId(), std::nullopt);
    // A lower bound, since one row passes through a sign-out and the other does not.
    QVERIFY(changes.count() >= 1);

    // The next user starts afresh with a company of their own.
    seedRole(u"r5"_s, u"c1"_s, u"Nuovo"_s);
    provider.initialize(u"c2"_s);
    QTRY_VERIFY(!provider.isLoading());
    QCOMPARE(idsOf(provider.allRoles()), QStringList{u"r3"_s});
}

void TestRolesProviders::companyRoleNames_data()
{
    QTest::addColumn<QVariant>("availableRoles"); // invalid: field missing
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("logsFailure");

    QTest::newRow("no availableRoles") << QVariant() << defaultRoles() << false;
    // Manager repeats the default manager in another case and is dropped. The padded name is kept
    // without its blanks, and capo SQUADRA then counts as a repeat of it, so the first spelling
    // stays.
    QTest::newRow("trimmed, blanks and other cases of a taken name dropped")
        << QVariant(QVariantList{u"Manager"_s, u" Capo squadra "_s, u"   "_s, u"capo SQUADRA"_s,
                                 u"Tecnico"_s})
        << (defaultRoles() << u"Capo squadra"_s << u"Tecnico"_s) << false;
    QTest::newRow("not a list") << QVariant(u"Tecnico"_s) << defaultRoles() << true;
    // One wrong entry discards the company's whole list, Tecnico included, and leaves the
    // defaults.
    QTest::newRow("an entry that is not text")
        << QVariant(QVariantList{u"Tecnico"_s, 3}) << defaultRoles() << true;
}

void TestRolesProviders::companyRoleNames()
{
    QFETCH(QVariant, availableRoles);
    QFETCH(QStringList, expected);
    QFETCH(bool, logsFailure);
    if (availableRoles.isValid())
        m_app->mergeAsServer(u"companies/c1"_s, {{u"availableRoles"_s, availableRoles}});
    m_app->signIn(kFirstEmail);
    // Registered before the provider exists, as loading starts with it. Qt Test also fails the row
    // if the announced message never comes, so this checks the logging too.
    if (logsFailure)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^Failed to load roles: "_s));

    CompanyRolesProvider provider(*m_app->backend);
    // With a user already signed in, the provider is loading from its construction on.
    QVERIFY(provider.isLoading());
    QTRY_VERIFY(!provider.isLoading());
    QCOMPARE(provider.roles(), expected);
}

void TestRolesProviders::companyRolesFollowTheUser()
{
    m_app->mergeAsServer(u"companies/c1"_s, {{u"availableRoles"_s, QVariantList{u"Tecnico"_s}}});
    m_app->mergeAsServer(u"companies/c2"_s, {{u"availableRoles"_s, QVariantList{u"Autista"_s}}});
    // Built while signed out, it has nothing to load and offers the defaults straight away.
    CompanyRolesProvider provider(*m_app->backend);
    QVERIFY(!provider.isLoading());
    QCOMPARE(provider.roles(), defaultRoles());

    m_app->signIn(kFirstEmail);
    QTRY_COMPARE(provider.roles(), defaultRoles() << u"Tecnico"_s);
    // The names of c1 must be replaced, not added to: Tecnico is absent from the expected list.
    m_app->signIn(kSecondEmail);
    QTRY_COMPARE(provider.roles(), defaultRoles() << u"Autista"_s);
    await(m_app->accounts().signOut());
    QTRY_COMPARE(provider.roles(), defaultRoles());
    QVERIFY(!provider.isLoading());
}

QTEST_MAIN(TestRolesProviders)
#include "tst_roles_providers.moc"
