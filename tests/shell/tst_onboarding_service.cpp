/*
 * Drives the onboarding service through a real window, clicking its steps as a user would, and
 * then reads the user's stored document to see which tours count as completed. A fresh fixture,
 * window and service stand behind each test; a request starts as a coroutine task, the test waits
 * for a step by its title, presses a button, and waits for the task to be ready. Completion has
 * two sources that the tests keep apart: what the service remembers in this run and what the
 * document holds, in a flag list or an older nested map. The page must exist and a user be signed
 * in before a tour is asked for, and tasks stay in locals so their end can be observed.
 */
#include "ui/app_dialog.h"
#include "shell/onboarding_service.h"
#include "shell/onboarding_tour_dialog.h"
#include "support/app_fixture.h"

#include "protocol/field_value.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

const QString kCompany = u"acme"_s;
const QString kAnna = u"anna@example.com"_s;
const QString kBruno = u"bruno@example.com"_s;

QStringList titlesOf(const QList<OnboardingStep> &steps)
{
    QStringList titles;
    for (const OnboardingStep &step : steps)
        titles.append(step.title);
    return titles;
}

// Set TARVIO_SCREENSHOT_DIR to look at the tour as it is drawn.
void saveScreenshot(QWidget *window, const QString &name)
{
    if (!qEnvironmentVariableIsSet("TARVIO_SCREENSHOT_DIR"))
        return;
    // Pending layout and paint events run first, so that the grab shows the finished step.
    QCoreApplication::processEvents();
    window->grab().save(qEnvironmentVariable("TARVIO_SCREENSHOT_DIR") + u'/' + name);
}

} // namespace

class TestOnboardingService : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each data row too, so no row sees flags or
    // remembered tours left by the one before it.
    void init();
    void cleanup();

    void completedKeys_data();
    void completedKeys();
    void showsEveryStepOnceAndRecordsIt_data();
    void showsEveryStepOnceAndRecordsIt();
    void endingEarlyStillRecordsTheTour_data();
    void endingEarlyStillRecordsTheTour();
    void clickBesideTheStepKeepsIt();
    void completionStoredInTheDocumentKeepsTourAway_data();
    void completionStoredInTheDocumentKeepsTourAway();
    void twoPagesAskingAtOnceShowOneTour();
    void signingOutClosesTheTourWithoutRecordingIt();
    void nextUserIsAskedAgain();
    void restartForgetsEverythingAndReplaysTheGeneralTours();
    void nothingHappensWithoutSignedInUser();

private:
    void signInAnna();
    // Looked up anew on each call, because the dialog may change or vanish while events run. Null
    // when no dialog is open, which the helpers below turn into an empty text or a failed check.
    QWidget *step() const { return currentAppDialog(m_window.get()); }
    QString stepTitle() const;
    QString nextButtonText() const;
    bool waitForStep(const QString &title) const;
    void press(QLatin1String buttonName) const;
    // Walks the tour on screen to its end; false when a step shows another title.
    bool walkThrough(const QStringList &titles) const;
    bool noStepAfter(const QCoro::Task<void> &request) const;
    QStringList storedFlags() const;

    std::unique_ptr<test::AppFixture> m_fixture;
    std::unique_ptr<QMainWindow> m_window;
    // Guarded because the window owns the page and one test deletes it in the middle of a tour;
    // the pointer then becomes null instead of dangling.
    QPointer<QWidget> m_page;
    std::unique_ptr<OnboardingService> m_service;
    // Anna's id, kept as the key of her document under users/. It stays valid after she signs out,
    // so tests can still read what was stored.
    QString m_uid;
};

void TestOnboardingService::init()
{
    m_fixture = std::make_unique<test::AppFixture>();
    m_window = std::make_unique<QMainWindow>();
    m_window->resize(800, 600);
    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    // A plain label stands in for a page: the service is handed a widget and the page's enum value
    // separately.
    m_page = new QLabel(u"Pagina"_s, central);
    layout->addWidget(m_page);
    m_window->setCentralWidget(central);
    m_window->show();
    // A failed check in init() makes Qt Test skip the test function, so no click goes to a window
    // that never appeared.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_uid = m_fixture->createMember(kCompany, kAnna);
    signInAnna();
    m_service = std::make_unique<OnboardingService>(*m_fixture->backend);
}

void TestOnboardingService::cleanup()
{
    // Reverse order of creation. The service was built on the fixture's backend, so it goes before
    // the fixture; the window takes the page and any dialog still open with it.
    m_service.reset();
    m_window.reset();
    m_fixture.reset();
}

void TestOnboardingService::signInAnna()
{
    m_fixture->signIn(kAnna);
}

QString TestOnboardingService::stepTitle() const
{
    const QLabel *title = step() ? step()->findChild<QLabel *>(onboarding::stepTitleName) : nullptr;
    return title ? title->text() : QString();
}

QString TestOnboardingService::nextButtonText() const
{
    const auto *button = step() ? step()->findChild<QPushButton *>(onboarding::nextButtonName) : nullptr;
    return button ? button->text() : QString();
}

bool TestOnboardingService::waitForStep(const QString &title) const
{
    // qWaitFor keeps the event loop running, which lets the service's coroutine go on and open the
    // step. On timeout the warning names the title found instead, an empty one meaning that no
    // step was open.
    if (!QTest::qWaitFor([&] { return stepTitle() == title; })) {
        qWarning().noquote() << u"expected step \""_s + title + u"\", on screen: \""_s + stepTitle() + u'"';
        return false;
    }
    return true;
}

void TestOnboardingService::press(QLatin1String buttonName) const
{
    // QVERIFY needs a function that returns void, so a missing button is reported here as a test
    // failure and not through a result.
    auto *button = step() ? step()->findChild<QPushButton *>(buttonName) : nullptr;
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

bool TestOnboardingService::walkThrough(const QStringList &titles) const
{
    // Each title is awaited before the click, so a click cannot land on the previous step, and a
    // skipped or reordered step stops the walk with false.
    for (const QString &title : titles) {
        if (!waitForStep(title))
            return false;
        press(onboarding::nextButtonName);
    }
    return true;
}

// The request has finished (its read included) and left nothing on screen.
bool TestOnboardingService::noStepAfter(const QCoro::Task<void> &request) const
{
    // The wait also ends when a step appears, so an unwanted tour fails at once rather than after
    // the timeout. The two checks after it tell the outcomes apart: a step on screen or a request
    // still running both give false. A task passed as a temporary lives until the caller's full
    // expression ends, which covers the wait.
    return QTest::qWaitFor([&] { return request.isReady() || step(); }) && request.isReady() && !step();
}

QStringList TestOnboardingService::storedFlags() const
{
    const std::optional<QVariantMap> user = m_fixture->readAsServer(u"users/"_s + m_uid);
    // A missing document and a missing field both read as an empty list.
    return user ? user->value(u"onboardingFlags"_s).toStringList() : QStringList();
}

void TestOnboardingService::completedKeys_data()
{
    QTest::addColumn<QVariantMap>("userData");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("no fields") << QVariantMap() << QStringList();
    // Of the four values two survive: the empty text and the number 3 are dropped without spoiling
    // the rest of the list.
    QTest::newRow("flags keep texts, drop empty ones and other values")
        << QVariantMap{{u"onboardingFlags"_s, QVariantList{u"pageTours.calendar"_s, u""_s, 3, u"userIntroTourCompleted"_s}}}
        << QStringList{u"pageTours.calendar"_s, u"userIntroTourCompleted"_s};
    // QVariant::toStringList() would turn a lone text into a list of one entry, so this row pins
    // that the field has to be a real list to count.
    QTest::newRow("flags that are not a list")
        << QVariantMap{{u"onboardingFlags"_s, u"pageTours.calendar"_s}} << QStringList();
    // Only a boolean true marks a completion. Here groups is kept as "pageTours.groups", while
    // calendar (false) and meeting (the text "true") are left out.
    const QVariantMap legacy{
        {u"userIntroTourCompleted"_s, true},
        {u"pageTours"_s, QVariantMap{{u"groups"_s, true}, {u"calendar"_s, false}, {u"meeting"_s, u"true"_s}}},
    };
    QTest::newRow("legacy map: true leaves by dotted path")
        << QVariantMap{{u"onboarding"_s, legacy}}
        << QStringList{u"userIntroTourCompleted"_s, u"pageTours.groups"_s};
    // Nesting is followed beyond the two levels of the legacy data: a, b and c join into one key,
    // "a.b.c".
    QTest::newRow("deeper legacy maps")
        << QVariantMap{{u"onboarding"_s, QVariantMap{{u"a"_s, QVariantMap{{u"b"_s, QVariantMap{{u"c"_s, true}}}}}}}}
        << QStringList{u"a.b.c"_s};
    // The two sources are united; neither one replaces the other.
    QTest::newRow("both forms together")
        << QVariantMap{{u"onboardingFlags"_s, QVariantList{u"pageTours.settings"_s}},
                       {u"onboarding"_s, QVariantMap{{u"companyAdminTourCompleted"_s, true}}}}
        << QStringList{u"pageTours.settings"_s, u"companyAdminTourCompleted"_s};
    QTest::newRow("legacy value that is not a map")
        << QVariantMap{{u"onboarding"_s, true}} << QStringList();
}

void TestOnboardingService::completedKeys()
{
    QFETCH(QVariantMap, userData);
    QFETCH(QStringList, expected);
    const QSet<QString> keys = OnboardingService::completedKeys(userData);
    // Compared as sets, so the order of the expected keys in a row does not matter.
    QCOMPARE(keys, QSet<QString>(expected.cbegin(), expected.cend()));
}

void TestOnboardingService::showsEveryStepOnceAndRecordsIt_data()
{
    QTest::addColumn<OnboardingPage>("page");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("employees")
        << OnboardingPage::Employees << QStringList{u"Aggiungi o invita"_s, u"Gestisci ruoli e attestati"_s};
    QTest::newRow("weekly report, one step") << OnboardingPage::WeeklyReport << QStringList{u"Report scaricabili"_s};
}

void TestOnboardingService::showsEveryStepOnceAndRecordsIt()
{
    QFETCH(OnboardingPage, page);
    QFETCH(QStringList, titles);
    const QString key = onboarding::pageTourKey(page);

    // The task is held, not awaited: it finishes when the tour ends, and the tour needs the clicks
    // made below.
    const QCoro::Task<void> first = m_service->maybeShowPageTour(m_page, page);
    for (qsizetype i = 0; i < titles.size(); ++i) {
        QVERIFY(waitForStep(titles.at(i)));
        // The last step has its own button text. With two titles, i = 0 expects "Avanti" and i = 1
        // "Ho capito"; a tour of one step shows "Ho capito" straight away.
        QCOMPARE(nextButtonText(), i == titles.size() - 1 ? u"Ho capito"_s : u"Avanti"_s);
        QVERIFY(m_service->isTourShowing());
        press(onboarding::nextButtonName);
    }
    QTRY_VERIFY(first.isReady());
    QVERIFY(!step());
    QVERIFY(!m_service->isTourShowing());
    // Compared without retrying: once the request is ready, the flag must already be stored.
    QCOMPARE(storedFlags(), QStringList{key});

    QVERIFY(noStepAfter(m_service->maybeShowPageTour(m_page, page)));

    // Another program run on this or any computer reads the completion from the document.
    OnboardingService nextRun(*m_fixture->backend);
    // A second service shares the backend but none of the first one's memory, so the stored flag
    // alone has to keep the tour away.
    QVERIFY(noStepAfter(nextRun.maybeShowPageTour(m_page, page)));
    QCOMPARE(storedFlags(), QStringList{key});
}

void TestOnboardingService::endingEarlyStillRecordsTheTour_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Salta tour") << u"skip"_s;
    QTest::newRow("Escape") << u"escape"_s;
    QTest::newRow("page closed between steps") << u"page closed"_s;
}

void TestOnboardingService::endingEarlyStillRecordsTheTour()
{
    QFETCH(QString, how);
    // A flag stored beforehand shows that recording adds to the list. The final comparison expects
    // groups first and calendar after it.
    m_fixture->mergeAsServer(u"users/"_s + m_uid,
                             {{u"onboardingFlags"_s, QVariantList{u"pageTours.groups"_s}}});

    const QCoro::Task<void> request = m_service->maybeShowPageTour(m_page, OnboardingPage::Calendar);
    QVERIFY(waitForStep(u"Naviga il calendario"_s));
    if (how == u"skip") {
        press(onboarding::skipButtonName);
    } else if (how == u"escape") {
        // The key goes to the title label inside the step, so Escape has to work from a child
        // widget and not just when sent to the dialog itself.
        QTest::keyClick(step()->findChild<QLabel *>(onboarding::stepTitleName), Qt::Key_Escape);
    } else {
        press(onboarding::nextButtonName);
        // The page goes right after the first step's click, before the test waits again. The
        // request must still finish, leave no step behind and record the tour.
        delete m_page;
    }
    QTRY_VERIFY(request.isReady());
    QVERIFY(!step());
    QTRY_COMPARE(storedFlags(), (QStringList{u"pageTours.groups"_s, u"pageTours.calendar"_s}));
}

void TestOnboardingService::clickBesideTheStepKeepsIt()
{
    const QCoro::Task<void> request = m_service->maybeShowPageTour(m_page, OnboardingPage::Settings);
    QVERIFY(waitForStep(u"Personalizza l’esperienza"_s));
    saveScreenshot(m_window.get(), u"onboarding_step.png"_s);
    auto *barrier = m_window->findChild<QWidget *>(u"tarvioAppDialogBarrier"_s);
    QVERIFY(barrier);
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
    // Lets a close triggered by the click take effect, so that the title check below would notice
    // it.
    QCoreApplication::processEvents();
    QCOMPARE(stepTitle(), u"Personalizza l’esperienza"_s);
    QVERIFY(!request.isReady());
    // The walk starts from the first title again, which also proves that the click did not move
    // the tour forward.
    QVERIFY(walkThrough(titlesOf(onboarding::pageTourSteps(OnboardingPage::Settings))));
    QTRY_VERIFY(request.isReady());
}

void TestOnboardingService::completionStoredInTheDocumentKeepsTourAway_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<OnboardingPage>("page");
    QTest::addColumn<bool>("shown");

    const QVariantMap calendarFlag{{u"onboardingFlags"_s, QVariantList{u"pageTours.calendar"_s}}};
    // The same legacy map serves two rows: groups is true and keeps its tour away, calendar is
    // false and counts as not seen.
    const QVariantMap legacy{{u"onboarding"_s, QVariantMap{{u"pageTours"_s, QVariantMap{{u"groups"_s, true}, {u"calendar"_s, false}}}}}};
    QTest::newRow("flag of the page") << calendarFlag << OnboardingPage::Calendar << false;
    QTest::newRow("flag of another page") << calendarFlag << OnboardingPage::Employees << true;
    QTest::newRow("legacy leaf set to true") << legacy << OnboardingPage::Groups << false;
    QTest::newRow("legacy leaf set to false") << legacy << OnboardingPage::Calendar << true;
}

void TestOnboardingService::completionStoredInTheDocumentKeepsTourAway()
{
    QFETCH(QVariantMap, stored);
    QFETCH(OnboardingPage, page);
    QFETCH(bool, shown);
    m_fixture->mergeAsServer(u"users/"_s + m_uid, stored);

    const QCoro::Task<void> request = m_service->maybeShowPageTour(m_page, page);
    if (!shown) {
        QVERIFY(noStepAfter(request));
        return;
    }
    QVERIFY(walkThrough(titlesOf(onboarding::pageTourSteps(page))));
    QTRY_VERIFY(request.isReady());
    // Checks for the page's key alone, since the seeded flag may stand beside it: the Employees
    // row already holds "pageTours.calendar".
    QTRY_VERIFY(storedFlags().contains(onboarding::pageTourKey(page)));
}

void TestOnboardingService::twoPagesAskingAtOnceShowOneTour()
{
    // Given the same parent as the first page, so the window deletes it in cleanup().
    auto *otherPage = new QLabel(u"Gruppi"_s, m_page->parentWidget());
    const QCoro::Task<void> employees = m_service->maybeShowPageTour(m_page, OnboardingPage::Employees);
    const QCoro::Task<void> groups = m_service->maybeShowPageTour(otherPage, OnboardingPage::Groups);
    // Waits for both outcomes: the first request has its step open and the second has already
    // returned. A request made during a tour is turned away, not queued.
    QTRY_VERIFY(step() && groups.isReady());
    QCOMPARE(m_window->findChildren<QWidget *>(u"tarvioAppDialogBarrier"_s).size(), 1);
    QVERIFY(!employees.isReady());

    QVERIFY(walkThrough(titlesOf(onboarding::pageTourSteps(OnboardingPage::Employees))));
    QTRY_VERIFY(employees.isReady());
    QVERIFY(!step());
    // Exact comparison: the refused Groups tour must leave no flag.
    QTRY_COMPARE(storedFlags(), QStringList{u"pageTours.employees"_s});

    // The request that was turned away is not remembered: the page's next visit shows it.
    const QCoro::Task<void> again = m_service->maybeShowPageTour(otherPage, OnboardingPage::Groups);
    QVERIFY(walkThrough(titlesOf(onboarding::pageTourSteps(OnboardingPage::Groups))));
    QTRY_VERIFY(again.isReady());
}

void TestOnboardingService::signingOutClosesTheTourWithoutRecordingIt()
{
    const QCoro::Task<void> request = m_service->maybeShowPageTour(m_page, OnboardingPage::Meeting);
    QVERIFY(waitForStep(u"Ritrovi coordinati"_s));
    test::await(m_fixture->accounts().signOut());
    QTRY_VERIFY(!step());
    QTRY_VERIFY(request.isReady());
    QVERIFY(!m_service->isTourShowing());
    QCOMPARE(storedFlags(), QStringList());

    // The same user and the same service: an interrupted tour may be marked neither in the
    // document nor in the service's memory, or the second request would show nothing.
    signInAnna();
    const QCoro::Task<void> again = m_service->maybeShowPageTour(m_page, OnboardingPage::Meeting);
    QVERIFY(waitForStep(u"Ritrovi coordinati"_s));
    press(onboarding::skipButtonName);
    QTRY_VERIFY(again.isReady());
}

void TestOnboardingService::nextUserIsAskedAgain()
{
    const QString brunoUid = m_fixture->createMember(kCompany, kBruno);
    const QCoro::Task<void> anna = m_service->maybeShowPageTour(m_page, OnboardingPage::WhatsappInvite);
    QVERIFY(waitForStep(u"Inviti veloci"_s));
    press(onboarding::skipButtonName);
    QTRY_VERIFY(anna.isReady());
    QTRY_COMPARE(storedFlags(), QStringList{u"pageTours.whatsappInvite"_s});

    test::await(m_fixture->accounts().signOut());
    m_fixture->signIn(kBruno);
    // Asks the service that has just handled this page for Anna. What it remembers must belong to
    // the user, or Bruno would miss his tour.
    const QCoro::Task<void> bruno = m_service->maybeShowPageTour(m_page, OnboardingPage::WhatsappInvite);
    QVERIFY(waitForStep(u"Inviti veloci"_s));
    press(onboarding::skipButtonName);
    QTRY_VERIFY(bruno.isReady());
    // storedFlags() reads Anna's document through m_uid, so Bruno's is read here by his own id.
    QTRY_COMPARE(m_fixture->readAsServer(u"users/"_s + brunoUid)->value(u"onboardingFlags"_s).toStringList(),
                 QStringList{u"pageTours.whatsappInvite"_s});
}

void TestOnboardingService::restartForgetsEverythingAndReplaysTheGeneralTours()
{
    // Completions are seeded in both forms, so a restart that cleared just one of them would be
    // caught.
    m_fixture->mergeAsServer(
        u"users/"_s + m_uid,
        {{u"onboardingFlags"_s, QVariantList{u"pageTours.employees"_s, u"userIntroTourCompleted"_s}},
         {u"onboarding"_s, QVariantMap{{u"companyAdminTourCompleted"_s, true}}}});
    // Handled once in this run: found completed.
    QVERIFY(noStepAfter(m_service->maybeShowPageTour(m_page, OnboardingPage::Employees)));

    const QCoro::Task<void> restart = m_service->restartAllTours(m_page);
    QVERIFY(waitForStep(u"Completa i dati aziendali"_s));
    // Read while the first step is on screen: the old completions must be gone before the replay
    // begins, and the fields themselves removed, not left empty. companyId shows that the rest of
    // the document survives.
    const QVariantMap cleared = *m_fixture->readAsServer(u"users/"_s + m_uid);
    QVERIFY(!cleared.contains(u"onboardingFlags"_s));
    QVERIFY(!cleared.contains(u"onboarding"_s));
    QCOMPARE(cleared.value(u"companyId"_s), QVariant(kCompany));

    // One request plays both general tours in a row, the company admin's first. The flags compared
    // below follow that order, and the old employees flag is not among them.
    QVERIFY(walkThrough(titlesOf(onboarding::companyAdminSteps()) + titlesOf(onboarding::userIntroSteps())));
    QTRY_VERIFY(restart.isReady());
    QVERIFY(!step());
    QCOMPARE(storedFlags(), (QStringList{u"companyAdminTourCompleted"_s, u"userIntroTourCompleted"_s}));

    // This page was found completed earlier in the same run, so its tour appears only if the
    // restart cleared the service's memory as well as the document.
    const QCoro::Task<void> employees = m_service->maybeShowPageTour(m_page, OnboardingPage::Employees);
    QVERIFY(waitForStep(u"Aggiungi o invita"_s));
    press(onboarding::skipButtonName);
    QTRY_VERIFY(employees.isReady());
}

void TestOnboardingService::nothingHappensWithoutSignedInUser()
{
    const QVariantMap seen{{u"onboardingFlags"_s, QVariantList{u"pageTours.settings"_s}}};
    m_fixture->mergeAsServer(u"users/"_s + m_uid, seen);
    // Taken before signing out and compared whole at the end, so any write shows, including a
    // restart that clears the settings flag.
    const QVariantMap before = *m_fixture->readAsServer(u"users/"_s + m_uid);
    test::await(m_fixture->accounts().signOut());

    // Without a user each request must still finish: noStepAfter() fails on a task that stays
    // pending.
    QVERIFY(noStepAfter(m_service->maybeShowPageTour(m_page, OnboardingPage::Dashboard)));
    QVERIFY(noStepAfter(m_service->maybeShowUserIntroTour(m_page)));
    QVERIFY(noStepAfter(m_service->restartAllTours(m_page)));
    QCOMPARE(*m_fixture->readAsServer(u"users/"_s + m_uid), before);
}

// QTEST_MAIN sets up the application object and event loop support that the widgets and simulated
// clicks need.
QTEST_MAIN(TestOnboardingService)
#include "tst_onboarding_service.moc"
