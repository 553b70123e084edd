/*
 * Exercises PunchClockState, which starts and stops work sessions, against a test application
 * fixture. The choice of phase and main action and the wording of failures are static functions
 * checked from data tables; the other tests drive a live state through sign-in, query delivery,
 * start, stop, retry and address lookup. A test signs in and stores its documents first and builds
 * the state last, because startedState() begins listening at once. What must hold immediately is
 * compared plainly, and what arrives through the event loop is awaited with the QTRY_ macros.
 */
#include "backend/backend.h"
#include "domain/worktime/punch_clock_state.h"
#include "domain/worktime/session_location_resolver.h"
#include "protocol/backend_error.h"
#include "protocol/timestamp.h"
#include "server/functions/function_registry.h"
#include "support/app_fixture.h"

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace tarvio;
using namespace Qt::StringLiterals;

using Phase = PunchClockState::Phase;
using MainAction = PunchClockState::MainAction;
using QueryState = PunchClockState::QueryState;
using Notice = PunchClockState::Notice;

namespace {

// One point serves as the fixed position, as the stored start of a session and, written "45.4642,
// 9.19", as text in the address rows.
constexpr double kLatitude = 45.4642;
constexpr double kLongitude = 9.19;
// The answer of the replaced geocoding function. It differs from the stored "Via Po 3" address, so
// the text shown tells whether it came from the document or from a lookup.
const QString kLookedUp = u"Via Dante 2, 20121 Milano MI"_s;

// Pins the position source to constant coordinates, so a start does not depend on the machine the
// test runs on.
PunchClockState::Options fixedPosition()
{
    PunchClockState::Options options;
    PositionSourceSettings position;
    position.kind = PositionSourceSettings::Kind::Fixed;
    position.latitude = kLatitude;
    position.longitude = kLongitude;
    options.positionSource = position;
    return options;
}

// Builds the document of a session that began an hour ago and is still running. Entries of place
// override the defaults, so a table row names just the fields it changes. An invalid QVariant()
// leaves the key in the map without a value, which is how a row takes the coordinates away.
QVariantMap activeSession(const QString &uid, const QVariantMap &place)
{
    const Timestamp started = Timestamp::fromDateTime(QDateTime::currentDateTimeUtc().addSecs(-3600));
    QVariantMap data{{u"userId"_s, uid},
                     {u"companyId"_s, u"acme"_s},
                     {u"status"_s, u"active"_s},
                     {u"startTimestamp"_s, QVariant::fromValue(started)},
                     {u"startLatitude"_s, kLatitude},
                     {u"startLongitude"_s, kLongitude},
                     {u"startLocation"_s, u"Via Po 3, 10123 Torino TO"_s},
                     {u"startAddress"_s, u"Via Po 3, 10123 Torino TO"_s}};
    for (auto it = place.cbegin(); it != place.cend(); ++it)
        data.insert(it.key(), it.value());
    return data;
}

// Really throws and catches, because std::current_exception() returns null outside a handler. A
// kind that is not listed, such as "int" in the table, falls through to the throw of 42.
std::exception_ptr failureOf(const QString &kind)
{
    try {
        if (kind == u"location")
            throw LocationServiceException(u"I servizi di localizzazione sono disabilitati."_s);
        if (kind == u"platform")
            throw PositionPlatformError(u"tempo scaduto"_s);
        if (kind == u"backend")
            throw BackendError(ErrorCode::FailedPrecondition, u"sessione già attiva"_s);
        if (kind == u"other")
            throw std::runtime_error("disco pieno");
        // An int does not derive from std::exception, so there is no what() to quote and the
        // general "errore sconosciuto." text is expected.
        throw 42;
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace

class TestPunchClockState : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    // Qt Test pairs a slot with its _data slot by name and runs it once per row, with init() and
    // cleanup() around each run.
    void phaseAndMainAction_data();
    void phaseAndMainAction();
    void failureTexts_data();
    void failureTexts();
    void signedOutListensToNothing();
    void startThenStop();
    void retryAfterFailureListensAgain();
    void startAddressText_data();
    void startAddressText();
    void stopForgetsLookupUnderWay();

private:
    std::unique_ptr<PunchClockState> startedState();
    QString signInMember();

    // Declared before the resolver, which is built on a pointer into the fixture. Members are
    // destroyed in reverse order, so the resolver goes first even without cleanup().
    std::unique_ptr<test::AppFixture> m_fixture;
    std::unique_ptr<SessionLocationResolver> m_resolver;
};

void TestPunchClockState::init()
{
    m_fixture = std::make_unique<test::AppFixture>();
    m_resolver = std::make_unique<SessionLocationResolver>(&m_fixture->backend->functions());
}

void TestPunchClockState::cleanup()
{
    // The resolver was given a pointer to the functions of the fixture's backend, so it has to go
    // before the fixture.
    m_resolver.reset();
    m_fixture.reset();
}

// Returns a state that is already listening, so the user and the stored sessions must be in place
// before the call. The caller owns it and must drop it before cleanup() destroys the fixture and
// the resolver; a local variable of the test does that.
std::unique_ptr<PunchClockState> TestPunchClockState::startedState()
{
    auto state = std::make_unique<PunchClockState>(*m_fixture->backend, nullptr, nullptr, m_resolver.get(),
                                                   fixedPosition());
    state->start();
    return state;
}

// Returns the new member's uid, which a session document needs as its userId to belong to her. The
// company is the same "acme" that activeSession() writes.
QString TestPunchClockState::signInMember()
{
    const QString uid =
        m_fixture->createMember(u"acme"_s, u"maria@acme.it"_s, {{u"name"_s, u"Maria"_s}, {u"surname"_s, u"Rossi"_s}});
    m_fixture->signIn(u"maria@acme.it"_s);
    return uid;
}

// The busy rows repeat an earlier row with that one flag changed: the phase stays as it was and
// the action becomes None. Active, for example, offers Stop, and active while busy offers nothing.
void TestPunchClockState::phaseAndMainAction_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QueryState>("query");
    QTest::addColumn<bool>("hasActive");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<MainAction>("action");
    // Differs from the next row in the sign-in alone: with the same waiting query, a missing user
    // gives SignedOut instead of Waiting.
    QTest::newRow("signed out") << false << QueryState::Waiting << false << false << Phase::SignedOut
                                << MainAction::None;
    QTest::newRow("waiting") << true << QueryState::Waiting << false << false << Phase::Waiting << MainAction::None;
    QTest::newRow("failed") << true << QueryState::Failed << false << false << Phase::Failed << MainAction::Retry;
    QTest::newRow("idle") << true << QueryState::Delivered << false << false << Phase::Idle << MainAction::Start;
    QTest::newRow("active") << true << QueryState::Delivered << true << false << Phase::Active << MainAction::Stop;
    QTest::newRow("active, busy") << true << QueryState::Delivered << true << true << Phase::Active
                                  << MainAction::None;
    QTest::newRow("idle, busy") << true << QueryState::Delivered << false << true << Phase::Idle << MainAction::None;
    QTest::newRow("failed, busy") << true << QueryState::Failed << false << true << Phase::Failed << MainAction::None;
}

void TestPunchClockState::phaseAndMainAction()
{
    QFETCH(bool, signedIn);
    QFETCH(QueryState, query);
    QFETCH(bool, hasActive);
    QFETCH(bool, busy);
    QFETCH(Phase, phase);
    QFETCH(MainAction, action);
    QCOMPARE(PunchClockState::phaseOf(signedIn, query, hasActive), phase);
    // The action depends on the phase and the busy flag, not directly on sign-in or query. The
    // column's phase can be passed in because the line above has just shown it equal to the
    // computed one.
    QCOMPARE(PunchClockState::mainActionOf(phase, busy), action);
}

// The rows fix which prefix goes with which failure. A location service message stands alone, a
// BackendError takes the saving prefix, and the remaining kinds take the starting prefix. An
// ordinary std::exception also gets "Exception: " before its what() text.
void TestPunchClockState::failureTexts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("location services") << u"location"_s << u"I servizi di localizzazione sono disabilitati."_s;
    QTest::newRow("position platform") << u"platform"_s << u"Impossibile avviare la sessione: tempo scaduto"_s;
    QTest::newRow("backend") << u"backend"_s << u"Errore salvataggio sessione: sessione già attiva"_s;
    QTest::newRow("anything else") << u"other"_s << u"Impossibile avviare la sessione: Exception: disco pieno"_s;
    QTest::newRow("not an exception") << u"int"_s << u"Impossibile avviare la sessione: errore sconosciuto."_s;
}

void TestPunchClockState::failureTexts()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QCOMPARE(PunchClockState::actionFailureText(failureOf(kind), u"Impossibile avviare la sessione: "_s,
                                                u"Errore salvataggio sessione: "_s),
             text);
}

// Without a user the main action is None, so a press must not make the state busy. The company
// time zone still has an answer then, Europe/Rome.
void TestPunchClockState::signedOutListensToNothing()
{
    const auto state = startedState();
    QCOMPARE(state->phase(), Phase::SignedOut);
    QCOMPARE(state->mainAction(), MainAction::None);
    state->pressMain();
    QVERIFY(!state->isBusy());
    QCOMPARE(state->companyTimezone(QDateTime::currentDateTimeUtc()).zoneId, u"Europe/Rome"_s);
}

// Runs one full cycle, Waiting, Idle, Active and Idle again, and then stops the same session a
// second time.
void TestPunchClockState::startThenStop()
{
    const QString uid = signInMember();
    const auto state = startedState();
    // The query's first answer comes through the event loop, so Waiting can still be seen here,
    // before QTRY_COMPARE starts processing events.
    QCOMPARE(state->phase(), Phase::Waiting);
    QTRY_COMPARE(state->phase(), Phase::Idle);
    // Attached before the first press, so the sizes below count the whole cycle: 1 after the
    // start, 2 after the stop and still 2 after the repeated stop.
    QSignalSpy notices(state.get(), &PunchClockState::notice);

    // Has to come before the press, since the session created by the start is expected to carry
    // the flag.
    state->setCarUse(true);
    state->pressMain();
    QVERIFY(state->isBusy());
    QCOMPARE(state->mainAction(), MainAction::None);
    // The end of the action and the delivery of the new session by the query are separate events,
    // so each is awaited by itself.
    QTRY_VERIFY(!state->isBusy());
    QVERIFY2(!state->errorText(), qPrintable(state->errorText().value_or(QString())));
    QTRY_COMPARE(state->phase(), Phase::Active);
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.at(0).at(0).value<Notice>(), Notice::Started);
    // Kept now because the document is read by this id after the stop, when no session is active
    // any more.
    const QString id = *state->activeSessionId();
    const std::optional<WorkSession> session = state->activeSession();
    QVERIFY(session);
    QCOMPARE(session->userId, uid);
    QVERIFY(session->carUsed);

    state->pressMain();
    QTRY_COMPARE(state->phase(), Phase::Idle);
    QTRY_VERIFY(!state->isBusy());
    QCOMPARE(notices.size(), 2);
    QCOMPARE(notices.at(1).at(0).value<Notice>(), Notice::Stopped);
    QCOMPARE(m_fixture->readAsServer(u"workSessions/"_s + id)->value(u"status"_s).toString(), u"completed"_s);

    // A stop of a session completed meanwhile writes nothing and tells nothing. The background
    // patches of the first start and stop may still land meanwhile; a second stop would show
    // in the moment and place it writes.
    const auto withoutPatches = [](QVariantMap session) {
        // The map was taken by value, so the stored copy is untouched, and removing a key that is
        // absent does nothing. Both sides of the final comparison go through this same filter.
        for (const QString &patched : {u"startLocation"_s, u"startAddress"_s, u"endLocation"_s, u"endAddress"_s,
                                       u"eventLocationWarning"_s, u"hasCarProvider"_s, u"updatedAt"_s})
            session.remove(patched);
        return session;
    };
    const QVariantMap stored = withoutPatches(*m_fixture->readAsServer(u"workSessions/"_s + id));
    // Called with the id directly, because pressMain() in the Idle phase would start a new session
    // instead.
    QCoro::waitFor(state->stopSession(id));
    QVERIFY(!state->errorText());
    QCOMPARE(notices.size(), 2);
    QCOMPARE(withoutPatches(*m_fixture->readAsServer(u"workSessions/"_s + id)), stored);
}

// Breaks the running query by signing the user out beneath it. The state then reports Failed with
// an error text, not SignedOut, and offers Retry.
void TestPunchClockState::retryAfterFailureListensAgain()
{
    signInMember();
    const auto state = startedState();
    QTRY_COMPARE(state->phase(), Phase::Idle);
    QCoro::waitFor(m_fixture->accounts().signOut());
    QTRY_COMPARE(state->phase(), Phase::Failed);
    QVERIFY(!state->queryErrorText().isEmpty());
    QCOMPARE(state->mainAction(), MainAction::Retry);
    // The sign-in comes before the press so that the renewed query has a user to run for.
    m_fixture->signIn(u"maria@acme.it"_s);
    state->pressMain();
    QCOMPARE(state->phase(), Phase::Waiting);
    QTRY_COMPARE(state->phase(), Phase::Idle);
    QVERIFY(!state->isBusy());
}

// atFirst is the answer to the first question and atLast the one it settles on. Equal columns mean
// the document sufficed; searching followed by kLookedUp means a lookup ran. The defaults of
// activeSession() include coordinates, so a row that wants none has to override both of them.
void TestPunchClockState::startAddressText_data()
{
    QTest::addColumn<QVariantMap>("place");
    QTest::addColumn<QString>("atFirst");
    QTest::addColumn<QString>("atLast");
    const QString searching = PunchClockState::kSearchingAddress;
    const QString none = SessionLocationResolver::kNoAddress;
    const QString stored = u"Via Po 3, 10123 Torino TO"_s;
    QTest::newRow("stored address") << QVariantMap() << stored << stored;
    QTest::newRow("coordinates only")
        << QVariantMap{{u"startAddress"_s, QString()}, {u"startLocation"_s, QString()}} << searching << kLookedUp;
    // startLocation keeps its default "Via Po 3" here, yet the coordinates are looked up: they
    // come before a plain place name.
    QTest::newRow("placeholder with no patch under way")
        << QVariantMap{{u"startAddress"_s, SessionLocationResolver::kAddressPlaceholder}} << searching << kLookedUp;
    QTest::newRow("coordinates written as the address")
        << QVariantMap{{u"startAddress"_s, u"45.4642, 9.19"_s}, {u"startLatitude"_s, QVariant()},
                       {u"startLongitude"_s, QVariant()}}
        << searching << kLookedUp;
    QTest::newRow("coordinates in the place")
        << QVariantMap{{u"startAddress"_s, QString()}, {u"startLocation"_s, u"45.4642, 9.19"_s},
                       {u"startLatitude"_s, QVariant()}, {u"startLongitude"_s, QVariant()}}
        << searching << kLookedUp;
    // With no coordinates in any field the place name is shown, trimmed, so " Ufficio " becomes
    // "Ufficio" and no lookup is made.
    QTest::newRow("a place name only")
        << QVariantMap{{u"startAddress"_s, QString()}, {u"startLocation"_s, u" Ufficio "_s},
                       {u"startLatitude"_s, QVariant()}, {u"startLongitude"_s, QVariant()}}
        << u"Ufficio"_s << u"Ufficio"_s;
    QTest::newRow("the placeholder as the place")
        << QVariantMap{{u"startAddress"_s, QString()}, {u"startLocation"_s, SessionLocationResolver::kAddressPlaceholder},
                       {u"startLatitude"_s, QVariant()}, {u"startLongitude"_s, QVariant()}}
        << none << none;
    QTest::newRow("nothing at all")
        << QVariantMap{{u"startAddress"_s, QString()}, {u"startLocation"_s, QString()},
                       {u"startLatitude"_s, QVariant()}, {u"startLongitude"_s, QVariant()}}
        << none << none;
}

void TestPunchClockState::startAddressText()
{
    QFETCH(QVariantMap, place);
    QFETCH(QString, atFirst);
    QFETCH(QString, atLast);
    const QString uid = signInMember();
    int lookups = 0;
    m_fixture->core().functions().add(u"reverseGeocodeCoordinates"_s,
                                      [&lookups](const FunctionContext &, const QVariantMap &) {
                                          ++lookups;
                                          return QVariantMap{{u"formattedAddress"_s, kLookedUp}};
                                      });
    // Stored before the state starts, so the listening state finds the session and goes to Active
    // without a press.
    m_fixture->setAsServer(u"workSessions/running"_s, activeSession(uid, place));
    const auto state = startedState();
    QTRY_COMPARE(state->phase(), Phase::Active);
    const WorkSession session = *state->activeSession();
    QCOMPARE(state->startAddressText(session), atFirst);
    // Asking again while the lookup is under way starts no second one.
    QCOMPARE(state->startAddressText(session), atFirst);
    QTRY_COMPARE(state->startAddressText(session), atLast);
    // One lookup must serve the two plain calls and however many QTRY_COMPARE made while polling.
    // Rows answered from the document expect 0.
    QCOMPARE(lookups, atFirst == PunchClockState::kSearchingAddress ? 1 : 0);
}

void TestPunchClockState::stopForgetsLookupUnderWay()
{
    const QString uid = signInMember();
    m_fixture->core().functions().add(u"reverseGeocodeCoordinates"_s, [](const FunctionContext &, const QVariantMap &) {
        return QVariantMap{{u"formattedAddress"_s, kLookedUp}};
    });
    m_fixture->setAsServer(u"workSessions/running"_s,
                           activeSession(uid, {{u"startAddress"_s, QString()}, {u"startLocation"_s, QString()}}));
    const auto state = startedState();
    QTRY_COMPARE(state->phase(), Phase::Active);
    // A copy, because the question is put again after the stop, with the same blank address and
    // the same coordinates.
    const WorkSession session = *state->activeSession();
    QCOMPARE(state->startAddressText(session), PunchClockState::kSearchingAddress);
    // Nothing is awaited between the first question and this stop, so the lookup can still be
    // running when the stop begins.
    QCoro::waitFor(state->stopSession(session.id));
    QTRY_COMPARE(state->phase(), Phase::Idle);
    // The stop forgets what was found or asked for the session: asked again, it is looked up anew.
    QCOMPARE(state->startAddressText(session), PunchClockState::kSearchingAddress);
}

QTEST_MAIN(TestPunchClockState)
#include "tst_punch_clock_state.moc"
