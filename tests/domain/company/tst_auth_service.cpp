/*
 * Checks what AuthService says about the signed-in user, and the sign-out that leads back to the
 * login page. Most tests prepare a users document and token claims, sign in, and then ask; the
 * order matters, since a token carries the claims known when it was issued. The large table puts
 * the same user before AuthService and PermissionService and records where their answers differ.
 * The last test closes a view in the middle of a sign-out to see that navigation is then left
 * alone.
 */
#include "domain/company/auth_service.h"
#include "shell/sign_out.h"
#include "shell/navigator.h"
#include "domain/company/permission_service.h"
#include "support/app_fixture.h"

#include <QRegularExpression>
#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

const QString kEmail = u"utente@example.com"_s;

} // namespace

class TestAuthService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_app = std::make_unique<AppFixture>(); }
    void cleanup() { m_app.reset(); }

    void signedOutAnswersNoneWithoutBackend();
    void userFieldsAreReadAfresh_data();
    void userFieldsAreReadAfresh();
    void customClaimsComeFromARefreshedToken();
    void adminChecks_data();
    void adminChecks();
    void companyAdminFailureLeavesDebugLine();
    void signOutNavigatesOnlyFromLiveView_data();
    void signOutNavigatesOnlyFromLiveView();

private:
    // A member of company "c1" whose users document holds `userFields` (no document when none);
    // a field given as an invalid QVariant is left out, the company id too.
    QString signInWith(const std::optional<QVariantMap> &userFields, const QVariantMap &claims = {});
    // Made anew for each question. In await(auth().companyId()) the temporary lives until the
    // whole expression ends, so the service is still there while the task runs.
    AuthService auth() { return AuthService(*m_app->backend); }

    std::unique_ptr<AppFixture> m_app;
};

QString TestAuthService::signInWith(const std::optional<QVariantMap> &userFields,
                                    const QVariantMap &claims)
{
    const QString uid = m_app->createAccount(kEmail);
    m_app->setAsServer(u"companies/c1"_s, {{u"name"_s, u"Azienda Uno"_s}});
    // No value means no users document at all, whereas an empty map still gives a document with
    // the company id.
    if (userFields) {
        QVariantMap user{{u"companyId"_s, u"c1"_s}};
        // Inserting a map replaces equal keys, so a test can override the default company. With
        // {companyId: invalid} the "c1" is first replaced and then removed by the next step, which
        // leaves the field missing.
        user.insert(*userFields);
        user.removeIf([](const auto &entry) { return !entry.value().isValid(); });
        m_app->setAsServer(u"users/"_s % uid, user);
    }
    // Set before signing in, so that the first token already carries them. Claims set later are
    // seen after a refresh, which another test relies on.
    if (!claims.isEmpty())
        m_app->core().accounts().setCustomClaims(uid, claims);
    m_app->signIn(kEmail);
    return uid;
}

void TestAuthService::signedOutAnswersNoneWithoutBackend()
{
    // With nobody signed in, the questions with an optional answer give none and the yes-or-no
    // questions give false, without an exception.
    QVERIFY(!auth().currentUser());
    QCOMPARE(await(auth().companyId()), std::nullopt);
    QCOMPARE(await(auth().currentUserRole()), std::nullopt);
    QCOMPARE(await(auth().customClaims()), std::nullopt);
    QCOMPARE(await(auth().isSuperAdmin()), false);
    QCOMPARE(await(auth().isCompanyAdmin()), false);
}

void TestAuthService::userFieldsAreReadAfresh_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("hasDocument");
    QTest::addColumn<QVariant>("stored");     // invalid: field missing
    QTest::addColumn<QVariant>("expected");   // invalid: none

    QTest::newRow("company as text") << u"companyId"_s << true << QVariant(u"c1"_s) << QVariant(u"c1"_s);
    // A number is not turned into the text "42": a field of the wrong type counts as none.
    QTest::newRow("company as number") << u"companyId"_s << true << QVariant(42) << QVariant();
    QTest::newRow("company missing") << u"companyId"_s << true << QVariant() << QVariant();
    QTest::newRow("no users document") << u"companyId"_s << false << QVariant() << QVariant();
    QTest::newRow("role as text") << u"role"_s << true << QVariant(u"manager"_s) << QVariant(u"manager"_s);
    QTest::newRow("role as list") << u"role"_s << true << QVariant(QVariantList{u"admin"_s}) << QVariant();
}

void TestAuthService::userFieldsAreReadAfresh()
{
    QFETCH(QString, field);
    QFETCH(bool, hasDocument);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, expected);
    const QVariantMap fields{{field, stored}};
    const QString uid = signInWith(hasDocument ? std::optional(fields) : std::nullopt);
    // Picks the question by the field under test, and is called twice so that the second answer
    // can be compared after a change.
    const auto read = [&] {
        return await(field == u"companyId"_s ? auth().companyId() : auth().currentUserRole());
    };

    const std::optional<QString> answer = read();
    // Checked apart from the value, because none and an empty text would look the same in the
    // comparison below.
    QCOMPARE(answer.has_value(), expected.isValid());
    QCOMPARE(answer.value_or(QString()), expected.toString());

    // Nothing is kept between calls: the next one sees the change.
    m_app->mergeAsServer(u"users/"_s % uid, {{field, u"nuovo"_s}});
    // In the row without a users document the merge also has to create it, since a text is
    // expected right after.
    QCOMPARE(read(), std::optional(u"nuovo"_s));
}

void TestAuthService::customClaimsComeFromARefreshedToken()
{
    const QString uid = signInWith(QVariantMap());
    // A signed-in user without claims gets an empty map; none is the answer when nobody is signed
    // in.
    QCOMPARE(await(auth().customClaims()), std::optional(QVariantMap()));

    // The token held by the program still carries the old claims; only a refresh sees these.
    m_app->core().accounts().setCustomClaims(uid, {{u"studioId"_s, u"s1"_s}});
    const std::optional<QVariantMap> claims = await(auth().customClaims());
    QVERIFY(claims);
    QCOMPARE(claims->value(u"studioId"_s), QVariant(u"s1"_s));
}

// The two checks of AuthService and the two of PermissionService side by side: they follow
// different rules on purpose.
void TestAuthService::adminChecks_data()
{
    // In the rows below, the first two results belong to AuthService and the last two to
    // PermissionService.
    QTest::addColumn<QVariantMap>("user");
    QTest::addColumn<QVariantMap>("roleDocument"); // roles/r1 of company c1; empty: none
    QTest::addColumn<QVariantMap>("claims");
    QTest::addColumn<bool>("superAdmin");
    QTest::addColumn<bool>("companyAdmin");
    QTest::addColumn<bool>("permissionSuperAdmin");
    QTest::addColumn<bool>("permissionAdmin");

    const QString role = u"role"_s;
    const QString roleId = u"roleId"_s;
    const QVariantMap none;
    const QVariantMap employee{{role, u"dipendente"_s}};
    const QVariantMap employeeWithRole{{role, u"dipendente"_s}, {roleId, u"r1"_s}};
    const QVariantMap superWithRole{{role, u"superadmin"_s}, {roleId, u"r1"_s}};

    QTest::newRow("plain employee") << employee << none << none << false << false << false << false;
    // The super admin role is recognised whatever its capitals and surrounding blanks. It makes
    // the user an admin for PermissionService, but not a company admin for AuthService.
    QTest::newRow("super_admin in capitals with blanks")
        << QVariantMap{{role, u" SUPER_ADMIN "_s}} << none << none << true << false << true << true;
    // The spelling without an underscore counts as well. Together with the next row this shows
    // that a super admin becomes a company admin through the title of the role document: "Tecnico"
    // does not do it, "Amministrazione" does.
    QTest::newRow("superadmin with a neutral role document")
        << superWithRole << QVariantMap{{u"name"_s, u"Tecnico"_s}} << none
        << true << false << true << true;
    QTest::newRow("superadmin with an administrator role document")
        << superWithRole << QVariantMap{{u"name"_s, u"Amministrazione"_s}} << none
        << true << true << true << true;
    // Part of a title is enough for AuthService, in capitals or not: "AMMINistratore" here and
    // "admin" inside "Sysadmin" below. PermissionService does not go by the title.
    QTest::newRow("role document title containing ammin")
        << employeeWithRole << QVariantMap{{u"name"_s, u"Vice AMMINistratore di zona"_s}} << none
        << false << true << false << false;
    QTest::newRow("role document named sysadmin")
        << employeeWithRole << QVariantMap{{u"name"_s, u"Sysadmin"_s}} << none
        << false << true << false << false;
    // The title "Ufficio" says nothing about administration, so here the granted permission
    // decides, and it does so for both services.
    QTest::newRow("role document granting settings.manage")
        << employeeWithRole
        << QVariantMap{{u"name"_s, u"Ufficio"_s}, {u"permissions"_s, QVariantList{u"settings.manage"_s}}}
        << none << false << true << false << true;
    // No role is stored at all; an entry in the user's own permissions is enough to be a super
    // admin for both services.
    QTest::newRow("only a permission entry super_admin")
        << QVariantMap{{u"permissions"_s, QVariantList{u"reports.view"_s, u"super_admin"_s}}}
        << none << none << true << false << true << true;
    QTest::newRow("role admin") << QVariantMap{{role, u"admin"_s}} << none << none
                                << false << true << false << true;
    // AuthService compares the role "admin" exactly, so a capital letter changes its answer;
    // PermissionService ignores the case.
    QTest::newRow("role Admin in capitals") << QVariantMap{{role, u"Admin"_s}} << none << none
                                            << false << false << false << true;
    // No role document named "owner" is stored, so PermissionService accepts the id itself as a
    // role name, while AuthService does not.
    QTest::newRow("role id naming an admin role") << QVariantMap{{roleId, u"owner"_s}} << none << none
                                                  << false << false << false << true;
    // A role id that leads to no document counts as no role rather than as an error.
    QTest::newRow("role id of a missing role document")
        << QVariantMap{{role, u"dipendente"_s}, {roleId, u"r9"_s}} << none << none
        << false << false << false << false;
    // The claim counts for both services even though the users document names a plain employee
    // role.
    QTest::newRow("claim role super_admin") << employee << none
                                            << QVariantMap{{role, u"super_admin"_s}}
                                            << true << false << true << true;
    // The flag claims isSuperAdmin and isAdmin are read by PermissionService; AuthService goes by
    // the role claim.
    QTest::newRow("claim isSuperAdmin") << employee << none
                                        << QVariantMap{{u"isSuperAdmin"_s, true}}
                                        << false << false << true << true;
    QTest::newRow("claim isAdmin") << employee << none << QVariantMap{{u"isAdmin"_s, true}}
                                   << false << false << false << true;
    // A flag has to be a real boolean: the text "true" is not converted.
    QTest::newRow("claim isAdmin as text") << employee << none
                                           << QVariantMap{{u"isAdmin"_s, u"true"_s}}
                                           << false << false << false << false;
    // The claim role super_admin gives true beside a readable role in the row above, but a role of
    // the wrong type makes all four answers false.
    QTest::newRow("role stored as a number beats every claim")
        << QVariantMap{{role, 7}} << none
        << QVariantMap{{role, u"super_admin"_s}, {u"isAdmin"_s, true}}
        << false << false << false << false;
}

void TestAuthService::adminChecks()
{
    QFETCH(QVariantMap, user);
    QFETCH(QVariantMap, roleDocument);
    QFETCH(QVariantMap, claims);
    QFETCH(bool, superAdmin);
    QFETCH(bool, companyAdmin);
    QFETCH(bool, permissionSuperAdmin);
    QFETCH(bool, permissionAdmin);
    // The role document needs the company of the user signed in below, and it has to exist before
    // the questions are asked.
    if (!roleDocument.isEmpty()) {
        roleDocument.insert(u"companyId"_s, u"c1"_s);
        m_app->setAsServer(u"roles/r1"_s, roleDocument);
    }
    signInWith(user, claims);
    // Built on the same backend, so both services judge the same documents and the same token.
    const PermissionService permissions(*m_app->backend);

    QCOMPARE(await(auth().isSuperAdmin()), superAdmin);
    QCOMPARE(await(auth().isCompanyAdmin()), companyAdmin);
    QCOMPARE(await(permissions.isSuperAdmin()), permissionSuperAdmin);
    QCOMPARE(await(permissions.isAdmin()), permissionAdmin);
}

void TestAuthService::companyAdminFailureLeavesDebugLine()
{
    // A list where a text is expected makes reading the role fail; the failure ends in false and a
    // debug line instead of reaching the caller.
    signInWith(QVariantMap{{u"role"_s, QVariantList{u"admin"_s}}});
    // Has to come before the call. QTest also fails the test if the announced message does not
    // arrive.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^Error checking admin privileges: "_s));
    QCOMPARE(await(auth().isCompanyAdmin()), false);
}

void TestAuthService::signOutNavigatesOnlyFromLiveView_data()
{
    QTest::addColumn<bool>("closeViewMeanwhile");
    QTest::addColumn<QString>("expectedRoute");

    QTest::newRow("view still open") << false << u"/login"_s;
    QTest::newRow("view closed before the sign-out completes") << true << u"/dashboard"_s;
}

void TestAuthService::signOutNavigatesOnlyFromLiveView()
{
    QFETCH(bool, closeViewMeanwhile);
    QFETCH(QString, expectedRoute);
    signInWith(QVariantMap());
    Navigator navigator;
    navigator.setTransitionDuration(0);
    // Blank pages are enough, as the test looks at route names and depth alone.
    navigator.setRouteFactory([](const RouteSettings &) { return new QWidget; });
    // Two routes are opened so that a cleared stack, depth 1, can be told from an untouched one,
    // depth 2.
    QVERIFY(navigator.pushNamed(u"/settings"_s));
    QVERIFY(navigator.pushNamed(u"/dashboard"_s));
    // A plain object stands for the view: what counts is whether it is still alive when the
    // sign-out completes.
    auto view = std::make_unique<QObject>();

    // The task starts running at once but is not awaited yet, which leaves a gap in which the view
    // can be closed.
    QCoro::Task<void> signingOut = signOutToLogin(auth(), view.get(), &navigator);
    // Navigation must wait for the sign-out, so the route has not changed at this point.
    QCOMPARE(navigator.currentRoute()->name, u"/dashboard"_s);
    if (closeViewMeanwhile)
        view.reset();
    await(std::move(signingOut));

    // The user is signed out in both rows; closing the view holds back the navigation and nothing
    // else.
    QVERIFY(!m_app->accounts().currentUser());
    QCOMPARE(navigator.currentRoute()->name, expectedRoute);
    // With the view alive, "/login" takes the place of both routes, so going back cannot reach a
    // page of the signed-out user.
    QCOMPARE(navigator.depth(), closeViewMeanwhile ? 2 : 1);
}

// The navigation test creates widgets, which need a full QApplication, so the main without a GUI
// would not do.
QTEST_MAIN(TestAuthService)
#include "tst_auth_service.moc"
