#include "app/auth_wrapper.h"
#include "app/my_app.h"
#include "backend/session_persistence.h"
#include "platform/device_info.h"
#include "platform/preferences.h"
#include "platform/system_browser.h"
#include "shell/login_page.h"
#include "shell/navigator.h"
#include "shell/signed_in_page.h"
#include "domain/company/theme_provider.h"
#include "support/app_fixture.h"
#include "support/recording_browser.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorosignal.h>

using namespace tarvio;

namespace {

using test::RecordingBrowser;

// Answers at once with fixed details, as readMachine() has no co_await to wait at. Installations
// share the same device id by default and differ only in their preferences.
class FixedDevice : public DeviceInfo {
public:
    explicit FixedDevice(QString id) : m_id(std::move(id)) {}
    QCoro::Task<DeviceDetails> readMachine() const override
    {
        DeviceDetails details;
        details.deviceId = m_id;
        details.computerName = QStringLiteral("ufficio");
        details.systemName = QStringLiteral("Linux");
        details.majorVersion = 6;
        details.buildNumber = 1;
        co_return details;
    }

private:
    QString m_id;
};

// Tells the reads of a machine that it goes.
class Farewell : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void said();
};

// A machine that does not answer: the program is stopped while the device check waits for it.
// Its reads end only when it goes, so that none of them is left waiting.
class SilentDevice : public DeviceInfo {
public:
    // Limits the wait for an answer to two seconds, so the sign-in ends by itself while the reads
    // stay open.
    SilentDevice() { setAnswerLimit(std::chrono::seconds(2)); }
    // The waiting reads hear it through a queued call, delivered here while they can still go on.
    ~SilentDevice() override
    {
        // The body of the destructor runs before the members are destroyed, so m_farewell still
        // exists here. Only its own queued calls are delivered; other pending events stay in the
        // queue.
        Q_EMIT m_farewell.said();
        QCoreApplication::sendPostedEvents(&m_farewell, QEvent::MetaCall);
    }

    QCoro::Task<DeviceDetails> readMachine() const override
    {
        // Counted before the wait, so a test can tell that the device check has reached this
        // point. The counter and the signal object are mutable because the read is const.
        ++reads;
        co_await qCoro(&m_farewell, &Farewell::said);
        co_return DeviceDetails{};
    }
    mutable int reads = 0;

private:
    mutable Farewell m_farewell;
};

// The session kept between starts, in memory instead of the system's key store.
class KeptSession : public SessionPersistence {
public:
    QCoro::Task<QString> load() override { co_return token; }
    QCoro::Task<void> store(QString refreshToken) override
    {
        token = refreshToken;
        co_return;
    }
    QCoro::Task<void> clear() override
    {
        token.clear();
        co_return;
    }
    // Public so that tests can look at it; an empty token means that no session is kept.
    QString token;
};

// One installation of the program: its own preferences (so its own device fingerprint) and its
// own window, on the shared backend of the fixture.
struct Installation {
    // The name picks the preferences file: "office" uses office.ini in the fixture's folder. A
    // second installation of the same name therefore starts with what the first one saved. A
    // machine passed in is not owned and must outlive the installation.
    Installation(test::AppFixture &fixture, const QString &name, DeviceInfo *machine = nullptr)
        : preferences(fixture.dir.filePath(name + QStringLiteral(".ini"))), device(QStringLiteral("machine-1"))
    {
        // The services are handed over as bare pointers into this object, so it has to stay alive
        // and in place as long as the window uses them.
        window = std::make_unique<MyApp>(
            AppContext::Services{fixture.backend.get(), &preferences, machine ? machine : &device, &browser});
        // Without transitions a page change is complete when the call returns.
        window->navigator().setTransitionDuration(0);
        window->show();
    }

    QWidget *page() const { return window->navigator().currentPage(); }
    QString route() const { return window->navigator().currentRoute()->name; }
    // Null when the current page is not the gate, for instance after a sign-out has led to
    // "/login".
    AuthWrapper *gate() const { return qobject_cast<AuthWrapper *>(page()); }
    // The sign-in page can stand in two places: inside the gate at "/" or as a page of its own at
    // "/login". Null means that neither shows it, and tests wait for it after a start with
    // QTRY_VERIFY.
    LoginPage *loginPage() const
    {
        if (auto *wrapper = gate())
            return qobject_cast<LoginPage *>(wrapper->shownPage());
        return qobject_cast<LoginPage *>(page());
    }

    void typeCredentials(const QString &email, const QString &password, bool remember = false)
    {
        LoginPage *login = loginPage();
        // A failed check leaves only this helper, not the test that called it, so the sign-in page
        // must be showing before the call.
        QVERIFY(login);
        login->findChild<QLineEdit *>(QStringLiteral("emailField"))->setText(email);
        login->findChild<QLineEdit *>(QStringLiteral("passwordField"))->setText(password);
        login->findChild<QCheckBox *>(QStringLiteral("rememberMe"))->setChecked(remember);
    }

    // Returns once login() has ended, whether it succeeded or not, so messages and preferences can
    // be checked right away. A change of page may still need a turn of the event loop.
    void signIn(const QString &email, const QString &password = QStringLiteral("password-1"), bool remember = false)
    {
        typeCredentials(email, password, remember);
        test::await(loginPage()->login());
    }

    Preferences preferences;
    FixedDevice device;
    RecordingBrowser browser;
    // Declared last and so destroyed first, before the preferences, device and browser it points
    // to.
    std::unique_ptr<MyApp> window;
};

// Looks through the gate, since the dashboard is either the gate's inner page or, after a sign-in
// at "/login", the current page itself.
bool showsDashboard(const Installation &installation)
{
    QWidget *page = installation.page();
    if (auto *wrapper = qobject_cast<AuthWrapper *>(page))
        page = wrapper->shownPage();
    return page && page->objectName() == u"dashboardPage";
}

} // namespace

class TestStartGate : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void signedOutShowsSignIn();
    void memberReachesDashboardAndSignsOut();
    void secondDeviceIsRefusedUntilApproved();
    void sessionIsKeptOnlyOnceTheDeviceIsAllowed();
    void wrongPasswordKeepsPreferences();
    void errorBoxTakesTheHeightOfItsText();
    void rememberedAddress();
    void accountWithoutCompany();
    void passwordReset();
    void pricingPage();
    void themeChangeKeepsPages();

private:
    // Made anew for each test, so accounts, documents and preferences do not pass from one to the
    // next.
    std::unique_ptr<test::AppFixture> m_fixture;
};

void TestStartGate::init()
{
    m_fixture = std::make_unique<test::AppFixture>();
    m_fixture->createMember(QStringLiteral("acme"), QStringLiteral("anna@acme.it"));
}

void TestStartGate::cleanup()
{
    m_fixture.reset();
}

void TestStartGate::signedOutShowsSignIn()
{
    Installation office(*m_fixture, QStringLiteral("office"));
    QCOMPARE(office.route(), QStringLiteral("/"));
    // The gate may first show something else, so the sign-in page is waited for.
    QTRY_VERIFY(office.loginPage());
    QCOMPARE(office.window->windowTitle(), QStringLiteral("Tarvio"));
    auto *title = office.loginPage()->findChild<QLabel *>(QStringLiteral("loginTitle"));
    QCOMPARE(title->text(), QStringLiteral("Accedi al tuo account"));
}

void TestStartGate::memberReachesDashboardAndSignsOut()
{
    Installation office(*m_fixture, QStringLiteral("office"));
    QTRY_VERIFY(office.loginPage());
    office.signIn(QStringLiteral("anna@acme.it"));
    QTRY_VERIFY(showsDashboard(office));
    // The gate swaps its inner page, and the route stays "/".
    QCOMPARE(office.route(), QStringLiteral("/"));

    const QString uid = m_fixture->accounts().currentUser()->uid;
    const QVariantMap user = m_fixture->readAsServer(QStringLiteral("users/") + uid).value();
    // The first device to sign in is approved without a request; the user's record then names it.
    QVERIFY(!user.value(QStringLiteral("approvedDeviceId")).toString().isEmpty());

    auto *dashboard = qobject_cast<SignedInPage *>(office.gate()->shownPage());
    QVERIFY(dashboard);
    dashboard->openDrawer();
    QWidget *logout = dashboard->findChild<QWidget *>(QStringLiteral("drawerLogout"));
    QVERIFY(logout);
    // The entry exists before the drawer has opened far enough to show it, so the click waits for
    // it to be visible.
    QTRY_VERIFY(logout->isVisible());
    QTest::mouseClick(logout, Qt::LeftButton);
    QTRY_COMPARE(office.route(), QStringLiteral("/login"));
    // A depth of 1 means that no page of the signed-in user is left to go back to.
    QCOMPARE(office.window->navigator().depth(), 1);
    QVERIFY(!m_fixture->accounts().currentUser());

    // From "/login" the sign-in page opens the dashboard itself.
    office.signIn(QStringLiteral("anna@acme.it"));
    QTRY_COMPARE(office.route(), QStringLiteral("/dashboard"));
}

void TestStartGate::secondDeviceIsRefusedUntilApproved()
{
    {
        // This first sign-in makes the office the approved device. The window closes with the
        // block, but the session is in the shared backend and is ended explicitly, so the laptop
        // starts signed out.
        Installation office(*m_fixture, QStringLiteral("office"));
        QTRY_VERIFY(office.loginPage());
        office.signIn(QStringLiteral("anna@acme.it"));
        QTRY_VERIFY(showsDashboard(office));
        test::await(m_fixture->accounts().signOut());
    }

    // The machine id is the same as before; only the new preferences file makes this another
    // device.
    Installation laptop(*m_fixture, QStringLiteral("laptop"));
    QTRY_VERIFY(laptop.loginPage());
    // Would turn null if the page were deleted, so the comparison after the sign-in also shows
    // that it was not rebuilt.
    QPointer<LoginPage> login = laptop.loginPage();
    laptop.signIn(QStringLiteral("anna@acme.it"));
    // The same sign-in page stays, with both messages, and nobody is signed in.
    QCOMPARE(laptop.loginPage(), login.data());
    QCOMPARE(login->errorText(), QStringLiteral("Accesso bloccato: l'account è già associato a un altro dispositivo."));
    QCOMPARE(login->infoText(),
             QStringLiteral("Abbiamo inviato una richiesta all'amministratore. Riceverai una notifica quando il "
                            "nuovo dispositivo verrà approvato."));
    QVERIFY(login->findChild<QWidget *>(QStringLiteral("errorBox"))->isVisible());
    QVERIFY(!m_fixture->accounts().currentUser());
    QVERIFY(!showsDashboard(laptop));

    // Nobody is signed in at this point, so the uid is looked up by address in the account store.
    const QString uid = m_fixture->core().accounts().findByEmail(QStringLiteral("anna@acme.it"))->uid;
    // The refused sign-in wrote the id of its device to the user's record, and the same id names
    // the request below it.
    const QString pending = m_fixture->readAsServer(QStringLiteral("users/") + uid)
                                ->value(QStringLiteral("pendingDeviceId")).toString();
    const QString requestPath = QStringLiteral("users/%1/deviceRequests/%2").arg(uid, pending);
    QCOMPARE(m_fixture->readAsServer(requestPath)->value(QStringLiteral("status")).toString(), QStringLiteral("pending"));

    // Plays the administrator's approval; the next sign-in from the same preferences must then
    // pass.
    m_fixture->mergeAsServer(requestPath, {{QStringLiteral("status"), QStringLiteral("approved")}});
    laptop.signIn(QStringLiteral("anna@acme.it"));
    QTRY_VERIFY(showsDashboard(laptop));
    // The request is used up by the sign-in it allowed.
    QVERIFY(!m_fixture->readAsServer(requestPath));
}

// A program stopped between the password check and the device check's answer must not find a
// session at its next start, which would skip the device check.
void TestStartGate::sessionIsKeptOnlyOnceTheDeviceIsAllowed()
{
    KeptSession kept;
    // Replaces the fixture from init() by one that uses the session store above, so the member has
    // to be created again.
    m_fixture = std::make_unique<test::AppFixture>(&kept);
    m_fixture->createMember(QStringLiteral("acme"), QStringLiteral("anna@acme.it"));
    // Imitates a restart: a second backend opens the same data folder and session store, restores
    // what it finds and tells whether someone is signed in.
    const auto signedInAtNextStart = [&] {
        const std::unique_ptr<Backend> nextStart = Backend::openEmbedded(m_fixture->dir.path(), &kept);
        test::await(nextStart->accounts().restoreSession());
        return nextStart->accounts().currentUser().has_value();
    };

    // Stands outside the block so that it outlives the installation that points to it.
    SilentDevice silent;
    {
        Installation stopped(*m_fixture, QStringLiteral("stopped"), &silent);
        QTRY_VERIFY(stopped.loginPage());
        stopped.typeCredentials(QStringLiteral("anna@acme.it"), QStringLiteral("password-1"));
        // The task is kept instead of awaited: the sign-in stays open at the device check while
        // the lines below look at its halfway state.
        QCoro::Task<void> signingIn = stopped.loginPage()->login();
        QTRY_VERIFY(silent.reads > 0);
        // The password has been accepted and the user is signed in for this run, yet the token is
        // not stored. Storing it this early would let the next start go past the device check.
        QVERIFY(m_fixture->accounts().currentUser());
        QVERIFY(kept.token.isEmpty());
        QVERIFY(!signedInAtNextStart());

        // The machine's silence ends the sign-in at its limit, with nothing kept.
        test::await(std::move(signingIn));
        QCOMPARE(stopped.loginPage()->errorText(),
                 QStringLiteral("Impossibile verificare il dispositivo: Il dispositivo non ha risposto in tempo."));
        QVERIFY(!m_fixture->accounts().currentUser());
        QVERIFY(kept.token.isEmpty());
        QVERIFY(!signedInAtNextStart());
    }
    test::await(m_fixture->accounts().signOut());

    // The same account with a device that answers: now the session must be kept, which shows that
    // the empty store above came from the unfinished check.
    Installation office(*m_fixture, QStringLiteral("office"));
    QTRY_VERIFY(office.loginPage());
    office.signIn(QStringLiteral("anna@acme.it"));
    QTRY_VERIFY(showsDashboard(office));
    QVERIFY(!kept.token.isEmpty());
    QVERIFY(signedInAtNextStart());
}

void TestStartGate::wrongPasswordKeepsPreferences()
{
    Installation office(*m_fixture, QStringLiteral("office"));
    QTRY_VERIFY(office.loginPage());
    // Asks to be remembered, but a failed sign-in must write neither the address nor the flag.
    office.signIn(QStringLiteral("anna@acme.it"), QStringLiteral("wrong"), true);
    QCOMPARE(office.loginPage()->errorText(),
             QStringLiteral("Credenziali non valide. Se usavi Google, imposta prima una password cliccando su "
                            "\"Password dimenticata?\"."));
    QVERIFY(office.loginPage()->infoText().isEmpty());
    // Both reads give optionals, so this checks that the keys were not written at all, not even as
    // empty or false.
    QVERIFY(!office.preferences.text(QStringLiteral("saved_email")));
    QVERIFY(!office.preferences.flag(QStringLiteral("remember_me")));
}

// A three-line message after a one-line one: the box shows every line at once, without waiting
// for a later layout.
void TestStartGate::errorBoxTakesTheHeightOfItsText()
{
    Installation office(*m_fixture, QStringLiteral("office"));
    QTRY_VERIFY(office.loginPage());
    LoginPage *login = office.loginPage();
    auto *box = login->findChild<QWidget *>(QStringLiteral("errorBox"));
    auto *label = box->findChild<QLabel *>();
    auto *card = login->findChild<QWidget *>(QStringLiteral("loginCard"));
    // The address field is still empty, so the reset fails with a short message that serves as the
    // measure for one line.
    test::await(login->sendPasswordReset());
    QVERIFY(box->isVisible());
    const int oneLine = label->height();
    office.signIn(QStringLiteral("anna@acme.it"), QStringLiteral("wrong"));
    QVERIFY(login->errorText().startsWith(QStringLiteral("Credenziali non valide")));
    QVERIFY(label->height() > oneLine);
    // The text wraps, so the height it needs depends on the width it has. There is no retry here
    // on purpose of the check: the box must fit as soon as the sign-in has ended.
    QVERIFY2(label->height() >= label->heightForWidth(label->width()),
             qPrintable(QStringLiteral("%1 < %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
    QVERIFY(box->geometry().bottom() < card->height());
    // The widget around the card must have grown along with it, to just the height the card needs
    // at its present width.
    QCOMPARE(card->parentWidget()->height(), card->heightForWidth(card->width()));
}

void TestStartGate::rememberedAddress()
{
    {
        Installation office(*m_fixture, QStringLiteral("office"));
        QTRY_VERIFY(office.loginPage());
        // Typed with a trailing blank: remembered as typed.
        office.signIn(QStringLiteral("anna@acme.it "), QStringLiteral("password-1"), true);
        QCOMPARE(office.preferences.text(QStringLiteral("saved_email")).value_or(QString()), QStringLiteral("anna@acme.it "));
        QCOMPARE(office.preferences.flag(QStringLiteral("remember_me")).value_or(false), true);
        test::await(m_fixture->accounts().signOut());
    }
    // The same name means the same preferences file, so this is the next start of the same
    // installation.
    Installation again(*m_fixture, QStringLiteral("office"));
    QTRY_VERIFY(again.loginPage());
    auto *email = again.loginPage()->findChild<QLineEdit *>(QStringLiteral("emailField"));
    QCOMPARE(email->text(), QStringLiteral("anna@acme.it "));
    QVERIFY(again.loginPage()->findChild<QCheckBox *>(QStringLiteral("rememberMe"))->isChecked());

    // Unticked: the address is forgotten.
    again.signIn(QStringLiteral("anna@acme.it"), QStringLiteral("password-1"), false);
    QVERIFY(!again.preferences.text(QStringLiteral("saved_email")));
    // Falling back to true makes a missing flag fail: unticking has to store false, while the
    // address is removed altogether.
    QCOMPARE(again.preferences.flag(QStringLiteral("remember_me")).value_or(true), false);
}

void TestStartGate::accountWithoutCompany()
{
    // A company id of blanks is no company.
    const QString uid = m_fixture->createAccount(QStringLiteral("solo@esempio.it"));
    m_fixture->setAsServer(QStringLiteral("users/") + uid, {{QStringLiteral("companyId"), QStringLiteral("  ")}});
    Installation office(*m_fixture, QStringLiteral("office"));
    QTRY_VERIFY(office.loginPage());
    office.signIn(QStringLiteral("solo@esempio.it"));
    // The sign-in itself succeeds; the gate then picks this page because the record names no
    // company.
    QTRY_COMPARE(office.gate()->shown(), AuthWrapper::Shown::Unregistered);
    auto *message = office.gate()->shownPage()->findChild<QLabel *>(QStringLiteral("unregisteredMessage"));
    QVERIFY(message->text().contains(QStringLiteral("L'account solo@esempio.it non risulta associato")));
    // With the variable set, a picture of the window is saved in that folder; otherwise the step
    // is skipped.
    if (const QString shots = qEnvironmentVariable("TARVIO_SCREENSHOT_DIR"); !shots.isEmpty())
        office.window->grab().save(shots + QStringLiteral("/unregistered.png"));

    // Joining a company switches to the dashboard without a new sign-in.
    m_fixture->mergeAsServer(QStringLiteral("users/") + uid, {{QStringLiteral("companyId"), QStringLiteral("acme")}});
    // The gate must follow the change of the user's record while it is open.
    QTRY_COMPARE(office.gate()->shown(), AuthWrapper::Shown::Dashboard);
}

void TestStartGate::passwordReset()
{
    Installation office(*m_fixture, QStringLiteral("office"));
    QTRY_VERIFY(office.loginPage());
    LoginPage *login = office.loginPage();
    // Three blanks count as an empty address, so the request is refused with a message.
    office.typeCredentials(QStringLiteral("   "), QString());
    test::await(login->sendPasswordReset());
    QCOMPARE(login->errorText(), QStringLiteral("Inserisci un indirizzo email per il reset."));

    office.typeCredentials(QStringLiteral(" anna@acme.it "), QString());
    test::await(login->sendPasswordReset());
    // The blanks around the address are cut off before use, unlike in the remembered address,
    // which stays as typed.
    QCOMPARE(login->infoText(), QStringLiteral("Ti abbiamo inviato un link per reimpostare la password su anna@acme.it."));
    // The message of the refused attempt before must be gone after a success.
    QVERIFY(login->errorText().isEmpty());
}

void TestStartGate::pricingPage()
{
    Installation office(*m_fixture, QStringLiteral("office"));
    QTRY_VERIFY(office.loginPage());
    QTest::mouseClick(office.loginPage()->findChild<QPushButton *>(QStringLiteral("pricingButton")), Qt::LeftButton);
    // The click is handled before mouseClick() returns, so no wait is needed. The recording
    // browser keeps the address, and just its scheme and path are compared.
    QCOMPARE(office.browser.opened.size(), 1);
    QCOMPARE(office.browser.opened.first().scheme(), QStringLiteral("https"));
    QCOMPARE(office.browser.opened.first().path(), QStringLiteral("/pricing"));
}

void TestStartGate::themeChangeKeepsPages()
{
    Installation office(*m_fixture, QStringLiteral("office"));
    QTRY_VERIFY(office.loginPage());
    // Puts a second page over the gate, so that the depth of 2 below shows whether the stack
    // survived.
    QVERIFY(office.window->navigator().pushNamed(QStringLiteral("/settings")));
    QPointer<QWidget> settings = office.page();
    // Taken before the switch, as the change of the window colour is the sign that the new theme
    // is applied.
    const QColor lightWindow = QApplication::palette().color(QPalette::Window);

    office.window->context().holder<ThemeProvider>().setThemeMode(ThemeModeOption::Dark);
    QTRY_VERIFY(QApplication::palette().color(QPalette::Window) != lightWindow);
    QCOMPARE(office.window->navigator().depth(), 2);
    QCOMPARE(office.page(), settings.data());
    // Needed beside the comparison above: had the page been deleted, the pointer would be null.
    QVERIFY(settings);
    QCOMPARE(office.preferences.text(QStringLiteral("theme_mode")).value_or(QString()), QStringLiteral("dark"));
}

QTEST_MAIN(TestStartGate)
#include "tst_start_gate.moc"
