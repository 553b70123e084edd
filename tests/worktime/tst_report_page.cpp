/*
 * Drives the report page as a user would and checks its model, labels and saved file. A test
 * stores sessions in the fixture, lets openReport sign in and wait for the first load, then works
 * the filters, sections and rows. Choosing a filter changes nothing until applyFilters clicks the
 * button and the page loads again, so a session must be stored before the load that is to find it.
 * Times are local to a zone that initTestCase sets for the whole run. The last test saves
 * pictures, and runs only when a folder for them is given.
 */
#include "session_views_fixture.h"

#include "domain/worktime/report_item_model.h"
#include "ui/app_dialog.h"
#include "ui/date_picker.h"
#include "worktime/report_page_section.h"
#include "worktime/report_page_session_row.h"
#include "worktime/session_details_dialog.h"

#include <QApplication>
#include <QPainter>
#include <QTableView>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <ctime>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// Has no zone argument: the result is in the process's local zone, which initTestCase has set by
// the time a test calls this.
QDateTime local(int year, int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

// Sorted by id, so a comparison says which sessions are in the report and nothing about their
// order.
QStringList sessionIds(const ReportPageModel &report)
{
    QStringList ids;
    for (const ReportEntry &entry : report.allEntries())
        ids.append(entry.session.id);
    ids.sort();
    return ids;
}

// Section titles in screen order, of the months or (once a month is open) of its weeks.
QStringList sectionTitles(const QWidget *root)
{
    // The search goes through the whole subtree. With a month open, the page as root would give
    // months and weeks mixed, so the tests pass that month's body when they want its weeks.
    QStringList titles;
    for (const ReportPageSection *section : root->findChildren<ReportPageSection *>(u"reportSection"_s))
        titles.append(section->title());
    return titles;
}

// The title must match in full, including the count and the hours, so a section whose sessions
// changed is not found under its old title. The result is then null.
ReportPageSection *sectionTitled(const QWidget *root, const QString &title)
{
    for (ReportPageSection *section : root->findChildren<ReportPageSection *>(u"reportSection"_s)) {
        if (section->title() == title)
            return section;
    }
    return nullptr;
}

// Setting the index from code does not emit activated, which Qt reserves for a choice made by the
// user, so the signal is sent by hand.
void choose(QComboBox *combo, const QString &text)
{
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

// Ignores whether the window itself is on screen, and takes null as not shown.
bool isShown(const QWidget *widget)
{
    return widget && widget->isVisibleTo(widget->window());
}

} // namespace

class TestReportPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void hoursAndMinutes_data();
    void hoursAndMinutes();
    void monthsAndMondayWeeks();
    void carStatistics();
    void userFilter();
    void periodFilterOnServerStart();
    void groupFilter();
    void emptyResultKeepsFilters();
    void employeeSeesOnlyOwnSessions();
    void withoutPermissionNothingLoads();
    void rowsResolveOncePerVersionAndOpenDetails();
    void downloadOldestFirst();
    void look();

private:
    ReportPage *openReport(const QString &email = u"capo@acme.it"_s);
    void applyFilters(ReportPage *page);
    void pickDate(ReportPage *page, const QString &field, std::optional<QDate> date);

    std::unique_ptr<test::SessionViewsFixture> m_fixture;
};

void TestReportPage::initTestCase()
{
    // A zone with summer time, so that a week whose clocks change is part of the tests.
    qputenv("TZ", "Europe/Rome");
    // Makes the C library read the changed variable; without it the old zone could stay in use.
    tzset();
}

void TestReportPage::init()
{
    m_fixture = std::make_unique<test::SessionViewsFixture>();
}

void TestReportPage::cleanup()
{
    m_fixture.reset();
}

// Signs in before opening the page, since what it shows depends on the user. Gives null if there
// is no page or if loading takes longer than ten seconds, so callers check the result first.
ReportPage *TestReportPage::openReport(const QString &email)
{
    m_fixture->signIn(email);
    ReportPage *page = m_fixture->openReport();
    if (page && !QTest::qWaitFor([page] { return !page->isLoading(); }, 10000))
        return nullptr;
    return page;
}

// The spy is in place before the click, so a load that ends at once is counted too. The helper
// returns after that load, and the report can then be compared without waiting.
void TestReportPage::applyFilters(ReportPage *page)
{
    QSignalSpy loaded(page, &ReportPage::sessionsLoaded);
    page->findChild<QPushButton *>(u"applyFiltersButton"_s)->click();
    QTRY_COMPARE(loaded.size(), 1);
}

// Picks a date in the popup of the named field, or closes the popup with Escape when no date is
// given, which empties the field. The limits of the picker are checked on the way.
void TestReportPage::pickDate(ReportPage *page, const QString &field, std::optional<QDate> date)
{
    auto *edit = page->findChild<QLineEdit *>(field);
    QVERIFY(edit);
    QTest::mouseClick(edit, Qt::LeftButton);
    DatePicker *picker = nullptr;
    // The picker is a popup window and not a child of the page, so it is found through the
    // application.
    QTRY_VERIFY((picker = qobject_cast<DatePicker *>(QApplication::activePopupWidget())) != nullptr);
    const int year = QDate::currentDate().year();
    // The range runs from 1 January two years back to 1 January two years ahead; in 2026 that is
    // 2024 to 2028.
    QCOMPARE(picker->minimumDate(), QDate(year - 2, 1, 1));
    QCOMPARE(picker->maximumDate(), QDate(year + 2, 1, 1));
    if (date) {
        // Selecting only marks the day; Return in the calendar's table takes it, as a user at the
        // keyboard would.
        picker->setSelectedDate(*date);
        QTest::keyClick(picker->findChild<QTableView *>(), Qt::Key_Return);
    } else {
        QTest::keyClick(picker, Qt::Key_Escape);
    }
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QTRY_COMPARE(edit->text(), date ? date->toString(u"dd/MM/yyyy"_s) : QString());
}

void TestReportPage::hoursAndMinutes_data()
{
    QTest::addColumn<double>("hours");
    QTest::addColumn<int>("wholeHours");
    QTest::addColumn<int>("minutes");
    // 7.995 hours are 479.7 minutes, which round to 480 and so give 8 h 0 m. Rounding comes before
    // the split; rounding the minutes alone would give 7 h 60 m.
    QTest::newRow("just under eight hours rounds up") << 7.995 << 8 << 0;
    // Exactly 479 minutes. The division leaves a fraction that is not exact in binary, and it must
    // still come back as 59 and not 58.
    QTest::newRow("7 h 59 m stays") << 479.0 / 60 << 7 << 59;
    QTest::newRow("quarter hours") << 38.25 << 38 << 15;
    QTest::newRow("nothing") << 0.0 << 0 << 0;
}

void TestReportPage::hoursAndMinutes()
{
    QFETCH(double, hours);
    QFETCH(int, wholeHours);
    QFETCH(int, minutes);
    // The parentheses keep the macro from taking the comma between the braces as the start of
    // another argument.
    QCOMPARE(ReportPageModel::hoursAndMinutes(hours), (HoursAndMinutes{wholeHours, minutes}));
}

// Months are formed by the day of the session, weeks run from Monday to Sunday, and both are
// listed newest first. A week that crosses the end of a month appears in both months, each time
// with that month's sessions only.
void TestReportPage::monthsAndMondayWeeks()
{
    const QString anna = m_fixture->anna;
    m_fixture->addSession(u"friday-may"_s, m_fixture->completed(anna, local(2025, 5, 30, 9), 60));
    m_fixture->addSession(u"sunday-june"_s, m_fixture->completed(anna, local(2025, 6, 1, 10), 480));
    m_fixture->addSession(u"monday-june"_s, m_fixture->completed(anna, local(2025, 6, 2, 8), 495));
    // The clocks go back in the early hours of this Sunday: 144 hours earlier is a Tuesday.
    m_fixture->addSession(u"sunday-night-october"_s, m_fixture->completed(anna, local(2025, 10, 26, 23, 30), 20));
    ReportPage *page = openReport();
    QVERIFY(page);

    const ReportPageModel &report = page->report();
    QCOMPARE(report.monthKeys(), (QStringList{u"2025-10"_s, u"2025-06"_s, u"2025-05"_s}));
    // Sunday 1 June belongs to the week that began on Monday 26 May. The same key therefore stands
    // under June here and under May in the next check, where it holds the session of Friday 30
    // May.
    QCOMPARE(report.weekKeys(u"2025-06"_s), (QStringList{u"2025-06-02"_s, u"2025-05-26"_s}));
    QCOMPARE(report.weekKeys(u"2025-05"_s), QStringList{u"2025-05-26"_s});
    // Six calendar days before Sunday the 26th is Monday the 20th. Going back six times 24 hours
    // from 23:30 would end at 00:30 on Tuesday the 21st, because the clocks changed in between.
    QCOMPARE(report.weekKeys(u"2025-10"_s), QStringList{u"2025-10-20"_s});
    // June adds up 480 and 495 minutes: 975 minutes, or 16 h 15 m.
    QCOMPARE(sectionTitles(page), (QStringList{u"ottobre 2025 (1 sessioni, 0 h 20 m)"_s,
                                               u"giugno 2025 (2 sessioni, 16 h 15 m)"_s,
                                               u"maggio 2025 (1 sessioni, 1 h 0 m)"_s}));
    // The page shows its model's months.
    QStringList modelMonths;
    for (int row = 0; row < page->model().rowCount(); ++row)
        modelMonths << page->model().index(row, 0).data().toString();
    QCOMPARE(modelMonths, sectionTitles(page));

    ReportPageSection *june = sectionTitled(page, u"giugno 2025 (2 sessioni, 16 h 15 m)"_s);
    june->setExpanded(true);
    // The hours of June are split between its two weeks: 495 minutes are 8 h 15 m, 480 are 8 h 0
    // m.
    QCOMPARE(sectionTitles(june->body()), (QStringList{u"02/06 - 08/06/2025 (1 sessioni, 8 h 15 m)"_s,
                                                       u"26/05 - 01/06/2025 (1 sessioni, 8 h 0 m)"_s}));
    ReportPageSection *october = sectionTitled(page, u"ottobre 2025 (1 sessioni, 0 h 20 m)"_s);
    october->setExpanded(true);
    QCOMPARE(sectionTitles(october->body()), QStringList{u"20/10 - 26/10/2025 (1 sessioni, 0 h 20 m)"_s});
    // Closed sections build nothing.
    QVERIFY(!sectionTitled(page, u"maggio 2025 (1 sessioni, 1 h 0 m)"_s)->body());
}

// Each flag is set on one of three sessions. The share is taken over all sessions, including those
// without a flag, so both cards read 1/3 and 33.3%.
void TestReportPage::carStatistics()
{
    const QDateTime start = local(2025, 6, 2, 8);
    QVariantMap provided = m_fixture->completed(m_fixture->anna, start, 60);
    provided.insert(u"hasCarProvider"_s, true);
    QVariantMap used = m_fixture->completed(m_fixture->anna, start.addDays(1), 60);
    used.insert(u"carUsed"_s, true);
    m_fixture->addSession(u"a"_s, provided);
    m_fixture->addSession(u"b"_s, used);
    m_fixture->addSession(u"c"_s, m_fixture->completed(m_fixture->bruno, start.addDays(2), 60));
    ReportPage *page = openReport();
    QVERIFY(page);

    for (const QString &card : {u"carProvidedCard"_s, u"carUsedCard"_s}) {
        const QWidget *statistic = page->findChild<QWidget *>(card);
        QVERIFY2(statistic, qPrintable(card));
        QCOMPARE(statistic->findChild<QLabel *>(u"statisticValue"_s)->text(), u"33.3%"_s);
        QCOMPARE(statistic->findChild<QLabel *>(u"statisticSubtitle"_s)->text(), u"1/3 servizi"_s);
    }
    QCOMPARE(page->findChild<QWidget *>(u"carProvidedCard"_s)->findChild<QLabel *>(u"statisticTitle"_s)->text(),
             u"Auto messe a disposizione"_s);
}

void TestReportPage::userFilter()
{
    m_fixture->addSession(u"anna-1"_s, m_fixture->completed(m_fixture->anna, local(2025, 6, 2, 8), 60));
    m_fixture->addSession(u"bruno-1"_s, m_fixture->completed(m_fixture->bruno, local(2025, 6, 3, 8), 60));
    ReportPage *page = openReport();
    QVERIFY(page);
    auto *users = page->findChild<QComboBox *>(u"userFilter"_s);
    // Three entries follow the one for all users although two people have sessions, so the list is
    // not made from the sessions found.
    QCOMPARE(users->count(), 4);
    QCOMPARE(users->itemText(0), u"Tutti gli utenti"_s);
    QCOMPARE(users->itemText(1), u"Anna Bianchi"_s);
    QCOMPARE(sessionIds(page->report()), (QStringList{u"anna-1"_s, u"bruno-1"_s}));

    choose(users, u"Bruno Verdi"_s);
    // Choosing only stores the choice.
    QCOMPARE(sessionIds(page->report()), (QStringList{u"anna-1"_s, u"bruno-1"_s}));
    applyFilters(page);
    QCOMPARE(sessionIds(page->report()), QStringList{u"bruno-1"_s});

    // Going back to the first entry lifts the filter, again only after it is applied.
    choose(users, u"Tutti gli utenti"_s);
    applyFilters(page);
    QCOMPARE(sessionIds(page->report()), (QStringList{u"anna-1"_s, u"bruno-1"_s}));
}

// The period covers whole days. With 2 and 3 June chosen, 00:00 on the 2nd and 23:59 on the 3rd
// are in, while the minute before and the minute after are out.
void TestReportPage::periodFilterOnServerStart()
{
    const auto add = [this](const QString &id, const QDateTime &start) {
        m_fixture->addSession(id, m_fixture->completed(m_fixture->anna, start, 30));
    };
    add(u"before"_s, local(2025, 6, 1, 23, 59));
    add(u"first-minute"_s, local(2025, 6, 2, 0, 0));
    add(u"last-minute"_s, local(2025, 6, 3, 23, 59));
    add(u"after"_s, local(2025, 6, 4, 0, 0));
    // The company clock said 3 June, but the server started it on the 5th: the server time counts.
    QVariantMap late = m_fixture->completed(m_fixture->anna, local(2025, 6, 3, 12), 30);
    // Replaces this one field and leaves the rest of the session at 3 June, so the two times
    // disagree. A filter on the wrong one would let the session in.
    late.insert(u"startTimestamp"_s, test::SessionViewsFixture::at(local(2025, 6, 5, 12)));
    m_fixture->addSession(u"server-later"_s, late);
    ReportPage *page = openReport();
    QVERIFY(page);
    // With no dates set, all five are there; whatever is missing later was taken out by the
    // filter.
    QCOMPARE(page->report().allEntries().size(), 5);

    pickDate(page, u"startDateField"_s, QDate(2025, 6, 2));
    pickDate(page, u"endDateField"_s, QDate(2025, 6, 3));
    applyFilters(page);
    QCOMPARE(sessionIds(page->report()), (QStringList{u"first-minute"_s, u"last-minute"_s}));

    // Closing the picker without a date clears it.
    pickDate(page, u"endDateField"_s, std::nullopt);
    QVERIFY(!page->endDate());
    applyFilters(page);
    // With just a start date the period is open at its end, so the session of 4 June and the one
    // of the 5th come in. The one from 1 June, 23:59, stays out.
    QCOMPARE(sessionIds(page->report()),
             (QStringList{u"after"_s, u"first-minute"_s, u"last-minute"_s, u"server-later"_s}));
}

// The list offers the groups of the user's own company, and a chosen group narrows the report to
// its members' sessions.
void TestReportPage::groupFilter()
{
    m_fixture->app.setAsServer(u"groups/north"_s, {{u"companyId"_s, u"acme"_s}, {u"name"_s, u"Squadra Nord"_s}});
    // The name is two spaces, which counts as blank just as an empty one would.
    m_fixture->app.setAsServer(u"groups/empty"_s, {{u"companyId"_s, u"acme"_s}, {u"name"_s, u"  "_s}});
    m_fixture->app.setAsServer(u"groups/other"_s, {{u"companyId"_s, u"other"_s}, {u"name"_s, u"Altrove"_s}});
    // Membership is written on the user document, so this is where the filter's link between group
    // and person comes from.
    m_fixture->app.mergeAsServer(u"users/"_s + m_fixture->anna, {{u"groups"_s, QStringList{u"north"_s}}});
    m_fixture->addSession(u"anna-1"_s, m_fixture->completed(m_fixture->anna, local(2025, 6, 2, 8), 60));
    m_fixture->addSession(u"bruno-1"_s, m_fixture->completed(m_fixture->bruno, local(2025, 6, 3, 8), 60));
    ReportPage *page = openReport();
    QVERIFY(page);
    auto *groups = page->findChild<QComboBox *>(u"groupFilter"_s);
    // The entry for all groups and the two of this company; the group of the other company is left
    // out.
    QCOMPARE(groups->count(), 3);
    QCOMPARE(groups->itemText(0), u"Tutti i gruppi"_s);
    // Sorted by label: "Gruppo" stands in for the blank name.
    QCOMPARE(groups->itemText(1), u"Gruppo"_s);
    QCOMPARE(groups->itemText(2), u"Squadra Nord"_s);

    choose(groups, u"Squadra Nord"_s);
    applyFilters(page);
    QCOMPARE(sessionIds(page->report()), QStringList{u"anna-1"_s});

    choose(groups, u"Gruppo"_s);
    applyFilters(page);
    // A group without members gives an empty report. It must not be treated as if no group had
    // been chosen.
    QVERIFY(page->report().isEmpty());
}

void TestReportPage::emptyResultKeepsFilters()
{
    ReportPage *page = openReport();
    QVERIFY(page);
    QVERIFY(isShown(page->findChild<QLabel *>(u"reportEmpty"_s)));
    QCOMPARE(page->findChild<QLabel *>(u"reportEmpty"_s)->text(), u"Nessuna sessione trovata"_s);
    // With nothing to save the button is not merely hidden, it does not exist.
    QVERIFY(!page->findChild<QWidget *>(u"downloadButton"_s));

    // Stored after the page was opened, so the page learns of it with the next load.
    m_fixture->addSession(u"anna-1"_s, m_fixture->completed(m_fixture->anna, local(2025, 6, 2, 8), 60));
    auto *users = page->findChild<QComboBox *>(u"userFilter"_s);
    choose(users, u"Bruno Verdi"_s);
    applyFilters(page);
    QVERIFY(page->report().isEmpty());
    QVERIFY(isShown(page->findChild<QLabel *>(u"reportEmpty"_s)));
    // The filters stay, so the choice can be undone.
    QVERIFY(isShown(users));
    QVERIFY(isShown(page->findChild<QPushButton *>(u"applyFiltersButton"_s)));
    choose(users, u"Tutti gli utenti"_s);
    applyFilters(page);
    QCOMPARE(sessionIds(page->report()), QStringList{u"anna-1"_s});
    // The label is gone, not just hidden, once there are sessions again.
    QVERIFY(!page->findChild<QLabel *>(u"reportEmpty"_s));
    QVERIFY(isShown(page->findChild<QWidget *>(u"downloadButton"_s)));
}

void TestReportPage::employeeSeesOnlyOwnSessions()
{
    // Written before signing in, so the permission is there when the page opens.
    m_fixture->app.mergeAsServer(u"users/"_s + m_fixture->anna, {{u"permissions"_s, QStringList{u"reports.view"_s}}});
    m_fixture->addSession(u"anna-1"_s, m_fixture->completed(m_fixture->anna, local(2025, 6, 2, 8), 60));
    m_fixture->addSession(u"bruno-1"_s, m_fixture->completed(m_fixture->bruno, local(2025, 6, 3, 8), 60));
    ReportPage *page = openReport(u"anna@acme.it"_s);
    QVERIFY(page);
    QCOMPARE(sessionIds(page->report()), QStringList{u"anna-1"_s});
    auto *users = page->findChild<QComboBox *>(u"userFilter"_s);
    // The entry for all users and Anna herself: Bruno is missing from the list as well as from the
    // report.
    QCOMPARE(users->count(), 2);
    QCOMPARE(users->itemText(1), u"Anna Bianchi"_s);
}

void TestReportPage::withoutPermissionNothingLoads()
{
    // The session is Bruno's own, so the empty report below comes from the missing permission and
    // not from a lack of data.
    m_fixture->addSession(u"bruno-1"_s, m_fixture->completed(m_fixture->bruno, local(2025, 6, 3, 8), 60));
    ReportPage *page = openReport(u"bruno@acme.it"_s);
    QVERIFY(page);
    QVERIFY(isShown(page->findChild<QLabel *>(u"reportNoAccess"_s)));
    QVERIFY(page->report().isEmpty());
}

// Each row looks up the text it shows and keeps it for that version of the session. Whether a
// title is there at once or after a wait tells if the kept text was used.
void TestReportPage::rowsResolveOncePerVersionAndOpenDetails()
{
    // 450 minutes from 08:00 end at 15:30. The sections write this as 7 h 30 m, the row as 7.5
    // hours.
    QVariantMap data = m_fixture->completed(m_fixture->anna, local(2025, 6, 2, 8), 450);
    data.insert(u"startAddress"_s, u"Via Roma 1, Milano"_s);
    m_fixture->addSession(u"anna-1"_s, data);
    ReportPage *page = openReport();
    QVERIFY(page);
    // Run after each load, since the sections have to be opened again and the row fetched anew.
    // The month comes first: its week exists only once it is open.
    const auto openWeek = [page] {
        sectionTitled(page, u"giugno 2025 (1 sessioni, 7 h 30 m)"_s)->setExpanded(true);
        sectionTitled(page, u"02/06 - 08/06/2025 (1 sessioni, 7 h 30 m)"_s)->setExpanded(true);
        return page->findChild<ReportPageSessionRow *>(u"reportSessionRow"_s);
    };
    ReportPageSessionRow *row = openWeek();
    QVERIFY(row);
    QTRY_COMPARE(row->titleText(), u"Anna Bianchi"_s);
    QCOMPARE(row->subtitleText(), u"Inizio: 02/06/2025 08:00\nFine: 02/06/2025 15:30\nDurata: 7.5 ore\n"
                                  "Luogo: Via Roma 1, Milano"_s);

    // Loaded again, the same version of the session shows what was resolved at once.
    QSignalSpy loaded(page, &ReportPage::sessionsLoaded);
    page->findChild<QPushButton *>(u"refreshButton"_s)->click();
    QTRY_COMPARE(loaded.size(), 1);
    row = openWeek();
    // Compared without waiting, unlike the first time: the title must be there as soon as the row
    // is.
    QCOMPARE(row->titleText(), u"Anna Bianchi"_s);

    // A new version is resolved anew: the name changed meanwhile.
    m_fixture->app.mergeAsServer(u"users/"_s + m_fixture->anna, {{u"surname"_s, u"Bianchi Neri"_s}});
    // Changing the session document is what makes the new version; the changed surname is what
    // shows that the lookup ran again.
    m_fixture->app.mergeAsServer(u"workSessions/anna-1"_s, {{u"hasCarProvider"_s, true}});
    page->findChild<QPushButton *>(u"refreshButton"_s)->click();
    // The spy counts on from the first refresh, so the second load is number two.
    QTRY_COMPARE(loaded.size(), 2);
    row = openWeek();
    // Read before the event loop runs again, so the row still shows its waiting text.
    QCOMPARE(row->titleText(), u"Caricamento..."_s);
    QTRY_COMPARE(row->titleText(), u"Anna Bianchi Neri"_s);

    QTest::mouseClick(row, Qt::LeftButton);
    QWidget *dialog = nullptr;
    QTRY_VERIFY((dialog = currentAppDialog(page)) != nullptr);
    auto *details = qobject_cast<SessionDetailsDialog *>(dialog);
    QVERIFY(details);
    QCOMPARE(details->shownSession().id, u"anna-1"_s);
}

// The sessions are stored out of order and the screen lists the newest month first, but the file
// must start with the oldest.
void TestReportPage::downloadOldestFirst()
{
    m_fixture->addSession(u"june"_s, m_fixture->completed(m_fixture->anna, local(2025, 6, 2, 8), 60));
    m_fixture->addSession(u"may"_s, m_fixture->completed(m_fixture->bruno, local(2025, 5, 30, 9), 90));
    m_fixture->addSession(u"june-later"_s, m_fixture->completed(m_fixture->bruno, local(2025, 6, 20, 7), 30));
    ReportPage *page = openReport();
    QVERIFY(page);
    choose(page->findChild<QComboBox *>(u"formatFilter"_s), u"XLS"_s);
    auto *download = page->findChild<QPushButton *>(u"downloadButton"_s);
    QCOMPARE(download->text(), u"Scarica XLS"_s);

    QSignalSpy finished(page, &ReportPage::downloadFinished);
    download->click();
    // The click handler has already run up to its first wait when click returns, so the busy text
    // and the disabled button can be checked at once.
    QCOMPARE(download->text(), u"Download..."_s);
    QVERIFY(!download->isEnabled());
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(download->text(), u"Scarica XLS"_s);

    QFile saved(m_fixture->app.dir.filePath(u"saved/"_s + sessions_csv::fileName(u"report_"_s)));
    QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(saved.fileName()));
    // With XLS chosen the content is still text, with semicolons between fields and CRLF between
    // lines.
    const QStringList lines = QString::fromUtf8(saved.readAll()).split(u"\r\n"_s);
    // One heading line and three sessions. A line break at the very end would add an empty fifth
    // part, so there is none.
    QCOMPARE(lines.size(), 4);
    // The duration is a decimal number of hours: 90 minutes are 1.50.
    QVERIFY(lines.at(1).startsWith(u"Bruno Verdi;30/05/2025;09:00;30/05/2025;10:30;1.50;"_s));
    QVERIFY(lines.at(2).startsWith(u"Anna Bianchi;02/06/2025;08:00;"_s));
    QVERIFY(lines.at(3).startsWith(u"Bruno Verdi;20/06/2025;07:00;"_s));
}

// Makes pictures for a person to look at and checks little itself: that the rows are resolved and
// get the height they need.
void TestReportPage::look()
{
    const QString folder = qEnvironmentVariable("TARVIO_GRAB_DIR");
    if (folder.isEmpty())
        QSKIP("TARVIO_GRAB_DIR not set");
    m_fixture->app.setAsServer(u"groups/north"_s, {{u"companyId"_s, u"acme"_s}, {u"name"_s, u"Squadra Nord"_s}});
    const QDateTime start = local(2025, 6, 2, 8);
    // Twelve sessions, three days apart, from 2 June to 5 July. Ten fall in June and two in July,
    // and the flags and lengths vary so that the rows differ.
    for (int day = 0; day < 12; ++day) {
        QVariantMap data = m_fixture->completed(day % 2 ? m_fixture->anna : m_fixture->bruno,
                                                start.addDays(day * 3), 420 + day * 7);
        data.insert(u"startAddress"_s, u"Via Roma %1, Milano"_s.arg(day + 1));
        data.insert(u"carUsed"_s, day % 3 == 0);
        data.insert(u"hasCarProvider"_s, day % 4 == 0);
        m_fixture->addSession(u"s%1"_s.arg(day), data);
    }
    ReportPage *page = openReport();
    QVERIFY(page);
    // Months are listed newest first, so index 1 is June, the one with ten sessions.
    const QString month = page->report().monthKeys().at(1);
    ReportPageSection *section = nullptr;
    for (ReportPageSection *candidate : page->findChildren<ReportPageSection *>(u"reportSection"_s)) {
        // Compares the beginning only, since the title goes on with the count and the hours.
        if (candidate->title().startsWith(ReportPageModel::formatMonth(month)))
            section = candidate;
    }
    QVERIFY(section);
    section->setExpanded(true);
    // The body exists once the month is open, so the order of these two steps matters. The first
    // week found is opened, which creates the rows.
    section->body()->findChild<ReportPageSection *>(u"reportSection"_s)->setExpanded(true);
    for (int width : {1024, 500}) {
        m_fixture->navigator.resize(width, 700);
        // The new size reaches the page through the layout, so the test waits for it before
        // measuring or grabbing.
        QTRY_COMPARE(page->width(), width);
        auto *row = page->findChild<ReportPageSessionRow *>(u"reportSessionRow"_s);
        // The waiting text begins with these letters; the picture is not taken before the real
        // title has replaced it.
        QTRY_VERIFY(!row->titleText().startsWith(u"Caric"_s));
        // A narrow page breaks the text into more lines. The row must have grown with it, or the
        // text would be cut off; on failure both heights are printed.
        QTRY_VERIFY2(row->height() >= row->minimumSizeHint().height(),
                     qPrintable(u"%1 < %2"_s.arg(row->height()).arg(row->minimumSizeHint().height())));
        m_fixture->navigator.grab().save(folder + u"/report-%1.png"_s.arg(width));
        auto *scroll = page->findChild<QScrollArea *>(u"reportScroll"_s);
        scroll->ensureWidgetVisible(page->findChild<ReportPageSessionRow *>(u"reportSessionRow"_s));
        m_fixture->navigator.grab().save(folder + u"/report-%1-rows.png"_s.arg(width));
        // Back to the top, where the date field can be reached by the click below.
        scroll->ensureVisible(0, 0);
        QTest::mouseClick(page->findChild<QLineEdit *>(u"startDateField"_s), Qt::LeftButton);
        QWidget *picker = nullptr;
        QTRY_VERIFY((picker = QApplication::activePopupWidget()) != nullptr);
        // The popup is a window of its own: drawn onto the page's picture where it stands.
        QPixmap shot = m_fixture->navigator.grab();
        // The picker's position is in screen coordinates and has to be mapped into the page's. The
        // painter is a temporary that ends with this statement, so the drawing is finished before
        // the picture is saved.
        QPainter(&shot).drawPixmap(m_fixture->navigator.mapFromGlobal(picker->pos()), picker->grab());
        shot.save(folder + u"/report-%1-picker.png"_s.arg(width));
        // Closes the popup, so that the next width starts with a plain page.
        QTest::keyClick(picker, Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }
}

QTEST_MAIN(TestReportPage)
#include "tst_report_page.moc"
