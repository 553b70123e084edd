/*
 * Tests the page of completed work sessions against a real backend held by the fixture: which
 * sessions a role may see, how they are grouped by day, how rows resolve their user, the CSV
 * download, live updates and errors. Before each test init() makes a fresh backend with an
 * administrator and a second member of "acme". A test then typically writes sessions as the
 * server, opens the page through openAsAdmin() or openPage(), and waits with QTRY macros, since
 * list, rows and downloads settle through the event loop. Rows exist only while their day is
 * expanded, so tests that need them go through openDay().
 */
#include "all_sessions_window.h"
#include "app/app_holders.h"
#include "domain/company/app_theme.h"
#include "domain/company/company_logo_provider.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/feature_flags_provider.h"
#include "domain/company/map_preferences_provider.h"
#include "domain/worktime/all_sessions_model.h"
#include "domain/worktime/session_location_resolver.h"
#include "platform/file_saver.h"
#include "platform/preferences.h"
#include "protocol/timestamp.h"
#include "shell/app_context.h"
#include "shell/navigator.h"
#include "shell/signed_in_page.h"
#include "support/app_fixture.h"
#include "support/document_values.h"
#include "ui/app_dialog.h"
#include "ui/snack_bar.h"
#include "worktime/all_sessions_day_section.h"
#include "worktime/all_sessions_page.h"
#include "worktime/all_sessions_row.h"
#include "worktime/session_details_dialog.h"
#include "worktime/sessions_csv.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QToolButton>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// Local times in March 2025, fixed so that the expected titles and CSV lines do not depend on the
// day the tests run. at(5, 9, 5) is 5 March at 09:05.
QDateTime at(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute));
}

QVariant stamp(const QDateTime &time)
{
    return QVariant::fromValue(Timestamp::fromDateTime(time));
}

// Without `end` the field is left out altogether, not written as null. Tests that need a running
// session also overwrite the status, which is "completed" here in either case.
QVariantMap completedSession(const QString &uid, const QDateTime &start, const std::optional<QDateTime> &end,
                             const QString &company = u"acme"_s)
{
    QVariantMap data{{u"userId"_s, uid},
                     {u"companyId"_s, company},
                     {u"status"_s, u"completed"_s},
                     {u"startTimestampLocal"_s, stamp(start)},
                     {u"startAddress"_s, u"Via Roma 1, Milano"_s},
                     {u"endAddress"_s, u"Via Po 2, Torino"_s},
                     {u"carReceiptUrls"_s, QVariantList()}};
    if (end)
        data.insert(u"endTimestampLocal"_s, stamp(*end));
    return data;
}

// Gives an empty string when no snack bar is showing, so comparing with an empty text checks that
// nothing was reported.
QString snackText(QWidget *widget)
{
    QWidget *bar = currentSnackBar(widget);
    QLabel *label = bar ? bar->findChild<QLabel *>() : nullptr;
    return label ? label->text() : QString();
}

QStringList idsOf(const QList<WorkSession> &sessions)
{
    QStringList ids;
    for (const WorkSession &session : sessions)
        ids << session.id;
    // Sorted so that comparisons check which sessions are present and not the order they arrived
    // in.
    ids.sort();
    return ids;
}

// Keeps the page's order, because the tests check that the newest day comes first.
QStringList titlesOf(const QList<AllSessionsDaySection *> &sections)
{
    QStringList titles;
    for (const AllSessionsDaySection *section : sections)
        titles << section->title();
    return titles;
}

// A file that cannot be opened reads as empty, so the comparison of its contents fails in the
// calling test.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The page's window, opened as the program opens it.
struct Window : test::AllSessionsWindow {
    Window(test::AppFixture &fixture, const QString &saveFolder)
        : AllSessionsWindow(*fixture.backend, fixture.dir.filePath(u"page.ini"_s), saveFolder)
    {
    }

    // Clears the stack down to the dashboard and puts the page on top of it. Returns null if the
    // route gave another page or the page was still starting after ten seconds; QVERIFY cannot be
    // used in a function that returns a value, so callers check the pointer.
    AllSessionsPage *open()
    {
        navigator.pushNamedAndRemoveAll(u"/dashboard"_s);
        navigator.pushNamed(u"/all-sessions"_s);
        auto *page = qobject_cast<AllSessionsPage *>(navigator.currentPage());
        if (!page || !QTest::qWaitFor([page] { return !page->isStarting(); }, 10000))
            return nullptr;
        return page;
    }
};

// Opens the day's section and waits until every row has its data.
QList<AllSessionsRow *> openDay(AllSessionsPage *page, const QDate &day)
{
    AllSessionsDaySection *section = page->section(day);
    if (!section)
        return {};
    section->setExpanded(true);
    // Fetches rows() anew at each poll, since a live update can replace the rows in the meantime.
    // Failed rows count as settled, which lets tests examine them; so does a section with no rows.
    const bool settled = QTest::qWaitFor([section] {
        for (const AllSessionsRow *row : section->rows()) {
            if (row->state() == AllSessionsRow::State::Loading)
                return false;
        }
        return true;
    }, 10000);
    return settled ? section->rows() : QList<AllSessionsRow *>();
}

} // namespace

class TestAllSessionsPage : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void visibleSessions_data();
    void visibleSessions();
    void withoutCompanyNothingToShow();
    void emptyList();
    void sectionsByEndDay();
    void manyDaysNewestFirst();
    void rowsShowTimesPlacesAndCar();
    void downloadExportsEverySession();
    void failedDownloadIsReported();
    void userTitles_data();
    void userTitles();
    void missingUserShowsUserId();
    void unreadableUserFailsRowOnly();
    void followsTheQueryLive();
    void streamErrorReplacesList();
    void tappedRowOpensDetails();
    void look();

private:
    void signInAdmin();
    AllSessionsPage *openPage();
    AllSessionsPage *openAsAdmin();

    // The window refers to the fixture's backend, so it is declared last and destroyed first.
    std::unique_ptr<test::AppFixture> m_fixture;
    std::unique_ptr<QTemporaryDir> m_downloads;
    std::unique_ptr<Window> m_window;
    QString m_admin;
    QString m_mario;
};

// Runs before every test function and every data row, so no row sees documents written by another.
void TestAllSessionsPage::init()
{
    m_fixture = std::make_unique<test::AppFixture>();
    m_downloads = std::make_unique<QTemporaryDir>();
    m_admin = m_fixture->createMember(u"acme"_s, u"anna@acme.it"_s,
                                      {{u"role"_s, u"admin"_s}, {u"name"_s, u"Anna"_s}, {u"surname"_s, u"Bianchi"_s}});
    m_mario = m_fixture->createMember(u"acme"_s, u"mario@acme.it"_s, {{u"name"_s, u"Mario"_s}, {u"surname"_s, u"Rossi"_s}});
}

void TestAllSessionsPage::cleanup()
{
    // The page and its holders go first, while the backend they use still exists.
    m_window.reset();
    m_downloads.reset();
    m_fixture.reset();
}

void TestAllSessionsPage::signInAdmin()
{
    m_fixture->signIn(u"anna@acme.it"_s);
}

AllSessionsPage *TestAllSessionsPage::openPage()
{
    // The new window is complete before the assignment destroys the old one. Pages taken from an
    // earlier window must not be used after this call.
    m_window = std::make_unique<Window>(*m_fixture, m_downloads->path());
    return m_window->open();
}

AllSessionsPage *TestAllSessionsPage::openAsAdmin()
{
    signInAdmin();
    return openPage();
}

void TestAllSessionsPage::visibleSessions_data()
{
    // The role is a QVariant and not a string, so that the "no role" row can store a null value.
    QTest::addColumn<QVariant>("role");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("admin sees the company") << QVariant(u"admin"_s) << QStringList{u"mine"_s, u"theirs"_s};
    QTest::newRow("employee sees own") << QVariant(u"dipendente"_s) << QStringList{u"mine"_s};
    QTest::newRow("no role sees own") << QVariant() << QStringList{u"mine"_s};
    // The role is compared exactly: "Admin" is not "admin" and gets only the user's own sessions.
    QTest::newRow("role differs in case") << QVariant(u"Admin"_s) << QStringList{u"mine"_s};
    QTest::newRow("super administrator is no admin here") << QVariant(u"super_admin"_s) << QStringList{u"mine"_s};
}

// Four sessions probe the limits of the query: the viewer's own, a colleague's, one of another
// company and one still active. The last two appear for no role; the colleague's appears only for
// "admin".
void TestAllSessionsPage::visibleSessions()
{
    QFETCH(QVariant, role);
    QFETCH(QStringList, expected);
    const QString viewer = m_fixture->createMember(u"acme"_s, u"vera@acme.it"_s, {{u"role"_s, role}});
    const QString outsider = m_fixture->createMember(u"beta"_s, u"otto@beta.it"_s, {{u"role"_s, u"admin"_s}});
    m_fixture->setAsServer(u"workSessions/mine"_s, completedSession(viewer, at(5, 8), at(5, 12)));
    m_fixture->setAsServer(u"workSessions/theirs"_s, completedSession(m_mario, at(5, 9), at(5, 13)));
    m_fixture->setAsServer(u"workSessions/elsewhere"_s, completedSession(outsider, at(5, 9), at(5, 13), u"beta"_s));
    QVariantMap active = completedSession(viewer, at(6, 8), std::nullopt);
    active.insert(u"status"_s, u"active"_s);
    m_fixture->setAsServer(u"workSessions/running"_s, active);
    m_fixture->signIn(u"vera@acme.it"_s);
    AllSessionsPage *page = openPage();
    QVERIFY(page);
    QTRY_COMPARE(page->listState(), AllSessionsPage::ListState::Ready);
    QCOMPARE(idsOf(page->sessions()), expected);
}

void TestAllSessionsPage::withoutCompanyNothingToShow()
{
    const QString uid = m_fixture->createAccount(u"solo@nowhere.it"_s);
    // createAccount() is used in place of createMember(), and the user document is written by hand
    // with the administrator's role but no companyId. The role alone must not be enough to start a
    // query.
    m_fixture->setAsServer(u"users/"_s + uid, {{u"email"_s, u"solo@nowhere.it"_s}, {u"role"_s, u"admin"_s}});
    m_fixture->setAsServer(u"workSessions/s1"_s, completedSession(uid, at(5, 8), at(5, 12), QString()));
    m_fixture->signIn(u"solo@nowhere.it"_s);
    AllSessionsPage *page = openPage();
    QVERIFY(page);
    // Compared without waiting, since open() has already seen the page finish starting and no
    // query result is due.
    QCOMPARE(page->listState(), AllSessionsPage::ListState::NoQuery);
    QCOMPARE(page->messageText(), u"Nessuna sessione trovata."_s);
    QVERIFY(page->sections().isEmpty());
    QVERIFY(!page->downloadButton()->isEnabled());
}

void TestAllSessionsPage::emptyList()
{
    AllSessionsPage *page = openAsAdmin();
    QVERIFY(page);
    // The message is the same as for a user without a company; only the state, Ready here and
    // NoQuery there, shows that a query ran and found nothing.
    QTRY_COMPARE(page->listState(), AllSessionsPage::ListState::Ready);
    QCOMPARE(page->messageText(), u"Nessuna sessione trovata."_s);
    QVERIFY(!page->downloadButton()->isEnabled());
}

void TestAllSessionsPage::sectionsByEndDay()
{
    m_fixture->setAsServer(u"workSessions/s1"_s, completedSession(m_admin, at(5, 8), at(5, 10)));
    m_fixture->setAsServer(u"workSessions/s2"_s, completedSession(m_mario, at(5, 9), at(5, 18)));
    // Counted on the day it ended.
    m_fixture->setAsServer(u"workSessions/s3"_s, completedSession(m_admin, at(5, 22), at(6, 6)));
    // A session without an end has no day to be listed under. It counts among the page's four
    // sessions, but the day titles add up to three.
    m_fixture->setAsServer(u"workSessions/s4"_s, completedSession(m_mario, at(4, 8), std::nullopt));
    AllSessionsPage *page = openAsAdmin();
    QVERIFY(page);
    QTRY_COMPARE(page->sessions().size(), 4);
    QCOMPARE(titlesOf(page->sections()), QStringList({u"06/03/2025 (1 sessioni)"_s, u"05/03/2025 (2 sessioni)"_s}));
    for (AllSessionsDaySection *section : page->sections()) {
        // Days start closed and hold no rows until expanded, so opening the page does not resolve
        // the user of every session.
        QVERIFY(!section->isExpanded());
        QVERIFY(section->rows().isEmpty());
    }
    const QList<AllSessionsRow *> rows = openDay(page, QDate(2025, 3, 5));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0)->session().id, u"s1"_s);
    QCOMPARE(rows.at(1)->session().id, u"s2"_s);
    QVERIFY(page->downloadButton()->isEnabled());
    // Closing a day drops its rows, so the pointers in `rows` must not be used from here on.
    page->section(QDate(2025, 3, 5))->setExpanded(false);
    QVERIFY(page->section(QDate(2025, 3, 5))->rows().isEmpty());
}

void TestAllSessionsPage::manyDaysNewestFirst()
{
    // More days than the page builds in one go, written in no particular order.
    const int days = AllSessionsPage::kSectionsPerTurn * 2 + 5;
    const QDate first(2025, 1, 1);
    for (int i = 0; i < days; ++i) {
        // Visits each day once in scattered order as long as `days` is not a multiple of 37. With
        // 45 days the offsets begin 0, 37, 29, 21; with a multiple of 37 they would repeat, and
        // there would be fewer sections than days.
        const int offset = (i * 37) % days;
        const QDateTime end(first.addDays(offset), QTime(17, 0));
        // The end is at 17:00 and the start eight hours earlier, at 09:00, so each session stays
        // within its day. Ids are padded to three digits, as in "s007".
        m_fixture->setAsServer(u"workSessions/s%1"_s.arg(i, 3, 10, QChar(u'0')),
                               completedSession(i % 2 ? m_admin : m_mario, end.addSecs(-8 * 3600), end));
    }
    AllSessionsPage *page = openAsAdmin();
    QVERIFY(page);
    // Sections are built in several turns of the event loop, so the test waits for the full count
    // before it compares the order.
    QTRY_COMPARE(page->sections().size(), days);
    QStringList expected;
    for (int offset = days - 1; offset >= 0; --offset)
        expected << AllSessionsDaySection::titleFor(first.addDays(offset), 1);
    QCOMPARE(titlesOf(page->sections()), expected);
    // The sections are the model's days.
    QStringList modelDays;
    // Reads the display text of each model row, to prove that the widgets and the model agree on
    // both titles and order.
    for (int row = 0; row < page->model().rowCount(); ++row)
        modelDays << page->model().index(row, 0).data().toString();
    QCOMPARE(modelDays, expected);
}

void TestAllSessionsPage::rowsShowTimesPlacesAndCar()
{
    QVariantMap used = completedSession(m_mario, at(5, 9, 5), at(5, 18, 40));
    used.insert(u"carUsed"_s, true);
    used.insert(u"carReceiptUrls"_s, test::list({u"https://r/1"_s, u"https://r/2"_s}));
    QVariantMap offered = completedSession(m_admin, at(5, 8), at(5, 10));
    offered.insert(u"hasCarProvider"_s, true);
    offered.insert(u"endAddress"_s, QString());
    m_fixture->setAsServer(u"workSessions/s1"_s, offered);
    m_fixture->setAsServer(u"workSessions/s2"_s, used);
    // The third session has neither car field and so shows no car text. It ends at 12:00, before
    // the 18:40 of s2, yet comes after it: the rows follow the starts, 08:00, 09:05 and 11:00, not
    // the ends.
    m_fixture->setAsServer(u"workSessions/s3"_s, completedSession(m_admin, at(5, 11), at(5, 12)));
    AllSessionsPage *page = openAsAdmin();
    QVERIFY(page);
    QTRY_VERIFY(page->section(QDate(2025, 3, 5)));
    const QList<AllSessionsRow *> rows = openDay(page, QDate(2025, 3, 5));
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0)->title(), u"Anna Bianchi"_s);
    QCOMPARE(rows.at(0)->subtitle(), u"Iniziata: 08:00\nLuogo inizio: Via Roma 1, Milano\nFinita: 10:00\n"
                                     "Luogo fine: Indirizzo non disponibile"_s);
    QCOMPARE(rows.at(0)->carText(), u"Auto disponibile"_s);
    QCOMPARE(rows.at(1)->title(), u"Mario Rossi"_s);
    QCOMPARE(rows.at(1)->subtitle(), u"Iniziata: 09:05\nLuogo inizio: Via Roma 1, Milano\nFinita: 18:40\n"
                                     "Luogo fine: Via Po 2, Torino"_s);
    QCOMPARE(rows.at(1)->carText(), u"Auto usata (ricevute: 2)"_s);
    QCOMPARE(rows.at(2)->carText(), QString());
}

void TestAllSessionsPage::downloadExportsEverySession()
{
    m_fixture->setAsServer(u"workSessions/s1"_s, completedSession(m_admin, at(5, 8), at(5, 10)));
    m_fixture->setAsServer(u"workSessions/s2"_s, completedSession(m_mario, at(4, 8), std::nullopt));
    AllSessionsPage *page = openAsAdmin();
    QVERIFY(page);
    QTRY_VERIFY(page->downloadButton()->isEnabled());
    QTest::mouseClick(page->downloadButton(), Qt::LeftButton);
    // While it runs the button gives way to the spinner, so a second download cannot start.
    QVERIFY(page->isDownloading());
    QVERIFY(page->downloadButton()->isHidden());
    // Calls the slot directly, past the hidden button, while the first download runs. The folder
    // must still hold exactly one file afterwards.
    page->downloadReport();
    QTRY_VERIFY(!page->isDownloading());
    QVERIFY(!page->downloadButton()->isHidden());
    QVERIFY(page->downloadButton()->isEnabled());
    const QStringList files = QDir(m_downloads->path()).entryList(QDir::Files);
    QCOMPARE(files, QStringList{sessions_csv::fileName(AllSessionsPage::kReportPrefix)});
    const QString text = QString::fromUtf8(readAll(m_downloads->filePath(files.first())));
    // Splitting on the line end gives exactly three parts, so the file has no line end after its
    // last record. 08:00 to 10:00 is written as 2.00 hours; without an end, the end date, end time
    // and duration stay empty, which leaves four semicolons in a row.
    QCOMPARE(text.split(u"\r\n"_s),
             QStringList({sessions_csv::header(),
                          u"Anna Bianchi;05/03/2025;08:00;05/03/2025;10:00;2.00;Via Roma 1, Milano;Via Po 2, Torino;No;0"_s,
                          u"Mario Rossi;04/03/2025;08:00;;;;Via Roma 1, Milano;Via Po 2, Torino;No;0"_s}));
    // The session without an end is in the file, not in the list.
    QCOMPARE(titlesOf(page->sections()), QStringList{u"05/03/2025 (1 sessioni)"_s});
    // A successful download shows no snack bar.
    QCOMPARE(snackText(page), QString());
}

void TestAllSessionsPage::failedDownloadIsReported()
{
    const QString blocked = m_downloads->filePath(u"not-a-folder"_s);
    // An ordinary file stands where the save folder should be, so creating the folder fails
    // whatever rights the test runs with.
    QFile placeholder(blocked);
    QVERIFY(placeholder.open(QIODevice::WriteOnly));
    placeholder.close();
    m_fixture->setAsServer(u"workSessions/s1"_s, completedSession(m_admin, at(5, 8), at(5, 10)));
    signInAdmin();
    // Builds the window itself because openPage() would save into the usable downloads folder.
    m_window = std::make_unique<Window>(*m_fixture, blocked);
    AllSessionsPage *page = m_window->open();
    QVERIFY(page);
    QTRY_VERIFY(page->downloadButton()->isEnabled());
    QTest::mouseClick(page->downloadButton(), Qt::LeftButton);
    QTRY_VERIFY(!page->isDownloading());
    QVERIFY(snackText(page).startsWith(u"Errore durante il download del report: Impossibile creare la cartella"_s));
    // The failure must leave the button enabled, so that the user can try again.
    QVERIFY(page->downloadButton()->isEnabled());
}

void TestAllSessionsPage::userTitles_data()
{
    QTest::addColumn<QVariantMap>("fields");
    QTest::addColumn<QString>("title");
    QTest::newRow("name and surname") << QVariantMap{{u"name"_s, u"Lia"_s}, {u"surname"_s, u"Neri"_s}}
                                      << u"Lia Neri"_s;
    // The title joins name and surname with a space even when the name is missing or null, hence
    // the leading space in " Neri".
    QTest::newRow("surname only") << QVariantMap{{u"surname"_s, u"Neri"_s}} << u" Neri"_s;
    QTest::newRow("null name") << QVariantMap{{u"name"_s, QVariant()}, {u"surname"_s, u"Neri"_s}} << u" Neri"_s;
}

void TestAllSessionsPage::userTitles()
{
    QFETCH(QVariantMap, fields);
    QFETCH(QString, title);
    // The user must belong to the administrator's company for the row to be allowed to read the
    // document; unreadableUserFailsRowOnly() covers the opposite case. No account is needed, only
    // the document.
    fields.insert(u"companyId"_s, u"acme"_s);
    m_fixture->setAsServer(u"users/ghost"_s, fields);
    m_fixture->setAsServer(u"workSessions/s1"_s, completedSession(u"ghost"_s, at(5, 8), at(5, 10)));
    AllSessionsPage *page = openAsAdmin();
    QVERIFY(page);
    QTRY_VERIFY(page->section(QDate(2025, 3, 5)));
    const QList<AllSessionsRow *> rows = openDay(page, QDate(2025, 3, 5));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first()->state(), AllSessionsRow::State::Resolved);
    QCOMPARE(rows.first()->title(), title);
}

void TestAllSessionsPage::missingUserShowsUserId()
{
    // No user document "ghost" exists, so the row has no name to show and falls back to the id
    // stored in the session.
    m_fixture->setAsServer(u"workSessions/s1"_s, completedSession(u"ghost"_s, at(5, 8), at(5, 10)));
    AllSessionsPage *page = openAsAdmin();
    QVERIFY(page);
    QTRY_VERIFY(page->section(QDate(2025, 3, 5)));
    const QList<AllSessionsRow *> rows = openDay(page, QDate(2025, 3, 5));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first()->title(), u"ghost"_s);
}

void TestAllSessionsPage::unreadableUserFailsRowOnly()
{
    const QString outsider = m_fixture->createMember(u"beta"_s, u"otto@beta.it"_s, {{u"name"_s, u"Otto"_s}});
    m_fixture->setAsServer(u"workSessions/s1"_s, completedSession(m_admin, at(5, 8), at(5, 10)));
    // The session belongs to "acme" and is therefore listed, but its user belongs to "beta", whose
    // document the administrator may not read. Only that row fails, keeping the user id as its
    // title, while its neighbour resolves.
    m_fixture->setAsServer(u"workSessions/s2"_s, completedSession(outsider, at(5, 9), at(5, 11)));
    AllSessionsPage *page = openAsAdmin();
    QVERIFY(page);
    QTRY_VERIFY(page->section(QDate(2025, 3, 5)));
    const QList<AllSessionsRow *> rows = openDay(page, QDate(2025, 3, 5));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0)->state(), AllSessionsRow::State::Resolved);
    QCOMPARE(rows.at(1)->state(), AllSessionsRow::State::Failed);
    QCOMPARE(rows.at(1)->title(), outsider);
    QVERIFY(rows.at(1)->subtitle().startsWith(u"Errore caricamento dettagli: Permesso negato"_s));
    // A failed row does not react to a click: no details dialog opens.
    QTest::mouseClick(rows.at(1), Qt::LeftButton);
    QVERIFY(!currentAppDialog(page));
}

void TestAllSessionsPage::followsTheQueryLive()
{
    m_fixture->setAsServer(u"workSessions/s1"_s, completedSession(m_admin, at(5, 8), at(5, 10)));
    QVariantMap running = completedSession(m_mario, at(6, 8), std::nullopt);
    // While active, s2 stays out of the list. The merge further down gives it its status and end
    // together, and the 6 March section then appears above the day already open.
    running.insert(u"status"_s, u"active"_s);
    m_fixture->setAsServer(u"workSessions/s2"_s, running);
    AllSessionsPage *page = openAsAdmin();
    QVERIFY(page);
    QTRY_COMPARE(titlesOf(page->sections()), QStringList{u"05/03/2025 (1 sessioni)"_s});
    QList<AllSessionsRow *> rows = openDay(page, QDate(2025, 3, 5));
    QCOMPARE(rows.size(), 1);

    m_fixture->mergeAsServer(u"workSessions/s2"_s, {{u"status"_s, u"completed"_s}, {u"endTimestampLocal"_s, stamp(at(6, 17))}});
    QTRY_COMPARE(titlesOf(page->sections()),
                 QStringList({u"06/03/2025 (1 sessioni)"_s, u"05/03/2025 (1 sessioni)"_s}));
    // The open day stays open; a changed document gets its row resolved again.
    m_fixture->mergeAsServer(u"workSessions/s1"_s, {{u"endAddress"_s, u"Piazza Duomo, Milano"_s}});
    // The size is checked first because the row is replaced during the update, and first() on an
    // empty list is not allowed.
    QTRY_VERIFY(page->section(QDate(2025, 3, 5))->rows().size() == 1
                && page->section(QDate(2025, 3, 5))->rows().first()->subtitle().endsWith(u"Piazza Duomo, Milano"_s));
    QVERIFY(page->section(QDate(2025, 3, 5))->isExpanded());

    // Removing the only session of a day takes its section away; removing the last session of all
    // brings back the empty message and disables the download.
    m_fixture->removeAsServer(u"workSessions/s1"_s);
    QTRY_COMPARE(titlesOf(page->sections()), QStringList{u"06/03/2025 (1 sessioni)"_s});
    m_fixture->removeAsServer(u"workSessions/s2"_s);
    QTRY_COMPARE(page->messageText(), u"Nessuna sessione trovata."_s);
    QVERIFY(!page->downloadButton()->isEnabled());
}

void TestAllSessionsPage::streamErrorReplacesList()
{
    // The session is Mario's, so the administrator sees it only through the query over the whole
    // company, which is the right withdrawn below.
    m_fixture->setAsServer(u"workSessions/s1"_s, completedSession(m_mario, at(5, 8), at(5, 10)));
    AllSessionsPage *page = openAsAdmin();
    QVERIFY(page);
    QTRY_COMPARE(page->sections().size(), 1);
    // No longer an administrator, the user may not read the whole company's list any more.
    m_fixture->mergeAsServer(u"users/"_s + m_admin, {{u"role"_s, u"dipendente"_s}});
    QTRY_COMPARE(page->listState(), AllSessionsPage::ListState::Failed);
    // The backend's words follow the page's own, without the code word the program reads.
    QVERIFY2(page->messageText().startsWith(u"Errore: Permesso negato"_s), qPrintable(page->messageText()));
    QVERIFY(!page->messageText().contains(u"permission-denied"_s));
    // Asks for visibility relative to the page, so the answer does not depend on whether the
    // window itself is shown.
    QVERIFY(!page->findChild<QWidget *>(u"allSessionsSections"_s)->isVisibleTo(page));
    QVERIFY(!page->downloadButton()->isEnabled());
}

void TestAllSessionsPage::tappedRowOpensDetails()
{
    m_fixture->setAsServer(u"workSessions/s1"_s, completedSession(m_admin, at(5, 8), at(5, 10)));
    AllSessionsPage *page = openAsAdmin();
    QVERIFY(page);
    QTRY_VERIFY(page->section(QDate(2025, 3, 5)));
    const QList<AllSessionsRow *> rows = openDay(page, QDate(2025, 3, 5));
    QCOMPARE(rows.size(), 1);
    QTest::mouseClick(rows.first(), Qt::LeftButton);
    QTRY_VERIFY(currentAppDialog(page));
    auto *details = qobject_cast<SessionDetailsDialog *>(currentAppDialog(page));
    QVERIFY(details);
    // The dialog must carry the session of the row that was clicked, not merely be open.
    QCOMPARE(details->shownSession().id, u"s1"_s);
}

// Saves pictures of the page for inspection by eye and runs only when the environment names a
// folder. The folder must already exist, as saving a picture does not create it.
void TestAllSessionsPage::look()
{
    const QString folder = qEnvironmentVariable("TARVIO_GRAB_DIR");
    if (folder.isEmpty())
        QSKIP("TARVIO_GRAB_DIR not set");
    QVariantMap used = completedSession(m_mario, at(5, 9, 5), at(5, 18, 40));
    used.insert(u"carUsed"_s, true);
    used.insert(u"carReceiptUrls"_s, test::list({u"https://r/1"_s}));
    m_fixture->setAsServer(u"workSessions/s1"_s, completedSession(m_admin, at(5, 8), at(5, 12, 30)));
    m_fixture->setAsServer(u"workSessions/s2"_s, used);
    // Her name is read only by the download, which therefore waits for it.
    const QString lia = m_fixture->createMember(u"acme"_s, u"lia@acme.it"_s, {{u"name"_s, u"Lia"_s}});
    // Seven days, 6 to 12 March, join the two sessions of 5 March to make the eight sections
    // awaited below.
    for (int day = 6; day <= 12; ++day)
        m_fixture->setAsServer(u"workSessions/d"_s + QString::number(day),
                               completedSession(day == 12 ? lia : m_admin, at(day, 8), at(day, 17)));
    AllSessionsPage *page = openAsAdmin();
    QVERIFY(page);
    QTRY_COMPARE(page->sections().size(), 8);
    QTRY_COMPARE(page->listState(), AllSessionsPage::ListState::Ready);
    openDay(page, QDate(2025, 3, 5));
    const auto grab = [this, &folder](const QString &name) {
        // Layouts settle through posted events; a picture taken before them shows the old sizes.
        // Each level of layout posts the next one, so settle a few levels deep.
        for (int level = 0; level < 8; ++level)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        m_window->navigator.grab().save(folder + u"/all-sessions-"_s + name + u".png"_s);
    };
    for (int width : {1024, 500}) {
        m_window->navigator.resize(width, 700);
        // The navigator passes its new width on through layout, so the picture waits until the
        // page has it.
        QTRY_COMPARE(page->width(), width);
        grab(QString::number(width));
    }
    // The program's own colours, light and dark, on a page built under them.
    const QPalette plain = QApplication::palette();
    for (const auto &[name, theme] : {std::pair{u"light"_s, lightBaseTheme()}, std::pair{u"dark"_s, darkBaseTheme()}}) {
        // The palette is set before openPage(), so the page is built under it. It applies to the
        // whole application and is put back after the loop.
        QApplication::setPalette(theme.palette());
        AllSessionsPage *themed = openPage();
        QVERIFY(themed);
        QTRY_COMPARE(themed->sections().size(), 8);
        openDay(themed, QDate(2025, 3, 5));
        grab(name);
    }
    QApplication::setPalette(plain);
    // The first page went away with its window when the themed ones were opened, so the pointer is
    // renewed before it is used again.
    page = openPage();
    QVERIFY(page);
    QTRY_COMPARE(page->sections().size(), 8);
    page->section(QDate(2025, 3, 5))->setExpanded(false);
    m_window->navigator.resize(1024, 700);
    QTRY_COMPARE(page->width(), 1024);
    grab(u"collapsed"_s);
    QTest::mouseClick(page->downloadButton(), Qt::LeftButton);
    QVERIFY(page->isDownloading());
    // grab() delivers only layout events and does not run the event loop, so the download is still
    // in progress in the picture.
    grab(u"downloading"_s);
    QTRY_VERIFY(!page->isDownloading());
    // Comes last, because losing the role replaces the list with the error and leaves nothing else
    // to picture.
    m_fixture->mergeAsServer(u"users/"_s + m_admin, {{u"role"_s, u"dipendente"_s}});
    QTRY_COMPARE(page->listState(), AllSessionsPage::ListState::Failed);
    grab(u"error"_s);
}

// Provides main() with the application object that widgets need. The include after it is required
// because a class with Q_OBJECT is declared in a .cpp file, so its generated code must be compiled
// here.
QTEST_MAIN(TestAllSessionsPage)
#include "tst_all_sessions_page.moc"
