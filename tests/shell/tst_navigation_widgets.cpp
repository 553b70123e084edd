/*
 * Drives the app bar, the drawer and the icon buttons through mouse clicks, window widths, palette
 * changes and backend writes, and checks the page stack or the widgets afterwards. A typical test
 * opens a route on the Shell's navigator, takes the bar or the drawer from the current page, acts
 * on it and then reads the route or the depth. Users, the company logo and the flags go through
 * the fixture's backend and the holders in the context. Layout and backend news arrive through the
 * event loop, so such checks wait with the QTRY macros or await.
 */
#include "platform/preferences.h"
#include "shell/app_bar_action.h"
#include "ui/floating_action_button.h"
#include "shell/app_context.h"
#include "shell/app_drawer.h"
#include "shell/feature_gate.h"
#include "domain/company/company_logo_provider.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/feature_flags_provider.h"
#include "shell/navigator.h"
#include "shell/responsive_app_bar.h"
#include "shell/signed_in_page.h"
#include "support/app_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QToolButton>

using namespace tarvio;

namespace {

// A window's worth of shell: the holders the drawer and the bar read, and a page stack whose
// every route (but the sign-in page) is a signed-in page titled by its route; "/fuel-management"
// puts it behind its feature flag, as the program's module pages are.
struct Shell {
    // The context is given the address of preferences, and the holders refer to the fixture's
    // backend, so the fixture must outlive the Shell.
    explicit Shell(test::AppFixture &fixture)
        : preferences(fixture.dir.filePath(QStringLiteral("shell.ini"))),
          context(AppContext::Services{fixture.backend.get(), &preferences, nullptr, nullptr})
    {
        Backend &backend = *fixture.backend;
        Preferences &prefs = preferences;
        context.registerHolder<FeatureFlagsProvider>([&backend](AppContext &) { return new FeatureFlagsProvider(backend); });
        context.registerHolder<CompanySettingsProvider>(
            [&backend](AppContext &) { return new CompanySettingsProvider(backend); });
        context.registerHolder<CompanyLogoProvider>(
            [&backend, &prefs](AppContext &) { return new CompanyLogoProvider(backend, prefs); });
        navigator.setTransitionDuration(0);
        navigator.setRouteFactory([this](const RouteSettings &settings) -> QWidget * {
            if (settings.name == u"/login") {
                auto *page = new QWidget;
                page->setObjectName(QStringLiteral("loginPage"));
                return page;
            }
            if (settings.name == u"/fuel-management") {
                // The route is copied because the gate calls its builder later, when the flag is
                // on, and settings is only a reference passed to this call.
                const QString route = settings.name;
                return new FeatureGate(context, QStringLiteral("fuelManagement"),
                                       [this, route] { return new SignedInPage(context, route); });
            }
            return new SignedInPage(context, settings.name);
        });
        context.setNavigator(&navigator);
        // 1024 lies above 599, the widest narrow layout, so tests that do not resize get the menu
        // button.
        navigator.resize(1024, 700);
        navigator.show();
    }

    // Looks through a FeatureGate to the page inside it. The result is null while the gate has no
    // child and on the sign-in page, since qobject_cast passes null on and rejects other types.
    SignedInPage *page() const
    {
        QWidget *current = navigator.currentPage();
        if (auto *gate = qobject_cast<FeatureGate *>(current))
            current = gate->child();
        return qobject_cast<SignedInPage *>(current);
    }
    QString route() const { return navigator.currentRoute()->name; }
    // A failing QVERIFY leaves only this helper; the failure is recorded, but the calling test
    // goes on.
    void open(const QString &route) { QVERIFY(navigator.pushNamedAndRemoveAll(route)); }
    // Needs a signed-in page on top. Waiting for the bar's own width makes sure the layout has
    // caught up before buttons are looked for.
    void resize(int width)
    {
        navigator.resize(width, 700);
        QTRY_COMPARE(page()->appBar()->width(), width);
    }

    Preferences preferences;
    AppContext context;
    // Declared last, so its pages go before the holders they use.
    Navigator navigator;
};

// isVisibleTo() asks whether the widget would be seen once its window is shown, so the window's
// own state does not matter. Null gives false, so a check for a hidden button also passes if
// nothing has that object name.
bool isShown(const QWidget *widget)
{
    return widget && widget->isVisibleTo(widget->window());
}

} // namespace

class TestNavigationWidgets : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void appBarFollowsWidth_data();
    void appBarFollowsWidth();
    void backArrowLeadsHome();
    void ownBackAction();
    void bottomAddsItsHeight();
    void iconsFollowTheTheme();
    void wideBarWithoutDrawer();
    void drawerChoiceReplacesPage();
    void sameRouteOnlyCloses();
    void drawerFollowsCompany();
    void superAdminSeesFeatureFlags();
    void logoutReturnsToSignIn_data();
    void logoutReturnsToSignIn();

private:
    void signInWithLogo(bool withLogo);

    std::unique_ptr<test::AppFixture> m_fixture;
    std::unique_ptr<Shell> m_shell;
    QString m_uid;
};

// The member exists but is not signed in; tests that need a user sign in themselves, while
// ownBackAction and some others run signed out.
void TestNavigationWidgets::init()
{
    m_fixture = std::make_unique<test::AppFixture>();
    m_uid = m_fixture->createMember(QStringLiteral("acme"), QStringLiteral("anna@acme.it"));
    m_shell = std::make_unique<Shell>(*m_fixture);
}

void TestNavigationWidgets::cleanup()
{
    m_shell.reset();
    m_fixture.reset();
}

// The logo address is stored before signing in, so that the load already finds it. As in
// Shell::open, a failing check here ends only the helper.
void TestNavigationWidgets::signInWithLogo(bool withLogo)
{
    if (withLogo)
        m_fixture->mergeAsServer(QStringLiteral("companies/acme"),
                                 {{QStringLiteral("logoUrl"), QStringLiteral("tarvio-file:companies/acme/none.png")}});
    m_fixture->signIn(QStringLiteral("anna@acme.it"));
    CompanyLogoProvider &logo = m_shell->context.holder<CompanyLogoProvider>();
    test::await(logo.loadCompanyLogo());
    if (withLogo)
        QTRY_VERIFY(logo.logoUrl().has_value());
    else
        QVERIFY(!logo.logoUrl().has_value());
}

void TestNavigationWidgets::appBarFollowsWidth_data()
{
    QTest::addColumn<bool>("withLogo");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("logoShown");
    QTest::addColumn<bool>("centred");
    QTest::addColumn<bool>("backShown");
    QTest::addColumn<bool>("menuShown");
    // Widths 599 and 600 sit on either side of the switch. At 599 the back arrow shows and the
    // title is centred, with a logo only if the company has one; at 600 the menu button takes over
    // and even a stored logo stays hidden.
    QTest::newRow("599 with logo") << true << 599 << true << true << true << false;
    QTest::newRow("600 with logo") << true << 600 << false << false << false << true;
    QTest::newRow("599 without logo") << false << 599 << false << true << true << false;
    QTest::newRow("1024 without logo") << false << 1024 << false << false << false << true;
}

void TestNavigationWidgets::appBarFollowsWidth()
{
    QFETCH(bool, withLogo);
    QFETCH(int, width);
    signInWithLogo(withLogo);
    m_shell->open(QStringLiteral("/settings"));
    m_shell->resize(width);
    ResponsiveAppBar *bar = m_shell->page()->appBar();
    QTEST(isShown(bar->findChild<QLabel *>(QStringLiteral("appBarLogo"))), "logoShown");
    const auto *title = bar->findChild<QLabel *>(QStringLiteral("appBarTitle"));
    QCOMPARE(title->text(), QStringLiteral("/settings"));
    QTEST(title->alignment().testFlag(Qt::AlignHCenter), "centred");
    QTEST(isShown(bar->findChild<QToolButton *>(QStringLiteral("appBarBackButton"))), "backShown");
    QTEST(isShown(bar->findChild<QToolButton *>(QStringLiteral("appBarMenuButton"))), "menuShown");
    QVERIFY(!isShown(bar->findChild<QToolButton *>(QStringLiteral("appBarAutoBackButton"))));
}

void TestNavigationWidgets::backArrowLeadsHome()
{
    signInWithLogo(false);
    m_shell->open(QStringLiteral("/dashboard"));
    m_shell->resize(500);
    QWidget *dashboard = m_shell->page();
    QTest::mouseClick(m_shell->page()->appBar()->findChild<QToolButton *>(QStringLiteral("appBarBackButton")),
                      Qt::LeftButton);
    // The pointer is compared, so on the dashboard the arrow must leave the page alone rather than
    // open a fresh copy.
    QCOMPARE(m_shell->page(), dashboard);

    QVERIFY(m_shell->navigator.pushNamed(QStringLiteral("/settings")));
    QTRY_COMPARE(m_shell->page()->appBar()->width(), 500);
    QTest::mouseClick(m_shell->page()->appBar()->findChild<QToolButton *>(QStringLiteral("appBarBackButton")),
                      Qt::LeftButton);
    QCOMPARE(m_shell->route(), QStringLiteral("/dashboard"));
    // The stack held the dashboard and /settings. A plain pop would leave a depth of 1; 2 means
    // that /settings was replaced by a dashboard page.
    QCOMPARE(m_shell->navigator.depth(), 2);
}

void TestNavigationWidgets::ownBackAction()
{
    m_shell->open(QStringLiteral("/settings"));
    m_shell->resize(500);
    int calls = 0;
    m_shell->page()->appBar()->setOnBack([&calls] { ++calls; });
    QTest::mouseClick(m_shell->page()->appBar()->findChild<QToolButton *>(QStringLiteral("appBarBackButton")),
                      Qt::LeftButton);
    QCOMPARE(calls, 1);
    QCOMPARE(m_shell->route(), QStringLiteral("/settings"));
}

void TestNavigationWidgets::bottomAddsItsHeight()
{
    ResponsiveAppBar bar(m_shell->context, QStringLiteral("Report"));
    QCOMPARE(bar.sizeHint().height(), 56);
    auto *tabs = new QWidget;
    tabs->setFixedHeight(48);
    bar.setBottom(tabs);
    // 56 for the bar plus 48 for the bottom widget gives 104; sizeHint() and preferredHeight()
    // must agree on it.
    QCOMPARE(bar.sizeHint().height(), 104);
    QCOMPARE(bar.preferredHeight(), 104);
}

// A theme switch changes the application palette; an action of the bar draws its glyph again in
// the bar's new foreground, a drawer entry and a floating button theirs, instead of keeping the
// old one (once invisible on the new background).
void TestNavigationWidgets::iconsFollowTheTheme()
{
    m_shell->open(QStringLiteral("/dashboard"));
    const QLabel *drawerIcon = nullptr;
    // Of the entry's labels the one with a pixmap is the icon. The test holds on to this very
    // label, so the redraw has to happen in place.
    for (const QLabel *label : m_shell->page()->drawer()->entryFor(QStringLiteral("/profile"))->findChildren<QLabel *>())
        if (!label->pixmap().isNull())
            drawerIcon = label;
    QVERIFY(drawerIcon);
    // The palette belongs to the whole application, so it is put back at the end for the tests
    // that follow.
    const QPalette before = QApplication::palette();
    ResponsiveAppBar bar(m_shell->context, QStringLiteral("Profilo"));
    auto *action = new AppBarAction(0xE3C9, QStringLiteral("Modifica profilo"), QStringLiteral("edit"));
    bar.addAction(action);
    // Glyph edges are antialiased and only partly opaque, so a pixel with alpha 255 is needed to
    // read the exact colour. If there is none the result is 0, which cannot equal an expected
    // colour because QColor::rgb() returns an opaque value.
    const auto firstOpaque = [](const QImage &image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255)
                    return image.pixelColor(x, y).rgb();
        return QRgb(0);
    };
    QWidget groupsPage;
    auto *addGroup = new FloatingActionButton(QStringLiteral("addGroup"), 0xE145, &groupsPage);
    const auto glyphColour = [&] { return firstOpaque(action->icon().pixmap(QSize(24, 24)).toImage()); };
    const auto floatingColour = [&] { return firstOpaque(addGroup->icon().pixmap(QSize(24, 24)).toImage()); };
    const auto drawerColour = [&] { return firstOpaque(drawerIcon->pixmap().toImage()); };
    QPalette dark = before;
    // Two different colours tell the roles apart: the bar action and the floating button take
    // HighlightedText, the drawer entry WindowText.
    dark.setColor(QPalette::HighlightedText, QColor(0x10, 0x20, 0x30));
    dark.setColor(QPalette::WindowText, QColor(0xE0, 0xE1, 0xE2));
    QApplication::setPalette(dark);
    QTRY_COMPARE(glyphColour(), QColor(0x10, 0x20, 0x30).rgb());
    QTRY_COMPARE(drawerColour(), QColor(0xE0, 0xE1, 0xE2).rgb());
    QTRY_COMPARE(floatingColour(), QColor(0x10, 0x20, 0x30).rgb());
    QPalette light = before;
    light.setColor(QPalette::HighlightedText, QColor(0xF0, 0xE0, 0xD0));
    QApplication::setPalette(light);
    QTRY_COMPARE(glyphColour(), QColor(0xF0, 0xE0, 0xD0).rgb());
    QApplication::setPalette(before);
}

void TestNavigationWidgets::wideBarWithoutDrawer()
{
    m_shell->open(QStringLiteral("/dashboard"));
    QVERIFY(m_shell->navigator.pushNamed(QStringLiteral("/settings")));
    // 5000 exceeds the 900 set next, so the bar is in its wide form but the page has no drawer to
    // offer; the automatic back arrow then shows instead of the menu button.
    m_shell->page()->setDrawerMinimumWidth(5000);
    m_shell->resize(900);
    ResponsiveAppBar *bar = m_shell->page()->appBar();
    QVERIFY(!isShown(bar->findChild<QToolButton *>(QStringLiteral("appBarMenuButton"))));
    auto *back = bar->findChild<QToolButton *>(QStringLiteral("appBarAutoBackButton"));
    QVERIFY(isShown(back));
    QTest::mouseClick(back, Qt::LeftButton);
    QCOMPARE(m_shell->route(), QStringLiteral("/dashboard"));
}

void TestNavigationWidgets::drawerChoiceReplacesPage()
{
    signInWithLogo(false);
    m_shell->open(QStringLiteral("/dashboard"));
    QVERIFY(m_shell->navigator.pushNamed(QStringLiteral("/settings")));
    QPointer<SignedInPage> settings = m_shell->page();
    QTest::mouseClick(settings->appBar()->findChild<QToolButton *>(QStringLiteral("appBarMenuButton")), Qt::LeftButton);
    QVERIFY(settings->isDrawerOpen());
    DrawerEntry *selected = settings->drawer()->entryFor(QStringLiteral("/settings"));
    QVERIFY(selected && selected->isSelected());
    QVERIFY(!settings->drawer()->entryFor(QStringLiteral("/dashboard"))->isSelected());

    DrawerEntry *profile = settings->drawer()->entryFor(QStringLiteral("/profile"));
    QVERIFY(profile);
    QTest::mouseClick(profile, Qt::LeftButton);
    QCOMPARE(m_shell->route(), QStringLiteral("/profile"));
    // Choosing from the drawer swaps the top page: dashboard and /settings become dashboard and
    // /profile, so the depth stays 2 instead of growing to 3.
    QCOMPARE(m_shell->navigator.depth(), 2);
    QTRY_VERIFY(!settings);
}

void TestNavigationWidgets::sameRouteOnlyCloses()
{
    signInWithLogo(false);
    // The start gate's route counts as the dashboard.
    m_shell->open(QStringLiteral("/"));
    SignedInPage *gate = m_shell->page();
    gate->openDrawer();
    DrawerEntry *dashboard = gate->drawer()->entryFor(QStringLiteral("/dashboard"));
    QVERIFY(dashboard->isSelected());
    QTest::mouseClick(dashboard, Qt::LeftButton);
    // The entry counts as the current one, so the click only shuts the drawer: the page object is
    // the same and the route is still "/", not /dashboard.
    QVERIFY(!gate->isDrawerOpen());
    QCOMPARE(m_shell->page(), gate);
    QCOMPARE(m_shell->route(), QStringLiteral("/"));
}

void TestNavigationWidgets::drawerFollowsCompany()
{
    // A name made only of blanks is treated as no name, so the header shows its default title.
    m_fixture->mergeAsServer(QStringLiteral("companies/acme"),
                             {{QStringLiteral("name"), QStringLiteral("   ")}});
    signInWithLogo(false);
    m_shell->open(QStringLiteral("/settings"));
    AppDrawer *drawer = m_shell->page()->drawer();
    CompanySettingsProvider &settings = m_shell->context.holder<CompanySettingsProvider>();
    // The test loads the settings again after each write to the company's name or order, while the
    // flags written at the end reach the drawer without such a call.
    test::await(settings.loadCompanySettings());
    QCOMPARE(drawer->headerTitle(), QStringLiteral("Tarvio"));
    QTRY_VERIFY(!m_shell->context.holder<FeatureFlagsProvider>().isLoading());
    QVERIFY(!drawer->entryFor(QStringLiteral("/assigned-area")));

    const QStringList order = {QStringLiteral("/profile"), QStringLiteral("/settings")};
    m_fixture->mergeAsServer(QStringLiteral("companies/acme"), {{QStringLiteral("name"), QStringLiteral("Acme Srl")},
                                                                {QStringLiteral("drawerOrder"), order}});
    test::await(settings.loadCompanySettings());
    QCOMPARE(drawer->headerTitle(), QStringLiteral("Acme Srl"));
    // The two routes of the saved order take places 0 and 1; place 2 goes to the first of the
    // rest, the dashboard.
    QCOMPARE(drawer->entries().at(0)->title(), QStringLiteral("Profilo personale"));
    QCOMPARE(drawer->entries().at(1)->title(), QStringLiteral("Impostazioni"));
    QCOMPARE(drawer->entries().at(2)->title(), QStringLiteral("Dashboard"));

    m_fixture->setAsServer(QStringLiteral("feature_flags/acme"),
                           {{QStringLiteral("flags"), QVariantMap{{QStringLiteral("assignedArea"), true}}}});
    QTRY_VERIFY(drawer->entryFor(QStringLiteral("/assigned-area")));
}

void TestNavigationWidgets::superAdminSeesFeatureFlags()
{
    m_fixture->createMember(QStringLiteral("acme"), QStringLiteral("root@acme.it"),
                            {{QStringLiteral("role"), QStringLiteral("super_admin")}});
    m_shell->open(QStringLiteral("/settings"));
    AppDrawer *drawer = m_shell->page()->drawer();
    QVERIFY(!drawer->entryFor(QStringLiteral("/feature-flags")));
    m_fixture->signIn(QStringLiteral("root@acme.it"));
    QTRY_VERIFY(drawer->entryFor(QStringLiteral("/feature-flags")));
    // Another user starts from "no" again.
    test::await(m_fixture->accounts().signOut());
    m_fixture->signIn(QStringLiteral("anna@acme.it"));
    // Until the answer for the new user is in, a missing entry would prove nothing, so the answer
    // is awaited first.
    QTRY_VERIFY(SuperAdminStatus::of(m_shell->context).hasAnswer());
    QVERIFY(!drawer->entryFor(QStringLiteral("/feature-flags")));
}

void TestNavigationWidgets::logoutReturnsToSignIn_data()
{
    QTest::addColumn<QString>("route");
    QTest::newRow("plain page") << QStringLiteral("/settings");
    // Signing out resets the flags, so the gate rebuilds the page and its drawer meanwhile.
    QTest::newRow("page behind a flag") << QStringLiteral("/fuel-management");
}

void TestNavigationWidgets::logoutReturnsToSignIn()
{
    QFETCH(QString, route);
    // The flag is on before the sign-in so that the gated row reaches its page; /settings does not
    // depend on it.
    m_fixture->setAsServer(QStringLiteral("feature_flags/acme"),
                           {{QStringLiteral("flags"), QVariantMap{{QStringLiteral("fuelManagement"), true}}}});
    signInWithLogo(false);
    m_shell->open(route);
    // page() is null until the gate has built its page, and the next line dereferences it.
    QTRY_VERIFY(m_shell->page());
    m_shell->page()->openDrawer();
    QTest::mouseClick(m_shell->page()->drawer()->findChild<DrawerEntry *>(QStringLiteral("drawerLogout")),
                      Qt::LeftButton);
    QTRY_COMPARE(m_shell->route(), QStringLiteral("/login"));
    // Depth 1 means that the sign-in page is alone, with no signed-in page left beneath it.
    QCOMPARE(m_shell->navigator.depth(), 1);
    QVERIFY(!m_fixture->accounts().currentUser());
}

QTEST_MAIN(TestNavigationWidgets)
#include "tst_navigation_widgets.moc"
