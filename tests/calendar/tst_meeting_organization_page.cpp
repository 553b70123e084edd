/*
 * Drives the meeting organization page inside a full CalendarWindow and checks what a user would
 * see: painted row texts, dialogs, snack bars and the documents left on the test server. A test
 * signs in a user, optionally seeds meetings, opens the page through the navigator and then acts
 * with mouse clicks. The window runs on the fixture's backend, so a document written with
 * setAsServer can reach the page and a save can be read back. Since the page reacts
 * asynchronously, results are mostly awaited with QTRY macros or the waiting helpers.
 */
#include "calendar/event_picker_dialog.h"
#include "calendar/meeting_dialog.h"
#include "calendar/meeting_organization_page.h"
#include "calendar/meeting_row_delegate.h"
#include "domain/calendar/meeting_list_model.h"
#include "domain/calendar/meeting_list_state.h"
#include "shell/onboarding_service.h"
#include "support/app_fixture.h"
#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/floating_action_button.h"
#include "ui/form_field.h"
#include "ui/snack_bar.h"
#include "calendar_window.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QPushButton>
#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// Meetings are chosen from today on, so the events lie ahead.
const QDateTime kStart(QDate::currentDate().addDays(7), QTime(9, 0));

// Times go into the documents as a Timestamp, not as a plain QDateTime, so the seeded data has the
// type the page's own reads work with.
QVariant at(const QDateTime &when)
{
    return QVariant::fromValue(Timestamp::fromDateTime(when));
}

// The spaces around the location are deliberate: emptyListLeadsToThePicker expects the dialog to
// show the address without them. Leaving out the groups stores an empty groupIds list, as for
// "dinner".
QVariantMap eventData(const QString &title, const QDateTime &start, const QStringList &groups = {})
{
    QVariantList groupIds;
    for (const QString &group : groups)
        groupIds << group;
    return {{u"companyId"_s, u"c1"_s},  {u"title"_s, title},     {u"location"_s, u"  Via Padova 120, Milano "_s},
            {u"start"_s, at(start)},    {u"groupIds"_s, groupIds}, {u"employeeIds"_s, QVariantList()},
            {u"visibilityType"_s, u"restricted"_s}};
}

// The event id is "visit" whatever name is passed, so eventName is free text for telling rows
// apart. Latitude and longitude are set together or both left null. With kStart at 09:00, the
// meeting time is 08:00 (3600 s earlier) and the departure 08:10 (3000 s earlier).
QVariantMap meetingData(const QString &eventName, const QStringList &groups, std::optional<double> lat = std::nullopt)
{
    QVariantList groupIds;
    for (const QString &group : groups)
        groupIds << group;
    return {{u"companyId"_s, u"c1"_s},
            {u"eventId"_s, u"visit"_s},
            {u"eventName"_s, eventName},
            {u"meetingPointAddress"_s, u"Piazza Loreto"_s},
            {u"meetingPointLat"_s, lat ? QVariant(*lat) : QVariant()},
            {u"meetingPointLng"_s, lat ? QVariant(9.2) : QVariant()},
            {u"meetingTime"_s, at(kStart.addSecs(-3600))},
            {u"departureTime"_s, at(kStart.addSecs(-3000))},
            {u"groupIds"_s, groupIds}};
}

} // namespace

// Qt Test runs the private slots as test cases, with init before and cleanup after each one, so no
// test sees documents or a signed-in user left by another.
class TestMeetingOrganizationPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void managerOrganisesTheCalendarsEvent();
    void unknownEventOffersThePicker();
    void emptyListLeadsToThePicker();
    void savingNeedsEveryField();
    void managerEditsAndDeletes();
    void othersReadTheirGroupsMeetings();
    void addressOpensTheMap();
    void narrowWindowKeepsTheCard();
    void thousandMeetingsScrollInOneView();
    void tourShowsForANewUser();

private:
    void signIn(const QVariantMap &fields, bool tourSeen = true);
    MeetingOrganizationPage *openPage(const QVariant &arguments = {});
    template<typename Dialog>
    Dialog *dialogOf(QWidget *page);
    // The rows the list shows; their painted texts; a click on one of their actions.
    int rows(MeetingOrganizationPage *page) const;
    QStringList rowTexts(MeetingOrganizationPage *page, int row) const;
    bool clickRow(MeetingOrganizationPage *page, int row, MeetingRowDelegate::Action action) const;
    QString snackText() const;

    // The window is built on the fixture's backend and has to go first. Members are destroyed in
    // reverse order of declaration, so keep m_app above m_window.
    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<CalendarWindow> m_window;
};

void TestMeetingOrganizationPage::init()
{
    m_app = std::make_unique<AppFixture>();
    m_window = std::make_unique<CalendarWindow>(*m_app->backend, m_app->dir.filePath(u"prefs.ini"_s));
    // Both events lie ahead: "visit" starts in seven days, "dinner" two days earlier, in five. The
    // tests rely on this order when they look at the event lists, and on only "visit" having a
    // group.
    m_app->setAsServer(u"events/visit"_s, eventData(u"Sopralluogo cantiere"_s, kStart, {u"g1"_s}));
    m_app->setAsServer(u"events/dinner"_s, eventData(u"Cena aziendale"_s, kStart.addDays(-2)));
}

void TestMeetingOrganizationPage::cleanup()
{
    // Same order as the members' own destruction: the window is gone before the backend it was
    // given.
    m_window.reset();
    m_app.reset();
}

// Creates a member of company c1 from the given role, permissions or groups and signs in as that
// member. Tests call it before openPage.
void TestMeetingOrganizationPage::signIn(const QVariantMap &fields, bool tourSeen)
{
    QVariantMap user = fields;
    // This flag marks the page's tour as already seen. tourShowsForANewUser leaves it out and
    // expects the tour to appear.
    if (tourSeen)
        user.insert(u"onboardingFlags"_s, QVariantList{u"pageTours.meeting"_s});
    m_app->createMember(u"c1"_s, u"giulia@example.com"_s, user);
    m_app->signIn(u"giulia@example.com"_s);
}

// Pushes the page and waits until its list has left the Waiting state, for at most 10 seconds.
// Returns null on a timeout or when another page is on top, so callers check the result before
// using it. The arguments may carry a whole event, an event id with a title, or nothing.
MeetingOrganizationPage *TestMeetingOrganizationPage::openPage(const QVariant &arguments)
{
    m_window->navigator.pushNamed(u"/meeting-organization"_s, arguments);
    auto *page = qobject_cast<MeetingOrganizationPage *>(m_window->navigator.currentPage());
    if (page && !QTest::qWaitFor([page] { return page->state().listState() != MeetingListState::ListState::Waiting; },
                                 10000))
        return nullptr;
    return page;
}

// Polls for up to 5 seconds until the current dialog is of the wanted type. A dialog of another
// type counts as not there yet, which lets a test wait for the MeetingDialog while the picker is
// still closing.
template<typename Dialog>
Dialog *TestMeetingOrganizationPage::dialogOf(QWidget *page)
{
    // The wait's own result can be dropped, because a timeout leaves this pointer null.
    Dialog *dialog = nullptr;
    (void)QTest::qWaitFor([&] { return (dialog = qobject_cast<Dialog *>(currentAppDialog(page))) != nullptr; }, 5000);
    return dialog;
}

// A hidden list counts as empty even if its model still has rows, so the number stands for what
// the user can see.
int TestMeetingOrganizationPage::rows(MeetingOrganizationPage *page) const
{
    return page->meetingList()->isVisible() ? page->model().rowCount() : 0;
}

QStringList TestMeetingOrganizationPage::rowTexts(MeetingOrganizationPage *page, int row) const
{
    return page->rowDelegate()->rowTexts(page->model().index(row));
}

// Clicks where the delegate places the action. A false result means the row does not offer that
// action, which othersReadTheirGroupsMeetings uses as a check; true only says that the click was
// sent, not that anything came of it.
bool TestMeetingOrganizationPage::clickRow(MeetingOrganizationPage *page, int row,
                                           MeetingRowDelegate::Action action) const
{
    QListView *view = page->meetingList();
    const QModelIndex index = page->model().index(row);
    // Scrolling comes before measuring: visualRect gives viewport coordinates, which change with
    // the scroll position, and the click has to land inside the viewport.
    view->scrollTo(index);
    const QRect target = page->rowDelegate()->actionRect(view->visualRect(index), view->font(), index, action);
    if (target.isEmpty())
        return false;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, target.center());
    return true;
}

// Joins the labels of the current snack bar, or gives an empty string when there is none, so it
// can be polled with QTRY_COMPARE until the message appears.
QString TestMeetingOrganizationPage::snackText() const
{
    QWidget *bar = currentSnackBar(&m_window->navigator);
    return bar ? labelTexts(bar).join(u' ') : QString();
}

void TestMeetingOrganizationPage::managerOrganisesTheCalendarsEvent()
{
    signIn({{u"permissions"_s, QVariantList{u"meeting_organization.manage"_s}}});
    // The event the calendar passes on, here one the page's own read would not list.
    Event fromCalendar;
    // No document "fair" exists on the server, so the dialog can only know this event from the
    // page's arguments.
    fromCalendar.id = u"fair"_s;
    fromCalendar.title = u"Fiera"_s;
    fromCalendar.start = kStart.addDays(1);
    fromCalendar.location = u" Fiera Milano, Rho "_s;
    fromCalendar.groupIds = QStringList{u"g2"_s};
    MeetingOrganizationPage *page = openPage(QVariantMap{{u"event"_s, QVariant::fromValue(fromCalendar)}});
    QVERIFY(page);
    auto *dialog = dialogOf<MeetingDialog>(page);
    QVERIFY(dialog);
    // Three entries are the two seeded events plus the one passed in. Index 2 fits an order by
    // start: five, seven and eight days from today.
    QCOMPARE(dialog->eventBox()->count(), 3);
    QCOMPARE(dialog->eventBox()->currentIndex(), 2);
    QCOMPARE(dialog->meetingPointField()->text(), u"Fiera Milano, Rho"_s);
    QCOMPARE(dialog->meetingTimeField()->text(), MeetingForm::timeText(fromCalendar.start));
    // The meeting time is filled from the event's start while the departure stays empty, and the
    // save below succeeds without it.
    QCOMPARE(dialog->departureField()->text(), QString());

    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QTRY_COMPARE(snackText(), u"Organizzazione ritrovo creata con successo"_s);
    QVERIFY(!currentAppDialog(page));
    QTRY_COMPARE(rows(page), 1);
    const QStringList row = rowTexts(page, 0);
    QVERIFY2(row.contains(u"Fiera"_s), qPrintable(row.join(u'|')));
    QVERIFY(row.contains(u"Ritrovo: "_s + MeetingForm::timeText(fromCalendar.start)));
    QVERIFY(row.contains(u"Fiera Milano, Rho"_s));
    // The test never chose an id for the new meeting, so it is taken from the row before the
    // stored values are looked up.
    const QString id = page->model().index(0).data(MeetingListModel::MeetingIdRole).toString();
    const MeetingOrganization stored = *page->state().meetingOf(id);
    QCOMPARE(stored.eventId, u"fair"_s);
    QCOMPARE(stored.groupIds, QStringList{u"g2"_s});
    QVERIFY(!stored.meetingPointLat);
}

void TestMeetingOrganizationPage::unknownEventOffersThePicker()
{
    signIn({{u"role"_s, u"admin"_s}});
    // No event has the id "gone", so the page cannot preselect one and falls back to the picker
    // with a message.
    MeetingOrganizationPage *page = openPage(QVariantMap{{u"eventId"_s, u"gone"_s}, {u"eventTitle"_s, u"Nessuno"_s}});
    QVERIFY(page);
    auto *picker = dialogOf<EventPickerDialog>(page);
    QVERIFY(picker);
    QCOMPARE(snackText(), u"Impossibile trovare la commessa selezionata. Seleziona una commessa dall'elenco."_s);
    QStringList titles;
    for (const Event &event : picker->shownEvents())
        titles << event.title;
    QCOMPARE(titles, (QStringList{u"Cena aziendale"_s, u"Sopralluogo cantiere"_s}));
    QTest::mouseClick(picker->findChild<QPushButton *>(u"cancelButton"_s), Qt::LeftButton);
    QTRY_VERIFY(!currentAppDialog(page));
}

void TestMeetingOrganizationPage::emptyListLeadsToThePicker()
{
    signIn({{u"role"_s, u"admin"_s}});
    MeetingOrganizationPage *page = openPage();
    QVERIFY(page);
    QVERIFY(labelTexts(page).contains(u"Nessun ritrovo organizzato."_s));
    QVERIFY(page->newMeetingButton()->isVisible());
    auto *create = page->findChild<QPushButton *>(u"emptyNewMeetingButton"_s);
    QVERIFY(create);
    QTest::mouseClick(create, Qt::LeftButton);
    auto *picker = dialogOf<EventPickerDialog>(page);
    QVERIFY(picker);
    // The last row is the later of the two events, "visit"; the dialog opened from it must
    // therefore carry that id and its trimmed address.
    QTest::mouseClick(picker->findChildren<QPushButton *>(u"eventRow"_s).constLast(), Qt::LeftButton);
    auto *dialog = dialogOf<MeetingDialog>(page);
    QVERIFY(dialog);
    QCOMPARE(dialog->form().selected()->id, u"visit"_s);
    QCOMPARE(dialog->meetingPointField()->text(), u"Via Padova 120, Milano"_s);
}

void TestMeetingOrganizationPage::savingNeedsEveryField()
{
    signIn({{u"role"_s, u"admin"_s}});
    // init seeds both events for every test, so they are removed here, before the page opens, to
    // get a dialog with nothing to choose from.
    m_app->removeAsServer(u"events/visit"_s);
    m_app->removeAsServer(u"events/dinner"_s);
    MeetingOrganizationPage *page = openPage();
    QVERIFY(page);
    // Without events the dialog opens empty and cannot be saved.
    QTest::mouseClick(page->newMeetingButton(), Qt::LeftButton);
    auto *dialog = dialogOf<MeetingDialog>(page);
    QVERIFY(dialog);
    QVERIFY(!dialog->eventBox()->isEnabled());
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    // The errors are compared without waiting, so validation has to happen within the click
    // itself.
    QCOMPARE(dialog->eventError(), u"Seleziona un evento"_s);
    QCOMPARE(dialog->meetingPointField()->errorText(), u"Seleziona un punto di ritrovo"_s);
    QCOMPARE(dialog->meetingTimeField()->errorText(), u"Seleziona orario ritrovo"_s);
    QCOMPARE(currentAppDialog(page), dialog);
}

void TestMeetingOrganizationPage::managerEditsAndDeletes()
{
    signIn({{u"role"_s, u"admin"_s}});
    // The seeded meeting points to "visit" through its eventId, which is how the edit dialog finds
    // its selected event further down.
    m_app->setAsServer(u"meeting_organizations/m1"_s, meetingData(u"Sopralluogo cantiere"_s, {u"g1"_s}));
    MeetingOrganizationPage *page = openPage();
    QVERIFY(page);
    QTRY_COMPARE(rows(page), 1);
    QCOMPARE(rowTexts(page, 0), (QStringList{u"Sopralluogo cantiere"_s, u"Modifica"_s, u"Elimina"_s,
                                             u"Ritrovo: "_s + MeetingForm::timeText(kStart.addSecs(-3600)),
                                             u"Partenza: "_s + MeetingForm::timeText(kStart.addSecs(-3000)),
                                             u"Piazza Loreto"_s}));

    QVERIFY(clickRow(page, 0, MeetingRowDelegate::Action::Edit));
    auto *dialog = dialogOf<MeetingDialog>(page);
    QVERIFY(dialog);
    QVERIFY(dialog->form().isEditing());
    QCOMPARE(dialog->form().selected()->id, u"visit"_s);
    // Another event keeps the meeting's time; the departure can be taken off.
    dialog->eventBox()->activated(dialog->eventBox()->findData(u"dinner"_s));
    // Both events start at 09:00, so still reading 08:00 shows that the new event's start did not
    // replace the meeting's own time.
    QCOMPARE(dialog->meetingTimeField()->text(), MeetingForm::timeText(kStart.addSecs(-3600)));
    dialog->clearDeparture();
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QTRY_COMPARE(snackText(), u"Organizzazione ritrovo aggiornata con successo"_s);
    QTRY_VERIFY(rowTexts(page, 0).contains(u"Cena aziendale"_s));
    // Without a departure the row has no "Partenza" line.
    QCOMPARE(rowTexts(page, 0).size(), 5);
    const QVariantMap stored = *m_app->readAsServer(u"meeting_organizations/m1"_s);
    // isNull holds for a stored null as well as for a missing key, so either way of clearing the
    // departure passes.
    QVERIFY(stored.value(u"departureTime"_s).isNull());
    QVERIFY(stored.value(u"meetingPointLat"_s).isNull());
    // The groups follow the event: "dinner" has none, so the g1 stored before must be gone.
    QCOMPARE(stored.value(u"groupIds"_s).toList(), QVariantList());

    // Asks to delete the first row and presses the button with the given object name. The dialog
    // is recognised by its own object name, so a different dialog on top would not be answered by
    // mistake.
    const auto askToDelete = [&](const QString &answer) {
        QVERIFY(clickRow(page, 0, MeetingRowDelegate::Action::Delete));
        QWidget *confirm = nullptr;
        QTRY_VERIFY((confirm = currentAppDialog(page)) && confirm->objectName() == u"confirmDialog"_s);
        QVERIFY(labelTexts(confirm).contains(u"Sei sicuro di voler eliminare questa organizzazione ritrovo?"_s));
        QTest::mouseClick(confirm->findChild<QPushButton *>(answer), Qt::LeftButton);
    };
    askToDelete(u"cancelButton"_s);
    QTRY_VERIFY(!currentAppDialog(page));
    // Cancelling must leave the document on the server; only the second round, with the confirm
    // button, removes it.
    QVERIFY(m_app->readAsServer(u"meeting_organizations/m1"_s));
    askToDelete(u"confirmButton"_s);
    QTRY_COMPARE(snackText(), u"Organizzazione ritrovo eliminata con successo"_s);
    QTRY_COMPARE(rows(page), 0);
    QVERIFY(page->findChild<QWidget *>(u"meetingsEmptyState"_s));
    QVERIFY(!m_app->readAsServer(u"meeting_organizations/m1"_s));
}

void TestMeetingOrganizationPage::othersReadTheirGroupsMeetings()
{
    // This user has neither a role nor a permission, only group g1. Of the three meetings below
    // just "mine" may be listed: "theirs" belongs to g2, and one without groups is shown to no
    // ordinary member.
    signIn({{u"groups"_s, QVariantList{u"g1"_s}}});
    m_app->setAsServer(u"meeting_organizations/mine"_s, meetingData(u"Sopralluogo cantiere"_s, {u"g1"_s}));
    m_app->setAsServer(u"meeting_organizations/theirs"_s, meetingData(u"Altro gruppo"_s, {u"g2"_s}));
    m_app->setAsServer(u"meeting_organizations/nobody"_s, meetingData(u"Senza gruppi"_s, {}));
    // "visit" is a known event, yet passing it must not open a dialog for someone who cannot
    // manage meetings.
    MeetingOrganizationPage *page = openPage(QVariantMap{{u"eventId"_s, u"visit"_s}});
    QVERIFY(page);
    QTRY_COMPARE(rows(page), 1);
    QVERIFY(rowTexts(page, 0).contains(u"Sopralluogo cantiere"_s));
    QVERIFY(!rowTexts(page, 0).contains(u"Modifica"_s));
    QVERIFY(!rowTexts(page, 0).contains(u"Elimina"_s));
    QVERIFY(!clickRow(page, 0, MeetingRowDelegate::Action::Edit));
    QVERIFY(!clickRow(page, 0, MeetingRowDelegate::Action::Delete));
    QVERIFY(!page->newMeetingButton()->isVisible());
    QVERIFY(!currentAppDialog(page));

    // A meeting organised meanwhile for the group shows up at once.
    m_app->setAsServer(u"meeting_organizations/later"_s, meetingData(u"Cena aziendale"_s, {u"g1"_s, u"g3"_s}));
    QTRY_COMPARE(rows(page), 2);
}

void TestMeetingOrganizationPage::addressOpensTheMap()
{
    signIn({{u"groups"_s, QVariantList{u"g1"_s}}});
    // The latitude brings the fixed longitude 9.2 with it, hence the expected
    // "geo:45.5,9.2?q=45.5,9.2".
    m_app->setAsServer(u"meeting_organizations/placed"_s, meetingData(u"Con posizione"_s, {u"g1"_s}, 45.5));
    MeetingOrganizationPage *page = openPage();
    QVERIFY(page);
    QTRY_COMPARE(rows(page), 1);
    // A click beside the address, on the row's empty part, opens nothing.
    QListView *view = page->meetingList();
    const QRect link = page->rowDelegate()->actionRect(view->visualRect(page->model().index(0)), view->font(),
                                                       page->model().index(0), MeetingRowDelegate::Action::OpenMap);
    // Lands 40 pixels right of the address but at its height, so only the delegate's action
    // rectangle, not the whole line, may react.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(link.right() + 40, link.center().y()));
    QVERIFY(m_window->browser.opened.isEmpty());
    QVERIFY(clickRow(page, 0, MeetingRowDelegate::Action::OpenMap));
    QCOMPARE(m_window->browser.opened.constLast().toString(), u"geo:45.5,9.2?q=45.5,9.2"_s);
}

void TestMeetingOrganizationPage::narrowWindowKeepsTheCard()
{
    signIn({{u"role"_s, u"admin"_s}});
    m_app->setAsServer(u"meeting_organizations/m1"_s, meetingData(u"Sopralluogo cantiere"_s, {u"g1"_s}));
    MeetingOrganizationPage *page = openPage();
    QVERIFY(page);
    // The size is the basis of the checks below: rows at most 700 - 64 = 636 pixels wide and a
    // meetings area of 850 * 0.6 = 510 pixels.
    m_window->navigator.resize(700, 850);
    QTRY_COMPARE(rows(page), 1);
    QListView *view = page->meetingList();
    QTRY_VERIFY(view->visualRect(page->model().index(0)).width() <= 700 - 64);
    const QRect button(page->newMeetingButton()->geometry());
    QVERIFY(page->rect().contains(button));
    // The buttons stay inside the row.
    const QModelIndex first = page->model().index(0);
    const QRect remove =
        page->rowDelegate()->actionRect(view->visualRect(first), view->font(), first, MeetingRowDelegate::Action::Delete);
    QVERIFY(view->viewport()->rect().contains(remove));
    // The meetings area is 60 % of the window's height.
    QCOMPARE(page->meetingsArea()->height(), int(850 * 0.6));
}

void TestMeetingOrganizationPage::thousandMeetingsScrollInOneView()
{
    signIn({{u"role"_s, u"admin"_s}});
    for (int index = 0; index < 1000; ++index) {
        QVariantMap meeting = meetingData(u"Sopralluogo %1"_s.arg(index), {u"g1"_s});
        meeting.insert(u"meetingPointAddress"_s, u"Via Roma %1, Milano"_s.arg(index));
        // Ids are padded to four digits, from m0000 to m0999, so that sorting them as text matches
        // their numeric order.
        m_app->setAsServer(u"meeting_organizations/m%1"_s.arg(index, 4, 10, QChar(u'0')), meeting);
    }
    MeetingOrganizationPage *page = openPage();
    QVERIFY(page);
    QTRY_COMPARE(rows(page), 1000);
    // One view paints every row: no widget per meeting point.
    QVERIFY(page->findChildren<QPushButton *>().size() < 10);
    // A maximum above zero means that the rows overflow the viewport, so the list itself scrolls.
    QVERIFY(page->meetingList()->verticalScrollBar()->maximum() > 0);
    // The last row's actions are reached by scrolling the list, inside the area.
    QVERIFY(clickRow(page, 999, MeetingRowDelegate::Action::Edit));
    auto *dialog = dialogOf<MeetingDialog>(page);
    QVERIFY(dialog);
    QVERIFY(dialog->form().isEditing());
    // The expected address comes from the model, not from a fixed "Via Roma 999": the meetings
    // share one meeting time, so the test does not depend on which of them ends up last.
    QCOMPARE(dialog->meetingPointField()->text(), page->model().index(999).data(MeetingListModel::AddressRole).toString());
}

void TestMeetingOrganizationPage::tourShowsForANewUser()
{
    signIn({{u"groups"_s, QVariantList{u"g1"_s}}}, false);
    MeetingOrganizationPage *page = openPage();
    QVERIFY(page);
    OnboardingService &tours = m_window->context.holder<OnboardingService>();
    // openPage waits for the list only, and the tour may start later, so its state is polled.
    QTRY_VERIFY(tours.isTourShowing());
}

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included here, after the class.
QTEST_MAIN(TestMeetingOrganizationPage)
#include "tst_meeting_organization_page.moc"
