/*
 * Checks how routes are guarded by company feature flags, using the real route table on a test
 * backend but no main window. Most tests build a single page through open and inspect the
 * FeatureGate around it, once the gate has left its loading state. The last test places pages in a
 * Navigator instead and follows how a switched-off page leads the user away. The fixture,
 * preferences and context are rebuilt for each test, because the context keeps pointers to the
 * other two and remembers the providers it has created.
 */
#include "sales/sample_products_page.h"
#include "app/my_app.h"
#include "app/route_table.h"
#include "platform/preferences.h"
#include "shell/app_context.h"
#include "domain/company/company_logo_provider.h"
#include "domain/company/feature_flags_provider.h"
#include "shell/feature_gate.h"
#include "shell/navigator.h"
#include "shell/onboarding_tour_dialog.h"
#include "shell/placeholder_page.h"
#include "shell/responsive_app_bar.h"
#include "support/app_fixture.h"
#include "ui/app_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

class TestGatedRoutes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void routesWithoutDocument_data();
    void routesWithoutDocument();
    void storedFlagsDecideThePage();
    void ungatedRoutesAreNotWrapped_data();
    void ungatedRoutesAreNotWrapped();
    void aSwitchedOffPageLeadsAwayOnAWideWindow_data();
    void aSwitchedOffPageLeadsAwayOnAWideWindow();

private:
    // The caller owns the returned page and must let go of it before cleanup destroys the context
    // it was built with. Null means that the route table built nothing.
    std::unique_ptr<QWidget> open(const QString &route);

    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<AppContext> m_context;
};

void TestGatedRoutes::init()
{
    m_app = std::make_unique<AppFixture>();
    m_app->createMember(u"c1"_s, u"dipendente@example.com"_s);
    m_app->signIn(u"dipendente@example.com"_s);
    m_preferences = std::make_unique<Preferences>(m_app->dir.filePath(u"preferences.ini"_s));
    // Device and browser are null, so tests here must keep to pages that work without them.
    m_context = std::make_unique<AppContext>(
        AppContext::Services{m_app->backend.get(), m_preferences.get(), nullptr, nullptr});
    // Done once per context and before any route is built from it.
    registerProgram(*m_context);
}

void TestGatedRoutes::cleanup()
{
    // Opposite order to init: the context holds raw pointers to the preferences and the backend,
    // so it has to go first.
    m_context.reset();
    m_preferences.reset();
    m_app.reset();
}

namespace {

// True only when the dialog on top of the window contains a tour step title, so other dialogs do
// not count as a tour.
bool tourStepIn(const QWidget *window)
{
    const QWidget *dialog = currentAppDialog(window);
    return dialog && dialog->findChild<QLabel *>(onboarding::stepTitleName);
}

} // namespace

std::unique_ptr<QWidget> TestGatedRoutes::open(const QString &route)
{
    std::unique_ptr<QWidget> page(RouteTable::build(*m_context, {route, {}}));
    if (page) {
        // Shown at a small fixed size, as a page of its own without a navigator around it.
        page->resize(480, 320);
        page->show();
    }
    return page;
}

// A company that never stored its flags: default-on modules open, default-off ones explain why not.
void TestGatedRoutes::routesWithoutDocument_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("flag");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("shownTitle");

    QTest::newRow("employees") << u"/employees"_s << u"employees"_s << true << u"Dipendenti"_s;
    QTest::newRow("groups") << u"/groups-and-locations"_s << u"groupsLocations"_s << true << u"Gruppi e sedi"_s;
    QTest::newRow("invite links") << u"/whatsapp-invite"_s << u"whatsappInvite"_s << true << u"Inviti WhatsApp"_s;
    QTest::newRow("weekly report") << u"/weekly-report"_s << u"weeklyReport"_s << true << u"Report settimanale"_s;
    QTest::newRow("meetings") << u"/meeting-organization"_s << u"meetingOrganization"_s << true
                              << u"Organizzazione ritrovi"_s;
    QTest::newRow("calendar") << u"/calendar"_s << u"calendar"_s << true << u"Calendario"_s;
    QTest::newRow("fuel") << u"/fuel-management"_s << u"fuelManagement"_s << false << u"Gestione carburante"_s;
    QTest::newRow("assigned area") << u"/assigned-area"_s << u"assignedArea"_s << false << u"Area assegnata"_s;
    // This row expects a general title in the app bar, while the other switched-off rows expect
    // one that names the module.
    QTest::newRow("customisation") << u"/app-customization"_s << u"appCustomization"_s << false
                                   << u"Funzione non disponibile"_s;
    QTest::newRow("sample products") << u"/sample-products"_s << u"rappresentanza"_s << false
                                     << u"Rappresentanza"_s;
}

void TestGatedRoutes::routesWithoutDocument()
{
    QFETCH(QString, route);
    QFETCH(QString, flag);
    QFETCH(bool, opens);
    QFETCH(QString, shownTitle);
    const std::unique_ptr<QWidget> page = open(route);
    auto *gate = qobject_cast<FeatureGate *>(page.get());
    // The gate must be the outermost widget the route table returns, not something nested inside
    // the page.
    QVERIFY(gate);
    QCOMPARE(gate->featureKey(), flag);
    // Flags load asynchronously. Reading the state earlier would find Loading and fail both
    // branches below.
    QTRY_VERIFY(gate->state() != FeatureGate::State::Loading);
    if (opens) {
        QCOMPARE(gate->state(), FeatureGate::State::Enabled);
        QVERIFY(gate->child());
        // Pages still to come stand in with their route's title.
        if (const auto *placeholder = qobject_cast<PlaceholderPage *>(gate->child()))
            QCOMPARE(placeholder->title(), RouteTable::match({route, {}})->title);
    } else {
        QCOMPARE(gate->state(), FeatureGate::State::Disabled);
        // A closed gate must not have built the page behind its notice, not even hidden.
        QVERIFY(!gate->findChild<PlaceholderPage *>());
        const auto *bar = gate->findChild<ResponsiveAppBar *>();
        QVERIFY(bar);
        QCOMPARE(bar->title(), shownTitle);
    }
}

void TestGatedRoutes::storedFlagsDecideThePage()
{
    // Turns both defaults around: employees is normally on and the sample products page normally
    // off. The stored key here is sampleProducts, although the gate on that route reports
    // rappresentanza, so this also covers the second key.
    QVariantMap flags{{u"employees"_s, false}, {u"sampleProducts"_s, true}};
    m_app->setAsServer(u"feature_flags/c1"_s, QVariantMap{{u"flags"_s, flags}});
    const std::unique_ptr<QWidget> employees = open(u"/employees"_s);
    const std::unique_ptr<QWidget> samples = open(u"/sample-products"_s);
    auto *employeesGate = qobject_cast<FeatureGate *>(employees.get());
    auto *samplesGate = qobject_cast<FeatureGate *>(samples.get());
    QVERIFY(employeesGate && samplesGate);
    QTRY_COMPARE(employeesGate->state(), FeatureGate::State::Disabled);
    // Compared without polling: both gates take their flags from the same context, so this one is
    // expected to have settled together with the first.
    QCOMPARE(samplesGate->state(), FeatureGate::State::Enabled);
    QVERIFY(qobject_cast<SampleProductsPage *>(samplesGate->child()));
}

void TestGatedRoutes::ungatedRoutesAreNotWrapped_data()
{
    QTest::addColumn<QString>("route");
    QTest::newRow("settings") << u"/settings"_s;
    QTest::newRow("map selection checks itself") << u"/map-selection"_s;
    QTest::newRow("studio module checks itself") << u"/studio-module"_s;
    QTest::newRow("all sessions") << u"/all-sessions"_s;
}

void TestGatedRoutes::ungatedRoutesAreNotWrapped()
{
    QFETCH(QString, route);
    const std::unique_ptr<QWidget> page = open(route);
    QVERIFY(page);
    QVERIFY(!qobject_cast<FeatureGate *>(page.get()));
    // A stand-in page asks nothing of the flags (real pages' drawers do, for their entries).
    if (qobject_cast<PlaceholderPage *>(page.get()))
        QVERIFY(!m_context->hasHolder<FeatureFlagsProvider>());
}

// The rows vary where the user came from, when the flag goes off, whether the button or Esc is
// used, and whether a tour is open at that moment.
void TestGatedRoutes::aSwitchedOffPageLeadsAwayOnAWideWindow_data()
{
    QTest::addColumn<bool>("fromDashboard");
    QTest::addColumn<bool>("switchedOffWhileOpen");
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<bool>("underItsTour");
    QTest::newRow("opened from the dashboard") << true << false << false << false;
    QTest::newRow("the only page") << false << false << false << false;
    QTest::newRow("switched off while open, by Esc") << true << true << true << false;
    QTest::newRow("the only page, by Esc") << false << false << true << false;
    QTest::newRow("switched off under its tour, by Esc") << true << true << true << true;
}

// On a wide window the app bar shows no back arrow and no drawer: the notice itself leads back,
// to the page before or, when there is none, to the dashboard.
void TestGatedRoutes::aSwitchedOffPageLeadsAwayOnAWideWindow()
{
    QFETCH(bool, fromDashboard);
    QFETCH(bool, switchedOffWhileOpen);
    QFETCH(bool, byKey);
    QFETCH(bool, underItsTour);
    // The pages' guided tours, seen before, stay closed; the employees page's opens when asked.
    const QString uid = m_app->signIn(u"dipendente@example.com"_s).uid;
    QVariantList seenTours{u"userIntroTourCompleted"_s, u"pageTours.dashboard"_s};
    // Leaving this entry out makes the tour of the employees page count as unseen, so it opens by
    // itself on top of the page.
    if (!underItsTour)
        seenTours << u"pageTours.employees"_s;
    m_app->mergeAsServer(u"users/"_s + uid, {{u"onboardingFlags"_s, seenTours}});
    // Without this document employees keeps its default and opens, which the cases that switch it
    // off later rely on.
    if (!switchedOffWhileOpen)
        m_app->setAsServer(u"feature_flags/c1"_s, QVariantMap{{u"flags"_s, QVariantMap{{u"employees"_s, false}}}});
    Navigator navigator;
    navigator.setTransitionDuration(0);
    navigator.setRouteFactory(RouteTable::factory(*m_context));
    // Pages reach the navigator through the context, so it has to be set before the first push.
    m_context->setNavigator(&navigator);
    navigator.resize(1366, 850);
    navigator.show();
    if (fromDashboard)
        QVERIFY(navigator.pushNamed(u"/dashboard"_s));
    QVERIFY(navigator.pushNamed(u"/employees"_s));
    FeatureGate *gate = nullptr;
    // The assignment sits inside the polled condition, so gate holds the found widget as soon as
    // the wait ends.
    QTRY_VERIFY((gate = navigator.findChild<FeatureGate *>()));
    if (switchedOffWhileOpen) {
        QTRY_COMPARE(gate->state(), FeatureGate::State::Enabled);
        // Waits for the tour to be really open before the flag changes, otherwise the case would
        // not test closing it.
        if (underItsTour)
            QTRY_VERIFY(tourStepIn(&navigator));
        m_app->setAsServer(u"feature_flags/c1"_s, QVariantMap{{u"flags"_s, QVariantMap{{u"employees"_s, false}}}});
    }
    QTRY_COMPARE(gate->state(), FeatureGate::State::Disabled);
    // The tour of the page that went away does not stay over the notice.
    QTRY_VERIFY(!currentAppDialog(&navigator));
    auto *back = gate->findChild<QPushButton *>(u"featureDisabledBackButton"_s);
    QVERIFY(back);
    QTRY_VERIFY(back->isVisible());
    if (byKey) {
        navigator.activateWindow();
        // Keyboard handling depends on the active window, so Esc is sent only after the window
        // system has confirmed it.
        QVERIFY(QTest::qWaitForWindowActive(&navigator));
        QTest::keyClick(navigator.window(), Qt::Key_Escape);
    } else {
        QTest::mouseClick(back, Qt::LeftButton);
    }
    // The current route can be null while pages change, so an empty name stands in and the wait
    // goes on.
    QTRY_COMPARE(navigator.currentRoute() ? navigator.currentRoute()->name : QString(), u"/dashboard"_s);
    // Both starting points end with one page: from the dashboard the closed page is removed and
    // leaves it alone, and when there was no page before, the dashboard takes its place.
    QCOMPARE(navigator.depth(), 1);
    // The navigator is a local and ends with this function, while the context lives until cleanup,
    // so the pointer is cleared first.
    m_context->setNavigator(nullptr);
}

QTEST_MAIN(TestGatedRoutes)
#include "tst_gated_routes.moc"
