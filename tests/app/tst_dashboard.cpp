/*
 * Tests the dashboard at two levels. Static functions and a bare grid are checked with tables of
 * inputs, and a whole window, signed in on a test backend, is checked for links, layout,
 * navigation, card animation and refresh. Whole-window tests create the member and, where needed,
 * the flags, then build an Installation and call openDashboard, which returns once the page has
 * stopped loading. Flags written later through setFlags reach the open page asynchronously, so
 * those results are polled.
 */
#include "app/auth_wrapper.h"
#include "app/dashboard_page.h"
#include "app/my_app.h"
#include "platform/device_info.h"
#include "platform/preferences.h"
#include "platform/system_browser.h"
#include "shell/app_drawer.h"
#include "domain/company/feature_flags_provider.h"
#include "shell/navigator.h"
#include "shell/responsive_app_bar.h"
#include "support/app_fixture.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace tarvio;

namespace {

// Returns the same machine details on each run, so nothing here depends on the computer running
// the tests.
class FixedDevice : public DeviceInfo {
public:
    QCoro::Task<DeviceDetails> readMachine() const override
    {
        DeviceDetails details;
        details.deviceId = QStringLiteral("machine-1");
        details.computerName = QStringLiteral("ufficio");
        details.systemName = QStringLiteral("Linux");
        co_return details;
    }
};

// Reports success without opening anything, so a test run cannot start a real browser.
class NoBrowser : public SystemBrowser {
public:
    bool openUrl(const QUrl &) override { return true; }
};

// The keys that setFlags writes and the administrator row of quickLinks_data switches on. The
// first entry matters: cardsAppearInTurn drops it to remove exactly one card.
const QStringList kAllFlags = {
    QStringLiteral("employees"),      QStringLiteral("groupsLocations"), QStringLiteral("calendar"),
    QStringLiteral("meetingOrganization"), QStringLiteral("fuelManagement"), QStringLiteral("weeklyReport"),
    QStringLiteral("whatsappInvite"), QStringLiteral("studioModule"),    QStringLiteral("mapSelection"),
    QStringLiteral("assignedArea"),   QStringLiteral("rappresentanza"),  QStringLiteral("appCustomization"),
};

// Reduces links to their titles in order, so a single comparison covers both which links are shown
// and their sequence.
QStringList titlesOf(const QList<AppDestination> &destinations)
{
    QStringList titles;
    for (const AppDestination &destination : destinations)
        titles << destination.titleText();
    return titles;
}

// One installation of the program, signed in straight on the dashboard route.
struct Installation {
    explicit Installation(test::AppFixture &fixture) : preferences(fixture.dir.filePath(QStringLiteral("office.ini")))
    {
        window = std::make_unique<MyApp>(AppContext::Services{fixture.backend.get(), &preferences, &device, &browser});
        window->navigator().setTransitionDuration(0);
        // Narrow layouts are tried on purpose here.
        window->setMinimumSize(0, 0);
        // A height of 700 is kept in later resizes too. The width of 1024 is above the narrow
        // limit, so tests start on the wide layout.
        window->resize(1024, 700);
        window->show();
    }

    // Signs in first, then replaces the whole route stack with the dashboard, so depth starts at
    // 1. Returns null when the current page is not a dashboard or when it is still loading after
    // 10 seconds; callers must check the result before using it.
    DashboardPage *openDashboard(test::AppFixture &fixture, const QString &email)
    {
        fixture.signIn(email);
        window->navigator().pushNamedAndRemoveAll(QStringLiteral("/dashboard"));
        auto *page = qobject_cast<DashboardPage *>(window->navigator().currentPage());
        if (page && !QTest::qWaitFor([page] { return !page->isLoading(); }, 10000))
            return nullptr;
        return page;
    }

    // The page follows the window's size with a delay, so this waits until the page itself has the
    // new width. A failed wait marks the test as failed but returns only from this helper, and the
    // caller carries on.
    void resize(int width)
    {
        window->resize(width, 700);
        QTRY_COMPARE(window->navigator().currentPage()->width(), width);
    }

    // Reads the current route without a null check, so a page must be open.
    QString route() const { return window->navigator().currentRoute()->name; }

    // The window is declared last and so destroyed first, before the objects whose addresses it
    // received in the constructor.
    Preferences preferences;
    FixedDevice device;
    NoBrowser browser;
    std::unique_ptr<MyApp> window;
};

} // namespace

class TestDashboard : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void quickLinks_data();
    void quickLinks();
    void gridColumns_data();
    void gridColumns();
    void plainMemberSeesProfileOnly();
    void administratorSeesEveryLink();
    void superAdministratorOnNarrowWindow();
    void quickLinkReplacesPage();
    void calendarCardOpensTheChosenDay();
    void cardsAppearInTurn();
    void refreshKeepsContent();
    void look();

private:
    void setFlags(const QStringList &on);

    std::unique_ptr<test::AppFixture> m_fixture;
};

// A new fixture for each test function and each data row keeps members and flags of one from
// leaking into the next. The Installation objects are locals of the tests, so they are gone before
// cleanup drops the backend.
void TestDashboard::init()
{
    m_fixture = std::make_unique<test::AppFixture>();
}

void TestDashboard::cleanup()
{
    m_fixture.reset();
}

// Writes each known key explicitly, true or false, so a key left out of the list is switched off
// rather than left to its default. With only studioModule given, employees is stored as false. The
// document is that of company acme, so members must be created there to be affected.
void TestDashboard::setFlags(const QStringList &on)
{
    QVariantMap flags;
    for (const QString &key : kAllFlags)
        flags.insert(key, on.contains(key));
    m_fixture->setAsServer(QStringLiteral("feature_flags/acme"), {{QStringLiteral("flags"), flags}});
}

void TestDashboard::quickLinks_data()
{
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QStringList>("permissions");
    QTest::addColumn<bool>("admin");
    QTest::addColumn<bool>("superAdmin");
    QTest::addColumn<bool>("narrow");
    QTest::addColumn<QStringList>("expected");
    // The flags most rows start from. Fuel, studio, map selection, assigned area, rappresentanza
    // and customisation are left out, and a row adds the one it is about.
    const QStringList defaults = {"employees", "groupsLocations", "calendar", "meetingOrganization", "weeklyReport",
                                  "whatsappInvite"};
    QTest::newRow("no permissions") << defaults << QStringList() << false << false << false
                                    << QStringList{"Profilo personale"};
    QTest::newRow("studio module comes first")
        << (QStringList(defaults) << "studioModule") << QStringList() << false << false << false
        << QStringList{"Studio & Export", "Profilo personale"};
    // The flag alone adds nothing: without company_details.view the result is the same as in the
    // first row.
    QTest::newRow("customisation still needs company details")
        << (QStringList(defaults) << "appCustomization") << QStringList() << false << false << false
        << QStringList{"Profilo personale"};
    // One permission opens two links, the company profile by itself and the customisation page
    // together with its flag. The personal profile sits between them, which fixes the order as
    // well.
    QTest::newRow("company details grants two")
        << (QStringList(defaults) << "appCustomization") << QStringList{"company_details.view"} << false << false
        << false << QStringList{"Profilo azienda", "Profilo personale", "Personalizzazione App"};
    // Each permission brings in its own link, and neither depends on the other being held.
    QTest::newRow("one of the permissions is enough")
        << defaults << QStringList{"employees.view", "reports.view"} << false << false << false
        << QStringList{"Dipendenti", "Report settimanale", "Profilo personale"};
    // The reverse of the customisation case: the permission is held, but fuelManagement is not
    // among the default flags, so no link appears.
    QTest::newRow("permission without its flag") << defaults << QStringList{"fuel.view"} << false << false << false
                                                 << QStringList{"Profilo personale"};
    // The permission list is empty, so the admin argument alone must satisfy the permission
    // checks. These 13 titles are the count the administrator tests expect on the real page.
    QTest::newRow("admin, all flags") << kAllFlags << QStringList() << true << false << false
                                      << QStringList{"Dipendenti", "Gruppi e sedi", "Calendario",
                                                     "Organizzazione ritrovi", "Carburante e pedaggi",
                                                     "Report settimanale", "Inviti WhatsApp", "Studio & Export",
                                                     "Impostazioni", "Profilo azienda", "Profilo personale",
                                                     "Rappresentanza", "Personalizzazione App"};
    // The customers' flags link needs both a super administrator and a narrow layout. The three
    // rows from here change one of the two at a time, and only the combination shows it.
    QTest::newRow("super admin, narrow") << defaults << QStringList() << false << true << true
                                         << QStringList{"Feature flags clienti", "Profilo personale"};
    QTest::newRow("super admin, wide") << defaults << QStringList() << false << true << false
                                       << QStringList{"Profilo personale"};
    QTest::newRow("narrow plain user") << defaults << QStringList() << false << false << true
                                       << QStringList{"Profilo personale"};
}

void TestDashboard::quickLinks()
{
    QFETCH(QStringList, flags);
    QFETCH(QStringList, permissions);
    QFETCH(bool, admin);
    QFETCH(bool, superAdmin);
    QFETCH(bool, narrow);
    // Stands in for the flags provider, so the computation runs without a backend, a window or
    // waiting.
    const FeatureTest isOn = [&flags](const QString &key) { return flags.contains(key); };
    QTEST(titlesOf(DashboardPage::computeQuickLinks(isOn, permissions, admin, superAdmin, narrow)), "expected");
}

// Pairs each limit with the width just below it: 1000 gives four columns and 999 two, 700 gives
// two and 699 one.
void TestDashboard::gridColumns_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::newRow("1000") << 1000 << 4;
    QTest::newRow("999") << 999 << 2;
    QTest::newRow("700") << 700 << 2;
    QTest::newRow("699") << 699 << 1;
    QTest::newRow("300") << 300 << 1;
}

void TestDashboard::gridColumns()
{
    QFETCH(int, width);
    QFETCH(int, columns);
    QCOMPARE(QuickLinkGrid::columnsForWidth(width), columns);
    // Cells keep 1.8 : 1 and 16 pixels between them.
    QuickLinkGrid grid;
    QList<QuickLinkCard *> cards;
    // Starts at catalogue entry 1 and takes five cards, a number that leaves the last row unfilled
    // with both two and four columns.
    for (int i = 0; i < 5; ++i)
        cards << new QuickLinkCard(kDestinationCatalogue[1 + i], 0);
    grid.setCards(cards);
    grid.resize(width, grid.heightForWidth(width));
    grid.show();
    // Gaps are taken off before dividing, and the division drops the remainder. At 1000 pixels
    // with 4 columns that is (1000 - 48) / 4 = 238, which gives a height of 132.
    const int cellWidth = (width - 16 * (columns - 1)) / columns;
    QCOMPARE(cards.at(0)->width(), cellWidth);
    QCOMPARE(cards.at(0)->height(), qRound(cellWidth / 1.8));
    // Rounds up so a partly filled row counts: 5 cards in 4 columns give (5 + 3) / 4 = 2 rows.
    // With cells 132 high the grid needs 2 * 132 + 16 = 280 pixels, since gaps lie between rows
    // and not after the last.
    const int rows = (5 + columns - 1) / columns;
    QCOMPARE(grid.heightForWidth(width), rows * qRound(cellWidth / 1.8) + (rows - 1) * 16);
}

void TestDashboard::plainMemberSeesProfileOnly()
{
    m_fixture->createMember(QStringLiteral("acme"), QStringLiteral("anna@acme.it"));
    Installation office(*m_fixture);
    DashboardPage *page = office.openDashboard(*m_fixture, QStringLiteral("anna@acme.it"));
    QVERIFY(page);
    QCOMPARE(page->objectName(), QStringLiteral("dashboardPage"));
    // Links depend on the flags, which load separately from the page's own data, so both must have
    // settled before the titles are compared.
    QTRY_VERIFY(!office.window->context().holder<FeatureFlagsProvider>().isLoading());
    QCOMPARE(titlesOf(page->quickLinks()), QStringList{QStringLiteral("Profilo personale")});
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("punchClockSlot")));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("quickLinksHeading"))->text(),
             QStringLiteral("Collegamenti rapidi"));
    auto *calendar = page->findChild<QCalendarWidget *>(QStringLiteral("dashboardCalendar"));
    // Breaks if midnight passes between building the page and this line, as both sides use the
    // current day.
    QCOMPARE(calendar->selectedDate(), QDate::currentDate());
    QCOMPARE(calendar->minimumDate(), QDate(2020, 1, 1));
    QCOMPARE(calendar->maximumDate(), QDate(2100, 1, 1));
    QCOMPARE(calendar->locale().language(), QLocale::Italian);

    // A flag switched on for the company shows up at once.
    setFlags({QStringLiteral("studioModule")});
    // The stored document now switches off the modules that are on by default, but this member had
    // no permission for them, so only the studio link is added. The grid must follow the list with
    // two cards.
    QTRY_COMPARE(titlesOf(page->quickLinks()),
                 (QStringList{QStringLiteral("Studio & Export"), QStringLiteral("Profilo personale")}));
    QCOMPARE(page->quickLinkGrid()->cards().size(), 2);
}

void TestDashboard::administratorSeesEveryLink()
{
    // Stored before the window exists, so the first flags the page receives already have
    // everything on.
    setFlags(kAllFlags);
    m_fixture->createMember(QStringLiteral("acme"), QStringLiteral("capo@acme.it"),
                            {{QStringLiteral("role"), QStringLiteral("admin")}});
    Installation office(*m_fixture);
    DashboardPage *page = office.openDashboard(*m_fixture, QStringLiteral("capo@acme.it"));
    QVERIFY(page);
    // Matches the 13 titles in the administrator row of quickLinks_data, this time through the
    // real role and flags. The cards are polled because flags may arrive after the page has
    // loaded.
    QTRY_COMPARE(page->quickLinkGrid()->cards().size(), 13);
    QCOMPARE(page->quickLinks().first().titleText(), QStringLiteral("Dipendenti"));
    QCOMPARE(page->quickLinks().last().titleText(), QStringLiteral("Personalizzazione App"));
    // 1024 pixels of window leave less than 1000 to the grid, beside margins and scroll bar.
    QCOMPARE(page->quickLinkGrid()->columns(), 2);
    // Wide enough for the content to reach its maximum width, so the grid stops growing there and
    // the margins take the rest.
    office.resize(1300);
    QTRY_COMPARE(page->quickLinkGrid()->columns(), 4);
    QCOMPARE(page->quickLinkGrid()->width(), DashboardPage::kMaxContentWidth);
}

void TestDashboard::superAdministratorOnNarrowWindow()
{
    m_fixture->createMember(QStringLiteral("acme"), QStringLiteral("root@acme.it"),
                            {{QStringLiteral("role"), QStringLiteral("super_admin")}});
    Installation office(*m_fixture);
    DashboardPage *page = office.openDashboard(*m_fixture, QStringLiteral("root@acme.it"));
    QVERIFY(page);
    // The widths used here walk through the layouts: 650 is narrow with a drawer, 700 is the first
    // width that is no longer narrow, and 599 has no drawer.
    office.resize(650);
    QVERIFY(page->isNarrow());
    QVERIFY(page->hasDrawer());
    // The list and the cards built from it are checked apart, since resizing must rebuild both.
    QCOMPARE(page->quickLinks().first().routeName(), QStringLiteral("/feature-flags"));
    QCOMPARE(page->quickLinkGrid()->cards().first()->route(), QStringLiteral("/feature-flags"));
    office.resize(700);
    QVERIFY(!page->isNarrow());
    // Looks through all links rather than just the first, so the entry cannot have moved further
    // down.
    for (const AppDestination &link : page->quickLinks())
        QVERIFY(link.route != u"/feature-flags");
    office.resize(599);
    QVERIFY(!page->hasDrawer());
    // On the dashboard the narrow back arrow leads nowhere.
    QTest::mouseClick(page->appBar()->findChild<QToolButton *>(QStringLiteral("appBarBackButton")), Qt::LeftButton);
    QCOMPARE(office.window->navigator().currentPage(), page);
}

void TestDashboard::quickLinkReplacesPage()
{
    m_fixture->createMember(QStringLiteral("acme"), QStringLiteral("anna@acme.it"));
    Installation office(*m_fixture);
    DashboardPage *page = office.openDashboard(*m_fixture, QStringLiteral("anna@acme.it"));
    QVERIFY(page);
    // A member without permissions has the personal profile as the only link, so the first card is
    // that one.
    QuickLinkCard *profile = page->quickLinkGrid()->cards().first();
    QTest::mouseClick(profile, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(office.route(), QStringLiteral("/profile"));
    // A depth of 1 shows that the profile took the dashboard's place; a page pushed on top would
    // give 2.
    QCOMPARE(office.window->navigator().depth(), 1);
}

void TestDashboard::calendarCardOpensTheChosenDay()
{
    m_fixture->createMember(QStringLiteral("acme"), QStringLiteral("anna@acme.it"));
    Installation office(*m_fixture);
    DashboardPage *page = office.openDashboard(*m_fixture, QStringLiteral("anna@acme.it"));
    QVERIFY(page);
    auto *calendar = page->findChild<QCalendarWidget *>(QStringLiteral("dashboardCalendar"));
    // Tomorrow differs from the day selected at the start, so a handler that passed on the
    // selected day instead of the clicked one would fail.
    const QDate day = QDate::currentDate().addDays(1);
    // Emits the signal directly, which avoids having to find the day's cell on screen, also when
    // tomorrow falls in the next month.
    Q_EMIT calendar->clicked(day);
    QCOMPARE(office.route(), QStringLiteral("/calendar"));
    // The day travels as a date and time at local midnight, not as a bare date.
    QCOMPARE(office.window->navigator().currentRoute()->argument.toDateTime(), QDateTime(day, QTime(0, 0)));
}

void TestDashboard::cardsAppearInTurn()
{
    setFlags(kAllFlags);
    m_fixture->createMember(QStringLiteral("acme"), QStringLiteral("capo@acme.it"),
                            {{QStringLiteral("role"), QStringLiteral("admin")}});
    Installation office(*m_fixture);
    DashboardPage *page = office.openDashboard(*m_fixture, QStringLiteral("capo@acme.it"));
    QVERIFY(page);
    QTRY_COMPARE(page->quickLinkGrid()->cards().size(), 13);
    // Index 4, the fifth card, waits 400 ms while the first starts at once.
    QuickLinkCard *fifth = page->quickLinkGrid()->cards().at(4);
    QCOMPARE(fifth->animationDelayMs(), 400);
    QCOMPARE(page->quickLinkGrid()->cards().at(0)->animationDelayMs(), 0);
    // Progress runs up to 1.0, where the slide offset must have come back to exactly 0.
    QTRY_COMPARE(fifth->progress(), 1.0);
    QCOMPARE(fifth->slideOffset(), 0);
    // A rebuild keeps the cards that stay, so they do not play again.
    setFlags(QStringList(kAllFlags).mid(1));
    QTRY_COMPARE(page->quickLinkGrid()->cards().size(), 12);
    QVERIFY(page->quickLinkGrid()->cards().contains(fifth));
    // Read without waiting: a card that had started again would still be below 1.0 here.
    QCOMPARE(fifth->progress(), 1.0);
}

void TestDashboard::refreshKeepsContent()
{
    m_fixture->createMember(QStringLiteral("acme"), QStringLiteral("anna@acme.it"));
    Installation office(*m_fixture);
    DashboardPage *page = office.openDashboard(*m_fixture, QStringLiteral("anna@acme.it"));
    QVERIFY(page);
    // Changes the stored permissions after the page has loaded its own, so the page needs the
    // refresh below to pick them up.
    m_fixture->mergeAsServer(QStringLiteral("users/") + office.window->context().backend().accounts().currentUser()->uid,
                             {{QStringLiteral("permissions"), QStringList{QStringLiteral("settings.view")}}});
    // Created before the click, so the signal is caught however early it comes.
    QSignalSpy loaded(page, &DashboardPage::permissionsLoaded);
    QTest::mouseClick(page->appBar()->findChild<QToolButton *>(QStringLiteral("refreshAction")), Qt::LeftButton);
    // Checked right after the click, while the reload may still be under way: a refresh must not
    // put the page back into its loading state.
    QVERIFY(!page->isLoading());
    QVERIFY(loaded.wait(10000));
    QCOMPARE(page->permissions(), QStringList{QStringLiteral("settings.view")});
    QCOMPARE(titlesOf(page->quickLinks()),
             (QStringList{QStringLiteral("Impostazioni"), QStringLiteral("Profilo personale")}));
}

// Pictures of the page for a person to look at: TARVIO_GRAB_DIR names the folder.
void TestDashboard::look()
{
    const QString folder = qEnvironmentVariable("TARVIO_GRAB_DIR");
    if (folder.isEmpty())
        QSKIP("TARVIO_GRAB_DIR not set");
    setFlags(kAllFlags);
    m_fixture->createMember(QStringLiteral("acme"), QStringLiteral("capo@acme.it"),
                            {{QStringLiteral("role"), QStringLiteral("admin")}});
    Installation office(*m_fixture);
    DashboardPage *page = office.openDashboard(*m_fixture, QStringLiteral("capo@acme.it"));
    QVERIFY(page);
    for (int width : {1024, 650}) {
        office.resize(width);
        // The last card has the longest delay, so once it is fully shown the picture contains no
        // half-faded cards.
        QTRY_COMPARE(page->quickLinkGrid()->cards().last()->progress(), 1.0);
        // Narrow windows put the calendar under the two event cards.
        const QWidget *today = page->findChild<QWidget *>(QStringLiteral("todayEventsCard"));
        const QWidget *calendar = page->findChild<QWidget *>(QStringLiteral("calendarCard"));
        QTRY_COMPARE(calendar->y() > today->y(), page->isNarrow());
        const auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("dashboardScroll"));
        // Waits until the content fills the viewport exactly, otherwise the picture could catch
        // the layout halfway through the resize.
        QTRY_COMPARE(scroll->widget()->width(), scroll->viewport()->width());
        office.window->grab().save(folder + QStringLiteral("/dashboard-%1.png").arg(width));
        // Opened only after the plain picture and closed again before the next width, so each
        // dashboard picture is taken without the drawer.
        page->openDrawer();
        office.window->grab().save(folder + QStringLiteral("/drawer-%1.png").arg(width));
        page->closeDrawer();
    }
}

QTEST_MAIN(TestDashboard)
#include "tst_dashboard.moc"
