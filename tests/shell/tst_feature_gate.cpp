/*
 * Puts a FeatureGate in front of a counted dummy page and checks what it shows while the flags
 * load, when the feature is on or off, and after the flags stream fails. Each test gets its own
 * backend fixture, signed-in member, preferences and context. A test writes the flags document as
 * the server would, the FeatureFlagsProvider registered in the context picks it up, and the gate
 * follows. Those changes arrive through the event loop, so the checks that depend on them wait
 * with the QTRY macros.
 */
#include "platform/preferences.h"
#include "shell/app_context.h"
#include "domain/company/company_logo_provider.h"
#include "domain/company/feature_flags_provider.h"
#include "shell/feature_gate.h"
#include "ui/loading_widget.h"
#include "shell/responsive_app_bar.h"
#include "support/app_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

const QString kMemberEmail = u"dipendente@example.com"_s;
const QString kDisabledText =
    u"Questa sezione è stata disattivata per la tua azienda. Contatta un amministratore per abilitarla."_s;

QVariantMap flagsDocument(const QVariantMap &flags)
{
    QVariantMap document;
    document.insert(u"flags"_s, flags);
    return document;
}

} // namespace

class TestFeatureGate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void spinnerWhileLoadingThenPage();
    void switchedOffPageTitle_data();
    void switchedOffPageTitle();
    void pageIsBuiltOnlyWhileOn();
    void streamErrorShowsWhatTheDefaultsSay_data();
    void streamErrorShowsWhatTheDefaultsSay();

private:
    void storeFlags(const QVariantMap &flags);
    std::unique_ptr<FeatureGate> makeGate(const QString &key);
    static QString titleOf(const FeatureGate &gate);

    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<AppContext> m_context;
    QString m_uid;
    int m_built = 0;
};

void TestFeatureGate::init()
{
    m_app = std::make_unique<AppFixture>();
    m_app->createMember(u"c1"_s, kMemberEmail);
    // The second company is where the stream error test moves the signed-in member.
    m_app->createMember(u"c2"_s, u"altro@example.com"_s);
    m_uid = m_app->signIn(kMemberEmail).uid;
    m_preferences = std::make_unique<Preferences>(m_app->dir.filePath(u"preferences.ini"_s));
    m_context = std::make_unique<AppContext>(
        AppContext::Services{m_app->backend.get(), m_preferences.get(), nullptr, nullptr});
    // The factories capture references to these two objects, so both must outlive the context.
    Backend &backend = *m_app->backend;
    Preferences &preferences = *m_preferences;
    m_context->registerHolder<CompanyLogoProvider>(
        [&backend, &preferences](AppContext &) { return new CompanyLogoProvider(backend, preferences); });
    m_context->registerHolder<FeatureFlagsProvider>([&backend](AppContext &) { return new FeatureFlagsProvider(backend); });
    m_built = 0;
}

// Runs after a failed test as well. The context goes before the preferences and the backend that
// its services and holders refer to; a test's local gate is already gone by then.
void TestFeatureGate::cleanup()
{
    m_context.reset();
    m_preferences.reset();
    m_app.reset();
}

// Writes to company c1 whatever company the member belongs to at the time, which the stream error
// test depends on.
void TestFeatureGate::storeFlags(const QVariantMap &flags)
{
    m_app->setAsServer(u"feature_flags/c1"_s, flagsDocument(flags));
}

std::unique_ptr<FeatureGate> TestFeatureGate::makeGate(const QString &key)
{
    // The gate calls this when it wants its page, so m_built tells how many pages were really
    // made. It captures the test object, and the gate therefore must not outlive it.
    auto gate = std::make_unique<FeatureGate>(*m_context, key, [this]() -> QWidget * {
        ++m_built;
        auto *page = new QLabel(u"Pagina protetta"_s);
        page->setObjectName(u"gatedPage"_s);
        return page;
    });
    gate->resize(480, 320);
    // A child reports isVisible() only once its window is shown, and several checks rely on that.
    gate->show();
    return gate;
}

QString TestFeatureGate::titleOf(const FeatureGate &gate)
{
    const auto *bar = gate.findChild<ResponsiveAppBar *>(u"featureDisabledAppBar"_s);
    return bar ? bar->title() : QString();
}

void TestFeatureGate::spinnerWhileLoadingThenPage()
{
    const std::unique_ptr<FeatureGate> gate = makeGate(u"employees"_s);
    // Read straight after creation, before the test waits for anything; a QTRY macro further down
    // could miss the loading state.
    QCOMPARE(gate->state(), FeatureGate::State::Loading);
    const auto *spinner = gate->findChild<LoadingWidget *>(u"featureGateSpinner"_s);
    QVERIFY(spinner && spinner->isVisible());
    QVERIFY(!gate->findChild<ResponsiveAppBar *>());
    QCOMPARE(m_built, 0);

    // The test stores no flags itself; employees is on by default, so the page appears.
    QTRY_COMPARE(gate->state(), FeatureGate::State::Enabled);
    QVERIFY(gate->child());
    QCOMPARE(gate->child()->objectName(), u"gatedPage"_s);
    QTRY_VERIFY(!gate->findChild<LoadingWidget *>());
    QCOMPARE(m_built, 1);
}

void TestFeatureGate::switchedOffPageTitle_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("title");
    QTest::newRow("employees") << u"employees"_s << u"Dipendenti"_s;
    QTest::newRow("groupsLocations") << u"groupsLocations"_s << u"Gruppi e sedi"_s;
    QTest::newRow("calendar") << u"calendar"_s << u"Calendario"_s;
    QTest::newRow("meetingOrganization") << u"meetingOrganization"_s << u"Organizzazione ritrovi"_s;
    QTest::newRow("weeklyReport") << u"weeklyReport"_s << u"Report settimanale"_s;
    QTest::newRow("whatsappInvite") << u"whatsappInvite"_s << u"Inviti WhatsApp"_s;
    QTest::newRow("mapSelection") << u"mapSelection"_s << u"Selezione mappe"_s;
    QTest::newRow("fuelManagement") << u"fuelManagement"_s << u"Gestione carburante"_s;
    QTest::newRow("assignedArea") << u"assignedArea"_s << u"Area assegnata"_s;
    QTest::newRow("rappresentanza") << u"rappresentanza"_s << u"Rappresentanza"_s;
    QTest::newRow("appCustomization") << u"appCustomization"_s << u"Funzione non disponibile"_s;
    QTest::newRow("studioModule") << u"studioModule"_s << u"Funzione non disponibile"_s;
    QTest::newRow("unknown key") << u"neverStored"_s << u"Funzione non disponibile"_s;
}

void TestFeatureGate::switchedOffPageTitle()
{
    QFETCH(QString, key);
    QFETCH(QString, title);
    QVariantMap flags;
    // An explicit false is stored so that keys which are on by default are switched off too.
    flags.insert(key, false);
    storeFlags(flags);
    const std::unique_ptr<FeatureGate> gate = makeGate(key);
    QTRY_COMPARE(gate->state(), FeatureGate::State::Disabled);
    QCOMPARE(titleOf(*gate), title);
    const auto *message = gate->findChild<QLabel *>(u"featureDisabledMessage"_s);
    QVERIFY(message && message->isVisible());
    QCOMPARE(message->text(), kDisabledText);
    QCOMPARE(message->alignment(), Qt::AlignCenter);
    // A way back at any width, not only the narrow app bar's arrow.
    const auto *back = gate->findChild<QPushButton *>(u"featureDisabledBackButton"_s);
    QVERIFY(back && back->isVisible());
    QCOMPARE(back->shortcut(), QKeySequence(Qt::Key_Escape));
    QCOMPARE(m_built, 0);
    if (key == u"appCustomization")
        gate->grab().save(u"/tmp/feature_gate_disabled.png"_s);
}

void TestFeatureGate::pageIsBuiltOnlyWhileOn()
{
    const std::unique_ptr<FeatureGate> gate = makeGate(u"fuelManagement"_s);
    // fuelManagement is off by default, so the gate settles on Disabled without anything being
    // stored.
    QTRY_COMPARE(gate->state(), FeatureGate::State::Disabled);
    QCOMPARE(m_built, 0);

    storeFlags(QVariantMap{{u"fuelManagement"_s, true}});
    QTRY_COMPARE(gate->state(), FeatureGate::State::Enabled);
    QCOMPARE(m_built, 1);
    // QPointer turns null when the page is deleted, which lets the last step tell deletion from
    // hiding.
    QPointer<QWidget> page = gate->child();
    QVERIFY(page && page->isVisible());

    // Another flag changing keeps the page that is shown, with whatever it holds.
    storeFlags(QVariantMap{{u"fuelManagement"_s, true}, {u"calendar"_s, false}});
    // Waiting for calendar to be off lets the new document arrive first; comparing at once would
    // say nothing about its effect on the page.
    QTRY_VERIFY(!m_context->holder<FeatureFlagsProvider>().isFeatureEnabled(u"calendar"_s));
    QCOMPARE(gate->child(), page.data());
    QCOMPARE(m_built, 1);

    storeFlags(QVariantMap{{u"fuelManagement"_s, false}});
    QTRY_COMPARE(gate->state(), FeatureGate::State::Disabled);
    QTRY_VERIFY(page.isNull());
    QCOMPARE(titleOf(*gate), u"Gestione carburante"_s);
}

// Moving the member to another company makes the rules refuse the watched document.
void TestFeatureGate::streamErrorShowsWhatTheDefaultsSay_data()
{
    // afterError is the opposite of what the stored value gives. employees is on by default:
    // stored as false it shows Disabled, and after the error Enabled.
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("storedValue");
    QTest::addColumn<FeatureGate::State>("afterError");
    QTest::newRow("default on, stored off") << u"employees"_s << false << FeatureGate::State::Enabled;
    QTest::newRow("default off, stored on") << u"fuelManagement"_s << true << FeatureGate::State::Disabled;
}

void TestFeatureGate::streamErrorShowsWhatTheDefaultsSay()
{
    QFETCH(QString, key);
    QFETCH(bool, storedValue);
    QFETCH(FeatureGate::State, afterError);
    QVariantMap flags;
    flags.insert(key, storedValue);
    storeFlags(flags);
    const std::unique_ptr<FeatureGate> gate = makeGate(key);
    QTRY_VERIFY(gate->state() != FeatureGate::State::Loading);
    // Proves that the stored value was in force first; otherwise the final state might have been
    // there from the start.
    QVERIFY(gate->state() != afterError);

    m_app->mergeAsServer(u"users/"_s + m_uid, QVariantMap{{u"companyId"_s, u"c2"_s}});
    // The tested key keeps its stored value in this write, so the gate can reach afterError only
    // by falling back to the defaults, not by reading the new document.
    flags.insert(u"calendar"_s, false);
    storeFlags(flags);
    QTRY_COMPARE(gate->state(), afterError);
}

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestFeatureGate)
#include "tst_feature_gate.moc"
