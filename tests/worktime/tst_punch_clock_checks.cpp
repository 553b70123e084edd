/*
 * Tests the checks that run around punching in and out: the fields written and their order, the
 * warning for far events, the car provider flag, the geofence monitor with its alerts, and the
 * radius and street dialogs. A test signs in, stores today's events through addEvents, then calls
 * a PunchClockChecks from makeChecks or drives a monitor or a whole card. Results are read from
 * returned values, stored documents or labels. Signing in comes first, because addEvents writes
 * the id kept in m_uid into events that list the user. Fixture and rig are built anew for each
 * test.
 */
#include "ui/app_dialog.h"
#include "ui/snack_bar.h"
#include "support/document_values.h"
#include "domain/worktime/geofence_monitor.h"
#include "worktime/geofence_monitor_section.h"
#include "domain/worktime/punch_clock_checks.h"
#include "worktime/punch_clock_dialogs.h"
#include "domain/worktime/punch_clock_fields.h"
#include "punch_clock_rig.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

using namespace tarvio;
using test::PunchClockRig;

namespace {

// Asks whether the widget would be visible if its window were, so the answer does not depend on
// the window being on screen. Null counts as not shown, which lets a failed findChild be passed
// straight in.
bool shown(const QWidget *widget)
{
    return widget && widget->isVisibleTo(widget->window());
}

// Drops the values and keeps the order of the pairs, so that the order itself can be compared.
QStringList namesOf(const SessionFields &fields)
{
    QStringList names;
    for (const auto &field : fields)
        names << field.first;
    return names;
}

// One event of the day for the distance and car checks.
struct TodayEvent {
    // When empty, addEvents leaves the field out of the document altogether.
    QString title;
    // Metres north of home; below zero: a place nobody can find.
    double meters = 0;
    QString visibility = QStringLiteral("public");
    // The user id is not known while the data rows are built, so a row can only carry this flag;
    // addEvents turns it into an employeeIds list holding m_uid.
    bool listsUser = false;
    QStringList groupIds;
    QString companyId = test::kCompany;
    // The default puts an event one minute into today. A negative value lands on the day before:
    // -3600 is 23:00 yesterday. addEvents adds the event's index on top.
    int secondsAfterMidnight = 60;
    QStringList carProviders;
};

using TodayEvents = QList<TodayEvent>;

TodayEvent eventAt(const QString &title, double meters)
{
    TodayEvent event;
    event.title = title;
    event.meters = meters;
    return event;
}

// The user can reach a private event in two ways, by being listed or through a group. The
// arguments set them separately so that a test can leave one or both out.
TodayEvent privateEvent(const QString &title, double meters, bool listsUser, const QStringList &groupIds = {})
{
    TodayEvent event = eventAt(title, meters);
    event.visibility = QStringLiteral("private");
    event.listsUser = listsUser;
    event.groupIds = groupIds;
    return event;
}

} // namespace

// The data columns hold this list, so it needs a metatype. The macro specialises a Qt template and
// has to stand at global scope, outside the namespace above.
Q_DECLARE_METATYPE(TodayEvents)

class TestPunchClockChecks : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fieldOrder_data();
    void fieldOrder();
    void distanceWarning_data();
    void distanceWarning();
    void carProvider_data();
    void carProvider();
    void carProviderInOneOfManyGroups();
    void startPatchWithoutAddress();
    void stopPatchReplacesWarning();
    void geofenceAlerts();
    void timerKeepsChecking();
    void noTarget();
    void radiusDialog();
    void streetLookup();

private:
    QString signIn();
    void addEvents(const TodayEvents &events);
    PunchClockChecks makeChecks();
    QList<StoredDocument> alerts() { return m_rig->documentsOf(QStringLiteral("geofenceAlerts")); }

    // Declared before the rig, which is built on a reference to it; members are destroyed in
    // reverse order, so the fixture outlives the rig here too.
    std::unique_ptr<test::AppFixture> m_fixture;
    std::unique_ptr<PunchClockRig> m_rig;
    // Set by signIn and overwritten by the next one; cleanup does not clear it, so a test must
    // sign in before it uses the id.
    QString m_uid;
};

void TestPunchClockChecks::init()
{
    m_fixture = std::make_unique<test::AppFixture>();
    m_rig = std::make_unique<PunchClockRig>(*m_fixture);
}

// Takes things down in the reverse order of init, since the rig still refers to the fixture.
void TestPunchClockChecks::cleanup()
{
    m_rig.reset();
    m_fixture.reset();
}

QString TestPunchClockChecks::signIn()
{
    m_uid = m_rig->signInMember();
    return m_uid;
}

// Writes one document per event and then teaches the geocoder where the places are. The index i
// ties the parts together: with default times the third event becomes "event2" at "Luogo 2", 62
// seconds after midnight. Events with the same base time therefore start in list order, which the
// "first far event" row relies on.
void TestPunchClockChecks::addEvents(const TodayEvents &events)
{
    QHash<QString, std::pair<double, double>> places;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const TodayEvent &event = events.at(i);
        // One place name per event, so that each can have its own distance from home.
        const QString place = QStringLiteral("Luogo %1").arg(i);
        // Zero is a real distance, home itself. With a negative one the event keeps its location
        // text, but the geocoder gets no answer for it.
        if (event.meters >= 0)
            places.insert(place, {test::latitudeNorthOfHome(event.meters), test::kHomeLongitude});
        QVariantMap fields{{QStringLiteral("location"), place},
                           {QStringLiteral("visibilityType"), event.visibility},
                           {QStringLiteral("companyId"), event.companyId},
                           {QStringLiteral("groupIds"), test::list(event.groupIds)}};
        if (!event.title.isEmpty())
            fields.insert(QStringLiteral("title"), event.title);
        // Needs m_uid, so signIn must have run before an event with this flag is added.
        if (event.listsUser)
            fields.insert(QStringLiteral("employeeIds"), test::list({m_uid}));
        if (!event.carProviders.isEmpty())
            fields.insert(QStringLiteral("carProviders"), test::list(event.carProviders));
        m_rig->addEvent(QStringLiteral("event%1").arg(i), event.secondsAfterMidnight + int(i), fields);
    }
    m_rig->answerGeocoding(places);
}

// Each call starts with an empty position cache, so places looked up by one object are not reused
// by the next. The resolver is borrowed from the rig's context, which is why the tests keep the
// result, or the monitor that takes it, as a local that ends before cleanup.
PunchClockChecks TestPunchClockChecks::makeChecks()
{
    return PunchClockChecks(*m_fixture->backend, &m_rig->context.holder<SessionLocationResolver>(),
                            std::make_shared<EventPositionCache>());
}

// The expected lists fix the order as well as the set of names: a field that is added, dropped or
// moved fails its row.
void TestPunchClockChecks::fieldOrder_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("expected");
    SessionStart start;
    // Zone and time are needed to build the fields but have no effect on the outcome, as only
    // names are compared.
    start.moment.zone = TimezoneSnapshot::at(QString(), 60, QDateTime::currentDateTimeUtc());
    start.moment.nowUtc = QDateTime::currentDateTimeUtc();
    QTest::newRow("start") << namesOf(punch_clock_fields::start(start))
                           << QStringList{"userId", "userName", "companyId", "status", "startTimestamp",
                                          "startTimestampUtc", "startTimestampLocal", "startGeoPoint",
                                          "startLatitude", "startLongitude", "startLocation", "startAddress",
                                          "hasCarProvider", "carUsed", "carUsedAt", "carReceiptUrls",
                                          "timezoneId", "timezoneOffsetMinutes", "createdAt"};
    QTest::newRow("stop") << namesOf(punch_clock_fields::stop(start.moment))
                          << QStringList{"userName", "status", "endTimestamp", "endTimestampUtc",
                                         "endTimestampLocal", "endGeoPoint", "endLatitude", "endLongitude",
                                         "endLocation", "endAddress", "timezoneId", "timezoneOffsetMinutes",
                                         "updatedAt"};
    QTest::newRow("car used") << namesOf(punch_clock_fields::carUsed(start.moment.nowUtc))
                              << QStringList{"carUsed", "carUsedAt", "updatedAt"};
    // The warning is nullopt here and its name is still expected: the patch always carries the
    // field, so an earlier warning gets overwritten instead of surviving.
    QTest::newRow("start patch with address")
        << namesOf(punch_clock_fields::startPatch(QStringLiteral("Via Roma 1"), std::nullopt, false))
        << QStringList{"startLocation", "startAddress", "eventLocationWarning", "hasCarProvider", "updatedAt"};
    // Without an address both address fields are left out, so the patch cannot overwrite what the
    // session already holds there.
    QTest::newRow("start patch without address")
        << namesOf(punch_clock_fields::startPatch(std::nullopt, QStringLiteral("lontano"), true))
        << QStringList{"eventLocationWarning", "hasCarProvider", "updatedAt"};
    QTest::newRow("stop patch with address")
        << namesOf(punch_clock_fields::stopPatch(QStringLiteral("Via Roma 1"), std::nullopt))
        << QStringList{"endLocation", "endAddress", "eventLocationWarning", "updatedAt"};
}

void TestPunchClockChecks::fieldOrder()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, expected);
    QCOMPARE(names, expected);
}

// Each row gives today's events, whether the user punches out, and the warning text; an empty text
// means that no warning is expected. The limit is 1500 m and belongs to the near side.
void TestPunchClockChecks::distanceWarning_data()
{
    QTest::addColumn<TodayEvents>("events");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QString>("warning");
    const QString start = QStringLiteral("Timbratura inizio lavoro lontana da ");
    QTest::newRow("exactly 1500 m is near") << TodayEvents{eventAt(QStringLiteral("Cantiere"), 1500.0)} << false << QString();
    // The limit is checked on the unrounded distance and the text is rounded afterwards. So 1500.4
    // m is already too far, although the message shows the same 1500 as the limit.
    QTest::newRow("1500.4 m reads 1500") << TodayEvents{eventAt(QStringLiteral("Cantiere"), 1500.4)} << false
                                         << start + QStringLiteral("\"Cantiere\" (1500m)");
    // The near event at 300 m does not end the search, and the farthest does not win: 5000 m is
    // reported, not 8000 m.
    QTest::newRow("first far event wins")
        << TodayEvents{eventAt(QStringLiteral("Vicino"), 300), eventAt(QStringLiteral("Lontano"), 5000), eventAt(QStringLiteral("Oltre"), 8000)}
        << false << start + QStringLiteral("\"Lontano\" (5000m)");
    // An event without a known position gives no warning and must not make the check fail either.
    QTest::newRow("a place nobody finds is skipped") << TodayEvents{eventAt(QStringLiteral("Ignoto"), -1)} << false << QString();
    // With no title stored, the text falls back to the word "Evento".
    QTest::newRow("untitled event") << TodayEvents{eventAt(QString(), 5000)} << false
                                    << start + QStringLiteral("\"Evento\" (5000m)");
    QTest::newRow("stop wording") << TodayEvents{eventAt(QStringLiteral("Fiera"), 2500)} << true
                                  << QStringLiteral("Timbratura fine lavoro lontana da \"Fiera\" (2500m)");
    // Being listed is enough for a private event to count; the row has no groups at all.
    const TodayEvent named = privateEvent(QStringLiteral("Riunione"), 4000, true);
    QTest::newRow("private event naming the user") << TodayEvents{named} << false
                                                   << start + QStringLiteral("\"Riunione\" (4000m)");
    const TodayEvent ofGroup = privateEvent(QStringLiteral("Squadra"), 4000, false, {QStringLiteral("g1")});
    QTest::newRow("a group the user is not in") << TodayEvents{ofGroup} << false << QString();
    // Public and far away, so the company is the one thing that keeps it from giving a warning.
    TodayEvent elsewhere = eventAt(QStringLiteral("Altrove"), 4000);
    elsewhere.companyId = QStringLiteral("other");
    QTest::newRow("another company's event") << TodayEvents{elsewhere} << false << QString();
    TodayEvent yesterday = eventAt(QStringLiteral("Ieri"), 4000);
    // One hour before midnight. The event is otherwise like the far ones above, so the day alone
    // rules it out.
    yesterday.secondsAfterMidnight = -3600;
    QTest::newRow("yesterday's event") << TodayEvents{yesterday} << false << QString();
}

void TestPunchClockChecks::distanceWarning()
{
    QFETCH(TodayEvents, events);
    QFETCH(bool, stop);
    QFETCH(QString, warning);
    signIn();
    // The company that the "another company's event" row refers to. It is written for all rows,
    // which does not disturb the others.
    m_fixture->setAsServer(QStringLiteral("companies/other"), {{QStringLiteral("name"), QStringLiteral("Altra")}});
    addEvents(events);
    const PunchClockChecks checks = makeChecks();
    // The user stands exactly at home, so the metres given to an event are the distance expected
    // in the text.
    const ResolvedLocation home{test::kHomeLatitude, test::kHomeLongitude, std::nullopt};
    const std::optional<QString> found = test::await(stop ? checks.checkEventLocationForStop(home)
                                                          : checks.checkEventLocationForStart(home));
    // A missing warning is turned into an empty string, to match the rows that expect none.
    QCOMPARE(found.value_or(QString()), warning);
}

void TestPunchClockChecks::carProvider_data()
{
    QTest::addColumn<TodayEvents>("events");
    QTest::addColumn<bool>("provider");
    TodayEvent publicRide = eventAt(QStringLiteral("Fiera"), 100);
    // The row takes a copy of the event. It has to be added before the car providers are assigned
    // below, or it would no longer test an event without any.
    QTest::newRow("no car providers") << TodayEvents{publicRide} << false;
    TodayEvent groupRide = privateEvent(QStringLiteral("Squadra"), 100, false, {QStringLiteral("g1")});
    TodayEvent listed = privateEvent(QStringLiteral("Visita"), 100, true);
    // Filled in the test, once the user id is known.
    groupRide.carProviders = listed.carProviders = publicRide.carProviders = {QStringLiteral("$user")};
    QTest::newRow("public event, user brings a car") << TodayEvents{publicRide} << true;
    QTest::newRow("event naming the user") << TodayEvents{listed} << true;
    // The user is named as bringing a car, but the event is private, does not list the user and
    // belongs to a group the user is not in: the car does not count.
    QTest::newRow("event of a group the user is not in") << TodayEvents{groupRide} << false;
}

void TestPunchClockChecks::carProvider()
{
    QFETCH(TodayEvents, events);
    QFETCH(bool, provider);
    signIn();
    // QFETCH made a local copy, so the placeholder is replaced for this run alone. This must
    // follow signIn, which supplies the id, and precede addEvents, which stores it.
    for (TodayEvent &event : events)
        event.carProviders.replaceInStrings(QStringLiteral("$user"), m_uid);
    addEvents(events);
    const PunchClockChecks checks = makeChecks();
    QCOMPARE(test::await(checks.checkUserCarProviderForToday(m_uid, test::kCompany)), provider);
}

// A user in more groups than one query takes still finds the events of the last of them.
void TestPunchClockChecks::carProviderInOneOfManyGroups()
{
    signIn();
    // Forty ids, g0 to g39. The event below uses g35, the thirty-sixth, so it lies well behind the
    // first ones.
    QVariantList groups;
    for (int group = 0; group < 40; ++group)
        groups << QStringLiteral("g%1").arg(group);
    m_fixture->mergeAsServer(QStringLiteral("users/") + m_uid, QVariantMap{{QStringLiteral("groups"), groups}});
    // Private and not listing the user, so the group is the only way to find this event.
    TodayEvent ride = privateEvent(QStringLiteral("Squadra"), 100, false, {QStringLiteral("g35")});
    ride.carProviders = {m_uid};
    addEvents({ride});
    const PunchClockChecks checks = makeChecks();
    QVERIFY(test::await(checks.checkUserCarProviderForToday(m_uid, test::kCompany)));
}

// A failing address lookup must not hold up the rest of the patch: the warning and the car flag
// are still written, while the address fields keep the placeholder.
void TestPunchClockChecks::startPatchWithoutAddress()
{
    signIn();
    TodayEvent ride = eventAt(QStringLiteral("Fiera"), 9000);
    ride.carProviders = {m_uid};
    addEvents({ride});
    // Makes every lookup of an address from coordinates fail with an error, instead of answering
    // with an empty result.
    m_fixture->core().functions().add(QStringLiteral("reverseGeocodeCoordinates"),
                                      [](const FunctionContext &, const QVariantMap &) -> QVariantMap {
                                          throw BackendError(ErrorCode::Unavailable, QStringLiteral("Servizio non raggiungibile"));
                                      });
    const QString placeholder = SessionLocationResolver::kAddressPlaceholder;
    const QString path = QStringLiteral("workSessions/s1");
    // The session starts with the placeholder in both address fields and the car flag off, so the
    // comparisons below can tell what the patch touched.
    m_fixture->setAsServer(path, {{QStringLiteral("userId"), m_uid},
                                  {QStringLiteral("companyId"), test::kCompany},
                                  {QStringLiteral("status"), QStringLiteral("active")},
                                  {QStringLiteral("startAddress"), placeholder},
                                  {QStringLiteral("startLocation"), placeholder},
                                  {QStringLiteral("hasCarProvider"), false}});
    const PunchClockChecks checks = makeChecks();
    const ResolvedLocation home{test::kHomeLatitude, test::kHomeLongitude, std::nullopt};
    // The returned optional is the address that was found; here there is none, and the error does
    // not reach the caller.
    QVERIFY(!test::await(checks.runStartUpdates(QStringLiteral("s1"), m_uid, test::kCompany, home)));
    const QVariantMap data = *m_fixture->readAsServer(path);
    QCOMPARE(data.value(QStringLiteral("startAddress")).toString(), placeholder);
    QCOMPARE(data.value(QStringLiteral("startLocation")).toString(), placeholder);
    QCOMPARE(data.value(QStringLiteral("eventLocationWarning")).toString(),
             QStringLiteral("Timbratura inizio lavoro lontana da \"Fiera\" (9000m)"));
    // Was false before the call, so true proves that the patch was written despite the failed
    // lookup.
    QCOMPARE(data.value(QStringLiteral("hasCarProvider")), QVariant(true));
    // Checks the type and not the moment, which differs from run to run.
    QVERIFY(data.value(QStringLiteral("updatedAt")).canConvert<Timestamp>());
}

// The session still carries a warning from its start. Punching out near the event must clear that
// warning and fill in the address.
void TestPunchClockChecks::stopPatchReplacesWarning()
{
    signIn();
    // 200 m is inside the 1500 m limit, so the stop check finds nothing to warn about.
    addEvents({eventAt(QStringLiteral("Ufficio"), 200)});
    m_rig->answerReverseGeocoding(test::kHomeAddress);
    const QString path = QStringLiteral("workSessions/s1");
    m_fixture->setAsServer(path, {{QStringLiteral("userId"), m_uid},
                                  {QStringLiteral("companyId"), test::kCompany},
                                  {QStringLiteral("status"), QStringLiteral("completed")},
                                  {QStringLiteral("endAddress"), SessionLocationResolver::kAddressPlaceholder},
                                  {QStringLiteral("eventLocationWarning"),
                                   QStringLiteral("Timbratura inizio lavoro lontana da \"Ufficio\" (3000m)")}});
    const PunchClockChecks checks = makeChecks();
    const ResolvedLocation home{test::kHomeLatitude, test::kHomeLongitude, std::nullopt};
    QCOMPARE(test::await(checks.runStopUpdates(QStringLiteral("s1"), home)).value_or(QString()), test::kHomeAddress);
    const QVariantMap data = *m_fixture->readAsServer(path);
    // The two checks belong together: the field is still there, but holds null. The patch writes
    // an empty value; it neither removes the field nor leaves the old text.
    QVERIFY(data.contains(QStringLiteral("eventLocationWarning")));
    QVERIFY(!data.value(QStringLiteral("eventLocationWarning")).isValid());
    QCOMPARE(data.value(QStringLiteral("endAddress")).toString(), test::kHomeAddress);
    QCOMPARE(data.value(QStringLiteral("endLocation")).toString(), test::kHomeAddress);
}

// Follows one monitor through its states. An alert is stored on each change to outside, not on
// each check: outside gives 1, still outside 1, inside 1, outside again 2, and outside after an
// unknown position 3.
void TestPunchClockChecks::geofenceAlerts()
{
    signIn();
    addEvents({eventAt(QStringLiteral("Cantiere Nord"), 0)});
    const double outside = test::latitudeNorthOfHome(2000);
    const double inside = test::latitudeNorthOfHome(1000);
    GeofenceMonitor monitor(*m_fixture->backend, makeChecks(), test::fixedAt(outside, test::kHomeLongitude));
    monitor.setWatching(true);
    // The next line compares the status without waiting, so the monitor must start its timer no
    // earlier than the end of the first check.
    QTRY_VERIFY(monitor.isTimerActive());
    QCOMPARE(monitor.status(), GeofenceStatus::Outside);
    // The alert may reach the store later than the status changes, hence the wait.
    QTRY_COMPARE(alerts().size(), 1);
    const QVariantMap alert = alerts().first().data;
    QCOMPARE(alert.value(QStringLiteral("userId")).toString(), m_uid);
    QCOMPARE(alert.value(QStringLiteral("userEmail")).toString(), test::kEmail);
    QCOMPARE(alert.value(QStringLiteral("companyId")).toString(), test::kCompany);
    QCOMPARE(alert.value(QStringLiteral("targetTitle")).toString(), QStringLiteral("Cantiere Nord"));
    QCOMPARE(alert.value(QStringLiteral("targetLatitude")).toDouble(), test::latitudeNorthOfHome(0));
    QCOMPARE(alert.value(QStringLiteral("detectedLatitude")).toDouble(), outside);
    // The distance is computed from coordinates and need not be a whole number, so it is rounded
    // before the comparison.
    QCOMPARE(qRound(alert.value(QStringLiteral("distanceMeters")).toDouble()), 2000);
    QCOMPARE(alert.value(QStringLiteral("radiusMeters")).toDouble(), 1500.0);
    QVERIFY(alert.value(QStringLiteral("timestamp")).canConvert<Timestamp>());

    // A copy, so the later checks all use the same target whatever the monitor does with its own.
    const GeofenceTarget target = *monitor.target();
    // Still outside: no second alert.
    test::await(monitor.runCheck(target, false));
    QCOMPARE(alerts().size(), 1);
    // 1000 m is within the 1500 m radius. Coming back stores no alert, but it arms the monitor for
    // the next time the user leaves.
    monitor.setPositionSource(test::fixedAt(inside, test::kHomeLongitude));
    test::await(monitor.runCheck(target, false));
    QCOMPARE(monitor.status(), GeofenceStatus::Inside);
    QCOMPARE(alerts().size(), 1);
    monitor.setPositionSource(test::fixedAt(outside, test::kHomeLongitude));
    test::await(monitor.runCheck(target, false));
    QTRY_COMPARE(alerts().size(), 2);
    // A check without a position forgets the status: the next one outside alerts again.
    monitor.setPositionSource(test::nmeaFile(m_fixture->dir.filePath(QStringLiteral("missing.nmea"))));
    test::await(monitor.runCheck(target, false));
    QCOMPARE(monitor.status(), GeofenceStatus::Unknown);
    // A check without a position does not end the watch; the timer goes on and can try again.
    QVERIFY(monitor.isTimerActive());
    monitor.setPositionSource(test::fixedAt(outside, test::kHomeLongitude));
    test::await(monitor.runCheck(target, false));
    QTRY_COMPARE(alerts().size(), 3);

    // Switching off stops the timer and also forgets the last status.
    monitor.setWatching(false);
    QVERIFY(!monitor.isTimerActive());
    QCOMPARE(monitor.status(), GeofenceStatus::Unknown);
}

// Here the monitor's own timer does the checking, where the test above calls runCheck itself, and
// the section has to follow along.
void TestPunchClockChecks::timerKeepsChecking()
{
    signIn();
    addEvents({eventAt(QStringLiteral("Cantiere"), 0)});
    GeofenceMonitor monitor(*m_fixture->backend, makeChecks(),
                            test::fixedAt(test::latitudeNorthOfHome(3000), test::kHomeLongitude));
    // Set before watching starts, so that the timer runs at this pace and the test need not wait
    // for the normal interval.
    monitor.setCheckInterval(std::chrono::milliseconds(20));
    // Points at the monitor and is declared after it, so it is destroyed first.
    GeofenceStatusSection section(&monitor);
    section.resize(600, 200);
    section.show();
    monitor.setWatching(true);
    QTRY_COMPARE(monitor.status(), GeofenceStatus::Outside);
    QTRY_VERIFY(monitor.isTimerActive());
    auto *status = section.findChild<QLabel *>(QStringLiteral("geofenceStatusText"));
    QTRY_COMPARE(status->text(), QStringLiteral("Sei fuori dal raggio di 1.5 km dalla commessa"));
    QCOMPARE(section.findChild<QLabel *>(QStringLiteral("geofenceDistance"))->text(),
             QStringLiteral("Distanza stimata: 3000 m"));
    QVERIFY(section.findChild<QLabel *>(QStringLiteral("geofenceLastCheck"))->text().startsWith(
        QStringLiteral("Ultima verifica: ")));
    // The user walks back: the next check of the timer sees it.
    monitor.setPositionSource(test::fixedAt(test::latitudeNorthOfHome(1500), test::kHomeLongitude));
    // The user now stands at exactly 1500 m: as with the distance warning, the edge of the radius
    // counts as inside.
    QTRY_COMPARE(monitor.status(), GeofenceStatus::Inside);
    QTRY_COMPARE(status->text(), QStringLiteral("Sei all'interno del raggio di 1.5 km dalla commessa"));
    // With a check every 20 ms several may have run while the user was outside, yet there is one
    // alert, and coming back added none.
    QCOMPARE(alerts().size(), 1);
}

// Neither event can be watched: one has a place that the geocoder does not know, the other has no
// location at all. The monitor must settle without target, timer or alert.
void TestPunchClockChecks::noTarget()
{
    signIn();
    addEvents({eventAt(QStringLiteral("Ignoto"), -1)});
    // At 30 seconds it starts before the other event, so the search meets the event without a
    // location as well as the one that cannot be found.
    m_rig->addEvent(QStringLiteral("noPlace"), 30, {{QStringLiteral("visibilityType"), QStringLiteral("public")},
                                                    {QStringLiteral("title"), QStringLiteral("Senza luogo")}});
    GeofenceMonitor monitor(*m_fixture->backend, makeChecks(), test::fixedAt(test::kHomeLatitude, test::kHomeLongitude));
    GeofenceStatusSection section(&monitor);
    section.resize(600, 200);
    section.show();
    QVERIFY(shown(section.findChild<QLabel *>(QStringLiteral("geofenceEmptyTitle"))));
    monitor.setWatching(true);
    // The checking text is up only while the search runs, so it is looked for first, before
    // waiting for the end.
    QTRY_VERIFY(shown(section.findChild<QLabel *>(QStringLiteral("geofenceCheckingText"))));
    QTRY_VERIFY(!monitor.isChecking());
    QVERIFY(!monitor.target());
    QVERIFY(!monitor.isTimerActive());
    // Looked up again after the search instead of reusing the label found before it.
    auto *title = section.findChild<QLabel *>(QStringLiteral("geofenceEmptyTitle"));
    QVERIFY(shown(title));
    QCOMPARE(title->text(), QStringLiteral("Nessuna commessa con indirizzo monitorabile per oggi"));
    QCOMPARE(section.findChild<QLabel *>(QStringLiteral("geofenceEmptyHint"))->text(),
             QStringLiteral("Quando una commessa include un luogo, il sistema controllerà automaticamente "
                            "l'ingresso entro 1.5 km."));
    QVERIFY(alerts().isEmpty());
}

// Opens the dialog three times: confirmed untouched it gives 1500, after moving the slider 2800,
// and cancelled no value.
void TestPunchClockChecks::radiusDialog()
{
    QWidget host;
    host.resize(800, 600);
    host.show();
    // The coroutine runs at once up to its first wait, so the dialog opens although nobody awaits
    // the task yet. The task is kept in order to fetch the answer after the click.
    QCoro::Task<std::optional<int>> chosen = punch_clock_dialogs::selectAreaRadiusMeters(&host);
    QTRY_VERIFY(currentAppDialog(&host));
    QWidget *dialog = currentAppDialog(&host);
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Seleziona ampiezza area"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("radiusValue"))->text(), QStringLiteral("1500 m (1.50 km)"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    // The fallback -1 is no possible radius, so a cancelled dialog would show up as a mismatch.
    QCOMPARE(test::await(std::move(chosen)).value_or(-1), 1500);

    chosen = punch_clock_dialogs::selectAreaRadiusMeters(&host);
    QTRY_VERIFY(currentAppDialog(&host));
    dialog = currentAppDialog(&host);
    auto *slider = dialog->findChild<QSlider *>(QStringLiteral("radiusSlider"));
    // Starts from the lowest value and steps up to the highest, collecting each stop on the way.
    slider->triggerAction(QAbstractSlider::SliderToMinimum);
    QList<int> values{slider->value()};
    while (slider->value() < slider->maximum()) {
        slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        values << slider->value();
    }
    // The stops are 200, 400 and so on to 3000, fifteen in all. The opening value of 1500 is not
    // one of them.
    QList<int> expected;
    for (int meters = 200; meters <= 3000; meters += 200)
        expected << meters;
    QCOMPARE(values, expected);
    // From 3000 a page step leads to 2800, so it moves by one stop, just like a single step.
    slider->triggerAction(QAbstractSlider::SliderPageStepSub);
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("radiusValue"))->text(), QStringLiteral("2800 m (2.80 km)"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    QCOMPARE(test::await(std::move(chosen)).value_or(-1), 2800);

    chosen = punch_clock_dialogs::selectAreaRadiusMeters(&host);
    QTRY_VERIFY(currentAppDialog(&host));
    QTest::mouseClick(currentAppDialog(&host)->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
    QVERIFY(!test::await(std::move(chosen)));
}

// Walks the whole path on the card: streets button, radius dialog, call to the backend, result
// dialog. The button stays disabled until the results are closed.
void TestPunchClockChecks::streetLookup()
{
    signIn();
    addEvents({eventAt(QStringLiteral("Cantiere"), 0)});
    QVariantMap asked;
    m_fixture->core().functions().add(QStringLiteral("listNearbyRoutes"),
                                      [&asked](const FunctionContext &, const QVariantMap &arguments) {
                                          // Keeps the arguments for the checks below and answers
                                          // with an empty list, which leads to the "none found"
                                          // text.
                                          asked = arguments;
                                          return QVariantMap{{QStringLiteral("streets"), QVariantList()}};
                                      });
    WorkSessionControl *card = m_rig->open(test::fixedAt(test::kHomeLatitude, test::kHomeLongitude));
    // The search needs the target's position as its centre, so the test waits for the monitor to
    // find one.
    QTRY_VERIFY(card->geofenceMonitor()->target().has_value());
    auto *streetsButton = card->findChild<QPushButton *>(QStringLiteral("geofenceStreetsButton"));
    QTRY_VERIFY(shown(streetsButton));
    QTest::mouseClick(streetsButton, Qt::LeftButton);
    QTRY_VERIFY(currentAppDialog(card));
    QTest::mouseClick(currentAppDialog(card)->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    // The radius dialog may still be the current one right after the click, so the name is checked
    // too.
    QTRY_VERIFY(currentAppDialog(card) && currentAppDialog(card)->objectName() == u"streetsDialog");
    QWidget *results = currentAppDialog(card);
    QCOMPARE(results->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Vie trovate (0)"));
    QCOMPARE(results->findChild<QLabel *>(QStringLiteral("noStreetsText"))->text(),
             QStringLiteral("Nessuna via trovata nell'area selezionata."));
    // The radius is the dialog's opening value, confirmed without touching the slider.
    QCOMPARE(asked.value(QStringLiteral("radiusMeters")).toDouble(), 1500.0);
    QCOMPARE(asked.value(QStringLiteral("latitude")).toDouble(), test::latitudeNorthOfHome(0));
    QVERIFY(!streetsButton->isEnabled());
    QTest::mouseClick(results->findChild<QPushButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
    QTRY_VERIFY(streetsButton->isEnabled());
    QVERIFY(!currentAppDialog(card));
}

// The class with Q_OBJECT is defined in this source file, so the code moc makes for it is included
// below, where the class is already known.
QTEST_MAIN(TestPunchClockChecks)
#include "tst_punch_clock_checks.moc"
