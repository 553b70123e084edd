/*
 * Drives the permission answers against an app fixture that is built anew for each test and data
 * row. A test first stores role documents as the server, then creates a member of company c1 with
 * optional account claims, signs in, and awaits the answers of a service built on the fixture's
 * backend. The data rows fix how three sources of permissions combine: account claims, the users
 * document and the role document. The last tests need no user, since they look only at the static
 * table of permission keys and their display names.
 */
#include "domain/company/app_permissions.h"
#include "domain/company/permission_service.h"
#include "support/app_fixture.h"

#include <QSet>
#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

const QString kEmail = u"utente@example.com"_s;
const QString kPermissions = u"permissions"_s;

} // namespace

class TestPermissionService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this pair around each data row too, so a role document stored for one row
    // belongs to a fixture that is gone in the next.
    void init() { m_app = std::make_unique<AppFixture>(); }
    void cleanup() { m_app.reset(); }

    void signedOutHoldsNothing();
    void permissionSources_data();
    void permissionSources();
    void unreadableRoleDocumentIsIgnored();
    void superAdminHoldsEveryKeyButListsOnlyStored();
    void displayNames_data();
    void displayNames();
    void everyKeyHasItsOwnName();

private:
    void signInWith(const QVariantMap &userFields, const QVariantMap &claims = {});
    // Each call builds a new service, so no answer can lean on something an earlier service object
    // kept. It refers to the backend of m_app and must not outlive the fixture.
    PermissionService service() { return PermissionService(*m_app->backend); }

    std::unique_ptr<AppFixture> m_app;
};

void TestPermissionService::signInWith(const QVariantMap &userFields, const QVariantMap &claims)
{
    // Inserting a map replaces keys already there, so a test that passes its own role overrides
    // this default, as the super_admin test does.
    QVariantMap user{{u"role"_s, u"dipendente"_s}};
    user.insert(userFields);
    const QString uid = m_app->createMember(u"c1"_s, kEmail, user);
    // Claims go on the account before the sign-in, so that the session starts with them.
    if (!claims.isEmpty())
        m_app->core().accounts().setCustomClaims(uid, claims);
    m_app->signIn(kEmail);
}

// Without a user the service still answers, with false and an empty list, rather than failing.
void TestPermissionService::signedOutHoldsNothing()
{
    QCOMPARE(await(service().isSuperAdmin()), false);
    QCOMPARE(await(service().isAdmin()), false);
    QCOMPARE(await(service().hasPermission(u"dashboard.view"_s)), false);
    QCOMPARE(await(service().getUserPermissions()), QStringList());
}

void TestPermissionService::permissionSources_data()
{
    // Invalid: the source holds no permissions field (no role document for the role column).
    QTest::addColumn<QVariant>("claimPermissions");
    QTest::addColumn<QVariant>("userPermissions");
    QTest::addColumn<QVariant>("rolePermissions");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("held");
    QTest::addColumn<QStringList>("listed");

    const QVariant none;
    // The claims name a permission, so the role document is not consulted and its fuel.view is not
    // held.
    QTest::newRow("claims replace the role document")
        << QVariant(QVariantList{u"employees.view"_s}) << none
        << QVariant(QVariantList{u"fuel.view"_s}) << u"fuel.view"_s << false
        << QStringList{u"employees.view"_s};
    // The two lists are joined and reports.view, present in both, is listed once. The role's
    // fuel.view again stays out.
    QTest::newRow("claims and users document add up")
        << QVariant(QVariantList{u"reports.view"_s})
        << QVariant(QVariantList{u"calendar.view"_s, u"reports.view"_s})
        << QVariant(QVariantList{u"fuel.view"_s}) << u"calendar.view"_s << true
        << QStringList{u"calendar.view"_s, u"reports.view"_s};
    // An empty list in the users document counts as no permissions, so the role document decides.
    // The result comes sorted: fuel.view, dashboard.view is listed as dashboard.view, fuel.view.
    QTest::newRow("role document when nothing else lists any")
        << none << QVariant(QVariantList())
        << QVariant(QVariantList{u"fuel.view"_s, u"dashboard.view"_s}) << u"fuel.view"_s << true
        << QStringList{u"dashboard.view"_s, u"fuel.view"_s};
    // Stored entries are trimmed, so " calendar.view " and "calendar.view" become one, while the
    // number and the blank texts vanish. The asked key keeps its blanks and therefore matches
    // nothing.
    QTest::newRow("blanks, duplicates and other entries dropped; the asked key is not trimmed")
        << QVariant(QVariantList{u" calendar.view "_s, 3, u""_s})
        << QVariant(QVariantList{u"calendar.view"_s, u"   "_s}) << none << u" calendar.view"_s
        << false << QStringList{u"calendar.view"_s};
    // A bare text and a map both mention fuel.view, yet neither is a list, so the role document is
    // used and fuel.view is not held.
    QTest::newRow("permissions that are not lists count as none")
        << QVariant(u"fuel.view"_s) << QVariant(QVariantMap{{u"a"_s, u"fuel.view"_s}})
        << QVariant(QVariantList{u"dashboard.view"_s}) << u"fuel.view"_s << false
        << QStringList{u"dashboard.view"_s};
    QTest::newRow("role id of a missing role document")
        << none << none << none << u"dashboard.view"_s << false << QStringList();
}

void TestPermissionService::permissionSources()
{
    QFETCH(QVariant, claimPermissions);
    QFETCH(QVariant, userPermissions);
    QFETCH(QVariant, rolePermissions);
    QFETCH(QString, asked);
    QFETCH(bool, held);
    QFETCH(QStringList, listed);
    // The user points at r1 in all rows; whether that document exists depends on the role column.
    QVariantMap user{{u"roleId"_s, u"r1"_s}};
    if (userPermissions.isValid())
        user.insert(kPermissions, userPermissions);
    QVariantMap claims;
    if (claimPermissions.isValid())
        claims.insert(kPermissions, claimPermissions);
    if (rolePermissions.isValid())
        m_app->setAsServer(u"roles/r1"_s, {{u"companyId"_s, u"c1"_s},
                                           {u"name"_s, u"Tecnico"_s},
                                           {kPermissions, rolePermissions}});
    signInWith(user, claims);

    QCOMPARE(await(service().hasPermission(asked)), held);
    QCOMPARE(await(service().getUserPermissions()), listed);
    // None of the rows gives an admin role or claim, and holding permissions must not make the
    // user an admin.
    QCOMPARE(await(service().isAdmin()), false);
}

// The role document of another company cannot be read by the user: the answers go on without it.
void TestPermissionService::unreadableRoleDocumentIsIgnored()
{
    m_app->setAsServer(u"roles/r2"_s, {{u"companyId"_s, u"c2"_s},
                                       {u"name"_s, u"Estraneo"_s},
                                       {kPermissions, QVariantList{u"settings.manage"_s}}});
    // These claims hold no permissions, so the role document is the one place left to look. The
    // admin answer comes from the claim and must survive the failed read.
    signInWith({{u"roleId"_s, u"r2"_s}}, {{u"isAdmin"_s, true}});

    QCOMPARE(await(service().getUserPermissions()), QStringList());
    QCOMPARE(await(service().isAdmin()), true);
}

void TestPermissionService::superAdminHoldsEveryKeyButListsOnlyStored()
{
    signInWith({{u"role"_s, u"super_admin"_s}});

    // The list shows stored permissions alone, so it is empty here although hasPermission says yes
    // to both keys below. Code that shows or checks the list must not take it for what a super
    // admin may do.
    QCOMPARE(await(service().getUserPermissions()), QStringList());
    QCOMPARE(await(service().hasPermission(u"fuel.manage"_s)), true);
    QCOMPARE(await(service().hasPermission(u"chiave.inventata"_s)), true);
}

void TestPermissionService::displayNames_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");

    QTest::newRow("first key") << u"dashboard.view"_s << u"Visualizza Dashboard"_s;
    QTest::newRow("accented name") << u"calendar.availability.view"_s << u"Visualizza Disponibilità"_s;
    QTest::newRow("meeting view") << u"meeting_organization.view"_s << u"Vedi organizzazione ritrovi"_s;
    QTest::newRow("last key") << u"fuel.manage"_s << u"Gestisci rifornimenti e carte"_s;
    // A key without a name comes back unchanged, and the lookup is exact: the leading blank in the
    // next row is enough to miss fuel.view.
    QTest::newRow("unknown key") << u"reports.export"_s << u"reports.export"_s;
    QTest::newRow("key with a blank") << u" fuel.view"_s << u" fuel.view"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestPermissionService::displayNames()
{
    QFETCH(QString, key);
    QFETCH(QString, name);
    QCOMPARE(AppPermissions::getPermissionDisplayName(key), name);
}

void TestPermissionService::everyKeyHasItsOwnName()
{
    const QStringList &keys = AppPermissions::allKeys();
    // The count is pinned, so adding or removing a key means changing this number too.
    QCOMPARE(keys.size(), 19);
    QSet<QString> names;
    for (const QString &key : keys) {
        const QString name = AppPermissions::getPermissionDisplayName(key);
        // An unknown key is returned as its own name, so a name equal to its key reveals a key
        // that was never given one.
        QVERIFY2(name != key, qPrintable(key));
        names.insert(name);
    }
    // Sets drop duplicates: two keys sharing a name, or one key listed twice, would make a set
    // smaller than the list.
    QCOMPARE(names.size(), keys.size());
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
}

QTEST_MAIN(TestPermissionService)
#include "tst_permission_service.moc"
