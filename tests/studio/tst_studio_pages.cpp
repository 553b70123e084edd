// The studio pages as the route table builds them, on the embedded backend: each checks its own
// flag, the hub saves a link and lists it, a removal asks first, the working pages tell a user
// without a studio so, and a member's team and log show what is stored.
#include "app/my_app.h"
#include "app/route_table.h"
#include "platform/preferences.h"
#include "shell/app_context.h"
#include "shell/feature_gate.h"
#include "shell/navigator.h"
#include "studio/studio_export_page.h"
#include "studio/studio_module_page.h"
#include "studio/studio_team_page.h"
#include "support/app_fixture.h"
#include "ui/app_dialog.h"
#include "ui/snack_bar.h"
#include "ui/text_selection.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

struct StudioWindow {
    StudioWindow(Backend &backend, const QString &preferencesFile)
        : preferences(preferencesFile),
          context(AppContext::Services{&backend, &preferences, nullptr, nullptr, nullptr, nullptr})
    {
        registerProgram(context);
        navigator.setTransitionDuration(0);
        navigator.setRouteFactory(RouteTable::factory(context));
        context.setNavigator(&navigator);
        navigator.resize(1100, 760);
        navigator.show();
    }

    template<typename Page>
    Page *page() const
    {
        return navigator.findChild<Page *>();
    }

    Preferences preferences;
    AppContext context;
    Navigator navigator;
};

QString snackText(QWidget *widget)
{
    QWidget *bar = currentSnackBar(widget);
    if (!bar)
        return {};
    const QList<QLabel *> labels = bar->findChildren<QLabel *>();
    return labels.isEmpty() ? QString() : labels.first()->text();
}

} // namespace

class TestStudioPages : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<StudioWindow> m_window;

    void open(const QString &route)
    {
        m_window = std::make_unique<StudioWindow>(*m_app->backend, m_app->dir.filePath(u"preferences.ini"_s));
        m_window->navigator.pushNamed(route);
    }
    void setFlags(const QString &company, const QVariantMap &flags)
    {
        m_app->setAsServer(u"feature_flags/"_s + company, {{u"flags"_s, flags}});
    }

private Q_SLOTS:
    void initTestCase() { installTextSelection(*qApp); }
    void init() { m_app = std::make_unique<AppFixture>(); }
    void cleanup()
    {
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
        QTest::newRow("logs: their own flag") << "/studio-logs" << "studioLogs";
    }

    void eachPageChecksItsFlag()
    {
        QFETCH(QString, route);
        QFETCH(QString, flag);
        m_app->createMember(u"A"_s, u"admin@a.example"_s, {{u"role"_s, u"admin"_s}});
        setFlags(u"A"_s, {{u"studioModule"_s, true}});
        m_app->signIn(u"admin@a.example"_s);
        open(route);
        FeatureGate *gate = m_window->page<FeatureGate>();
        QVERIFY(gate);
        QCOMPARE(gate->featureKey(), flag);
        QTRY_VERIFY(gate->state() != FeatureGate::State::Loading);
        QCOMPARE(gate->state(), flag == u"studioLogs" ? FeatureGate::State::Disabled : FeatureGate::State::Enabled);
    }

    void hubSavesALinkAndAsksBeforeRemoving()
    {
        m_app->createMember(u"A"_s, u"admin@a.example"_s, {{u"role"_s, u"admin"_s}});
        setFlags(u"A"_s, {{u"studioModule"_s, true}});
        m_app->signIn(u"admin@a.example"_s);
        open(u"/studio-module"_s);
        StudioModulePage *hub = nullptr;
        QTRY_VERIFY((hub = m_window->page<StudioModulePage>()) && !hub->isLoading());
        QCOMPARE(hub->companyField()->text(), u"A"_s);
        QTRY_COMPARE(hub->linksText(), u"Nessun collegamento registrato."_s);

        QTest::mouseClick(hub->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(snackText(hub), u"Inserisci Company ID e Studio ID"_s);
        hub->studioField()->setText(u" studio-verdi "_s);
        hub->nameField()->setText(u"Studio Verdi"_s);
        QTest::mouseClick(hub->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(snackText(hub), u"Collegamento creato/aggiornato"_s);
        QCOMPARE(hub->studioField()->text(), QString());
        QCOMPARE(hub->companyField()->text(), u"A"_s);
        QTRY_COMPARE(hub->linkRows().size(), 1);

        // The remove button asks; cancelling keeps the link.
        QVERIFY(hub->linkRows().first()->findChild<QWidget *>(u"removeLink"_s));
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
        QVERIFY(!m_app->readAsServer(u"studios/studio-verdi/companyLinks/A"_s));
    }

    void workingPagesWithoutStudio()
    {
        m_app->createMember(u"A"_s, u"solo@a.example"_s);
        setFlags(u"A"_s, {{u"studioModule"_s, true}});
        m_app->signIn(u"solo@a.example"_s);
        open(u"/studio-team"_s);
        StudioTeamPage *team = nullptr;
        QTRY_VERIFY((team = m_window->page<StudioTeamPage>()));
        QTRY_COMPARE(team->messageText(), u"Nessuno studio associato all'utente corrente."_s);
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
        QCOMPARE(team->memberCards().first()->findChild<QLabel *>(u"cardSubtitle"_s)->text(), u"Ruolo: owner"_s);

        // A click as the pointer gives it, through the window, with every label selectable as in
        // the program: the card's text must still pass a plain click on to the card.
        QWidget *title = team->memberCards().first()->findChild<QLabel *>(u"cardTitle"_s);
        QWindow *window = m_window->navigator.windowHandle();
        QVERIFY(window);
        const QPoint inWindow = title->mapTo(title->window(), title->rect().center());
        QTest::mouseClick(window, Qt::LeftButton, {}, inWindow);
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = currentAppDialog(team)));
        QCOMPARE(dialog->findChild<QLineEdit *>(u"memberIdField"_s)->text(), uid);
    }

    void exportPageIsPrefilled()
    {
        m_app->createMember(u"A"_s, u"admin@a.example"_s, {{u"role"_s, u"admin"_s}});
        setFlags(u"A"_s, {{u"studioModule"_s, true}});
        m_app->signIn(u"admin@a.example"_s);
        open(u"/studio-export"_s);
        StudioExportPage *page = nullptr;
        QTRY_VERIFY((page = m_window->page<StudioExportPage>()) && page->companyField()->text() == u"A");
        QCOMPARE(page->periodField()->text(), QDate::currentDate().toString(u"yyyy-MM"_s));
        QCOMPARE(page->studioField()->text(), QString());
        QCOMPARE(page->resultText(), QString());
    }
};

QTEST_MAIN(TestStudioPages)
#include "tst_studio_pages.moc"
