/*
 * Checks how a route name and its argument are turned into a page, and how an outside link becomes
 * such a route. The tests are mostly tables: a _data() function fills the rows, and the function
 * of the same name runs once for each row. RouteTable::match() gives an empty optional for a name
 * it does not know, otherwise a match with the page and the values read for it. The link test
 * chains both steps, feeding the route found by MyApp::routeForLink() back into the table.
 */
#include "app/my_app.h"
#include "app/route_table.h"
#include "domain/people/employee_profile_page_args.h"

#include <QTest>

using namespace tarvio;
using Page = RouteTable::Page;

class TestRouteTable : public QObject {
    Q_OBJECT

private slots:
    void namedRoutes_data();
    void namedRoutes();
    void invite_data();
    void invite();
    void employeeProfile_data();
    void employeeProfile();
    void calendarArgument();
    void invitationLinks_data();
    void invitationLinks();
};

void TestRouteTable::namedRoutes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");
    // The page travels as an int, so the enum need not be registered as a metatype.
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("gate");

    QTest::newRow("start gate") << "/" << true << int(Page::AuthWrapper) << "";
    QTest::newRow("login") << "/login" << true << int(Page::Login) << "";
    QTest::newRow("dashboard") << "/dashboard" << true << int(Page::Dashboard) << "";
    // The last column is the flag name expected in gateFlag; an empty text means that the table
    // asks for no flag.
    QTest::newRow("employees gated") << "/employees" << true << int(Page::Employees) << "employees";
    QTest::newRow("groups gated") << "/groups-and-locations" << true << int(Page::GroupsAndLocations) << "groupsLocations";
    QTest::newRow("studio checks itself") << "/studio-module" << true << int(Page::StudioModule) << "";
    QTest::newRow("map selection checks itself") << "/map-selection" << true << int(Page::MapSelection) << "";
    QTest::newRow("sample products") << "/sample-products" << true << int(Page::SampleProducts) << "rappresentanza";
    QTest::newRow("app customisation") << "/app-customization" << true << int(Page::AppCustomization) << "appCustomization";
    // Names are compared whole: "/dashboard" is known, but with "?tab=1" behind it nothing
    // matches. Only the invitation route is tested with a query that is accepted.
    QTest::newRow("known name with a query") << "/dashboard?tab=1" << false << 0 << "";
    QTest::newRow("unknown") << "/nowhere" << false << 0 << "";
    QTest::newRow("missing name") << "" << false << 0 << "";
    QTest::newRow("trailing slash") << "/settings/" << false << 0 << "";
}

void TestRouteTable::namedRoutes()
{
    QFETCH(QString, name);
    QFETCH(bool, found);
    const std::optional<RouteTable::Match> match = RouteTable::match({name, {}});
    QCOMPARE(match.has_value(), found);
    // In rows that are not found, the page 0 and the empty gate are mere fillers and are not
    // compared.
    if (!found)
        return;
    QFETCH(int, page);
    QFETCH(QString, gate);
    QCOMPARE(int(match->page), page);
    QCOMPARE(match->gateFlag, gate);
}

void TestRouteTable::invite_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("hasCompany");
    QTest::addColumn<QString>("company");

    // Without a query the company is present but empty, while a query that lacks the key leaves it
    // absent, as in the token-only row. Code that reads inviteCompany has to tell these two cases
    // apart.
    QTest::newRow("bare name") << "/invite" << true << "" << true << "";
    QTest::newRow("both keys") << "/invite?token=abc&company=c1" << true << "abc" << true << "c1";
    QTest::newRow("only company") << "/invite?company=c1" << true << "" << true << "c1";
    QTest::newRow("only token: company absent") << "/invite?token=abc" << true << "abc" << false << "";
    // Values come out decoded: %2B becomes a plus sign and %20 a blank, so "a%2Bb%20c" is read as
    // "a+b c".
    QTest::newRow("encoded values") << "/invite?token=a%2Bb%20c&company=x" << true << "a+b c" << true << "x";
    QTest::newRow("further segment") << "/invite/more?token=abc" << false << "" << false << "";
}

void TestRouteTable::invite()
{
    QFETCH(QString, name);
    QFETCH(bool, found);
    const std::optional<RouteTable::Match> match = RouteTable::match({name, {}});
    QCOMPARE(match.has_value(), found);
    if (!found)
        return;
    QFETCH(QString, token);
    QFETCH(bool, hasCompany);
    QFETCH(QString, company);
    QCOMPARE(match->page, Page::Invite);
    QCOMPARE(match->inviteToken, token);
    QCOMPARE(match->inviteCompany.has_value(), hasCompany);
    // The optional is read only when it holds a value; for an absent company the check above is
    // enough.
    if (hasCompany)
        QCOMPARE(*match->inviteCompany, company);
}

void TestRouteTable::employeeProfile_data()
{
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<QString>("userId");

    QTest::newRow("args with id") << QVariant::fromValue(EmployeeProfilePageArgs{QStringLiteral("u1")}) << "u1";
    // An empty id is treated like no id at all, so this row ends on the same page as a missing
    // argument.
    QTest::newRow("args with empty id") << QVariant::fromValue(EmployeeProfilePageArgs{}) << "";
    QTest::newRow("plain text") << QVariant(QStringLiteral("u2")) << "u2";
    // A QVariant could convert 42 to the text "42", but the id must stay empty: numbers are not
    // taken as ids.
    QTest::newRow("number") << QVariant(42) << "";
    QTest::newRow("nothing") << QVariant() << "";
}

void TestRouteTable::employeeProfile()
{
    QFETCH(QVariant, argument);
    QFETCH(QString, userId);
    const std::optional<RouteTable::Match> match = RouteTable::match({QStringLiteral("/employee-profile"), argument});
    QVERIFY(match);
    // The expected page follows from the id: "u1" opens the profile, an empty id the page for no
    // selection. The route itself matches in both cases.
    QCOMPARE(match->page, userId.isEmpty() ? Page::NoEmployeeSelected : Page::EmployeeProfile);
    QCOMPARE(match->employeeId, userId);
}

void TestRouteTable::calendarArgument()
{
    const QDateTime day(QDate(2026, 3, 14), QTime(9, 0));
    const auto withDay = RouteTable::match({QStringLiteral("/calendar"), day});
    QVERIFY(withDay && withDay->initialDay);
    QCOMPARE(*withDay->initialDay, day);
    // Only a real date-time sets the day. Text in ISO form is not converted, though QVariant could
    // do it; the calendar still opens, without a day.
    const auto withText = RouteTable::match({QStringLiteral("/calendar"), QStringLiteral("2026-03-14")});
    QVERIFY(withText);
    QVERIFY(!withText->initialDay);
}

void TestRouteTable::invitationLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("route");

    // In a link of this scheme "invite" is the host and the path is empty, while in the web link
    // below it is the path. Both must give the same route.
    QTest::newRow("own scheme") << "tarvio://invite?token=t1&company=c1" << "/invite?token=t1&company=c1";
    QTest::newRow("own scheme, slash") << "tarvio://invite/?token=t1" << "/invite?token=t1";
    // The query is passed on still encoded, %2B included, because the route table does the
    // decoding.
    QTest::newRow("web link") << "https://tarvio.example.com/invite?token=t%2B1&company=c1"
                              << "/invite?token=t%2B1&company=c1";
    QTest::newRow("no query") << "tarvio://invite" << "/invite";
    QTest::newRow("other page") << "https://tarvio.example.com/pricing?token=t1" << "";
    QTest::newRow("other host of our scheme") << "tarvio://dashboard" << "";
    QTest::newRow("not a link") << "::::" << "";
}

void TestRouteTable::invitationLinks()
{
    QFETCH(QString, link);
    QFETCH(QString, route);
    const std::optional<QString> found = MyApp::routeForLink(link);
    // An empty expected route stands for no route, so a refused link compares equal to it.
    QCOMPARE(found.value_or(QString()), route);
    if (found) {
        // Whatever a link gives, the route table opens the invitation page with its values.
        const auto match = RouteTable::match({*found, {}});
        QVERIFY(match);
        QCOMPARE(match->page, Page::Invite);
    }
}

QTEST_MAIN(TestRouteTable)
#include "tst_route_table.moc"
