/*
 * Runs the work-area street and address lookups against server functions that the test answers
 * itself, and checks the street parser and the coordinate normalisation directly. For each row
 * init() builds a fresh fixture with a signed-in member and registers the stub functions. A test
 * then sets a reply or a failure, awaits the service call and compares both the result and the
 * arguments the stub recorded. The three lookups treat failure differently: the nearby search
 * passes it on, the polygon search tries a second function, and geocoding gives no position.
 */
#include "server/functions/function_registry.h"
#include "support/app_fixture.h"
#include "domain/places/work_area_street_service.h"

#include <QTest>

#include <cmath>

using namespace tarvio;
using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(QList<tarvio::StreetResult>)

namespace {

// The geodata functions of the server, answered by the test: each one answers its `reply` or
// fails, and keeps the argument maps it was given.
struct GeodataStub {
    // An untouched entry answers an empty map, so a test sets up only the functions it cares
    // about.
    struct Function {
        QVariantMap reply;
        bool fails = false;
        QList<QVariantMap> calls;
    };
    QHash<QString, Function> functions;

    // The handlers hold the address of this stub and look their entry up at call time. Replies set
    // after install() therefore take effect, and the stub must neither move nor go away while the
    // core can still call it.
    void install(ServerCore &core)
    {
        for (const QString &name : {u"listNearbyRoutes"_s, u"listStreetsInPolygonOsm"_s,
                                    u"listRoutesInPolygon"_s, u"geocodeAddress"_s}) {
            functions.insert(name, Function{});
            // The name is captured by value, because the loop's reference is gone by the time the
            // handler runs.
            core.functions().add(name, [this, name](const FunctionContext &, const QVariantMap &data) {
                Function &function = functions[name];
                // The call is recorded before the failure is thrown, so tests can also check what
                // a failing function was asked.
                function.calls.append(data);
                if (function.fails)
                    throw BackendError(ErrorCode::Unavailable, u"servizio non raggiungibile"_s);
                return function.reply;
            });
        }
    }

    // An unknown name silently creates a new entry that no handler answers. Use exactly the names
    // listed in install().
    Function &operator[](const QString &name) { return functions[name]; }
};

QVariantMap streets(const QVariantList &entries)
{
    return QVariantMap{{u"streets"_s, entries}};
}

// Three vertices are enough for the service to ask the server; with two it answers an empty list
// by itself, see polygonOfTwoVerticesAsksNothing().
QList<MapCoordinate> triangle()
{
    return {MapCoordinate{45.0, 9.0}, MapCoordinate{45.1, 9.0}, MapCoordinate{45.05, 9.1}};
}

// Writes results as one line, so a table row can state names, house numbers and order together:
// "Via Po[1|3]; Viale Monza[]". No results give an empty text.
QString describe(const QList<StreetResult> &results)
{
    QStringList parts;
    for (const StreetResult &street : results)
        parts.append(street.name + u'[' + street.civics.join(u'|') + u']');
    return parts.join(u"; "_s);
}

} // namespace

class TestWorkAreaStreetService : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void nearbyStreetNames_data();
    void nearbyStreetNames();
    void nearbyStreetsFailureReachesTheCaller();
    void parseStreetResults_data();
    void parseStreetResults();
    void streetsInPolygon();
    void polygonFallsBackToTheSecondFunction_data();
    void polygonFallsBackToTheSecondFunction();
    void polygonOfTwoVerticesAsksNothing();
    void geocodeAddress_data();
    void geocodeAddress();
    void normalizedCoordinate_data();
    void normalizedCoordinate();

private:
    std::unique_ptr<test::AppFixture> m_app;
    GeodataStub m_geodata;
};

void TestWorkAreaStreetService::init()
{
    m_app = std::make_unique<test::AppFixture>();
    m_app->createMember(u"acme"_s, u"ada@example.com"_s);
    m_app->signIn(u"ada@example.com"_s);
    // A new stub drops the replies and recorded calls of the previous row. It has to be assigned
    // before install(), which fills its table and registers handlers on the new core.
    m_geodata = GeodataStub{};
    m_geodata.install(m_app->core());
}

// The fixture goes first, while m_geodata still exists. Left to the destructor the order would be
// the reverse, since m_geodata is declared after m_app.
void TestWorkAreaStreetService::cleanup()
{
    m_app.reset();
}

void TestWorkAreaStreetService::nearbyStreetNames_data()
{
    QTest::addColumn<QVariantMap>("reply");
    QTest::addColumn<QStringList>("names");

    // A number is dropped, not turned into the text "5". The names that remain are trimmed and
    // sorted.
    QTest::newRow("texts trimmed, blanks and numbers dropped")
        << streets({u"  Via Roma "_s, u""_s, 5, u"   "_s, u"Corso Italia"_s})
        << QStringList{u"Corso Italia"_s, u"Via Roma"_s};
    // Sorting goes by character code and not by Italian rules: "V" (86) comes before "v" (118),
    // and "È" (200) comes after both. The repeated name appears twice in the result.
    QTest::newRow("character-code order, duplicates kept")
        << streets({u"via Appia"_s, u"Via Zara"_s, u"Èrbusco"_s, u"Via Zara"_s, u"Abano"_s})
        << QStringList{u"Abano"_s, u"Via Zara"_s, u"Via Zara"_s, u"via Appia"_s, u"Èrbusco"_s};
    // Only plain texts count as names here, whereas parseStreetResults() also reads maps with a
    // "name".
    QTest::newRow("maps are no names") << streets({QVariantMap{{u"name"_s, u"Via Po"_s}}}) << QStringList{};
    QTest::newRow("no streets key") << QVariantMap{} << QStringList{};
    QTest::newRow("streets not a list") << QVariantMap{{u"streets"_s, u"Via Roma"_s}} << QStringList{};
}

void TestWorkAreaStreetService::nearbyStreetNames()
{
    QFETCH(QVariantMap, reply);
    QFETCH(QStringList, names);

    m_geodata[u"listNearbyRoutes"_s].reply = reply;
    WorkAreaStreetService service(&m_app->backend->functions());
    QCOMPARE(test::await(service.fetchStreetNames(45.4642, 9.19, 1400.0)), names);

    // value(0) gives an empty map if nothing was asked, so a missing call shows up as a failed
    // comparison and not as an index out of range.
    const QVariantMap asked = m_geodata[u"listNearbyRoutes"_s].calls.value(0);
    QCOMPARE(asked, (QVariantMap{{u"latitude"_s, 45.4642}, {u"longitude"_s, 9.19},
                                 {u"radiusMeters"_s, 1400.0}, {u"language"_s, u"it"_s}}));
    // QVariant treats 1400 and 1400.0 as equal, so the comparison above would not notice a radius
    // sent as an integer. The type is checked on its own.
    QCOMPARE(asked.value(u"radiusMeters"_s).typeId(), QMetaType::Double);
}

void TestWorkAreaStreetService::nearbyStreetsFailureReachesTheCaller()
{
    m_geodata[u"listNearbyRoutes"_s].fails = true;
    WorkAreaStreetService service(&m_app->backend->functions());
    // This lookup does not hide the error behind an empty list: the caller gets the code the
    // server function threw.
    test::expectError(service.fetchStreetNames(45.0, 9.0, 200.0), ErrorCode::Unavailable);
}

void TestWorkAreaStreetService::parseStreetResults_data()
{
    QTest::addColumn<QVariant>("streets");
    QTest::addColumn<QString>("parsed");

    // House numbers are cleaned like names: "3 " becomes "3" and the blank one is dropped. A plain
    // text gives a street without house numbers.
    QTest::newRow("a map with house numbers and a text")
        << QVariant(QVariantList{QVariantMap{{u"name"_s, u"  Via Po "_s},
                                             {u"civics"_s, QVariantList{u"1"_s, u" "_s, u"3 "_s}}},
                                 u"Viale Monza"_s})
        << u"Via Po[1|3]; Viale Monza[]"_s;
    // Two entries with the same name are not merged, even if only one has house numbers, and they
    // keep the order in which they arrived.
    QTest::newRow("sorted by character codes, equal names kept apart")
        << QVariant(QVariantList{u"via Appia"_s, u"Via Zara"_s,
                                 QVariantMap{{u"name"_s, u"Via Zara"_s}, {u"civics"_s, QVariantList{u"2"_s}}}})
        << u"Via Zara[]; Via Zara[2]; via Appia[]"_s;
    // The first six entries have no usable name and disappear, including the nested list, which is
    // not searched. A street with a good name survives bad house numbers: the text "4" is no list
    // and gives none, and in the last entry 5 is dropped while "6" stays.
    QTest::newRow("unusable entries skipped")
        << QVariant(QVariantList{QVariantMap{{u"civics"_s, QVariantList{u"1"_s}}},
                                 QVariantMap{{u"name"_s, 12}},
                                 QVariantMap{{u"name"_s, u" "_s}},
                                 7, QVariant(), QVariantList{u"Via Nascosta"_s},
                                 QVariantMap{{u"name"_s, u"Via Dante"_s}, {u"civics"_s, u"4"_s}},
                                 QVariantMap{{u"name"_s, u"Via Verdi"_s}, {u"civics"_s, QVariantList{5, u"6"_s}}}})
        << u"Via Dante[]; Via Verdi[6]"_s;
    // Anything but a list gives no streets and no error.
    QTest::newRow("not a list") << QVariant(u"Via Roma"_s) << QString();
    QTest::newRow("missing") << QVariant() << QString();
}

void TestWorkAreaStreetService::parseStreetResults()
{
    QFETCH(QVariant, streets);
    QFETCH(QString, parsed);
    QCOMPARE(describe(WorkAreaStreetService::parseStreetResults(streets)), parsed);
}

void TestWorkAreaStreetService::streetsInPolygon()
{
    m_geodata[u"listStreetsInPolygonOsm"_s].reply =
        streets({QVariantMap{{u"name"_s, u" Via Po "_s}, {u"civics"_s, QVariantList{u"1"_s, u" "_s, u"3 "_s}}},
                 u"Viale Monza"_s});
    WorkAreaStreetService service(&m_app->backend->functions());

    const QList<StreetResult> found = test::await(service.fetchStreetsInPolygon(triangle()));
    QCOMPARE(found, (QList<StreetResult>{{u"Via Po"_s, {u"1"_s, u"3"_s}}, {u"Viale Monza"_s, {}}}));
    // The second function is left alone when the first one finds streets.
    QVERIFY(m_geodata[u"listRoutesInPolygon"_s].calls.isEmpty());

    const QVariantMap asked = m_geodata[u"listStreetsInPolygonOsm"_s].calls.value(0);
    QCOMPARE(asked.value(u"language"_s), QVariant(u"it"_s));
    const QVariantList polygon = asked.value(u"polygon"_s).toList();
    // The size is checked first because at(2) needs three elements. The last vertex then shows
    // that order and key names are kept.
    QCOMPARE(polygon.size(), 3);
    QCOMPARE(polygon.at(2).toMap(), (QVariantMap{{u"latitude"_s, 45.05}, {u"longitude"_s, 9.1}}));
}

void TestWorkAreaStreetService::polygonFallsBackToTheSecondFunction_data()
{
    QTest::addColumn<QVariantMap>("firstReply");
    QTest::addColumn<bool>("firstFails");
    QTest::addColumn<QVariantMap>("secondReply");
    QTest::addColumn<bool>("secondFails");
    QTest::addColumn<QString>("parsed");

    const QVariantMap corso = streets({u"Corso Buenos Aires"_s});
    // The reply has one entry, but it is blank and is dropped in parsing. The fallback therefore
    // depends on the streets that remain, not on the length of the list received.
    QTest::newRow("first empty") << streets({u" "_s}) << false << corso << false << u"Corso Buenos Aires[]"_s;
    QTest::newRow("first without streets") << QVariantMap{} << false << corso << false << u"Corso Buenos Aires[]"_s;
    QTest::newRow("first fails") << QVariantMap{} << true << corso << false << u"Corso Buenos Aires[]"_s;
    // When both functions fail the caller gets an empty list, unlike the nearby search, which
    // passes the error on.
    QTest::newRow("both fail") << QVariantMap{} << true << QVariantMap{} << true << QString();
    QTest::newRow("both empty") << QVariantMap{} << false << streets({}) << false << QString();
}

void TestWorkAreaStreetService::polygonFallsBackToTheSecondFunction()
{
    QFETCH(QVariantMap, firstReply);
    QFETCH(bool, firstFails);
    QFETCH(QVariantMap, secondReply);
    QFETCH(bool, secondFails);
    QFETCH(QString, parsed);

    m_geodata[u"listStreetsInPolygonOsm"_s].reply = firstReply;
    m_geodata[u"listStreetsInPolygonOsm"_s].fails = firstFails;
    m_geodata[u"listRoutesInPolygon"_s].reply = secondReply;
    m_geodata[u"listRoutesInPolygon"_s].fails = secondFails;
    WorkAreaStreetService service(&m_app->backend->functions());

    QCOMPARE(describe(test::await(service.fetchStreetsInPolygon(triangle()))), parsed);
    // Every row needs the fallback, so both functions must have been asked equally often and with
    // the same polygon and language. This holds for failing rows as well, since the stub records
    // before it throws.
    QCOMPARE(m_geodata[u"listRoutesInPolygon"_s].calls, m_geodata[u"listStreetsInPolygonOsm"_s].calls);
}

void TestWorkAreaStreetService::polygonOfTwoVerticesAsksNothing()
{
    // A reply is prepared on purpose: if the service asked after all, a street would turn up in
    // the result.
    m_geodata[u"listStreetsInPolygonOsm"_s].reply = streets({u"Via Roma"_s});
    WorkAreaStreetService service(&m_app->backend->functions());
    const QList<MapCoordinate> line{MapCoordinate{45.0, 9.0}, MapCoordinate{45.1, 9.1}};
    QVERIFY(test::await(service.fetchStreetsInPolygon(line)).isEmpty());
    QVERIFY(m_geodata[u"listStreetsInPolygonOsm"_s].calls.isEmpty());
    QVERIFY(m_geodata[u"listRoutesInPolygon"_s].calls.isEmpty());
}

void TestWorkAreaStreetService::geocodeAddress_data()
{
    QTest::addColumn<QVariantMap>("reply");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("found");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");

    QTest::newRow("position as given") << QVariantMap{{u"latitude"_s, 45.4642}, {u"longitude"_s, 9.19}}
                                       << false << true << 45.4642 << 9.19;
    // Integers are accepted and become doubles, 45 to 45.0.
    QTest::newRow("whole numbers") << QVariantMap{{u"latitude"_s, 45}, {u"longitude"_s, 9}}
                                   << false << true << 45.0 << 9.0;
    // The position is normalised on the way out: 190 - 360 = -170.
    QTest::newRow("longitude 190 wraps to -170") << QVariantMap{{u"latitude"_s, 45.0}, {u"longitude"_s, 190.0}}
                                                 << false << true << 45.0 << -170.0;
    // Latitude is clamped and longitude wraps: -95 is held at -90, while -190 + 360 = 170.
    QTest::newRow("latitude past the pole is held there")
        << QVariantMap{{u"latitude"_s, -95.0}, {u"longitude"_s, -190.0}} << false << true << -90.0 << 170.0;
    // Half a position counts as none. The zeros in this row and the next two are fillers that are
    // not compared, because "found" is false.
    QTest::newRow("no longitude") << QVariantMap{{u"latitude"_s, 45.0}} << false << false << 0.0 << 0.0;
    // Numbers sent as texts are not parsed here, so the result is no position.
    QTest::newRow("numbers as texts") << QVariantMap{{u"latitude"_s, u"45"_s}, {u"longitude"_s, u"9"_s}}
                                      << false << false << 0.0 << 0.0;
    QTest::newRow("call fails") << QVariantMap{} << true << false << 0.0 << 0.0;
}

// Where the server has no answer the desktop's geocoder has none either.
void TestWorkAreaStreetService::geocodeAddress()
{
    QFETCH(QVariantMap, reply);
    QFETCH(bool, fails);
    QFETCH(bool, found);
    QFETCH(double, latitude);
    QFETCH(double, longitude);

    m_geodata[u"geocodeAddress"_s].reply = reply;
    m_geodata[u"geocodeAddress"_s].fails = fails;
    WorkAreaStreetService service(&m_app->backend->functions());

    const std::optional<MapCoordinate> position = test::await(service.geocodeAddress(u"Via Roma 1, Milano"_s));
    QCOMPARE(position.has_value(), found);
    // A missing position has already been matched against "found"; the coordinates are compared
    // only when there is one to dereference.
    if (position)
        QCOMPARE(*position, (MapCoordinate{latitude, longitude}));
    QCOMPARE(m_geodata[u"geocodeAddress"_s].calls.value(0),
             (QVariantMap{{u"address"_s, u"Via Roma 1, Milano"_s}, {u"language"_s, u"it"_s}}));
}

void TestWorkAreaStreetService::normalizedCoordinate_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("expectedLatitude");
    QTest::addColumn<double>("expectedLongitude");

    QTest::newRow("inside the ranges") << 45.0 << 179.5 << 45.0 << 179.5;
    // The longitude range includes -180 but not 180, so the same meridian has a single value.
    QTest::newRow("180 is -180") << 0.0 << 180.0 << 0.0 << -180.0;
    QTest::newRow("-180 stays") << 0.0 << -180.0 << 0.0 << -180.0;
    // More than one turn is taken off if needed: 540 - 2 * 360 = -180.
    QTest::newRow("one and a half turns") << 0.0 << 540.0 << 0.0 << -180.0;
    // The same holds going west: -550 + 2 * 360 = 170.
    QTest::newRow("far west") << 0.0 << -550.0 << 0.0 << 170.0;
    QTest::newRow("north of the pole") << 91.0 << 0.0 << 90.0 << 0.0;
}

void TestWorkAreaStreetService::normalizedCoordinate()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, expectedLatitude);
    QFETCH(double, expectedLongitude);

    const MapCoordinate coordinate = MapCoordinate::normalized(latitude, longitude);
    QCOMPARE(coordinate.latitude, expectedLatitude);
    QCOMPARE(coordinate.longitude, expectedLongitude);
    // A latitude that is not a number has to stay so and must not be clamped to a pole. It needs
    // std::isnan, as NaN is not equal to itself.
    QVERIFY(std::isnan(MapCoordinate::normalized(std::nan(""), 0).latitude));
}

QTEST_GUILESS_MAIN(TestWorkAreaStreetService)
#include "tst_work_area_street_service.moc"
