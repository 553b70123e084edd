/*
 * Drives the punch clock card with real mouse clicks and direct calls, then compares what the user
 * would see with the documents stored under workSessions. The usual path is to sign a member in,
 * seed documents as the server, open the card, wait for its title, act on it, and poll with the
 * QTRY macros while the event loop delivers the results. Parts are found by object name, and a
 * hidden part counts the same as an absent one. Where a test needs to see an intermediate state, a
 * function gate holds back the address lookup until the state has been checked.
 */
#include "protocol/field_value.h"
#include "protocol/geo_point.h"
#include "ui/snack_bar.h"
#include "support/document_values.h"
#include "domain/worktime/company_time.h"
#include "domain/worktime/geofence_monitor.h"
#include "worktime/punch_clock_widgets.h"
#include "worktime/work_session_control.h"
#include "punch_clock_rig.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace tarvio;
using test::PunchClockRig;

namespace {

// The title is how the tests tell a running session from none, so both strings must match the
// card's label character for character.
const QString kActiveTitle = QStringLiteral("Timbratura attiva");
const QString kIdleTitle = QStringLiteral("Timbra ingresso");

// isVisibleTo() asks whether the widget would show if its window did, so a hidden parent counts
// but the window itself need not be on screen. Null gives false, which lets callers write
// !shown(part(...)) for hidden and absent parts alike.
bool shown(const QWidget *widget)
{
    return widget && widget->isVisibleTo(widget->window());
}

// The search goes through all levels below the card and needs both the name and the type to match,
// otherwise the result is null. Callers that only care about visibility can leave the type at
// QWidget.
template<class Widget = QWidget>
Widget *part(const QWidget *card, const QString &name)
{
    return card->findChild<Widget *>(name);
}

// A hidden or absent label reads as an empty string, so comparing with a non-empty text also
// proves that the label is visible.
QString labelText(const QWidget *card, const QString &name)
{
    const QLabel *label = part<QLabel>(card, name);
    return shown(label) ? label->text() : QString();
}

// Callers use the result without a null check, so the card must hold a button of this name and
// type by the time they ask.
PunchClockButton *mainButton(const QWidget *card)
{
    return part<PunchClockButton>(card, QStringLiteral("punchClockMainButton"));
}

// Takes the first label below the current snack bar and gives an empty string when there is no
// bar. A match with a non-empty text therefore also proves that a bar is up.
QString snackText(QWidget *widget)
{
    QWidget *bar = currentSnackBar(widget);
    const QLabel *label = bar ? bar->findChild<QLabel *>() : nullptr;
    return label ? label->text() : QString();
}

// QVariant::value() gives a default Timestamp for an absent or foreign value instead of failing,
// so a wrong field shows up only in the comparison the caller makes.
Timestamp timestampOf(const QVariant &value)
{
    return value.value<Timestamp>();
}

// The moment the server picks cannot be predicted here, so this asks only for a stored time above
// zero. An absent or null field fails at canConvert().
bool isServerTime(const QVariant &value)
{
    return value.canConvert<Timestamp>() && timestampOf(value).micros() > 0;
}

// Does nothing unless the environment variable names a directory, so ordinary runs write no
// images. Pending events are handled first so that layout changes reach the picture, and a save
// that fails does not fail the test.
void saveScreenshot(QWidget *window, const QString &name)
{
    if (!qEnvironmentVariableIsSet("TARVIO_SCREENSHOT_DIR"))
        return;
    QCoreApplication::processEvents();
    window->grab().save(qEnvironmentVariable("TARVIO_SCREENSHOT_DIR") + u'/' + name);
}

// The fields a start leaves, as an earlier run of the program wrote them.
QVariantMap activeSession(const QString &uid, const QVariantMap &extra = {})
{
    // The start lies 3600 seconds, one hour, in the past, and both timestamps below carry this
    // same instant.
    const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-3600);
    // The offset is a fixed 60 minutes whatever the date, while Rome is at 120 in summer. A test
    // that checks the offset after a stop has to work it out for the end instant instead of
    // reusing this one.
    QVariantMap data{{QStringLiteral("userId"), uid},
                     {QStringLiteral("userName"), QStringLiteral("Maria Rossi")},
                     {QStringLiteral("companyId"), test::kCompany},
                     {QStringLiteral("status"), QStringLiteral("active")},
                     {QStringLiteral("startTimestamp"), QVariant::fromValue(Timestamp::fromDateTime(started))},
                     {QStringLiteral("startTimestampUtc"), QVariant::fromValue(Timestamp::fromDateTime(started))},
                     {QStringLiteral("startLatitude"), test::kHomeLatitude},
                     {QStringLiteral("startLongitude"), test::kHomeLongitude},
                     {QStringLiteral("startLocation"), QStringLiteral("Via Po 3, 10123 Torino TO")},
                     {QStringLiteral("startAddress"), QStringLiteral("Via Po 3, 10123 Torino TO")},
                     {QStringLiteral("hasCarProvider"), false},
                     {QStringLiteral("carUsed"), false},
                     {QStringLiteral("carReceiptUrls"), QVariantList()},
                     {QStringLiteral("timezoneId"), QStringLiteral("Europe/Rome")},
                     {QStringLiteral("timezoneOffsetMinutes"), qint64(60)}};
    // insert() replaces the value of an existing key, so extra can override a default as well as
    // add a field. Passing status as completed, for example, turns the running session into a
    // finished one, and a null QVariant blanks a coordinate.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        data.insert(it.key(), it.value());
    return data;
}

} // namespace

// Qt Test runs the private slots one by one. A slot ending in _data fills the table for the slot
// it is named after, and init() and cleanup() run around every row, so no row sees the documents
// of another.
class TestPunchClock : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void signedOutShowsNothing();
    void idleCard_data();
    void idleCard();
    void startWritesSession_data();
    void startWritesSession();
    void startFailures_data();
    void startFailures();
    void secondStartIsRefused();
    void stopCompletesSession();
    void stopOfFinishedSessionChangesNothing();
    void markCarUsed();
    void carRows_data();
    void carRows();
    void startAddressText_data();
    void startAddressText();
    void retryListensAgain();
    void allSessionsOpensList();
    void layouts_data();
    void layouts();

private:
    WorkSessionControl *openReady(const PositionSourceSettings &position, int width = 1024);

    // Declared before the rig, which is built on it: members are destroyed in reverse order, so
    // the fixture outlives the rig even without cleanup().
    std::unique_ptr<test::AppFixture> m_fixture;
    std::unique_ptr<PunchClockRig> m_rig;
};

// The rig takes a reference to the fixture, so the fixture has to exist first.
void TestPunchClock::init()
{
    m_fixture = std::make_unique<test::AppFixture>();
    m_rig = std::make_unique<PunchClockRig>(*m_fixture);
}

// Releases the rig before the fixture it refers to. Left to the next init(), the assignment to
// m_fixture would destroy the old fixture while the old rig was still alive.
void TestPunchClock::cleanup()
{
    m_rig.reset();
    m_fixture.reset();
}

// Opens the card and waits up to ten seconds for its title, which idleCard() shows replacing the
// spinner once loading is over. A timeout gives null rather than a test failure, so each caller
// must follow with QVERIFY(card) before using the result.
WorkSessionControl *TestPunchClock::openReady(const PositionSourceSettings &position, int width)
{
    WorkSessionControl *card = m_rig->open(position, width);
    QLabel *title = part<QLabel>(card, QStringLiteral("punchClockTitle"));
    // A null title counts as not shown, so a card without that label ends in the timeout and not
    // in a crash.
    if (!QTest::qWaitFor([title] { return shown(title); }, 10000))
        return nullptr;
    return card;
}

// Opens the card with nobody signed in, and calls the rig directly because openReady() would wait
// for a title that must not appear.
void TestPunchClock::signedOutShowsNothing()
{
    WorkSessionControl *card = m_rig->open(test::fixedAt(test::kHomeLatitude, test::kHomeLongitude));
    QCoreApplication::processEvents();
    // Direct children are enough, since a hidden child hides everything inside it.
    const QList<QWidget *> parts = card->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    // Without this check, a card with no children would pass the loop below without testing
    // anything.
    QVERIFY(!parts.isEmpty());
    for (const QWidget *widget : parts)
        QVERIFY2(!shown(widget), qPrintable(widget->objectName()));
    QVERIFY(m_rig->documentsOf(QStringLiteral("workSessions")).isEmpty());
}

void TestPunchClock::idleCard_data()
{
    // The flag is handed to signInMember() and is also the expected visibility of the car row and
    // the geofence section.
    QTest::addColumn<bool>("carMeeting");
    QTest::newRow("car meetings on") << true;
    QTest::newRow("car meetings off") << false;
}

void TestPunchClock::idleCard()
{
    QFETCH(bool, carMeeting);
    m_rig->signInMember(carMeeting);
    // Opened through the rig and not openReady(), because that waits until the title is up and the
    // spinner could no longer be seen.
    WorkSessionControl *card = m_rig->open(test::fixedAt(test::kHomeLatitude, test::kHomeLongitude));
    QVERIFY(shown(part(card, QStringLiteral("punchClockSpinner"))));
    QTRY_COMPARE(labelText(card, QStringLiteral("punchClockTitle")), kIdleTitle);
    QVERIFY(!shown(part(card, QStringLiteral("punchClockSpinner"))));
    QCOMPARE(mainButton(card)->text(), QStringLiteral("TIMBRA INIZIO"));
    QVERIFY(shown(part(card, QStringLiteral("allSessionsButton"))));
    QVERIFY(!shown(part(card, QStringLiteral("sessionBlock"))));
    // This one is polled, so the car setting may arrive later than the title. The geofence section
    // follows the same setting and is then compared without another wait.
    QTRY_COMPARE(shown(part(card, QStringLiteral("carUseRow"))), carMeeting);
    QCOMPARE(shown(part(card, QStringLiteral("geofenceSection"))), carMeeting);
    // Without a session the geofence asks the position for nothing.
    QVERIFY(!card->geofenceMonitor()->isWatching());
}

void TestPunchClock::startWritesSession_data()
{
    // An empty companyZone leaves the company document alone, and the test then expects
    // Europe/Rome. The two rows also switch the position source and the car box, so both values of
    // each are covered in two runs.
    QTest::addColumn<bool>("fromNmea");
    QTest::addColumn<QString>("companyZone");
    QTest::addColumn<bool>("carUse");
    QTest::newRow("fixed position, default zone, by car") << false << QString() << true;
    QTest::newRow("receiver log, Tokyo, no car") << true << QStringLiteral("Asia/Tokyo") << false;
}

void TestPunchClock::startWritesSession()
{
    QFETCH(bool, fromNmea);
    QFETCH(QString, companyZone);
    QFETCH(bool, carUse);
    const QString uid = m_rig->signInMember();
    if (!companyZone.isEmpty()) {
        // The settings are loaded again and awaited after the merge, so that the new zone is in
        // place before the card opens.
        m_fixture->mergeAsServer(QStringLiteral("companies/") + test::kCompany,
                                 {{QStringLiteral("timezoneId"), companyZone}});
        test::await(m_rig->context.holder<CompanySettingsProvider>().loadCompanySettings());
    }
    // Holds the reverse geocoding answer back. Without it the address could arrive before the
    // placeholder checks further down, and they would fail at random.
    test::FunctionGate gate;
    m_rig->answerReverseGeocoding(test::kHomeAddress, &gate);
    const PositionSourceSettings position =
        fromNmea ? test::nmeaFile(test::writeHomeNmea(m_fixture->dir.filePath(QStringLiteral("home.nmea"))))
                 : test::fixedAt(test::kHomeLatitude, test::kHomeLongitude);
    WorkSessionControl *card = openReady(position);
    QVERIFY(card);
    // The box sits in a row that depends on the car setting, so it may appear later than the title
    // openReady() waited for.
    QTRY_VERIFY(shown(part(card, QStringLiteral("carUseCheck"))));
    part<QCheckBox>(card, QStringLiteral("carUseCheck"))->setChecked(carUse);

    // Together with the time taken after the start, this brackets the instant the client may
    // write.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    QTest::mouseClick(mainButton(card), Qt::LeftButton);
    // Compared without polling: the click itself has to put the card into its busy state, or a
    // quick second press could get through.
    QCOMPARE(mainButton(card)->text(), QStringLiteral("AVVIO IN CORSO..."));
    QVERIFY(card->isBusy());
    saveScreenshot(m_rig->host.get(), QStringLiteral("punch_clock_busy.png"));
    // A second press while busy starts nothing.
    QTest::mouseClick(mainButton(card), Qt::LeftButton);
    QTRY_VERIFY(!card->isBusy());
    // Checked before the title, so that a refused start reports its own message instead of a bare
    // timeout on the title.
    QVERIFY2(!card->errorText(), qPrintable(card->errorText().value_or(QString())));
    QTRY_COMPARE(labelText(card, QStringLiteral("punchClockTitle")), kActiveTitle);
    const QDateTime after = QDateTime::currentDateTimeUtc();
    QCOMPARE(snackText(card), QStringLiteral("Sessione avviata! Aggiornamento dati in corso..."));
    QCOMPARE(mainButton(card)->text(), QStringLiteral("TIMBRA FINE"));

    const QList<StoredDocument> sessions = m_rig->documentsOf(QStringLiteral("workSessions"));
    // One document also proves that the second press created no session of its own.
    QCOMPARE(sessions.size(), 1);
    const QVariantMap data = sessions.first().data;
    QCOMPARE(data.value(QStringLiteral("userId")).toString(), uid);
    QCOMPARE(data.value(QStringLiteral("userName")).toString(), QStringLiteral("Maria Rossi"));
    QCOMPARE(data.value(QStringLiteral("companyId")).toString(), test::kCompany);
    QCOMPARE(data.value(QStringLiteral("status")).toString(), QStringLiteral("active"));
    QVERIFY(isServerTime(data.value(QStringLiteral("startTimestamp"))));
    QVERIFY(isServerTime(data.value(QStringLiteral("createdAt"))));
    const QDateTime utc = timestampOf(data.value(QStringLiteral("startTimestampUtc"))).toDateTime();
    // This instant comes from the client's clock, so it can be held against the bracket, with one
    // millisecond of slack at the lower end. The server's own times can only be checked for
    // presence.
    QVERIFY(utc >= before.addMSecs(-1) && utc <= after);
    // The zone is evaluated at the start instant itself, because the offset can depend on the
    // date: Rome gives 60 or 120 minutes, Tokyo 540 all year.
    const TimezoneSnapshot zone =
        TimezoneSnapshot::at(companyZone.isEmpty() ? QStringLiteral("Europe/Rome") : companyZone, 0, utc);
    QCOMPARE(timestampOf(data.value(QStringLiteral("startTimestampLocal"))).micros(),
             Timestamp::fromDateTime(zone.toLocal(utc)).micros());
    QCOMPARE(data.value(QStringLiteral("timezoneId")).toString(), zone.zoneId);
    QCOMPARE(data.value(QStringLiteral("timezoneOffsetMinutes")).toLongLong(), qint64(zone.offsetMinutes));
    const GeoPoint point = data.value(QStringLiteral("startGeoPoint")).value<GeoPoint>();
    // A receiver log writes degrees and minutes with a limited number of decimals, so an exact
    // match cannot be asked for. A difference of 1e-6 degrees of latitude is about 11 centimetres.
    QVERIFY(qAbs(point.latitude - test::kHomeLatitude) < 1e-6);
    QVERIFY(qAbs(point.longitude - test::kHomeLongitude) < 1e-6);
    // The separate number fields must equal the stored point exactly, since both describe the same
    // fix.
    QCOMPARE(data.value(QStringLiteral("startLatitude")).toDouble(), point.latitude);
    QCOMPARE(data.value(QStringLiteral("startLongitude")).toDouble(), point.longitude);
    // Compared as QVariant and not through toBool(), which would also read an absent field as
    // false.
    QCOMPARE(data.value(QStringLiteral("hasCarProvider")), QVariant(false));
    QCOMPARE(data.value(QStringLiteral("carUsed")), QVariant(carUse));
    // With the car box ticked, the use is dated to the very instant of the start. Otherwise the
    // key must still be there with a null value, which is why contains() is asked as well as
    // isValid().
    if (carUse)
        QCOMPARE(timestampOf(data.value(QStringLiteral("carUsedAt"))).toDateTime(), utc);
    else
        QVERIFY(data.contains(QStringLiteral("carUsedAt")) && !data.value(QStringLiteral("carUsedAt")).isValid());
    QCOMPARE(data.value(QStringLiteral("carReceiptUrls")).toList(), QVariantList());

    // Until the background patch has the address, the session says it is being looked for.
    const QString placeholder = SessionLocationResolver::kAddressPlaceholder;
    QCOMPARE(data.value(QStringLiteral("startAddress")).toString(), placeholder);
    QCOMPARE(data.value(QStringLiteral("startLocation")).toString(), placeholder);
    QCOMPARE(labelText(card, QStringLiteral("sessionPosition")), QStringLiteral("Posizione: ") + placeholder);
    // Waits until the lookup is really held at the gate. A count of one also shows that the
    // ignored second press asked for no address.
    QTRY_COMPARE(gate.waitingCount(), 1);
    gate.open();
    QTRY_COMPARE(labelText(card, QStringLiteral("sessionPosition")), QStringLiteral("Posizione: ") + test::kHomeAddress);
    // Read without a further wait, so the label may change to the address only once the patch is
    // stored.
    const QVariantMap patched = *m_fixture->readAsServer(sessions.first().path);
    QCOMPARE(patched.value(QStringLiteral("startAddress")).toString(), test::kHomeAddress);
    QCOMPARE(patched.value(QStringLiteral("startLocation")).toString(), test::kHomeAddress);
    // The warning must be stored as null, not left out: the key exists but its value is invalid.
    QVERIFY(patched.contains(QStringLiteral("eventLocationWarning")));
    QVERIFY(!patched.value(QStringLiteral("eventLocationWarning")).isValid());
    QVERIFY(isServerTime(patched.value(QStringLiteral("updatedAt"))));
    // Watching starts with the session.
    QTRY_VERIFY(card->geofenceMonitor()->isWatching());
}

void TestPunchClock::startFailures_data()
{
    // Each row breaks one precondition of a start and names the full message expected for it.
    QTest::addColumn<bool>("withCompany");
    QTest::addColumn<bool>("receiverMissing");
    QTest::addColumn<QString>("message");
    QTest::newRow("no company id") << false << false
                                   << QStringLiteral("Impossibile avviare la sessione: Exception: Company ID non disponibile.");
    QTest::newRow("location services off") << true << true
                                           << QStringLiteral("I servizi di localizzazione sono disabilitati. Abilitali e riprova.");
}

void TestPunchClock::startFailures()
{
    QFETCH(bool, withCompany);
    QFETCH(bool, receiverMissing);
    QFETCH(QString, message);
    if (withCompany) {
        m_rig->signInMember();
    } else {
        // This account gets a user document with a name but no company id, which is the one thing
        // the first row takes away. The card must still reach its title, or openReady() would
        // return null.
        const QString uid = m_fixture->createAccount(test::kEmail);
        m_fixture->setAsServer(QStringLiteral("users/") + uid, {{QStringLiteral("name"), QStringLiteral("Maria")}});
        m_fixture->signIn(test::kEmail);
    }
    // Nothing writes a file at the first path, so the position source finds no receiver to read
    // from.
    const PositionSourceSettings position = receiverMissing
        ? test::nmeaFile(m_fixture->dir.filePath(QStringLiteral("no-receiver.nmea")))
        : test::fixedAt(test::kHomeLatitude, test::kHomeLongitude);
    WorkSessionControl *card = openReady(position);
    QVERIFY(card);
    // Awaiting the call means the failure has been handled when it returns, so the checks below
    // need no polling.
    test::await(card->startSession());
    QCOMPARE(labelText(card, QStringLiteral("punchClockError")), message);
    QCOMPARE(card->errorText().value_or(QString()), message);
    QVERIFY(!card->isBusy());
    // The button must offer the start again, so that the user can retry after a failure.
    QCOMPARE(mainButton(card)->text(), QStringLiteral("TIMBRA INIZIO"));
    // Both failures have to strike before anything is stored, leaving no half-made session behind.
    QVERIFY(m_rig->documentsOf(QStringLiteral("workSessions")).isEmpty());
}

void TestPunchClock::secondStartIsRefused()
{
    const QString uid = m_rig->signInMember();
    m_fixture->setAsServer(QStringLiteral("workSessions/running"), activeSession(uid));
    WorkSessionControl *card = openReady(test::fixedAt(test::kHomeLatitude, test::kHomeLongitude));
    QVERIFY(card);
    // The running session must be on the card first. The button would then stop it, so the start
    // is called directly below.
    QTRY_COMPARE(labelText(card, QStringLiteral("punchClockTitle")), kActiveTitle);
    // A start from another window of the same user, where this one still showed no session.
    test::await(card->startSession());
    QCOMPARE(labelText(card, QStringLiteral("punchClockError")),
             QStringLiteral("Errore salvataggio sessione: Hai già una sessione di lavoro attiva."));
    QCOMPARE(labelText(card, QStringLiteral("punchClockTitle")), kActiveTitle);
    // The refused start must not displace the session the card is following; its id is the name of
    // the seeded document.
    QCOMPARE(card->activeSessionId().value_or(QString()), QStringLiteral("running"));
    QCOMPARE(m_rig->documentsOf(QStringLiteral("workSessions")).size(), 1);
}

void TestPunchClock::stopCompletesSession()
{
    const QString uid = m_rig->signInMember();
    // No gate here: the answer may arrive at any time, so this test waits for the final address
    // and does not look at the placeholder.
    m_rig->answerReverseGeocoding(QStringLiteral("Corso Buenos Aires 5, 20124 Milano MI"));
    // Seeds a warning so that the patch after the stop has something to clear.
    m_fixture->setAsServer(QStringLiteral("workSessions/running"),
                           activeSession(uid, {{QStringLiteral("eventLocationWarning"),
                                                QStringLiteral("Timbratura inizio lavoro lontana da \"Fiera\" (5000m)")}}));
    WorkSessionControl *card = openReady(test::fixedAt(test::kHomeLatitude, test::kHomeLongitude));
    QVERIFY(card);
    QTRY_COMPARE(mainButton(card)->text(), QStringLiteral("TIMBRA FINE"));

    const QDateTime before = QDateTime::currentDateTimeUtc();
    QTest::mouseClick(mainButton(card), Qt::LeftButton);
    QCOMPARE(mainButton(card)->text(), QStringLiteral("REGISTRAZIONE..."));
    // The title and the busy state are awaited separately, because the session may leave the card
    // before the stop has finished its work.
    QTRY_COMPARE(labelText(card, QStringLiteral("punchClockTitle")), kIdleTitle);
    QTRY_VERIFY(!card->isBusy());
    QCOMPARE(snackText(card), QStringLiteral("Sessione completata. Aggiornamento dati in corso..."));

    const QString path = QStringLiteral("workSessions/running");
    // The background patch replaces the placeholder and the warning of the start.
    QTRY_COMPARE(m_fixture->readAsServer(path)->value(QStringLiteral("endAddress")).toString(),
                 QStringLiteral("Corso Buenos Aires 5, 20124 Milano MI"));
    // Read again once the address is in, so that one snapshot holds both the fields of the stop
    // and those of the later patch.
    const QVariantMap data = *m_fixture->readAsServer(path);
    QCOMPARE(data.value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
    // A field written at the start has to survive, which shows that the stop updates the document
    // and does not replace it.
    QCOMPARE(data.value(QStringLiteral("userName")).toString(), QStringLiteral("Maria Rossi"));
    QVERIFY(isServerTime(data.value(QStringLiteral("endTimestamp"))));
    const QDateTime utc = timestampOf(data.value(QStringLiteral("endTimestampUtc"))).toDateTime();
    QVERIFY(utc >= before.addMSecs(-1));
    // The expected offset belongs to the end instant. The seeded session says 60, so in summer the
    // stop must have changed it to 120.
    const TimezoneSnapshot zone = TimezoneSnapshot::at(QStringLiteral("Europe/Rome"), 0, utc);
    QCOMPARE(timestampOf(data.value(QStringLiteral("endTimestampLocal"))).micros(),
             Timestamp::fromDateTime(zone.toLocal(utc)).micros());
    QCOMPARE(data.value(QStringLiteral("timezoneOffsetMinutes")).toLongLong(), qint64(zone.offsetMinutes));
    // The fixed position involves no text format in between, so unlike the receiver log it can be
    // compared exactly.
    QCOMPARE(data.value(QStringLiteral("endGeoPoint")).value<GeoPoint>(),
             (GeoPoint{test::kHomeLatitude, test::kHomeLongitude}));
    QCOMPARE(data.value(QStringLiteral("endLatitude")).toDouble(), test::kHomeLatitude);
    QCOMPARE(data.value(QStringLiteral("endLongitude")).toDouble(), test::kHomeLongitude);
    QCOMPARE(data.value(QStringLiteral("endLocation")).toString(), data.value(QStringLiteral("endAddress")).toString());
    QVERIFY(data.contains(QStringLiteral("eventLocationWarning")));
    QVERIFY(!data.value(QStringLiteral("eventLocationWarning")).isValid());
    QVERIFY(isServerTime(data.value(QStringLiteral("updatedAt"))));
    QTRY_VERIFY(!card->geofenceMonitor()->isWatching());
}

void TestPunchClock::stopOfFinishedSessionChangesNothing()
{
    const QString uid = m_rig->signInMember();
    const QString path = QStringLiteral("workSessions/finished");
    m_fixture->setAsServer(path, activeSession(uid, {{QStringLiteral("status"), QStringLiteral("completed")}}));
    // The whole document is kept for the comparison at the end, so even a touched updatedAt would
    // be noticed.
    const QVariantMap stored = *m_fixture->readAsServer(path);
    // A completed session is not an active one, so the card opens idle and offers no stop button.
    // The stop is therefore called directly with the id.
    WorkSessionControl *card = openReady(test::fixedAt(test::kHomeLatitude, test::kHomeLongitude));
    QVERIFY(card);
    // The card still showed it when the stop was pressed; another window completed it meanwhile.
    test::await(card->stopSession(QStringLiteral("finished")));
    QVERIFY(!card->isBusy());
    // The late stop has to end quietly, with neither an error nor the message of a completed
    // session.
    QVERIFY(!card->errorText());
    QVERIFY(!currentSnackBar(card));
    QCOMPARE(*m_fixture->readAsServer(path), stored);
}

void TestPunchClock::markCarUsed()
{
    const QString uid = m_rig->signInMember();
    m_fixture->setAsServer(QStringLiteral("workSessions/running"), activeSession(uid));
    WorkSessionControl *card = openReady(test::fixedAt(test::kHomeLatitude, test::kHomeLongitude));
    QVERIFY(card);
    // The pointer is kept across the click, since the button is expected to be hidden afterwards,
    // not deleted.
    auto *markButton = part<QPushButton>(card, QStringLiteral("markCarUsedButton"));
    QTRY_VERIFY(shown(markButton));
    QVERIFY(!shown(part(card, QStringLiteral("carUsed"))));
    const QDateTime before = QDateTime::currentDateTimeUtc();
    QTest::mouseClick(markButton, Qt::LeftButton);
    QTRY_VERIFY(shown(part(card, QStringLiteral("carUsed"))));
    QVERIFY(!shown(markButton));
    // The row can change before the operation ends, so the busy state is awaited on its own before
    // the message and the document are read.
    QTRY_VERIFY(!card->isBusy());
    QCOMPARE(snackText(card), QStringLiteral("Utilizzo auto registrato. Puoi caricare le ricevute entro 7 giorni."));
    const QVariantMap data = *m_fixture->readAsServer(QStringLiteral("workSessions/running"));
    QCOMPARE(data.value(QStringLiteral("carUsed")), QVariant(true));
    QVERIFY(timestampOf(data.value(QStringLiteral("carUsedAt"))).toDateTime() >= before.addMSecs(-1));
    QVERIFY(isServerTime(data.value(QStringLiteral("updatedAt"))));
    // Marking the car must leave the session running.
    QCOMPARE(data.value(QStringLiteral("status")).toString(), QStringLiteral("active"));
}

void TestPunchClock::carRows_data()
{
    // The provider row follows the company setting alone and the used row follows carUsed alone.
    // The mark button needs the setting on and the car not yet used, so just the first row shows
    // it.
    QTest::addColumn<bool>("carMeeting");
    QTest::addColumn<bool>("carUsed");
    QTest::addColumn<bool>("providerShown");
    QTest::addColumn<bool>("usedShown");
    QTest::addColumn<bool>("markShown");
    QTest::newRow("on, car not used yet") << true << false << true << false << true;
    QTest::newRow("on, car used") << true << true << true << true << false;
    QTest::newRow("off, car used still shows") << false << true << false << true << false;
    QTest::newRow("off, nothing about cars") << false << false << false << false << false;
}

void TestPunchClock::carRows()
{
    QFETCH(bool, carMeeting);
    QFETCH(bool, carUsed);
    QFETCH(bool, providerShown);
    QFETCH(bool, usedShown);
    QFETCH(bool, markShown);
    const QString uid = m_rig->signInMember(carMeeting);
    // hasCarProvider is true in every row, so when the provider is not shown, the company setting
    // is the reason.
    m_fixture->setAsServer(QStringLiteral("workSessions/running"),
                           activeSession(uid, {{QStringLiteral("hasCarProvider"), true},
                                               {QStringLiteral("carUsed"), carUsed}}));
    WorkSessionControl *card = openReady(test::fixedAt(test::kHomeLatitude, test::kHomeLongitude));
    QVERIFY(card);
    QTRY_COMPARE(labelText(card, QStringLiteral("punchClockTitle")), kActiveTitle);
    // Polled because the setting may arrive after the title; once it has settled, the other rows
    // are compared at once.
    QTRY_COMPARE(shown(part(card, QStringLiteral("geofenceSection"))), carMeeting);
    QCOMPARE(shown(part(card, QStringLiteral("carProvider"))), providerShown);
    QCOMPARE(shown(part(card, QStringLiteral("carUsed"))), usedShown);
    QCOMPARE(shown(part(card, QStringLiteral("markCarUsedButton"))), markShown);
    // The box for choosing a car belongs to the idle card and must be gone while a session runs.
    QVERIFY(!shown(part(card, QStringLiteral("carUseRow"))));
    if (usedShown)
        QCOMPARE(labelText(card, QStringLiteral("carUsedText")), QStringLiteral("Auto utilizzata (ricevute entro 7 giorni)"));
    if (providerShown)
        QCOMPARE(labelText(card, QStringLiteral("carProviderText")), QStringLiteral("Auto disponibile"));
    QVERIFY(labelText(card, QStringLiteral("sessionStarted")).startsWith(QStringLiteral("Iniziata: ")));
    // A running session is not enough for watching: with car meetings off the geofence stays idle.
    QCOMPARE(card->geofenceMonitor()->isWatching(), carMeeting);
}

void TestPunchClock::startAddressText_data()
{
    QTest::addColumn<QVariantMap>("place");
    QTest::addColumn<bool>("serverAnswers");
    QTest::addColumn<QString>("shownAtFirst");
    QTest::addColumn<QString>("shownAtLast");
    const QString looked = QStringLiteral("Via Dante 2, 20121 Milano MI");
    const QString searching = QStringLiteral("Ricerca indirizzo...");
    const QString none = SessionLocationResolver::kNoAddress;
    // Blanks the two texts but leaves the latitude and longitude of activeSession(), so the card
    // has something to look an address up with.
    const QVariantMap coordinates{{QStringLiteral("startAddress"), QString()},
                                  {QStringLiteral("startLocation"), QString()}};
    // An empty map keeps the seeded address. First and last text are equal in the rows where no
    // lookup should happen.
    QTest::newRow("stored address") << QVariantMap() << true << QStringLiteral("Via Po 3, 10123 Torino TO")
                                    << QStringLiteral("Via Po 3, 10123 Torino TO");
    QTest::newRow("coordinates, address found") << coordinates << true << searching << looked;
    QTest::newRow("coordinates, nothing found") << coordinates << false << searching << none;
    // A placeholder left in the document must not be taken for an address; the card has to search
    // again.
    QTest::newRow("placeholder of an earlier run")
        << QVariantMap{{QStringLiteral("startAddress"), SessionLocationResolver::kAddressPlaceholder},
                       {QStringLiteral("startLocation"), SessionLocationResolver::kAddressPlaceholder}}
        << true << searching << looked;
    // The numeric coordinates are null, so the pair has to come out of the text. startLocation
    // still holds the seeded street address, yet a search is expected, so startAddress is
    // considered first.
    QTest::newRow("coordinates written as the address")
        << QVariantMap{{QStringLiteral("startAddress"), QStringLiteral("45.4642, 9.19")},
                       {QStringLiteral("startLatitude"), QVariant()}, {QStringLiteral("startLongitude"), QVariant()}}
        << true << searching << looked;
    // With no coordinates there is nothing to look up, so the place name stands as it is, with the
    // blanks around it trimmed: \" Ufficio \" shows as \"Ufficio\".
    QTest::newRow("a place name only")
        << QVariantMap{{QStringLiteral("startAddress"), QString()}, {QStringLiteral("startLocation"), QStringLiteral(" Ufficio ")},
                       {QStringLiteral("startLatitude"), QVariant()}, {QStringLiteral("startLongitude"), QVariant()}}
        << true << QStringLiteral("Ufficio") << QStringLiteral("Ufficio");
    // Neither text nor coordinates: the card must say at once that there is no address, without
    // showing the search first.
    QTest::newRow("nothing at all")
        << QVariantMap{{QStringLiteral("startAddress"), QString()}, {QStringLiteral("startLocation"), QString()},
                       {QStringLiteral("startLatitude"), QVariant()}, {QStringLiteral("startLongitude"), QVariant()}}
        << true << none << none;
}

void TestPunchClock::startAddressText()
{
    QFETCH(QVariantMap, place);
    QFETCH(bool, serverAnswers);
    QFETCH(QString, shownAtFirst);
    QFETCH(QString, shownAtLast);
    const QString uid = m_rig->signInMember();
    // Keeps the found address back, so that the text shown during the search can be seen before it
    // is replaced.
    test::FunctionGate gate;
    if (serverAnswers)
        m_rig->answerReverseGeocoding(QStringLiteral("Via Dante 2, 20121 Milano MI"), &gate);
    else
        m_fixture->core().functions().add(QStringLiteral("reverseGeocodeCoordinates"),
                                          [](const FunctionContext &, const QVariantMap &) { return QVariantMap(); });
    // The session is stored after the lookup function is registered, so the card finds that
    // function ready when it opens.
    m_fixture->setAsServer(QStringLiteral("workSessions/running"), activeSession(uid, place));
    WorkSessionControl *card = openReady(test::fixedAt(test::kHomeLatitude, test::kHomeLongitude));
    QVERIFY(card);
    QTRY_COMPARE(labelText(card, QStringLiteral("sessionPosition")), QStringLiteral("Posizione: ") + shownAtFirst);
    // In rows without a lookup nothing waits at the gate, and the text must simply stay the same.
    gate.open();
    QTRY_COMPARE(labelText(card, QStringLiteral("sessionPosition")), QStringLiteral("Posizione: ") + shownAtLast);
}

void TestPunchClock::retryListensAgain()
{
    m_rig->signInMember();
    WorkSessionControl *card = openReady(test::fixedAt(test::kHomeLatitude, test::kHomeLongitude));
    QVERIFY(card);
    // Signed out under it, the card may no longer read the sessions.
    test::await(m_fixture->accounts().signOut());
    QTRY_VERIFY(labelText(card, QStringLiteral("punchClockQueryError"))
                    .startsWith(QStringLiteral("Errore nel recupero delle sessioni: ")));
    QVERIFY(!shown(part(card, QStringLiteral("punchClockTitle"))));
    QCOMPARE(mainButton(card)->text(), QStringLiteral("RIPROVA"));
    // The retry button is round even at the default width of 1024, where the usual button is wide.
    QCOMPARE(mainButton(card)->shape(), PunchClockButton::Shape::Round);
    saveScreenshot(m_rig->host.get(), QStringLiteral("punch_clock_query_failed.png"));
    // Signing in has to come before the press, or the new query would be refused just like the
    // last one.
    m_fixture->signIn(test::kEmail);
    QTest::mouseClick(mainButton(card), Qt::LeftButton);
    QTRY_COMPARE(labelText(card, QStringLiteral("punchClockTitle")), kIdleTitle);
    // Shows that in this state the button only listened again and did not punch in.
    QVERIFY(m_rig->documentsOf(QStringLiteral("workSessions")).isEmpty());
}

void TestPunchClock::allSessionsOpensList()
{
    m_rig->signInMember();
    WorkSessionControl *card = openReady(test::fixedAt(test::kHomeLatitude, test::kHomeLongitude));
    QVERIFY(card);
    QTest::mouseClick(part<QPushButton>(card, QStringLiteral("allSessionsButton")), Qt::LeftButton);
    // Compared right after the click, so the route has to be pushed within the handler.
    QCOMPARE(m_rig->navigator.currentRoute()->name, QStringLiteral("/all-sessions"));
}

void TestPunchClock::layouts_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("active");
    QTest::newRow("wide, idle") << 1024 << false;
    QTest::newRow("wide, active") << 1024 << true;
    QTest::newRow("narrow, idle") << 500 << false;
    QTest::newRow("narrow, active") << 500 << true;
}

void TestPunchClock::layouts()
{
    QFETCH(int, width);
    QFETCH(bool, active);
    const QString uid = m_rig->signInMember();
    // Places the event's address on the same coordinates as the card's fixed position, so the
    // distance is zero and an active session must report Inside.
    m_rig->answerGeocoding({{QStringLiteral("Via Torino 40, Milano"), {test::kHomeLatitude, test::kHomeLongitude}}});
    m_rig->addEvent(QStringLiteral("visit"), 60,
                    {{QStringLiteral("visibilityType"), QStringLiteral("public")},
                     {QStringLiteral("title"), QStringLiteral("Cantiere Torino")},
                     {QStringLiteral("location"), QStringLiteral("Via Torino 40, Milano")}});
    if (active)
        m_fixture->setAsServer(QStringLiteral("workSessions/running"),
                               activeSession(uid, {{QStringLiteral("hasCarProvider"), true}}));
    WorkSessionControl *card = openReady(test::fixedAt(test::kHomeLatitude, test::kHomeLongitude), width);
    QVERIFY(card);
    QTRY_COMPARE(labelText(card, QStringLiteral("punchClockTitle")), active ? kActiveTitle : kIdleTitle);
    // The target is expected in idle rows too: finding the event does not depend on a session.
    QTRY_VERIFY(card->geofenceMonitor()->target().has_value());
    // Asked only with a session, since an idle card does not watch the position.
    if (active)
        QTRY_COMPARE(card->geofenceMonitor()->status(), GeofenceStatus::Inside);
    QCOMPARE(card->isNarrow(), width < WorkSessionControl::kNarrowWidth);
    PunchClockButton *button = mainButton(card);
    if (card->isNarrow()) {
        QCOMPARE(button->shape(), PunchClockButton::Shape::Round);
        QCOMPARE(button->size(), QSize(200, 200));
    } else {
        QCOMPARE(button->shape(), PunchClockButton::Shape::Wide);
        // The wide button may leave less than 60 pixels in total at the sides: in a card 1000
        // pixels wide it must be wider than 940.
        QVERIFY(button->width() > card->width() - 60);
    }
    QCOMPARE(button->tone(), active ? PunchClockButton::Tone::Red : PunchClockButton::Tone::Green);
    // Nothing of the column may leave the card or overlap the next part.
    QList<QWidget *> column;
    // Direct children share the card's coordinates, so their geometries can be compared with each
    // other and with its rect(). Nested widgets move with their part and are left out.
    for (QWidget *widget : card->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (shown(widget))
            column << widget;
    }
    // findChildren() does not order by position, and the overlap check below compares neighbours,
    // so the parts are sorted from top to bottom first.
    std::sort(column.begin(), column.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
    for (qsizetype i = 0; i < column.size(); ++i) {
        QVERIFY2(card->rect().contains(column.at(i)->geometry()), qPrintable(column.at(i)->objectName()));
        // QRect::bottom() is the last row inside the rectangle, so parts that just touch still
        // pass: one at y 0 with height 10 has bottom 9, and the next may begin at 10.
        if (i > 0)
            QVERIFY2(column.at(i - 1)->geometry().bottom() < column.at(i)->geometry().top(),
                     qPrintable(column.at(i)->objectName()));
    }
    // Width and state go into the name so that the four rows do not overwrite each other, as in
    // punch_clock_500_idle.png.
    saveScreenshot(m_rig->host.get(), QStringLiteral("punch_clock_%1_%2.png")
                                          .arg(width)
                                          .arg(active ? QStringLiteral("active") : QStringLiteral("idle")));
}

// Supplies main() with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestPunchClock)
#include "tst_punch_clock.moc"
