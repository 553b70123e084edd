/*
 * Checks the list of app destinations and the functions that filter, order and compare them,
 * without opening a window. Destinations are reduced to their route strings before lists are
 * compared. A feature test built from a plain list of keys supplies the flags for both the gating
 * rows and the drawer rows. Slots ending in _data fill a table, and Qt Test then runs the slot of
 * the same name once for each row.
 */
#include "shell/app_destination.h"
#include "shell/app_drawer.h"

#include <QSet>
#include <QTest>

using namespace tarvio;

namespace {

// Keeps the order of the input, so comparing two results checks the order as well as the content.
// QCOMPARE on string lists also reports the first index that differs.
QStringList routesOf(const QList<AppDestination> &destinations)
{
    QStringList routes;
    for (const AppDestination &destination : destinations)
        routes << destination.routeName();
    return routes;
}

QStringList catalogueRoutes()
{
    return routesOf(destinationCatalogue());
}

// The lambda captures its own copy of the keys, so the returned test stays valid after the
// argument is gone. Matching is exact and case-sensitive, and a key that is not listed counts as
// off.
FeatureTest flagsOn(const QStringList &keys)
{
    return [keys](const QString &key) { return keys.contains(key); };
}

// The "all flags" rows of drawerList expect every catalogue route, so the key of each gated
// destination has to be in this list; without it that route would drop out and the rows would
// fail.
const QStringList kAllFlags = {
    QStringLiteral("employees"),       QStringLiteral("groupsLocations"), QStringLiteral("calendar"),
    QStringLiteral("meetingOrganization"), QStringLiteral("fuelManagement"), QStringLiteral("weeklyReport"),
    QStringLiteral("whatsappInvite"),  QStringLiteral("studioModule"),    QStringLiteral("mapSelection"),
    QStringLiteral("assignedArea"),    QStringLiteral("rappresentanza"),  QStringLiteral("appCustomization"),
};

} // namespace

class TestAppDestination : public QObject {
    Q_OBJECT

private slots:
    void catalogueIsComplete();
    void featureGating_data();
    void featureGating();
    void drawerOrdering_data();
    void drawerOrdering();
    void orderingKeepsInput();
    void sameRoute_data();
    void sameRoute();
    void drawerList_data();
    void drawerList();
};

void TestAppDestination::catalogueIsComplete()
{
    const QStringList routes = catalogueRoutes();
    QCOMPARE(routes.size(), 14);
    QCOMPARE(routes.first(), QStringLiteral("/dashboard"));
    QCOMPARE(routes.last(), QStringLiteral("/app-customization"));
    // A set drops repeats, so 14 entries again means that no two destinations share a route. The
    // lookup in featureGating takes the first match and relies on that.
    QCOMPARE(QSet<QString>(routes.begin(), routes.end()).size(), 14);
    // Every destination keeps a distinct glyph once mapped onto the installed font.
    QSet<char32_t> glyphs;
    // The list is a copy that can be extended with the three destinations kept outside the
    // catalogue: 14 + 3 gives 17, so 17 different glyphs are expected.
    QList<AppDestination> all = destinationCatalogue();
    all << kMapSelectionDestination << kAssignedAreaDestination << kFeatureFlagsDestination;
    for (const AppDestination &destination : all)
        glyphs.insert(destinationGlyph(destination.icon));
    QCOMPARE(glyphs.size(), all.size());
    QVERIFY(!kDestinationCatalogue[0].showInQuickLinks);
    QCOMPARE(kDestinationCatalogue[13].requiredPermissionList(), QStringList{QStringLiteral("company_details.view")});
}

void TestAppDestination::featureGating_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("dashboard needs no flag") << "/dashboard" << QStringList() << true;
    QTest::newRow("settings needs no flag") << "/settings" << QStringList() << true;
    QTest::newRow("company details") << "/company-details" << QStringList() << true;
    QTest::newRow("profile") << "/profile" << QStringList() << true;
    QTest::newRow("feature flags") << "/feature-flags" << QStringList() << true;
    QTest::newRow("employees off") << "/employees" << QStringList() << false;
    QTest::newRow("employees on") << "/employees" << QStringList{"employees"} << true;
    // The key does not have to resemble the route: rappresentanza opens /sample-products, while
    // sampleProducts in the next row does not.
    QTest::newRow("sample products by rappresentanza") << "/sample-products" << QStringList{"rappresentanza"} << true;
    QTest::newRow("sample products not by its route name") << "/sample-products" << QStringList{"sampleProducts"}
                                                           << false;
    QTest::newRow("assigned area") << "/assigned-area" << QStringList{"assignedArea"} << true;
    QTest::newRow("map selection off") << "/map-selection" << QStringList{"assignedArea"} << false;
    QTest::newRow("groups") << "/groups-and-locations" << QStringList{"groupsLocations"} << true;
}

void TestAppDestination::featureGating()
{
    QFETCH(QString, route);
    QFETCH(QStringList, flags);
    QFETCH(bool, enabled);
    QList<AppDestination> all = destinationCatalogue();
    all << kMapSelectionDestination << kAssignedAreaDestination << kFeatureFlagsDestination;
    const auto found = std::find_if(all.cbegin(), all.cend(),
                                    [&route](const AppDestination &d) { return d.route == route; });
    QVERIFY(found != all.cend());
    QCOMPARE(isDestinationEnabledForFeatures(*found, flagsOn(flags)), enabled);
}

// The rows spell out the rule: routes named in the order come first, in that order, and the rest
// follow in their original sequence. With /d, /b applied to /a, /b, /c, /d the result is /d, /b,
// /a, /c.
void TestAppDestination::drawerOrdering_data()
{
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QStringList>("expected");
    const QStringList abc = {"/a", "/b", "/c", "/d"};
    QTest::newRow("empty order") << abc << QStringList() << abc;
    QTest::newRow("one route already reorders") << abc << QStringList{"/c"} << QStringList{"/c", "/a", "/b", "/d"};
    QTest::newRow("two routes then the rest") << abc << QStringList{"/d", "/b"}
                                              << QStringList{"/d", "/b", "/a", "/c"};
    // /c stands at places 0 and 2 and the later one counts, so /a at place 1 goes ahead of it; the
    // unnamed /b and /d follow.
    QTest::newRow("repeated route counts by last place")
        << abc << QStringList{"/c", "/a", "/c"} << QStringList{"/a", "/c", "/b", "/d"};
    QTest::newRow("unknown routes ignored") << abc << QStringList{"/x", "/b", "/y"}
                                            << QStringList{"/b", "/a", "/c", "/d"};
    QTest::newRow("single destination") << QStringList{"/a"} << QStringList{"/b", "/a"} << QStringList{"/a"};
    QTest::newRow("no destinations") << QStringList() << QStringList{"/a"} << QStringList();
    QTest::newRow("full reverse") << abc << QStringList{"/d", "/c", "/b", "/a"}
                                  << QStringList{"/d", "/c", "/b", "/a"};
}

void TestAppDestination::drawerOrdering()
{
    QFETCH(QStringList, input);
    QFETCH(QStringList, order);
    QFETCH(QStringList, expected);
    // Routes only: the ordering looks at nothing else.
    QList<AppDestination> destinations;
    for (const QString &route : std::as_const(input)) {
        AppDestination destination;
        destination.route = route;
        destinations << destination;
    }
    QCOMPARE(routesOf(applyDrawerOrdering(destinations, order)), expected);
}

void TestAppDestination::orderingKeepsInput()
{
    const QList<AppDestination> catalogue = destinationCatalogue();
    const QList<AppDestination> ordered =
        applyDrawerOrdering(catalogue, {QStringLiteral("/settings"), QStringLiteral("/employees")});
    QCOMPARE(routesOf(catalogue), catalogueRoutes());
    QStringList expected = catalogueRoutes();
    // Both routes are taken out first, or they would appear twice. Prepending works backwards:
    // /employees goes in front, then /settings in front of it, and the other 12 keep their order.
    expected.removeAll(QStringLiteral("/settings"));
    expected.removeAll(QStringLiteral("/employees"));
    expected.prepend(QStringLiteral("/employees"));
    expected.prepend(QStringLiteral("/settings"));
    QCOMPARE(routesOf(ordered), expected);
    QCOMPARE(ordered.first().titleText(), QStringLiteral("Impostazioni"));
}

// A missing name and "/" both count as the dashboard; the other names are compared as they are.
void TestAppDestination::sameRoute_data()
{
    QTest::addColumn<std::optional<QString>>("current");
    QTest::addColumn<QString>("route");
    QTest::addColumn<bool>("same");
    QTest::newRow("no name, dashboard") << std::optional<QString>() << "/dashboard" << true;
    QTest::newRow("no name, other") << std::optional<QString>() << "/settings" << false;
    QTest::newRow("start gate, dashboard") << std::optional<QString>("/") << "/dashboard" << true;
    QTest::newRow("start gate, other") << std::optional<QString>("/") << "/profile" << false;
    QTest::newRow("equal") << std::optional<QString>("/settings") << "/settings" << true;
    QTest::newRow("different") << std::optional<QString>("/settings") << "/dashboard" << false;
    // An optional holding an empty string has a value, so it does not fall under the rule for a
    // missing name.
    QTest::newRow("empty name is a name") << std::optional<QString>("") << "/dashboard" << false;
}

void TestAppDestination::sameRoute()
{
    QFETCH(std::optional<QString>, current);
    QFETCH(QString, route);
    QFETCH(bool, same);
    QCOMPARE(isSameRoute(current, route), same);
}

void TestAppDestination::drawerList_data()
{
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<bool>("superAdmin");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QStringList>("expected");
    const QStringList always = {"/dashboard", "/studio-module", "/settings", "/company-details", "/profile"};
    QStringList withStudioOff = always;
    withStudioOff.removeAll(QStringLiteral("/studio-module"));
    QTest::newRow("no flags") << QStringList() << false << QStringList() << withStudioOff;
    QStringList all = catalogueRoutes();
    // The extras come after the 14 catalogue routes in this fixed order, which makes 16; a super
    // admin gets /feature-flags as the 17th.
    all << "/map-selection" << "/assigned-area";
    QTest::newRow("all flags") << kAllFlags << false << QStringList() << all;
    QStringList allSuper = all;
    allSuper << "/feature-flags";
    QTest::newRow("all flags, super admin") << kAllFlags << true << QStringList() << allSuper;
    QTest::newRow("assigned area only") << QStringList{"assignedArea"} << false << QStringList()
                                        << QStringList{"/dashboard", "/settings", "/company-details", "/profile",
                                                       "/assigned-area"};
    // Six routes pass the filters here. /feature-flags and /profile are pulled to the front,
    // /employees is skipped because its flag is off, and the other four keep their sequence.
    QTest::newRow("saved order moves extras too")
        << QStringList{"assignedArea"} << true << QStringList{"/feature-flags", "/profile", "/employees"}
        << QStringList{"/feature-flags", "/profile", "/dashboard", "/settings", "/company-details",
                       "/assigned-area"};
}

void TestAppDestination::drawerList()
{
    QFETCH(QStringList, flags);
    QFETCH(bool, superAdmin);
    QFETCH(QStringList, order);
    QFETCH(QStringList, expected);
    // The map selection answer is passed as a separate argument; taking it from the same list
    // keeps it in step with the feature test.
    const bool mapSelection = flags.contains(QStringLiteral("mapSelection"));
    QCOMPARE(routesOf(AppDrawer::drawerDestinations(flagsOn(flags), mapSelection, superAdmin, order)), expected);
}

// Runs on QCoreApplication, so a test added here must not create widgets.
QTEST_GUILESS_MAIN(TestAppDestination)
#include "tst_app_destination.moc"
