// The groups-and-places page and its dialogs in a window of the program, on the embedded
// backend with its access rules and without a configured geocoder.
#include "ui/busy_button.h"
#include "ui/form_field.h"
#include "admin/group_dialogs.h"
#include "admin/groups_and_locations_page.h"
#include "admin/location_dialog.h"
#include "admin_window.h"
#include "support/contrast.h"
#include "support/remote_page_window.h"
#include "support/theme_switch.h"
#include "support/scoped_environment.h"
#include "ui/app_dialog.h"
#include "ui/snack_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QListWidget>
#include <QTest>
#include <QToolButton>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// Takes the window as an argument and gives null until the page is there, which openAs() waits
// for.
GroupsAndLocationsPage *pageOf(const std::unique_ptr<AdminWindow> &window)
{
    return window->page<GroupsAndLocationsPage>();
}

} // namespace

// Most tests seed documents as the server, open the page with openAs() as an employee or an
// administrator, and then follow the lists as they update live. Two go their own way:
// failedMembersLoadOffersRetry() builds its dialog without a page, and
// actionsReturnWithTheServer() uses a server and window of its own instead of m_app.
class TestGroupsAndLocationsPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void employeeSeesListsWithoutActions();
    void managerAddsGroupRefusingBlanks();
    void placeWithoutChoiceIsSavedWithoutCoordinates();
    void failingSearchIsToldOncePerRun();
    void failedMembersLoadOffersRetry();
    void actionsReturnWithTheServer();
    void managerDeletesRows_data();
    void managerDeletesRows();
    void rowAndPanelIconsReadInBothThemes_data();
    void rowAndPanelIconsReadInBothThemes();

private:
    std::unique_ptr<AppFixture> m_app;
    // Declared after m_app, and so destroyed before the backend it refers to.
    std::unique_ptr<AdminWindow> m_window;
    void openAs(const QString &email, const QVariantMap &fields);
};

void TestGroupsAndLocationsPage::init()
{
    m_app = std::make_unique<AppFixture>();
}

void TestGroupsAndLocationsPage::cleanup()
{
    // The reset also works for the tests that open no window here, as m_window is then simply
    // null.
    m_window.reset();
    m_app.reset();
}

// Opens the page as a member of company A. It waits for the page only, not for the lists or the
// user's rights, so a test that needs those waits for them itself.
void TestGroupsAndLocationsPage::openAs(const QString &email, const QVariantMap &fields)
{
    // The page's guided tour, seen before, stays closed.
    QVariantMap user = fields;
    user.insert(u"onboardingFlags"_s, QVariantList{u"pageTours.groups"_s});
    m_app->createMember(u"A"_s, email, user);
    m_app->signIn(email);
    m_window = std::make_unique<AdminWindow>(*m_app->backend, m_app->dir.filePath(u"prefs.ini"_s),
                                             u"/groups-and-locations"_s,
                                             [](AppContext &context) { return new GroupsAndLocationsPage(context); });
    QTRY_VERIFY(pageOf(m_window));
}

void TestGroupsAndLocationsPage::employeeSeesListsWithoutActions()
{
    // There is a group but no place, so one panel shows a row and the other its text for an empty
    // list.
    m_app->setAsServer(u"groups/g1"_s, {{u"companyId"_s, u"A"_s}, {u"name"_s, u"Squadra nord"_s}});
    openAs(u"anna@alfa.example"_s, {});
    GroupsAndLocationsPage *page = pageOf(m_window);
    // Once the lists have loaded, missing buttons mean that the user lacks the right, not that the
    // rows are still to come.
    QTRY_VERIFY(labelTexts(page->groupsPanel()).contains(u"Squadra nord"_s));
    QTRY_VERIFY(labelTexts(page->locationsPanel()).contains(u"Nessun luogo trovato."_s));
    QVERIFY(!page->mayManage());
    QVERIFY(page->addGroupButton()->isHidden());
    QVERIFY(page->groupsPanel()->findChildren<QToolButton *>(u"deleteGroup"_s).isEmpty());
    // A click on the header folds its own panel only; the places stay open.
    page->groupsHeader()->click();
    QTRY_VERIFY(page->groupsPanel()->isHidden());
    QVERIFY(page->locationsPanel()->isVisible());
    page->groupsHeader()->click();
    QTRY_VERIFY(page->groupsPanel()->isVisible());
    // Once open again, the panel must be free of any height limit. With one left behind, rows
    // added later would be cut off.
    QTRY_COMPARE(page->groupsPanel()->maximumHeight(), QWIDGETSIZE_MAX);
    QVERIFY(labelTexts(page->groupsPanel()).contains(u"Squadra nord"_s));
}

void TestGroupsAndLocationsPage::managerAddsGroupRefusingBlanks()
{
    openAs(u"capo@alfa.example"_s, {{u"role"_s, u"admin"_s}});
    GroupsAndLocationsPage *page = pageOf(m_window);
    // The rights arrive after the page, so the button is checked only after this wait.
    QTRY_VERIFY(page->mayManage());
    QVERIFY(!page->addGroupButton()->isHidden());
    page->openAddGroup();
    auto *dialog = qobject_cast<GroupNameDialog *>(currentAppDialog(page));
    QVERIFY(dialog);
    // Spaces alone count as no name. The dialog stays open with an error on the field, and the
    // same dialog then takes the valid name.
    dialog->nameField()->edit()->setText(u"   "_s);
    dialog->saveButton()->click();
    QCOMPARE(dialog->nameField()->errorText(), u"Inserisci il nome del gruppo"_s);
    dialog->nameField()->edit()->setText(u"Squadra sud"_s);
    dialog->saveButton()->click();
    // The dialog closes by itself once the valid name is accepted.
    QTRY_VERIFY(!currentAppDialog(page));
    QTRY_VERIFY(labelTexts(page->groupsPanel()).contains(u"Squadra sud"_s));
    // Exactly one row with a members button, so the refused blank attempt left no group behind.
    QTRY_COMPARE(page->groupsPanel()->findChildren<QToolButton *>(u"groupMembers"_s).size(), 1);
}

void TestGroupsAndLocationsPage::placeWithoutChoiceIsSavedWithoutCoordinates()
{
    openAs(u"capo@alfa.example"_s, {{u"role"_s, u"admin"_s}});
    GroupsAndLocationsPage *page = pageOf(m_window);
    page->openAddLocation();
    auto *dialog = qobject_cast<LocationDialog *>(currentAppDialog(page));
    QVERIFY(dialog);
    dialog->nameField()->edit()->setText(u"Magazzino"_s);
    // The address is typed, and no suggestion is picked that could supply coordinates.
    dialog->addressField()->edit()->setText(u"Via Po 3, Torino"_s);
    dialog->saveButton()->click();
    QTRY_VERIFY(!currentAppDialog(page));
    QTRY_COMPARE(page->lists().locations().records.size(), 1);
    const Location stored = page->lists().locations().records.first();
    QCOMPARE(stored.address, u"Via Po 3, Torino"_s);
    // Both optionals stay empty rather than zero, since 0, 0 would be a real point on the map.
    QVERIFY(!stored.lat && !stored.lng);
}

void TestGroupsAndLocationsPage::failingSearchIsToldOncePerRun()
{
    // The search fails because no geocoder is set up, wherever the binary runs: the backend
    // reads its services as it opens, so it opens again with the geocoder switched off.
    const ScopedEnvironment noGeocoder({{"TARVIO_GEODATA_GEOCODERURL", QByteArray("none")}});
    // The fixture from init() was opened before the variable was set, so a new one takes its
    // place. The variable has to be set first and stay set while the backend opens.
    m_app = std::make_unique<AppFixture>();
    openAs(u"capo@alfa.example"_s, {{u"role"_s, u"admin"_s}});
    GroupsAndLocationsPage *page = pageOf(m_window);
    page->openAddLocation();
    auto *dialog = qobject_cast<LocationDialog *>(currentAppDialog(page));
    QVERIFY(dialog);
    QLineEdit *address = dialog->addressField()->edit();
    address->setText(u"via roma"_s);
    // The signal also comes after a failed search, so its count tells when each run is over.
    QSignalSpy finished(dialog, &LocationDialog::searchFinished);
    dialog->search();
    QTRY_COMPARE(finished.size(), 1);
    QWidget *bar = currentSnackBar(page);
    // The message is already there when the search reports its end, so it needs no wait.
    QVERIFY(bar);
    QVERIFY(labelTexts(bar).join(u' ').contains(u"Errore nella ricerca dei luoghi: "_s));
    QVERIFY(labelTexts(bar).join(u' ').contains(u"non configurato"_s));
    // A QPointer turns null when its widget is destroyed. If the second failure had replaced the
    // bar, the comparison below would fail, even if the new bar were given the old address.
    QPointer<QWidget> first(bar);
    // A different text, so that this is a new search and not a repeat of the first.
    address->setText(u"via roma 1"_s);
    dialog->search();
    QTRY_COMPARE(finished.size(), 2);
    // The second failure raises no further message while the first is still showing.
    QCOMPARE(currentSnackBar(page), first.data());
    // The list offers one entry even though the search failed.
    QCOMPARE(dialog->suggestionList()->count(), 1);
}

void TestGroupsAndLocationsPage::failedMembersLoadOffersRetry()
{
    // An account alone, with no company: loading the members must fail for want of a company id.
    m_app->createAccount(u"solo@example.com"_s);
    m_app->signIn(u"solo@example.com"_s);
    // The dialog gets the backend directly and lives on the stack, so neither a page nor openAs()
    // is involved.
    ManageGroupMembersDialog dialog(*m_app->backend, Group{u"g1"_s, u"Squadra"_s});
    QTRY_COMPARE(dialog.state(), ManageGroupMembersDialog::State::Failed);
    QVERIFY(dialog.loadError().contains(u"Company ID not found"_s));
    // With no members loaded, saving stays barred.
    QVERIFY(!dialog.saveButton()->isEnabled());
    // The cause of the failure is removed while the dialog stays open: the company appears, and
    // the account's user document now points to it.
    m_app->setAsServer(u"companies/A"_s, {{u"name"_s, u"Alfa"_s}});
    const QString uid = m_app->accounts().currentUser()->uid;
    m_app->setAsServer(u"users/"_s + uid, {{u"companyId"_s, u"A"_s}, {u"name"_s, u"Solo"_s}, {u"role"_s, u"admin"_s}});
    // The same dialog loads again, going from Failed to Ready without being reopened.
    dialog.retryButton()->click();
    QTRY_COMPARE(dialog.state(), ManageGroupMembersDialog::State::Ready);
    // The one row is the signed-in account, the only member the company has.
    QCOMPARE(dialog.rows().size(), 1);
}

// Opened while the server is away, the page cannot tell that Carla may manage; once the server
// is back it asks again and offers the actions, and the lists fill.
void TestGroupsAndLocationsPage::actionsReturnWithTheServer()
{
    RemotePageWindow remote([](AppContext &context, const RouteSettings &) -> QWidget * {
        return new GroupsAndLocationsPage(context);
    });
    // Written straight into the server's own store before the connection is cut, so the group
    // exists but this window has not seen it.
    remote.server.core().documents().commit(
        Caller::server(), {Write::set(u"groups/g1"_s, {{u"companyId"_s, u"acme"_s}, {u"name"_s, u"Squadra nord"_s}})});
    // Cut before the page is opened, so the page's first question about the user's rights gets no
    // answer.
    QVERIFY(remote.cutOff());
    remote.window->navigator.pushNamed(u"/groups-and-locations"_s);
    GroupsAndLocationsPage *page = nullptr;
    QTRY_VERIFY((page = remote.window->page<GroupsAndLocationsPage>()));
    // An unanswered question counts as no permission, so the actions are hidden rather than
    // offered in vain.
    QVERIFY(!page->mayManage());
    QVERIFY(page->addGroupButton()->isHidden());

    remote.server.restart();
    // Fifteen seconds instead of the usual five, because the wait includes finding the connection
    // again.
    QTRY_VERIFY_WITH_TIMEOUT(page->mayManage(), 15000);
    QVERIFY(!page->addGroupButton()->isHidden());
    QTRY_VERIFY(labelTexts(page->groupsPanel()).contains(u"Squadra nord"_s));
    // The row has its delete button too: the regained rights reach the rows and not only the
    // header.
    QTRY_VERIFY(page->groupsPanel()->findChild<QToolButton *>(u"deleteGroup"_s));
}

// `collection` is the document path and selects the panel; `kind` completes the buttons' object
// names, so that "edit" and "Group" make "editGroup".
void TestGroupsAndLocationsPage::managerDeletesRows_data()
{
    QTest::addColumn<QString>("collection");
    QTest::addColumn<QString>("kind");
    QTest::newRow("group") << u"groups"_s << u"Group"_s;
    QTest::newRow("place") << u"locations"_s << u"Location"_s;
}

// The road of a manager tidying up: a row is renamed through its own pencil and dialog, then
// deleted through its own button and the confirmation, while a live update rebuilds the list
// under the open confirmation; then the next row goes the same way. The row whose lambdas held
// the record is rebuilt away while what it handed on is still in use.
void TestGroupsAndLocationsPage::managerDeletesRows()
{
    QFETCH(QString, collection);
    QFETCH(QString, kind);
    const QVariantMap placeFields{{u"companyId"_s, u"A"_s}, {u"address"_s, u"Via Po 3, Torino"_s}};
    // Writes a group or a place, whichever the row is about. A place also gets an address.
    const auto seed = [&](const QString &id, const QString &name) {
        QVariantMap fields = collection == u"groups"_s ? QVariantMap{{u"companyId"_s, u"A"_s}} : placeFields;
        fields.insert(u"name"_s, name);
        m_app->setAsServer(collection + u'/' + id, fields);
    };
    seed(u"first"_s, u"Primo"_s);
    // One row is kept in each list whatever the data row deletes, so the end of the test can show
    // that both lists survived.
    m_app->setAsServer(u"groups/keep"_s, {{u"companyId"_s, u"A"_s}, {u"name"_s, u"Squadra nord"_s}});
    QVariantMap keptPlace = placeFields;
    keptPlace.insert(u"name"_s, u"Sede"_s);
    m_app->setAsServer(u"locations/keep"_s, keptPlace);
    openAs(u"capo@alfa.example"_s, {{u"role"_s, u"admin"_s}});
    GroupsAndLocationsPage *page = pageOf(m_window);
    QTRY_VERIFY(page->mayManage());
    QWidget *panel = collection == u"groups"_s ? page->groupsPanel() : page->locationsPanel();
    // All rows use the same object names for their buttons, so a button is told apart by the
    // labels beside it. The name must match a whole label: "Primo" does not find the row "Primo
    // rinominato".
    const auto rowButton = [panel](const QString &name, const QString &rowName) -> QToolButton * {
        for (QToolButton *button : panel->findChildren<QToolButton *>(name))
            if (labelTexts(button->parentWidget()).contains(rowName))
                return button;
        return nullptr;
    };

    QToolButton *edit = nullptr;
    // Looked up by the old name, as the rename has yet to happen.
    QTRY_VERIFY((edit = rowButton(u"edit"_s + kind, u"Primo"_s)));
    edit->click();
    QWidget *dialog = currentAppDialog(page);
    QVERIFY(dialog);
    // The two kinds have different dialogs. If the first cast fails, the dialog has to be the one
    // for places.
    if (auto *group = qobject_cast<GroupNameDialog *>(dialog)) {
        group->nameField()->edit()->setText(u"Primo rinominato"_s);
        group->saveButton()->click();
    } else {
        auto *place = qobject_cast<LocationDialog *>(dialog);
        QVERIFY(place);
        place->nameField()->edit()->setText(u"Primo rinominato"_s);
        place->saveButton()->click();
    }
    QTRY_VERIFY(!currentAppDialog(page));
    // Read from the backend, so the rename is known to be stored and not merely shown.
    QTRY_COMPARE(m_app->readAsServer(collection + u"/first"_s)->value(u"name"_s).toString(), u"Primo rinominato"_s);

    // A QPointer, because the test has to notice when the list destroys this button.
    QPointer<QToolButton> remove;
    // Finding the new name also shows that the list was rebuilt after the rename.
    QTRY_VERIFY((remove = rowButton(u"delete"_s + kind, u"Primo rinominato"_s)));
    remove->click();
    QWidget *confirm = nullptr;
    QTRY_VERIFY((confirm = currentAppDialog(page)));
    // A new row changes the list while the confirmation for the first one is still open.
    seed(u"second"_s, u"Secondo"_s);
    // The button that opened the confirmation is now gone, and its row with it. Only then does the
    // confirmation below test what the test is for.
    QTRY_VERIFY(!remove);
    QTRY_VERIFY(rowButton(u"delete"_s + kind, u"Secondo"_s));
    // The deletion must still hit the first row, although the widget that asked for it no longer
    // exists.
    confirm->findChild<QPushButton *>(u"confirmButton"_s)->click();
    QTRY_VERIFY(!m_app->readAsServer(collection + u"/first"_s));
    QTRY_VERIFY(!rowButton(u"delete"_s + kind, u"Primo rinominato"_s));

    // The second row was created by the rebuild itself, so its button has to work just like that
    // of a row loaded with the page.
    QTRY_VERIFY((remove = rowButton(u"delete"_s + kind, u"Secondo"_s)));
    remove->click();
    QTRY_VERIFY((confirm = currentAppDialog(page)));
    confirm->findChild<QPushButton *>(u"confirmButton"_s)->click();
    QTRY_VERIFY(!m_app->readAsServer(collection + u"/second"_s));
    QTRY_VERIFY(!rowButton(u"delete"_s + kind, u"Secondo"_s));
    // The page still answers: each list keeps the row it did not delete.
    QVERIFY(page->findChild<QToolButton *>(u"deleteGroup"_s));
    // Both buttons are looked for in either data row, so the list that was not worked on is
    // checked as well.
    QVERIFY(page->findChild<QToolButton *>(u"deleteLocation"_s));
}

void TestGroupsAndLocationsPage::rowAndPanelIconsReadInBothThemes_data()
{
    // These rows come from the shared theme helper and supply `firstDark` and `dark`, the themes
    // before and after the switch.
    addThemeSwitchRows();
}

// The rows' pencils read 3:1 on the row and on their own face when hovered; the panels' arrows
// on the header, open or closed, in the theme switched to, also once a panel is closed after
// the switch.
void TestGroupsAndLocationsPage::rowAndPanelIconsReadInBothThemes()
{
    QFETCH(bool, firstDark);
    QFETCH(bool, dark);
    // Each panel needs a row, since the pencils examined below sit in the rows.
    m_app->setAsServer(u"groups/g1"_s, {{u"companyId"_s, u"A"_s}, {u"name"_s, u"Squadra nord"_s}});
    m_app->setAsServer(u"locations/l1"_s,
                       {{u"companyId"_s, u"A"_s}, {u"name"_s, u"Sede"_s}, {u"address"_s, u"Via Po 3, Torino"_s}});
    openAs(u"capo@alfa.example"_s, {{u"role"_s, u"admin"_s}});
    GroupsAndLocationsPage *page = pageOf(m_window);
    // The pencils appear only once the rights are known and the lists are loaded.
    QTRY_VERIFY(page->findChild<QToolButton *>(u"editGroup"_s) && page->findChild<QToolButton *>(u"editLocation"_s));
    // The colours below are measured against the palette returned here, so icons still drawn for
    // the first theme would show up as too weak.
    const QPalette palette = switchThemes(page, firstDark, dark);
    // This folds the groups after the switch and leaves the places open, so one arrow is checked
    // closed and the other open.
    page->groupsHeader()->click();

    for (const QString &name : {u"editGroup"_s, u"editLocation"_s}) {
        const QColor strokes = strokeColour(page->findChild<QToolButton *>(name)->icon().pixmap(22, 22).toImage());
        // The strokes must be nearly opaque, as the contrast is worked out from their colour: a
        // faint stroke would look weaker than the figure says.
        QVERIFY2(strokes.alpha() > 200, qPrintable(name));
        for (const QPalette::ColorRole under : {QPalette::Base, QPalette::Button})
            QVERIFY2(contrast(strokes, palette.color(under)) >= 3.0, qPrintable(name % u' ' % strokes.name()));
    }
    const QList<QLabel *> arrows = page->findChildren<QLabel *>(u"panelArrow"_s);
    // One arrow for each panel. Without this count, the loop below would pass on an empty list.
    QCOMPARE(arrows.size(), 2);
    for (QLabel *arrow : arrows) {
        const QColor strokes = strokeColour(arrow->pixmap().toImage());
        QVERIFY(strokes.alpha() > 200);
        for (const QPalette::ColorRole under : {QPalette::Window, QPalette::Button})
            QVERIFY2(contrast(strokes, palette.color(under)) >= 3.0, qPrintable(strokes.name()));
    }
}

QTEST_MAIN(TestGroupsAndLocationsPage)
#include "tst_groups_and_locations_page.moc"
