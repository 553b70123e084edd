/*
 * Drives the calendar page and its dialogs through clicks and typed text, then checks labels,
 * recorded routes, opened addresses and stored documents. For each test init() builds a new
 * backend and window and seeds one event with one colleague's answer. A test adds any documents of
 * its own, signs in, and only then opens the page, so that the first load already finds the data.
 * The helpers that open a page or dialog return null on failure, which callers check before going
 * on. Loading and saving finish through the event loop, hence the many waiting checks.
 */
#include "calendar/add_event_dialog.h"
#include "calendar/calendar_month_grid.h"
#include "calendar/calendar_page.h"
#include "calendar/calendar_routes.h"
#include "calendar/event_card.h"
#include "calendar/event_details_dialog.h"
#include "calendar/meeting_point_dialog.h"
#include "domain/calendar/calendar_day_model.h"
#include "domain/calendar/calendar_month_model.h"
#include "domain/calendar/calendar_state.h"
#include "platform/preferences.h"
#include "platform/system_browser.h"
#include "shell/app_context.h"
#include "shell/navigator.h"
#include "shell/onboarding_service.h"
#include "shell/route_pages.h"
#include "support/app_fixture.h"
#include "support/remote_page_window.h"
#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/form_field.h"
#include "ui/snack_bar.h"
#include "calendar_window.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <QUrl>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// A Thursday in mid-month: the day after it is still in May, so tests can select a neighbouring
// day without changing the month.
const QDate kDay(2026, 5, 14);

// Wraps the time as a Timestamp, the type the seeded documents carry for times, rather than as a
// plain QDateTime.
QVariant at(const QDateTime &when)
{
    return QVariant::fromValue(Timestamp::fromDateTime(when));
}

} // namespace

// Qt Test runs the private slots as tests, except init(), cleanup() and the `_data` functions,
// which supply rows. The helpers under plain `private` are not slots, so they are never run as
// tests.
class TestCalendarPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so rows share
    // no documents and no window.
    void init();
    void cleanup();

    void opensOnTheRouteDay();
    void monthChangesKeepTheSelectedDay();
    void employeeAnswersAvailableAndTheDayTurnsGreen();
    void managerSeesWhoComesAndAddsAMeetingPoint();
    void ownAnswerChangesWhoComes();
    void organizeLeadsToTheMeetingPage();
    void narrowWindowStacksThePanel();
    void onlyCalendarManagersAddEvents_data();
    void onlyCalendarManagersAddEvents();
    void managerAddsAnEventForTheSelectedDay();
    void customPlaceKeepsThePreviousOneOnCancel();
    void addEventSaysTheDayAndDropsMendedErrors();
    void addEventBoundsTheTitle_data();
    void addEventBoundsTheTitle();
    void addingWithTheServerAwaySaysSo();
    void tourShowsOnTheFirstOpening();
    void detailsShowTheMeetingsDeparture();
    void aBusyDayKeepsTheMonthInView_data();
    void aBusyDayKeepsTheMonthInView();

private:
    void signIn(const QVariantMap &fields);
    // The argument must hold a QDateTime to choose the day; the default selects kDay.
    CalendarPage *openPage(const QVariant &argument = QDateTime(kDay, QTime(9, 0)));
    // Works only while the selected day shows exactly one card, and gives null otherwise.
    EventDetailsDialog *openDetails(CalendarPage *page);
    // "Aggiungi Evento" opened from the page, once its lists are in.
    static AddEventDialog *openAddEvent(CalendarPage *page);
    QString snackText() const;

    // Declared before the window so that, even without cleanup(), reverse destruction takes the
    // window down before the backend it refers to.
    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<CalendarWindow> m_window;
    // Set by signIn() and empty before it. It completes the path of the user's own answer, which
    // is stored under the event by user id.
    QString m_uid;
};

void TestCalendarPage::init()
{
    m_app = std::make_unique<AppFixture>();
    // The fixture has to come first: the window takes its backend by reference and keeps its
    // preferences file in the fixture's directory.
    m_window = std::make_unique<CalendarWindow>(*m_app->backend, m_app->dir.filePath(u"prefs.ini"_s));
    // The spaces around the location matter: the card shows them as stored, while the details
    // dialog and the map search use the trimmed text. Tests check both forms.
    m_app->setAsServer(u"events/visit"_s,
                       {{u"companyId"_s, u"c1"_s},
                        {u"title"_s, u"Sopralluogo cantiere"_s},
                        {u"location"_s, u" Via Padova 120, Milano "_s},
                        {u"description"_s, u"Portare il preventivo"_s},
                        {u"start"_s, at(QDateTime(kDay, QTime(9, 0)))},
                        {u"end"_s, at(QDateTime(kDay, QTime(11, 30)))},
                        {u"groupIds"_s, QVariantList{u"g1"_s}},
                        {u"employeeIds"_s, QVariantList()},
                        {u"visibilityType"_s, u"restricted"_s},
                        {u"hasCarProvider"_s, true}});
    // This colleague's "available" answer makes "Luca Ferrari" the one participant listed before
    // the signed-in user answers.
    m_app->setAsServer(u"users/colleague"_s,
                       {{u"companyId"_s, u"c1"_s}, {u"name"_s, u"Luca"_s}, {u"surname"_s, u"Ferrari"_s}, {u"hasCar"_s, true}});
    m_app->setAsServer(u"events/visit/availability/colleague"_s, {{u"status"_s, u"available"_s}});
}

// The window goes first because its pages still refer to the fixture's backend.
void TestCalendarPage::cleanup()
{
    m_window.reset();
    m_app.reset();
}

void TestCalendarPage::signIn(const QVariantMap &fields)
{
    // The page's guided tour, seen before, stays closed unless `fields` say otherwise.
    QVariantMap user{{u"name"_s, u"Giulia"_s},
                     {u"surname"_s, u"Esposito"_s},
                     {u"onboardingFlags"_s, QVariantList{u"pageTours.calendar"_s}}};
    // For a key present in both maps the inserted value wins. Passing an empty `onboardingFlags`
    // list therefore replaces the default one, and passing only a role keeps the name and the
    // flag.
    user.insert(fields);
    // The member has to exist before the sign-in that follows, which finds the account by this
    // address.
    m_uid = m_app->createMember(u"c1"_s, u"giulia@example.com"_s, user);
    m_app->signIn(u"giulia@example.com"_s);
}

// Returns null in two cases: the route did not produce a CalendarPage, or its data was not loaded
// within ten seconds. A page that is returned can be checked at once without further waiting.
CalendarPage *TestCalendarPage::openPage(const QVariant &argument)
{
    m_window->navigator.pushNamed(u"/calendar"_s, argument);
    auto *page = qobject_cast<CalendarPage *>(m_window->navigator.currentPage());
    if (page && !QTest::qWaitFor([page] { return page->state().loadState() == CalendarState::LoadState::Loaded; }, 10000))
        return nullptr;
    return page;
}

AddEventDialog *TestCalendarPage::openAddEvent(CalendarPage *page)
{
    QTest::mouseClick(page->addEventButton(), Qt::LeftButton);
    AddEventDialog *dialog = nullptr;
    // The dialog is looked up anew at each poll, since it may not exist yet right after the click.
    // Finding it is not enough: its lists must be in too, or counts and indexes in the boxes would
    // be read too early.
    const bool loaded = QTest::qWaitFor([&] {
        dialog = qobject_cast<AddEventDialog *>(currentAppDialog(page));
        return dialog && !dialog->isLoading();
    });
    return loaded ? dialog : nullptr;
}

EventDetailsDialog *TestCalendarPage::openDetails(CalendarPage *page)
{
    const QList<EventCard *> cards = page->eventCards();
    // With no card or several, the choice of card would be arbitrary, so the helper gives up.
    // Callers that add events must keep the selected day at one card.
    if (cards.size() != 1)
        return nullptr;
    QTest::mouseClick(cards.first(), Qt::LeftButton);
    QWidget *dialog = nullptr;
    // QTRY_VERIFY leaves its function with a bare `return;`, which does not compile in a function
    // returning a pointer. The lambda returns void and takes that return; on a timeout the test is
    // marked failed, `dialog` stays null and so does the result.
    [&] { QTRY_VERIFY((dialog = currentAppDialog(page))); }();
    return qobject_cast<EventDetailsDialog *>(dialog);
}

// Gives an empty string while no bar is shown, so QTRY_COMPARE can poll it until the message
// appears.
QString TestCalendarPage::snackText() const
{
    QWidget *bar = currentSnackBar(&m_window->navigator);
    return bar ? labelTexts(bar).join(u' ') : QString();
}

// The meeting of an event, with the time people leave when it has one.
void TestCalendarPage::detailsShowTheMeetingsDeparture()
{
    // The meeting is tied to the event through `eventId`, and it has to be stored before the page
    // loads.
    m_app->setAsServer(u"meeting_organizations/m1"_s,
                       {{u"companyId"_s, u"c1"_s},
                        {u"eventId"_s, u"visit"_s},
                        {u"eventName"_s, u"Sopralluogo cantiere"_s},
                        {u"meetingPointAddress"_s, u"Piazzale Loreto"_s},
                        {u"meetingTime"_s, at(QDateTime(kDay, QTime(8, 30)))},
                        {u"departureTime"_s, at(QDateTime(kDay, QTime(8, 45)))},
                        {u"groupIds"_s, QVariantList{u"g1"_s}}});
    signIn({});
    CalendarPage *page = openPage();
    QVERIFY(page);
    EventDetailsDialog *details = openDetails(page);
    QVERIFY(details);
    const QStringList texts = labelTexts(details);
    // The labels hold rich text, so the tags are part of the expected string. On failure the
    // message lists all labels found, joined by bars.
    QVERIFY2(texts.contains(u"<b>Orario ritrovo</b>: 14/05/2026 08:30"_s), qPrintable(texts.join(u'|')));
    QVERIFY(texts.contains(u"<b>Orario partenza</b>: 14/05/2026 08:45"_s));
}

void TestCalendarPage::opensOnTheRouteDay()
{
    signIn({});
    CalendarPage *page = openPage();
    QVERIFY(page);
    QCOMPARE(page->monthTitle(), u"maggio 2026"_s);
    QCOMPARE(page->state().selectedDay(), kDay);
    // The day heading and the month title are Italian whatever the machine's own language, as the
    // expected texts are fixed.
    QVERIFY(labelTexts(page).contains(u"Eventi per giovedì 14 maggio"_s));
    const QList<EventCard *> cards = page->eventCards();
    QCOMPARE(cards.size(), 1);
    const QStringList card = labelTexts(cards.first());
    QVERIFY2(card.contains(u"Sopralluogo cantiere"_s), qPrintable(card.join(u'|')));
    QVERIFY(card.contains(u"09:00 - 11:30"_s));
    // Two spaces follow the colon: one belongs to the label, the other to the stored location,
    // whose trailing space is kept as well.
    QVERIFY(card.contains(u"Luogo:  Via Padova 120, Milano "_s));
    QVERIFY(cards.first()->findChild<QLabel *>(u"eventCarIcon"_s));
    // The colleague has answered but the signed-in user has not, so the day is merely Scheduled:
    // the colour follows one's own answer.
    QCOMPARE(page->monthModel().data(page->monthModel().indexOf(kDay), CalendarMonthModel::HighlightRole).toInt(),
             int(DayHighlight::Scheduled));

    // Any argument but a date and time opens today.
    m_window->navigator.pop();
    // The text reads like a date, but it is a string and not a QDateTime, so the page falls back
    // to the current day.
    CalendarPage *today = openPage(u"2026-05-14"_s);
    QCOMPARE(today->state().selectedDay(), QDate::currentDate());
}

void TestCalendarPage::monthChangesKeepTheSelectedDay()
{
    signIn({});
    CalendarPage *page = openPage();
    QTest::mouseClick(page->findChild<QToolButton *>(u"nextMonthButton"_s), Qt::LeftButton);
    QCOMPARE(page->monthTitle(), u"giugno 2026"_s);
    // Waiting for the load matters for the checks below: an empty card list proves nothing while
    // June is still being fetched.
    QTRY_COMPARE(page->state().loadState(), CalendarState::LoadState::Loaded);
    // The title says June while the selection stays on 14 May. The day's event is not among
    // June's, so no card shows until the month is May again.
    QCOMPARE(page->state().selectedDay(), kDay);
    QVERIFY(page->eventCards().isEmpty());
    QVERIFY(labelTexts(page).contains(u"Nessun evento in questa data"_s));
    QTest::mouseClick(page->findChild<QToolButton *>(u"previousMonthButton"_s), Qt::LeftButton);
    QTRY_COMPARE(page->eventCards().size(), 1);

    // A click on another day of the month selects it.
    const QRect cell = page->grid()->cellRect(kDay.addDays(1));
    // cellRect() is used in the grid's own coordinates, the same ones mouseClick() expects for its
    // position.
    QTest::mouseClick(page->grid(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(page->state().selectedDay(), kDay.addDays(1));
    QVERIFY(page->eventCards().isEmpty());
    // Days of other months take no clicks.
    QTest::mouseClick(page->grid(), Qt::LeftButton, {}, page->grid()->cellRect(QDate(2026, 4, 27)).center());
    // 1 May 2026 is a Friday, so Monday 27 April belongs to the same week. The click on it leaves
    // 15 May, chosen just before, selected.
    QCOMPARE(page->state().selectedDay(), kDay.addDays(1));
}

void TestCalendarPage::employeeAnswersAvailableAndTheDayTurnsGreen()
{
    signIn({});
    CalendarPage *page = openPage();
    EventDetailsDialog *details = openDetails(page);
    QVERIFY(details);
    const QStringList texts = labelTexts(details);
    QVERIFY2(texts.contains(u"<b>Inizio</b>: 14/05/2026 09:00"_s), qPrintable(texts.join(u'|')));
    // Unlike the card, the dialog shows the location without its surrounding spaces.
    QVERIFY(texts.contains(u"<b>Luogo</b>: Via Padova 120, Milano"_s));
    QVERIFY(texts.contains(u"Auto disponibile per la commessa"_s));
    // An employee neither sees who comes nor organises meetings.
    QVERIFY(!details->findChild<QWidget *>(u"participantsSection"_s));
    QVERIFY(!details->findChild<QPushButton *>(u"addMeetingPointButton"_s));

    QTest::mouseClick(details->findChild<QPushButton *>(u"eventMapButton"_s), Qt::LeftButton);
    // Full encoding is needed for an exact comparison, since the default form of toString() would
    // show the spaces decoded. The query is the trimmed address, with %20 for a space and %2C for
    // the comma.
    QCOMPARE(m_window->browser.opened.constLast().toString(QUrl::FullyEncoded),
             u"https://www.google.com/maps/search/?api=1&query=Via%20Padova%20120%2C%20Milano"_s);

    QPushButton *available = details->answerButton(AvailabilityStatus::Available);
    QTest::mouseClick(available, Qt::LeftButton);
    // The button turns green once the answer has been taken, which happens after the click
    // returns, so the test polls the style sheet.
    QTRY_VERIFY(available->styleSheet().contains(u"#4caf50"_s));
    QTRY_COMPARE(snackText(), u"Disponibilità confermata per \"Sopralluogo cantiere\"."_s);
    QCOMPARE(currentAppDialog(page), details);
    // The same cell was Scheduled before the answer; it changes while the dialog is still open and
    // without reloading the page by hand.
    QCOMPARE(page->monthModel().data(page->monthModel().indexOf(kDay), CalendarMonthModel::HighlightRole).toInt(),
             int(DayHighlight::Available));
    // Reads the stored document itself, so the answer is proved to have reached the backend and
    // not only the screen.
    QCOMPARE(m_app->readAsServer(u"events/visit/availability/"_s + m_uid)->value(u"status"_s).toString(),
             u"available"_s);
    QTest::mouseClick(details->findChild<QPushButton *>(u"closeButton"_s), Qt::LeftButton);
    QTRY_VERIFY(!currentAppDialog(page));
}

// An employee who may see who comes, without managing meetings, answers in the open dialog:
// the list follows each answer.
void TestCalendarPage::ownAnswerChangesWhoComes()
{
    // This single permission shows the participants but not the meeting point button, which sets
    // this user apart from both the plain employee and the administrator.
    signIn({{u"permissions"_s, QVariantList{u"calendar.availability.view"_s}}});
    CalendarPage *page = openPage();
    QVERIFY(page);
    EventDetailsDialog *details = openDetails(page);
    QVERIFY(details);
    QVERIFY(!details->findChild<QPushButton *>(u"addMeetingPointButton"_s));
    // The names are fetched after the dialog opens, so reading them before this point could give
    // an incomplete list.
    QTRY_VERIFY(!details->isLoadingParticipants());
    QCOMPARE(details->participantNames(), QStringList{u"Luca Ferrari"_s});

    QTest::mouseClick(details->answerButton(AvailabilityStatus::Available), Qt::LeftButton);
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    // The comparison also fixes the order of the names.
    QTRY_COMPARE(details->participantNames(), (QStringList{u"Giulia Esposito"_s, u"Luca Ferrari"_s}));
    QTest::mouseClick(details->answerButton(AvailabilityStatus::Unavailable), Qt::LeftButton);
    // Only people who said they are available are listed, so changing the answer takes the user's
    // own name out and leaves the colleague's.
    QTRY_COMPARE(details->participantNames(), QStringList{u"Luca Ferrari"_s});
    QCOMPARE(currentAppDialog(page), details);
}

void TestCalendarPage::managerSeesWhoComesAndAddsAMeetingPoint()
{
    signIn({{u"role"_s, u"admin"_s}});
    CalendarPage *page = openPage();
    EventDetailsDialog *details = openDetails(page);
    QVERIFY(details);
    QTRY_VERIFY(!details->isLoadingParticipants());
    QCOMPARE(details->participantNames(), QStringList{u"Luca Ferrari"_s});

    QTest::mouseClick(details->findChild<QPushButton *>(u"addMeetingPointButton"_s), Qt::LeftButton);
    MeetingPointDialog *meeting = nullptr;
    // The cast gives null while the details dialog is still the current one, so the loop waits for
    // the meeting dialog in particular. The inner parentheses mark the assignment as intended.
    QTRY_VERIFY((meeting = qobject_cast<MeetingPointDialog *>(currentAppDialog(page))));
    // The address starts out as the event's own place, trimmed.
    QCOMPARE(meeting->addressEdit()->text(), u"Via Padova 120, Milano"_s);
    // An address of spaces alone counts as empty: saving shows the error and leaves the dialog
    // open with nothing added.
    meeting->addressEdit()->setText(u"   "_s);
    QTest::mouseClick(meeting->findChild<QPushButton *>(u"saveButton"_s), Qt::LeftButton);
    QCOMPARE(meeting->errorText(), u"Inserisci un indirizzo valido"_s);
    QCOMPARE(currentAppDialog(page), meeting);
    meeting->addressEdit()->setText(u"Piazza Loreto"_s);
    meeting->timeEdit()->setTime(QTime(8, 15));
    QTest::mouseClick(meeting->findChild<QPushButton *>(u"saveButton"_s), Qt::LeftButton);
    QTRY_COMPARE(snackText(), u"Punto di ritrovo aggiunto per \"Sopralluogo cantiere\"."_s);
    QTRY_COMPARE(page->eventCards().size(), 1);
    const QStringList card = labelTexts(page->eventCards().first());
    QVERIFY2(card.contains(u"Ritrovo alle 08:15"_s), qPrintable(card.join(u'|')));
    // A meeting gives the day its own highlight, here for a user who has not answered the event.
    QCOMPARE(page->monthModel().data(page->monthModel().indexOf(kDay), CalendarMonthModel::HighlightRole).toInt(),
             int(DayHighlight::MeetingScheduled));

    // Without a position the meeting point is searched by its address.
    details = openDetails(page);
    QVERIFY(details);
    QTest::mouseClick(details->findChild<QPushButton *>(u"meetingMapButton"_s), Qt::LeftButton);
    // The last address opened carries the meeting's "Piazza Loreto", which tells this button apart
    // from the one that maps the event's place.
    QCOMPARE(m_window->browser.opened.constLast().toString(QUrl::FullyEncoded),
             u"https://www.google.com/maps/search/?api=1&query=Piazza%20Loreto"_s);
}

void TestCalendarPage::organizeLeadsToTheMeetingPage()
{
    signIn({{u"permissions"_s, QVariantList{u"meeting_organization.manage"_s}}});
    CalendarPage *page = openPage();
    EventDetailsDialog *details = openDetails(page);
    QVERIFY(details);
    QTest::mouseClick(details->findChild<QPushButton *>(u"organizeMeetingButton"_s), Qt::LeftButton);
    // The window records the opening of the calendar as well, so the test looks at the last route
    // rather than at the number of routes.
    QTRY_COMPARE(m_window->routes.constLast().name, u"/meeting-organization"_s);
    const QVariantMap arguments = m_window->routes.constLast().argument.toMap();
    // The whole event travels inside the argument map, under "event", and the id shows it is the
    // one whose details were open.
    QCOMPARE(arguments.value(u"event"_s).value<Event>().id, u"visit"_s);
}

void TestCalendarPage::narrowWindowStacksThePanel()
{
    signIn({});
    CalendarPage *page = openPage();
    // The window starts 1366 pixels wide, enough for two columns. After the resize to 700 the
    // layout settles through the event loop, so both states are polled.
    QTRY_VERIFY(page->isSideBySide());
    m_window->navigator.resize(700, 850);
    QTRY_VERIFY(!page->isSideBySide());
    QVERIFY(page->grid()->width() > 300);
}

void TestCalendarPage::aBusyDayKeepsTheMonthInView_data()
{
    // The two widths fall on either side of the 1000 pixels the test uses to tell which layout to
    // expect.
    QTest::addColumn<int>("width");
    QTest::newRow("side by side") << 1366;
    QTest::newRow("stacked") << 700;
}

// Twenty-five events on one day: side by side the month stays where it is while the day's cards
// scroll; stacked, every card shows and the page scrolls. A very long title widens nothing.
void TestCalendarPage::aBusyDayKeepsTheMonthInView()
{
    QFETCH(int, width);
    // The starts run minute by minute from 07:00 to 07:24. Number 0 gets a title of 5000
    // characters without a space, so there is no word boundary at which it could wrap.
    for (int number = 0; number < 25; ++number)
        m_app->setAsServer(u"events/busy"_s + QString::number(number),
                           {{u"companyId"_s, u"c1"_s},
                            {u"title"_s, number == 0 ? QString(5000, u'x') : u"Intervento "_s + QString::number(number)},
                            {u"start"_s, at(QDateTime(kDay, QTime(7, 0).addSecs(number * 60)))}});
    signIn({});
    // Resizing before the page opens means it is laid out at the tested width from the start.
    m_window->navigator.resize(width, 850);
    CalendarPage *page = openPage();
    QVERIFY(page);
    // The 25 events added here and the one from init() make 26.
    QTRY_COMPARE(page->eventCards().size(), 26);
    QCOMPARE(page->isSideBySide(), width > 1000);
    auto *pageScroll = page->findChild<QScrollArea *>(u"calendarScroll"_s);
    // Nothing is wider than the window: the next-month arrow and the weekend stay in reach.
    QTRY_VERIFY(pageScroll->widget()->width() <= pageScroll->viewport()->width());
    auto *next = page->findChild<QToolButton *>(u"nextMonthButton"_s);
    // The button's corner is mapped to page coordinates first, because its own position is
    // relative to its parent. The whole button must lie inside the page, not just a part of it.
    QVERIFY(QRect(QPoint(0, 0), page->size()).contains(QRect(next->mapTo(page, QPoint(0, 0)), next->size())));
    auto *cards = page->findChild<QScrollArea *>(u"dayCardsScroll"_s);
    QVERIFY(cards);
    if (page->isSideBySide()) {
        EventCard *last = page->eventCards().last();
        // This scrolls only the inner area. The outer bar must then still be at 0, which shows
        // that the month did not move with the cards.
        cards->ensureWidgetVisible(last);
        QTRY_VERIFY(!last->visibleRegion().isEmpty());
        QCOMPARE(pageScroll->verticalScrollBar()->value(), 0);
        // A visible region as large as the grid means that no edge of the month is cut off or
        // covered.
        QCOMPARE(page->grid()->visibleRegion().boundingRect().size(), page->grid()->size());
    } else {
        // Every card at its full height, none cut by the panel.
        QTRY_COMPARE(cards->verticalScrollBar()->maximum(), 0);
    }
}

void TestCalendarPage::onlyCalendarManagersAddEvents_data()
{
    QTest::addColumn<QVariantMap>("user");
    QTest::addColumn<bool>("mayAdd");

    // An empty map leaves signIn()'s defaults alone: a member with neither a role nor permissions
    // given here.
    QTest::newRow("employee") << QVariantMap() << false;
    QTest::newRow("meetings only") << QVariantMap{{u"permissions"_s, QVariantList{u"meeting_organization.manage"_s}}}
                                   << false;
    QTest::newRow("calendar manager") << QVariantMap{{u"permissions"_s, QVariantList{u"calendar.manage"_s}}} << true;
    // The role is enough by itself, as no permission is listed.
    QTest::newRow("administrator") << QVariantMap{{u"role"_s, u"admin"_s}} << true;
}

void TestCalendarPage::onlyCalendarManagersAddEvents()
{
    QFETCH(QVariantMap, user);
    QFETCH(bool, mayAdd);
    signIn(user);
    CalendarPage *page = openPage();
    QVERIFY(page);
    // The button exists for every user and is only hidden from those who may not add events, so
    // visibility is what has to be checked.
    QCOMPARE(page->addEventButton()->isVisible(), mayAdd);
}

void TestCalendarPage::managerAddsAnEventForTheSelectedDay()
{
    signIn({{u"permissions"_s, QVariantList{u"calendar.manage"_s}}});
    m_app->setAsServer(u"locations/l1"_s, {{u"companyId"_s, u"c1"_s}, {u"name"_s, u"Sede Milano"_s},
                                           {u"address"_s, u"Via Torino 1"_s}});
    m_app->setAsServer(u"groups/g1"_s, {{u"companyId"_s, u"c1"_s}, {u"name"_s, u"Squadra Nord"_s}});
    CalendarPage *page = openPage();
    QVERIFY(page);
    // Moves to 15 May, which has no events, so the single card found at the end can only be the
    // new one.
    page->state().selectDay(kDay.addDays(1));
    AddEventDialog *dialog = openAddEvent(page);
    QVERIFY(dialog);
    QCOMPARE(dialog->placeBox()->count(), 2);
    QCOMPARE(dialog->userBox()->count(), 2);

    // Nothing is written while a field is missing or the times are the wrong way round.
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    // The first save finds an empty form and reports title, place and times together rather than
    // stopping at the first error.
    QCOMPARE(dialog->titleField()->errorText(), u"Inserisci il titolo"_s);
    QCOMPARE(dialog->placeError(), u"Seleziona o inserisci un luogo"_s);
    QCOMPARE(dialog->timesError(), u"Seleziona l'orario di inizio"_s);
    dialog->titleField()->edit()->setText(u"Corso sicurezza"_s);
    // Emitting activated() stands in for the user's choice from the list. Entry 1 is the stored
    // location, as the card's "Sede Milano" confirms at the end; in the group box the stored group
    // is entry 0.
    dialog->placeBox()->activated(1);
    dialog->groupBox()->activated(0);
    dialog->setStartTime(QTime(14, 0));
    dialog->setEndTime(QTime(13, 0));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    // An end at 13:00 precedes the start at 14:00, so the second save is refused as well, and the
    // dialog stays open with the other fields filled in.
    QCOMPARE(dialog->timesError(), u"L'orario di fine non può precedere l'orario di inizio"_s);
    QCOMPARE(dialog->placeError(), QString());
    QCOMPARE(dialog->groupChips(), QStringList{u"Squadra Nord"_s});
    QCOMPARE(currentAppDialog(page), dialog);

    // Correcting the end alone is enough: 14:00 to 17:30 passes, the dialog closes and the page
    // shows the card without being reopened.
    dialog->setEndTime(QTime(17, 30));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QTRY_VERIFY(!currentAppDialog(page));
    QTRY_COMPARE(page->eventCards().size(), 1);
    const QStringList card = labelTexts(page->eventCards().first());
    QVERIFY2(card.contains(u"Corso sicurezza"_s), qPrintable(card.join(u'|')));
    QVERIFY(card.contains(u"14:00 - 17:30"_s));
    // The card names the place by the location's name, not by its address.
    QVERIFY(card.contains(u"Luogo: Sede Milano"_s));
}

void TestCalendarPage::customPlaceKeepsThePreviousOneOnCancel()
{
    signIn({{u"role"_s, u"admin"_s}});
    CalendarPage *page = openPage();
    QVERIFY(page);
    AddEventDialog *dialog = openAddEvent(page);
    QVERIFY(dialog);
    // Enters a place in the inner dialog, then saves or cancels. It returns void so that the QTRY
    // macros can leave it on failure. It ends only when the event dialog is the current one again,
    // so a second call starts from the same state as the first.
    const auto typePlace = [&](const QString &text, bool confirm) {
        dialog->enterCustomPlace();
        QWidget *custom = nullptr;
        // The object name tells the inner dialog apart from the event dialog, which is current
        // until the inner one has opened.
        QTRY_VERIFY((custom = currentAppDialog(page)) && custom->objectName() == u"customPlaceDialog"_s);
        custom->findChild<QLineEdit *>(u"customPlaceEdit"_s)->setText(text);
        QTest::mouseClick(custom->findChild<QPushButton *>(confirm ? u"saveButton"_s : u"cancelButton"_s),
                          Qt::LeftButton);
        QTRY_COMPARE(currentAppDialog(page), dialog);
    };
    typePlace(u"Bar Centrale"_s, true);
    QTRY_COMPARE(dialog->form().place, u"Bar Centrale"_s);
    QCOMPARE(dialog->placeBox()->currentText(), u"Bar Centrale"_s);
    typePlace(u"Altrove"_s, false);
    // The cancelled "Altrove" leaves no trace: the form still holds the place confirmed earlier.
    QCOMPARE(dialog->form().place, u"Bar Centrale"_s);
}

// The dialog names the day it adds to; an error under a field goes as soon as its cause does, and
// stays while it holds.
void TestCalendarPage::addEventSaysTheDayAndDropsMendedErrors()
{
    signIn({{u"role"_s, u"admin"_s}});
    m_app->setAsServer(u"locations/l1"_s, {{u"companyId"_s, u"c1"_s}, {u"name"_s, u"Sede Milano"_s}});
    CalendarPage *page = openPage();
    QVERIFY(page);
    page->state().selectDay(kDay.addDays(1));
    AddEventDialog *dialog = openAddEvent(page);
    QVERIFY(dialog);
    // The label follows the day selected on the page, the 15th, and not the 14th from the route.
    QCOMPARE(dialog->findChild<QLabel *>(u"eventDayLabel"_s)->text(), u"Giorno: venerdì 15 maggio 2026"_s);

    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QCOMPARE(dialog->titleField()->errorText(), u"Inserisci il titolo"_s);
    // A single character removes the cause, so the error goes while typing, without another save.
    QTest::keyClicks(dialog->titleField()->edit(), u"C"_s);
    QCOMPARE(dialog->titleField()->errorText(), QString());
    // A cause that comes back is told at the next try, not while typing.
    dialog->titleField()->edit()->clear();
    QCOMPARE(dialog->titleField()->errorText(), QString());
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QCOMPARE(dialog->titleField()->errorText(), u"Inserisci il titolo"_s);
    QTest::keyClicks(dialog->titleField()->edit(), u"Corso"_s);

    dialog->placeBox()->activated(1);
    QCOMPARE(dialog->placeError(), QString());
    dialog->setEndTime(QTime(10, 0));
    // An end without a start still has the first cause, so the message that the failed save put
    // there stays.
    QCOMPARE(dialog->timesError(), u"Seleziona l'orario di inizio"_s);
    dialog->setStartTime(QTime(11, 0));
    // Now both times are set but 11:00 is after 10:00: one cause has given way to another, and the
    // message changes without a save. A start at 09:00 then clears it.
    QCOMPARE(dialog->timesError(), u"L'orario di fine non può precedere l'orario di inizio"_s);
    dialog->setStartTime(QTime(9, 0));
    QCOMPARE(dialog->timesError(), QString());
    QCOMPARE(currentAppDialog(page), dialog);
}

void TestCalendarPage::addEventBoundsTheTitle_data()
{
    QTest::addColumn<int>("typed");
    QTest::addColumn<int>("kept");
    // 300 characters is the longest title kept whole; the second row shows that a longer text is
    // cut to that length, not refused.
    QTest::newRow("a long title") << 300 << 300;
    QTest::newRow("a pasted page") << 5000 << 300;
}

void TestCalendarPage::addEventBoundsTheTitle()
{
    QFETCH(int, typed);
    QFETCH(int, kept);
    signIn({{u"role"_s, u"admin"_s}});
    CalendarPage *page = openPage();
    QVERIFY(page);
    AddEventDialog *dialog = openAddEvent(page);
    QVERIFY(dialog);
    QLineEdit *edit = dialog->titleField()->edit();
    // Inserts the text in one step, as a paste would, instead of key by key.
    edit->insert(QString(typed, u'x'));
    QCOMPARE(dialog->form().title.size(), kept);
}

// With the shared server gone, adding an event says that the server cannot be reached, not that
// the user has no company, and the dialog keeps what was typed.
void TestCalendarPage::addingWithTheServerAwaySaysSo()
{
    // This test uses its own window and server instead of the ones from init(), because it needs a
    // connection it can cut. The pages are empty widgets, as the dialog is opened directly on one
    // of them.
    RemotePageWindow remote([](AppContext &, const RouteSettings &) -> QWidget * { return new QWidget; });
    // The location is written straight into the server's documents, before the dialog asks for its
    // list of places.
    remote.server.core().documents().commit(
        Caller::server(), {Write::set(u"locations/l1"_s, {{u"companyId"_s, u"acme"_s}, {u"name"_s, u"Sede"_s}})});
    remote.window->navigator.pushNamed(u"/home"_s);
    QWidget *context = remote.window->navigator.currentPage();
    QVERIFY(context);
    // The task is kept but not awaited: the test itself has to go on and operate the dialog that
    // the task has opened.
    QCoro::Task<bool> added = AddEventDialog::open(context, *remote.backend, kDay);
    AddEventDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = qobject_cast<AddEventDialog *>(currentAppDialog(context))));
    // The lists must arrive while the server can still be reached. With one stored location the
    // place box holds two entries, and entry 1 is chosen below.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoading() && dialog->placeBox()->count() == 2, 10000);
    dialog->titleField()->edit()->setText(u"Riunione"_s);
    dialog->placeBox()->activated(1);
    dialog->setStartTime(QTime(9, 0));
    dialog->setEndTime(QTime(10, 0));

    // The connection is cut only after the form is complete, so the save passes the field checks
    // and fails on reaching the server.
    QVERIFY(remote.cutOff());
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QWidget *bar = nullptr;
    // The bar is looked up on the dialog, not on the navigator as in snackText(). The wait is
    // longer than usual because a lost server may take a while to be noticed.
    QTRY_VERIFY_WITH_TIMEOUT((bar = currentSnackBar(dialog)), 15000);
    QCOMPARE(labelTexts(bar).join(u' '), u"Errore: Server non raggiungibile"_s);
    QCOMPARE(currentAppDialog(context), dialog);
    QCOMPARE(dialog->form().title, u"Riunione"_s);
}

void TestCalendarPage::tourShowsOnTheFirstOpening()
{
    // The empty list replaces the flag that signIn() sets by default, so the calendar tour counts
    // as not yet seen.
    signIn({{u"onboardingFlags"_s, QVariantList()}});
    CalendarPage *page = openPage();
    QVERIFY(page);
    QTRY_VERIFY(m_window->context.holder<OnboardingService>().isTourShowing());
}

// Provides main() with the application object that widgets need. The moc file is included below
// because a Q_OBJECT class defined in a source file needs its generated code in the same unit.
QTEST_MAIN(TestCalendarPage)
#include "tst_calendar_page.moc"
