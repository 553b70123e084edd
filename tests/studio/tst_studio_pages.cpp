// The studio pages as the route table builds them, on the embedded backend: each checks its own
// flag, the hub saves a link and lists it, a removal asks first, the working pages tell a user
// without a studio so, and a member's team and log show what is stored.
#include "app/my_app.h"
#include "app/route_table.h"
#include "platform/file_saver.h"
#include "platform/preferences.h"
#include "shell/app_context.h"
#include "shell/feature_gate.h"
#include "shell/navigator.h"
#include "studio/studio_export_page.h"
#include "studio/studio_mapping_page.h"
#include "studio/studio_module_page.h"
#include "studio/studio_team_page.h"
#include "protocol/studio_access.h"
#include "support/app_fixture.h"
#include "ui/app_dialog.h"
#include "ui/snack_bar.h"
#include "ui/text_selection.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWindow>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// A studio page's surroundings without the rest of the program. The context is built from pointers
// to the preferences and the saver, so both are declared before it, and the navigator comes last.
// Members are destroyed in reverse, so the pages in the navigator go while the context and its
// services still exist.
struct StudioWindow {
    StudioWindow(Backend &backend, const QString &preferencesFile, const QString &saveFolder)
        : preferences(preferencesFile), saver(saveFolder),
          context(AppContext::Services{&backend, &preferences, nullptr, nullptr, nullptr, &saver})
    {
        registerProgram(context);
        // With no transition a pushed page is in place at once, so the checks do not have to wait
        // out an animation.
        navigator.setTransitionDuration(0);
        navigator.setRouteFactory(RouteTable::factory(context));
        // The route factory needs the context and the context needs the navigator, so this side of
        // the pair is joined only once both exist.
        context.setNavigator(&navigator);
        navigator.resize(1100, 760);
        // The window has to be shown: isVisible() is false under a hidden parent, and
        // windowHandle() has nothing to return before a native window exists.
        navigator.show();
    }

    // Searches the whole widget tree below the navigator by type and gives nullptr while no such
    // page exists. Callers therefore poll it, or check the result before using it.
    template<typename Page>
    Page *page() const
    {
        return navigator.findChild<Page *>();
    }

    Preferences preferences;
    FolderFileSaver saver;
    AppContext context;
    Navigator navigator;
};

// The text of the first label in the snack bar that belongs to the widget. No bar, or a bar
// without labels, gives an empty string, so the result can be polled until the expected message
// appears.
QString snackText(QWidget *widget)
{
    QWidget *bar = currentSnackBar(widget);
    if (!bar)
        return {};
    const QList<QLabel *> labels = bar->findChildren<QLabel *>();
    return labels.isEmpty() ? QString() : labels.first()->text();
}

} // namespace

// Each test seeds accounts and documents with server rights, sets the company's flags, signs in
// through the client API and only then opens a route. Pages fill themselves asynchronously, so
// what depends on loading is checked with the QTRY macros, while plain QCOMPARE and QVERIFY are
// for what must already hold at that moment.
class TestStudioPages : public QObject {
    Q_OBJECT

private:
    // Owns the backend that the window's context points to, so it has to outlive m_window.
    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<StudioWindow> m_window;

    // Preferences and saved files go to the fixture's temporary folder, so one test's settings and
    // downloads cannot reach the next. Needs m_app, and the user should be signed in already.
    void open(const QString &route)
    {
        m_window = std::make_unique<StudioWindow>(*m_app->backend, m_app->dir.filePath(u"preferences.ini"_s),
                                                  m_app->dir.filePath(u"downloads"_s));
        m_window->navigator.pushNamed(route);
    }
    // Written with Write::set, not Write::merge, so a test passes all the flags it needs in one
    // call, as loggedFileIsSaved does with its two.
    void setFlags(const QString &company, const QVariantMap &flags)
    {
        m_app->setAsServer(u"feature_flags/"_s + company, {{u"flags"_s, flags}});
    }

    // The owner of studio S1, which company A lets export, with a session of A's in March 2025
    // when `withSession`.
    void seedExportingOwner(bool withSession)
    {
        const QString uid = m_app->createMember(u"A"_s, u"owner@studio.example"_s);
        // The owner role is recorded twice, in the account's claims and in the studio's member
        // document. Keep the two in step when changing the seed.
        m_app->core().accounts().setCustomClaims(uid, {{u"studioId"_s, u"S1"_s}, {u"studioRole"_s, u"owner"_s}});
        m_app->setAsServer(u"studios/S1/members/"_s + uid, {{u"uid"_s, uid}, {u"email"_s, u"owner@studio.example"_s},
                                                           {u"role"_s, u"owner"_s}});
        m_app->setAsServer(u"companies/A/studioLinks/S1"_s,
                           {{u"studioId"_s, u"S1"_s}, {u"permissions"_s, QVariantMap{{u"exportData"_s, true}}}});
        // A full hour on 3 March 2025 in UTC. The session runs from stamp(8) to stamp(12), four
        // hours, and its local end is stamp(13), the same moment as a clock at UTC+1 reads it.
        const auto stamp = [](int hour) {
            return QVariant::fromValue(Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 3), QTime(hour, 0), Qt::UTC)));
        };
        // Without the session the company has no work in March 2025, which gives the export its
        // empty month. The user e1 has no account or users document here, yet the export is
        // expected to count one employee.
        if (withSession) {
            m_app->setAsServer(u"workSessions/w1"_s,
                               {{u"companyId"_s, u"A"_s}, {u"userId"_s, u"e1"_s}, {u"status"_s, u"completed"_s},
                                {u"startTimestamp"_s, stamp(8)}, {u"endTimestamp"_s, stamp(12)},
                                {u"startTimestampUtc"_s, stamp(8)}, {u"endTimestampUtc"_s, stamp(12)},
                                {u"endTimestampLocal"_s, stamp(13)}});
        }
    }

private Q_SLOTS:
    // Installed once on the application, not per window, so it holds for every test. The click
    // through the card title in teamShowsTheMembers depends on it.
    void initTestCase() { installTextSelection(*qApp); }
    // QtTest calls this before each test function and again for each data row, so every row starts
    // on an empty data folder.
    void init() { m_app = std::make_unique<AppFixture>(); }
    void cleanup()
    {
        // The window goes first, because its pages still use the backend that m_app owns. QtTest
        // runs cleanup() after a failed test too, so an early return from a check still ends in
        // this order.
        m_window.reset();
        m_app.reset();
    }

    void eachPageChecksItsFlag_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("flag");
        QTest::newRow("hub") << "/studio-module" << "studioModule";
        QTest::newRow("team") << "/studio-team" << "studioModule";
        QTest::newRow("templates") << "/studio-templates" << "studioModule";
        QTest::newRow("mapping") << "/studio-mapping" << "studioModule";
        QTest::newRow("export") << "/studio-export" << "studioModule";
        // The one row with a different key. The test turns on only studioModule, so this page has
        // to stay closed while the other five open.
        QTest::newRow("logs: their own flag") << "/studio-logs" << "studioLogs";
    }

    void eachPageChecksItsFlag()
    {
        QFETCH(QString, route);
        QFETCH(QString, flag);
        m_app->createMember(u"A"_s, u"admin@a.example"_s, {{u"role"_s, u"admin"_s}});
        // studioLogs is left out on purpose: a logs page that looked at the module's flag instead
        // of its own would come out Enabled and fail the last comparison.
        setFlags(u"A"_s, {{u"studioModule"_s, true}});
        m_app->signIn(u"admin@a.example"_s);
        open(route);
        FeatureGate *gate = m_window->page<FeatureGate>();
        QVERIFY(gate);
        QCOMPARE(gate->featureKey(), flag);
        // The gate reaches its answer only after the flags have been read, so its state says
        // nothing while it is Loading.
        QTRY_VERIFY(gate->state() != FeatureGate::State::Loading);
        // For /studio-team the flag is studioModule and Enabled is expected; for /studio-logs it
        // is studioLogs and Disabled is expected.
        QCOMPARE(gate->state(), flag == u"studioLogs" ? FeatureGate::State::Disabled : FeatureGate::State::Enabled);
    }

    void hubSavesALinkAndAsksBeforeRemoving()
    {
        m_app->createMember(u"A"_s, u"admin@a.example"_s, {{u"role"_s, u"admin"_s}});
        setFlags(u"A"_s, {{u"studioModule"_s, true}});
        m_app->setAsServer(u"studios/studio-verdi"_s, {{u"name"_s, u"Studio Verdi"_s}});
        m_app->signIn(u"admin@a.example"_s);
        open(u"/studio-module"_s);
        StudioModulePage *hub = nullptr;
        // The macro evaluates its expression anew at each attempt, so hub is looked up again until
        // the page exists, and the && keeps isLoading() from being called on a null pointer.
        QTRY_VERIFY((hub = m_window->page<StudioModulePage>()) && !hub->isLoading());
        QCOMPARE(hub->companyField()->text(), u"A"_s);
        QTRY_COMPARE(hub->linksText(), u"Nessun collegamento registrato."_s);

        // The company is already filled in, so the empty studio field alone is enough for the
        // refusal.
        QTest::mouseClick(hub->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(snackText(hub), u"Inserisci Company ID e Studio ID"_s);
        // The spaces around the ID must not reach the store: the link is read further down at the
        // path ending in plain studio-verdi.
        hub->studioField()->setText(u" studio-verdi "_s);
        hub->nameField()->setText(u"Studio Verdi"_s);
        QTest::mouseClick(hub->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(snackText(hub), u"Collegamento creato/aggiornato"_s);
        // After a save the studio field is emptied for the next link, while the company stays.
        QCOMPARE(hub->studioField()->text(), QString());
        QCOMPARE(hub->companyField()->text(), u"A"_s);
        QTRY_COMPARE(hub->linkRows().size(), 1);

        // The remove button asks; cancelling keeps the link.
        QVERIFY(hub->linkRows().first()->findChild<QWidget *>(u"removeLink"_s));
        // Called directly instead of by clicking the button, whose presence was checked just
        // before. The question must come from removeLink itself.
        hub->removeLink(u"A"_s, u"studio-verdi"_s);
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = currentAppDialog(hub)));
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"cancelButton"_s), Qt::LeftButton);
        QTRY_VERIFY(!currentAppDialog(hub));
        QVERIFY(m_app->readAsServer(u"companies/A/studioLinks/studio-verdi"_s));
        hub->removeLink(u"A"_s, u"studio-verdi"_s);
        QTRY_VERIFY((dialog = currentAppDialog(hub)));
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"confirmButton"_s), Qt::LeftButton);
        QTRY_COMPARE(snackText(hub), u"Collegamento rimosso"_s);
        QTRY_COMPARE(hub->linksText(), u"Nessun collegamento registrato."_s);
        // The link must be gone from the studio's side as well, not only from the company's list
        // that the page shows.
        QVERIFY(!m_app->readAsServer(u"studios/studio-verdi/companyLinks/A"_s));
    }

    // An employee of the company may look at its links, not change them: the server would refuse.
    void hubOffersOnlyWhatTheUserMayDo()
    {
        // With no extra fields createMember gives the role dipendente, unlike the admin of the
        // tests above.
        m_app->createMember(u"A"_s, u"worker@a.example"_s);
        m_app->setAsServer(u"companies/A/studioLinks/S1"_s,
                           {{u"studioId"_s, u"S1"_s}, {u"studioName"_s, u"Studio Uno"_s},
                            {u"linkedAt"_s, QVariant::fromValue(Timestamp::now())}});
        setFlags(u"A"_s, {{u"studioModule"_s, true}});
        m_app->signIn(u"worker@a.example"_s);
        open(u"/studio-module"_s);
        StudioModulePage *hub = nullptr;
        QTRY_VERIFY((hub = m_window->page<StudioModulePage>()) && !hub->isLoading());
        QTRY_COMPARE(hub->linkRows().size(), 1);
        // The two controls are withheld differently: the remove button is not created at all, so
        // findChild gives null, while the save button exists and is only hidden.
        QVERIFY(!hub->linkRows().first()->findChild<QWidget *>(u"removeLink"_s));
        QVERIFY(!hub->saveButton()->isVisibleTo(hub));
        QVERIFY(hub->findChild<QLabel *>(u"grantNote"_s)->isVisibleTo(hub));
    }

    // otherOwner sets the role of the second member. It decides whether the signed-in owner may
    // leave, and makes no difference to a collaborator, who gets no controls.
    void teamChangesAreTheOwnersAndKeepAnOwner_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("otherOwner");
        QTest::newRow("collaborator") << u"collaborator"_s << true;
        QTest::newRow("the only owner") << u"owner"_s << false;
        QTest::newRow("one of two owners") << u"owner"_s << true;
    }

    // The signed-in member is always one of two. A collaborator's run ends after the missing
    // controls are checked; an owner goes on to remove himself, which is either refused at once or
    // asked about, depending on the other member's role.
    void teamChangesAreTheOwnersAndKeepAnOwner()
    {
        QFETCH(QString, role);
        QFETCH(bool, otherOwner);
        const QString uid = m_app->createMember(u"A"_s, u"me@studio.example"_s);
        m_app->core().accounts().setCustomClaims(uid, {{u"studioId"_s, u"S1"_s}, {u"studioRole"_s, role}});
        const QVariant now = QVariant::fromValue(Timestamp::now());
        m_app->setAsServer(u"studios/S1/members/"_s + uid,
                           {{u"uid"_s, uid}, {u"email"_s, u"me@studio.example"_s}, {u"role"_s, role}, {u"joinedAt"_s, now}});
        m_app->setAsServer(u"studios/S1/members/other"_s, {{u"uid"_s, u"other"_s}, {u"email"_s, u"other@studio.example"_s},
                                                          {u"role"_s, otherOwner ? u"owner"_s : u"collaborator"_s},
                                                          {u"joinedAt"_s, now}});
        setFlags(u"A"_s, {{u"studioModule"_s, true}});
        m_app->signIn(u"me@studio.example"_s);
        open(u"/studio-team"_s);
        StudioTeamPage *team = nullptr;
        QTRY_VERIFY((team = m_window->page<StudioTeamPage>()));
        QTRY_COMPARE(team->memberCards().size(), 2);
        const bool owner = role == u"owner";
        QCOMPARE(bool(team->findChild<QWidget *>(u"addMemberCard"_s)), owner);
        // Looks at whichever card comes first, since the button depends on who is signed in and
        // not on whose card it is.
        QCOMPARE(team->memberCards().first()->findChild<QWidget *>(u"removeMember"_s) != nullptr, owner);
        if (!owner)
            return;

        team->removeMember(uid, u"me@studio.example"_s);
        // Removing the last owner is refused before any question is asked: a snack bar gives the
        // reason, no dialog opens and the member document stays.
        if (!otherOwner) {
            QTRY_COMPARE(snackText(team), studio_access::kLastOwnerRefusal);
            QVERIFY(!currentAppDialog(team));
            QVERIFY(m_app->readAsServer(u"studios/S1/members/"_s + uid));
            return;
        }
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = currentAppDialog(team)));
        const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
        // Removing oneself has its own title and warning, so the dialog's labels are searched for
        // both wordings, wherever they stand in the layout.
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [](const QLabel *label) { return label->text() == u"Uscire dallo studio?"_s; }));
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [](const QLabel *label) { return label->text().startsWith(u"Stai per rimuovere te stesso"_s); }));
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"cancelButton"_s), Qt::LeftButton);
        QTRY_VERIFY(!currentAppDialog(team));
    }

    void workingPagesWithoutStudio()
    {
        // The account belongs to a company but gets no studioId claim, and that is the case the
        // message is for.
        m_app->createMember(u"A"_s, u"solo@a.example"_s);
        setFlags(u"A"_s, {{u"studioModule"_s, true}});
        m_app->signIn(u"solo@a.example"_s);
        open(u"/studio-team"_s);
        StudioTeamPage *team = nullptr;
        QTRY_VERIFY((team = m_window->page<StudioTeamPage>()));
        QTRY_COMPARE(team->messageText(), u"Nessuno studio associato all'utente corrente."_s);
    }

    // A refused value is said once, in the dialog's error line, and goes as soon as the field
    // that caused it changes.
    void aDialogErrorGoesWithItsCause()
    {
        const QString uid = m_app->createMember(u"A"_s, u"owner@studio.example"_s);
        m_app->core().accounts().setCustomClaims(uid, {{u"studioId"_s, u"S1"_s}, {u"studioRole"_s, u"owner"_s}});
        m_app->setAsServer(u"studios/S1/members/"_s + uid, {{u"uid"_s, uid}, {u"email"_s, u"owner@studio.example"_s},
                                                           {u"role"_s, u"owner"_s},
                                                           {u"joinedAt"_s, QVariant::fromValue(Timestamp::now())}});
        setFlags(u"A"_s, {{u"studioModule"_s, true}});
        m_app->signIn(u"owner@studio.example"_s);
        open(u"/studio-team"_s);
        StudioTeamPage *team = nullptr;
        QTRY_VERIFY((team = m_window->page<StudioTeamPage>()) && team->memberCards().size() == 1);
        // An empty form for a new member, saved below with nothing typed, so that the dialog has
        // something to refuse.
        team->openMemberDialog(MemberForm::newMember());
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = currentAppDialog(team)));
        auto *error = dialog->findChild<QLabel *>(u"dialogError"_s);
        QVERIFY(error);
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"saveButton"_s), Qt::LeftButton);
        QTRY_VERIFY(error->isVisible());
        QVERIFY(!error->text().isEmpty());
        // The error line already says it, so a snack bar would repeat the same message.
        QVERIFY(!currentSnackBar(dialog));
        QLineEdit *field = dialog->findChild<QLineEdit *>(u"memberIdField"_s);
        QTest::keyClicks(field, u"a"_s);
        // Checked without waiting: the line has to disappear with the first typed character, not
        // at the next save.
        QVERIFY(!error->isVisible());
    }

    void teamShowsTheMembers()
    {
        const QString uid = m_app->createMember(u"A"_s, u"owner@studio.example"_s);
        m_app->core().accounts().setCustomClaims(uid, {{u"studioId"_s, u"S1"_s}, {u"studioRole"_s, u"owner"_s}});
        const QVariant now = QVariant::fromValue(Timestamp::now());
        m_app->setAsServer(u"studios/S1/members/"_s + uid, {{u"uid"_s, uid}, {u"email"_s, u"owner@studio.example"_s},
                                                           {u"role"_s, u"owner"_s}, {u"joinedAt"_s, now}});
        setFlags(u"A"_s, {{u"studioModule"_s, true}});
        m_app->signIn(u"owner@studio.example"_s);
        open(u"/studio-team"_s);
        StudioTeamPage *team = nullptr;
        QTRY_VERIFY((team = m_window->page<StudioTeamPage>()));
        QTRY_COMPARE(team->memberCards().size(), 1);
        QCOMPARE(team->memberCards().first()->findChild<QLabel *>(u"cardTitle"_s)->text(), u"owner@studio.example"_s);
        QCOMPARE(team->memberCards().first()->findChild<QLabel *>(u"cardSubtitle"_s)->text(), u"Ruolo: Owner / Admin"_s);

        // A click as the pointer gives it, through the window, with every label selectable as in
        // the program: the card's text must still pass a plain click on to the card.
        QWidget *title = team->memberCards().first()->findChild<QLabel *>(u"cardTitle"_s);
        // A click sent to the label itself would skip the search for the widget under the pointer.
        // Sent to the native window, it takes the same way as a real one.
        QWindow *window = m_window->navigator.windowHandle();
        QVERIFY(window);
        // The window expects coordinates relative to its own top left corner, so the label's
        // centre is mapped up to the top-level widget.
        const QPoint inWindow = title->mapTo(title->window(), title->rect().center());
        QTest::mouseClick(window, Qt::LeftButton, {}, inWindow);
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = currentAppDialog(team)));
        // The uid in the field shows that the dialog was opened for the clicked member and not as
        // an empty form.
        QCOMPARE(dialog->findChild<QLineEdit *>(u"memberIdField"_s)->text(), uid);
    }

    void exportPageIsPrefilled()
    {
        m_app->createMember(u"A"_s, u"admin@a.example"_s, {{u"role"_s, u"admin"_s}});
        setFlags(u"A"_s, {{u"studioModule"_s, true}});
        m_app->signIn(u"admin@a.example"_s);
        open(u"/studio-export"_s);
        StudioExportPage *page = nullptr;
        // The page can exist before its company is filled in, so the wait covers both.
        QTRY_VERIFY((page = m_window->page<StudioExportPage>()) && page->companyField()->text() == u"A");
        QCOMPARE(page->periodField()->text(), QDate::currentDate().toString(u"yyyy-MM"_s));
        // This admin has no studio claim, so there is nothing to put into the field.
        QCOMPARE(page->studioField()->text(), QString());
        QCOMPARE(page->resultText(), QString());
    }

    // Another user's save replaces only the rows this user has not touched, and is said; one's
    // own save keeps the half-filled rows.
    void mappingKeepsWhatIsBeingTyped()
    {
        const QString uid = m_app->createMember(u"A"_s, u"owner@studio.example"_s);
        m_app->core().accounts().setCustomClaims(uid, {{u"studioId"_s, u"S1"_s}, {u"studioRole"_s, u"owner"_s}});
        m_app->setAsServer(u"studios/S1/members/"_s + uid, {{u"uid"_s, uid}, {u"role"_s, u"owner"_s}});
        m_app->setAsServer(u"studios/S1/mappings/A"_s,
                           {{u"mapping"_s, QVariantMap{{u"ORD"_s, u"01"_s}, {u"AUTO"_s, u"T45"_s}}}});
        setFlags(u"A"_s, {{u"studioModule"_s, true}});
        m_app->signIn(u"owner@studio.example"_s);
        open(u"/studio-mapping"_s);
        StudioMappingPage *page = nullptr;
        QTRY_VERIFY((page = m_window->page<StudioMappingPage>()) && page->companyField()->text() == u"A");
        page->studioField()->setText(u"S1"_s);
        page->startWatch();
        QTRY_COMPARE(page->rows().size(), 2);
        // The fields of all rows share their object names, so a row is found by the text it holds
        // at the moment. Gives the first match, or nullptr.
        const auto fieldWith = [&](const QString &name, const QString &text) -> QLineEdit * {
            for (QLineEdit *field : page->findChildren<QLineEdit *>(name)) {
                if (field->text() == text)
                    return field;
            }
            return nullptr;
        };
        QLineEdit *ord = fieldWith(u"softwareCodeField"_s, u"01"_s);
        QVERIFY(ord);
        // The key is added after the existing text, so 01 becomes 019 and the row for ORD counts
        // as touched.
        QTest::keyClicks(ord, u"9"_s);
        page->addRow();
        // The added row is the only one whose internal code is empty, which is how it is told from
        // the stored ones.
        QLineEdit *fresh = fieldWith(u"internalCodeField"_s, QString());
        QVERIFY(fresh);
        // The software code of this row stays empty, so it is half-filled through the rest of the
        // test.
        QTest::keyClicks(fresh, u"FER"_s);

        // Plays the other user's save, which changes both stored rows: ORD from 01 to 05 and AUTO
        // from T45 to T46.
        m_app->setAsServer(u"studios/S1/mappings/A"_s,
                           {{u"mapping"_s, QVariantMap{{u"ORD"_s, u"05"_s}, {u"AUTO"_s, u"T46"_s}}}});
        // AUTO was not touched and takes T46, ORD keeps the typed 019 over the incoming 05, and
        // FER survives though it was never stored. The order counts in the comparison: stored
        // codes sorted by key, then the new row.
        const QList<MappingEntry> kept{{u"AUTO"_s, u"T46"_s}, {u"ORD"_s, u"019"_s}, {u"FER"_s, QString()}};
        QTRY_COMPARE(page->rows(), kept);
        QCOMPARE(page->watchText(), StudioMappingState::kChangedElsewhere);

        await(page->save());
        // Only complete rows are stored, so FER is missing here. The user's 019 replaces the other
        // user's 05, and the T46 taken over from that save is written back unchanged.
        QCOMPARE(m_app->readAsServer(u"studios/S1/mappings/A"_s)->value(u"mapping"_s).toMap(),
                 (QVariantMap{{u"ORD"_s, u"019"_s}, {u"AUTO"_s, u"T46"_s}}));
        // One's own save comes back through the watch too, but must not be announced as somebody
        // else's change.
        QTRY_COMPARE(page->watchText(), QString());
        QCOMPARE(page->rows(), kept);
    }

    // The back end's answer is read, not its address: its message under the button, and the file
    // saved where the user can open it.
    void exportedFileIsSaved_data()
    {
        QTest::addColumn<bool>("withSession");
        QTest::addColumn<QString>("message");
        QTest::newRow("a month with work") << true << u"Export generato per il periodo 2025-03: 1 righe per 1 dipendenti."_s;
        QTest::newRow("an empty month")
            << false << u"Nessuna sessione completata nel periodo 2025-03: il file non contiene righe."_s;
    }

    void exportedFileIsSaved()
    {
        QFETCH(bool, withSession);
        QFETCH(QString, message);
        seedExportingOwner(withSession);
        setFlags(u"A"_s, {{u"studioModule"_s, true}});
        m_app->signIn(u"owner@studio.example"_s);
        open(u"/studio-export"_s);
        StudioExportPage *page = nullptr;
        QTRY_VERIFY((page = m_window->page<StudioExportPage>()) && page->companyField()->text() == u"A");
        page->studioField()->setText(u"S1"_s);
        page->periodField()->setText(u"2025-03"_s);
        // There is nothing to download before an export has run.
        QVERIFY(!page->downloadButton()->isVisibleTo(page));

        // Returns only when the export has finished, so the results below are compared without
        // polling. An exception would be recorded as a failure of this test.
        await(page->runExport());
        QCOMPARE(page->resultText(), message);
        QVERIFY(!page->resultText().contains(u"tarvio-file"_s));
        QVERIFY(snackText(page).startsWith(u"Export generato: 2025-03_csv_"_s));
        QVERIFY(page->downloadButton()->isVisibleTo(page));
        QTest::mouseClick(page->downloadButton(), Qt::LeftButton);
        QTRY_VERIFY(snackText(page).startsWith(u"File salvato in "_s));
        // The message ends with the path of the saved file, so cutting off the fixed beginning
        // leaves a name that can be opened.
        const QString path = snackText(page).mid(QStringLiteral("File salvato in ").size());
        QFile saved(path);
        QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(path));
        QVERIFY(path.endsWith(u".csv"_s));
        const QByteArray bytes = saved.readAll();
        QVERIFY(bytes.startsWith("ID dipendente"));
        // Each line of the file ends in CRLF, the last one included: the header and one session
        // make 2, the header alone makes 1.
        QCOMPARE(bytes.count("\r\n"), withSession ? 2 : 1);
    }

    // A file of the studio's export log is fetched from the server and saved.
    void loggedFileIsSaved()
    {
        seedExportingOwner(true);
        // The log page has its own flag, so the module's flag alone would leave it closed.
        setFlags(u"A"_s, {{u"studioModule"_s, true}, {u"studioLogs"_s, true}});
        m_app->signIn(u"owner@studio.example"_s);
        const QVariantMap request{{u"studioId"_s, u"S1"_s}, {u"companyId"_s, u"A"_s}, {u"period"_s, u"2025-03"_s},
                                  {u"format"_s, u"csv"_s}};
        // The export is run through the client's function call as the signed-in owner, before the
        // page opens, so that the log already holds its one entry.
        await(m_app->backend->functions().call(u"studioExport"_s, request));
        open(u"/studio-logs"_s);
        StudioLogsPage *page = nullptr;
        QTRY_VERIFY((page = m_window->page<StudioLogsPage>()) && page->logRows().size() == 1);
        auto *download = page->logRows().first()->findChild<QToolButton *>(u"downloadLog"_s);
        QVERIFY(download);
        QTest::mouseClick(download, Qt::LeftButton);
        QTRY_VERIFY(snackText(page).startsWith(u"File salvato in "_s));
        QFile saved(snackText(page).mid(QStringLiteral("File salvato in ").size()));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The same header as in a file downloaded right after an export, so the log leads to the
        // real file content.
        QVERIFY(saved.readAll().startsWith("ID dipendente"));
    }
};

// Creates the application object that initTestCase reaches through qApp. The class is declared in
// this source file and not in a header, so its generated moc code has to be included at the end.
QTEST_MAIN(TestStudioPages)
#include "tst_studio_pages.moc"
