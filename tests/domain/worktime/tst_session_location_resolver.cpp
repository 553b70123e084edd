/*
 * Checks how the start or end address of a session is found, from its stored texts and coordinates
 * and from a geocoding server function. Parsing and formatting of coordinates are static and
 * tested from tables; the other tests await the resolver and compare the text it gives, mostly
 * together with the calls it made. GeocoderStub replaces the server function and records its
 * arguments, which shows what was asked and that a cached result asks nothing. init() installs the
 * stub, and a test sets its reply afterwards, since the handler reads it at the time of the call.
 */
#include "server/functions/function_registry.h"
#include "support/app_fixture.h"
#include "domain/worktime/session_location_resolver.h"

#include <QTest>

using namespace tarvio;
using namespace Qt::Literals::StringLiterals;

// Makes optionals usable as test columns, so that "no coordinates" and "no text" are values of
// their own and need no special number or string.
Q_DECLARE_METATYPE(std::optional<Coordinates>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QString kFunction = u"reverseGeocodeCoordinates"_s;

// Stands in for the geodata service behind the server function: answers with `reply` or
// fails, and keeps every argument map it was given.
struct GeocoderStub {
    QVariantMap reply;
    bool fails = false;
    QList<QVariantMap> calls;

    void install(ServerCore &core)
    {
        // The handler captures this, so the stub must stay at the same address for as long as the
        // server core can call it. As a member of the test object it does.
        core.functions().add(kFunction, [this](const FunctionContext &, const QVariantMap &data) {
            // Recorded before the failure is thrown, so a failed lookup is counted as well.
            calls.append(data);
            if (fails)
                throw BackendError(ErrorCode::Unavailable, u"servizio non raggiungibile"_s);
            return reply;
        });
    }

    // The latitude is enough to tell the lookups of a row apart, because a row with several
    // sources gives each a different one. The order of the list is the order of the calls.
    QList<double> latitudesAsked() const
    {
        QList<double> latitudes;
        for (const QVariantMap &call : calls)
            latitudes.append(call.value(u"latitude"_s).toDouble());
        return latitudes;
    }
};

// An invalid QVariant in a table row stands for a field the session does not have, and 0 remains a
// real number. textOf() does the same for text.
std::optional<double> numberOf(const QVariant &value)
{
    return value.isValid() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

std::optional<QString> textOf(const QVariant &value)
{
    return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
}

QVariantMap formatted(const QString &address)
{
    return QVariantMap{{u"formattedAddress"_s, address}};
}

} // namespace

class TestSessionLocationResolver : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void parseCoordinates_data();
    void parseCoordinates();
    void formatCoordinates_data();
    void formatCoordinates();
    void resolutionOrder_data();
    void resolutionOrder();
    void endUsesTheEndFields();
    void lookupsAreCachedPerKey();
    void withoutFunctionsNothingIsFound();

private:
    std::unique_ptr<test::AppFixture> m_app;
    GeocoderStub m_geocoder;
};

void TestSessionLocationResolver::init()
{
    m_app = std::make_unique<test::AppFixture>();
    m_app->createMember(u"acme"_s, u"ada@example.com"_s);
    m_app->signIn(u"ada@example.com"_s);
    // Clears the reply, the failure flag and the calls left by the previous test or row. The
    // object itself stays the same, so install() captures a lasting address.
    m_geocoder = GeocoderStub{};
    m_geocoder.install(m_app->core());
}

void TestSessionLocationResolver::cleanup()
{
    m_app.reset();
}

void TestSessionLocationResolver::parseCoordinates_data()
{
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<std::optional<Coordinates>>("coordinates");

    const std::optional<Coordinates> milano = Coordinates{45.4642, 9.19};
    const std::optional<Coordinates> none;
    // Wraps the text in an optional. The absent text cannot be written this way and has its own
    // row at the end.
    const auto row = [](const char *name, const QString &text, std::optional<Coordinates> expected) {
        QTest::newRow(name) << std::optional<QString>(text) << expected;
    };

    row("LatLng form", u"LatLng(45.4642, 9.19)"_s, milano);
    row("LatLng form in capitals, inside a text", u"pos: LATLNG (45.4642,9.19) ok"_s, milano);
    row("Lat/Lng with decimal commas", u"Lat: 45,4642 Lng: 9,19"_s, milano);
    // The key "lngitude" belongs to the input as it stands; with another spelling the row would
    // test a different text.
    row("latitude/lngitude with equals", u"latitude=45.4642 & lngitude=9.19"_s, milano);
    row("formatted coordinates read back", SessionLocationResolver::formatCoordinates(45.4642, 9.19), milano);
    row("coords with negative numbers", u"coords: -33.8688 151.2093"_s, Coordinates{-33.8688, 151.2093});
    row("brackets and a semicolon", u"[45.4642; 9.19]"_s, milano);
    row("parentheses", u"(45.4642,9.19)"_s, milano);
    row("blank between the numbers", u"  45.4642   9.19 "_s, milano);
    // The comma followed by a blank separates the numbers and the other two are decimal commas,
    // giving 45.4642 and 9.19.
    row("decimal commas in a bare pair", u"45,4642, 9,19"_s, milano);
    // A single comma between whole numbers is the separator: this is 45 and 9, not the number
    // 45.9.
    row("whole numbers in a bare pair", u"45,9"_s, Coordinates{45.0, 9.0});
    row("limits are included", u"-90, 180"_s, Coordinates{-90.0, 180.0});
    // The first form matches, but 95 is above the latitude limit of 90, so the search goes on to
    // the "coord" form in the same text.
    row("a form out of range passes on to the next", u"LatLng(95, 10) coord 45.4642 9.19"_s, milano);
    row("a form that does not parse passes on", u"LatLng(nord, 9) coordinate: 45.4642, 9.19"_s, milano);
    // The pair is rejected and not swapped, although 10 and 95 would be within the limits.
    row("latitude out of range", u"95, 10"_s, none);
    row("longitude out of range", u"45, -180.5"_s, none);
    row("an address", u"Via Roma 10, Milano"_s, none);
    // With three numbers there is no telling which two are meant, so none are taken.
    row("three numbers", u"45.4642 9.19 120"_s, none);
    row("blank", u"   "_s, none);
    QTest::newRow("absent") << std::optional<QString>() << none;
}

void TestSessionLocationResolver::parseCoordinates()
{
    QFETCH(std::optional<QString>, text);
    QFETCH(std::optional<Coordinates>, coordinates);
    QCOMPARE(SessionLocationResolver::tryParseCoordinates(text), coordinates);
}

void TestSessionLocationResolver::formatCoordinates_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<QString>("text");

    QTest::newRow("six decimals") << 45.4642 << 9.19 << u"Coordinate: 45.464200, 9.190000"_s;
    // The sixth decimal is rounded, not cut: 1.23456789 becomes 1.234568. The second number is too
    // close to -170 to show a difference and keeps its zeros.
    QTest::newRow("rounded") << 1.23456789 << -170.0000004 << u"Coordinate: 1.234568, -170.000000"_s;
}

void TestSessionLocationResolver::formatCoordinates()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(QString, text);
    QCOMPARE(SessionLocationResolver::formatCoordinates(latitude, longitude), text);
}

// The rows fix the order of the sources: a usable stored address, the session's own coordinates,
// those in the location text, those in the address text, and at last "Indirizzo non disponibile".
// The last column lists the latitudes asked for, so a row also fails when the right text came by a
// wrong route.
void TestSessionLocationResolver::resolutionOrder_data()
{
    QTest::addColumn<QVariant>("address");
    QTest::addColumn<QVariant>("location");
    QTest::addColumn<QVariant>("latitude");
    QTest::addColumn<QVariant>("longitude");
    QTest::addColumn<QVariantMap>("reply");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QList<double>>("asked");

    const QVariant none;
    const QVariantMap duomo = formatted(u"Piazza del Duomo, Milano"_s);
    QTest::newRow("a stored address is shown trimmed, nothing is asked")
        << QVariant(u"  Via Roma 1, Milano "_s) << none << QVariant(45.1) << QVariant(9.1) << duomo << false
        << u"Via Roma 1, Milano"_s << QList<double>{};
    QTest::newRow("the placeholder is no address")
        << QVariant(u"Recupero indirizzo..."_s) << QVariant(u"Recupero indirizzo..."_s) << QVariant(45.1)
        << QVariant(9.1) << duomo << false << u"Piazza del Duomo, Milano"_s << QList<double>{45.1};
    QTest::newRow("an address written as coordinates is looked up")
        << QVariant(u"45.4642, 9.19"_s) << none << none << none << duomo << false
        << u"Piazza del Duomo, Milano"_s << QList<double>{45.4642};
    QTest::newRow("the location text's coordinates come before the address's")
        << QVariant(u"46.0, 10.0"_s) << QVariant(u"LatLng(45.2, 9.2)"_s) << none << none << duomo << false
        << u"Piazza del Duomo, Milano"_s << QList<double>{45.2};
    // A blank formatted address does not count, so the components are used. They are trimmed, the
    // blank one and the number 5 are dropped, and the rest are joined with a comma.
    QTest::newRow("components joined when there is no formatted address")
        << none << none << QVariant(45.1) << QVariant(9.1)
        << QVariantMap{{u"formattedAddress"_s, u"  "_s},
                       {u"components"_s, QVariantList{u" Via Roma 1"_s, u" "_s, 5, u"Milano "_s}}}
        << false << u"Via Roma 1, Milano"_s << QList<double>{45.1};
    // The error stays inside the resolver, which moves on to the next source. Both calls fail
    // here, so the list holds 45.1 and then 45.2.
    QTest::newRow("a failed lookup goes on to the location text")
        << none << QVariant(u"[45.2; 9.2]"_s) << QVariant(45.1) << QVariant(9.1) << QVariantMap{} << true
        << u"Indirizzo non disponibile"_s << QList<double>{45.1, 45.2};
    QTest::newRow("an empty answer counts as none")
        << none << none << QVariant(45.1) << QVariant(9.1) << QVariantMap{{u"components"_s, QVariantList{}}}
        << false << u"Indirizzo non disponibile"_s << QList<double>{45.1};
    // The location text is a plain name without coordinates. It is not returned as the address
    // either, so nothing is asked and nothing is found.
    QTest::newRow("a latitude alone is not a position")
        << none << QVariant(u"Cantiere nord"_s) << QVariant(45.1) << none << duomo << false
        << u"Indirizzo non disponibile"_s << QList<double>{};
    QTest::newRow("nothing known")
        << none << none << none << none << duomo << false << u"Indirizzo non disponibile"_s << QList<double>{};
}

void TestSessionLocationResolver::resolutionOrder()
{
    QFETCH(QVariant, address);
    QFETCH(QVariant, location);
    QFETCH(QVariant, latitude);
    QFETCH(QVariant, longitude);
    QFETCH(QVariantMap, reply);
    QFETCH(bool, fails);
    QFETCH(QString, expected);
    QFETCH(QList<double>, asked);

    m_geocoder.reply = reply;
    m_geocoder.fails = fails;
    // A new resolver for each row, because the rows share the id "s1" and a cached result would
    // otherwise carry over.
    SessionLocationResolver resolver(&m_app->backend->functions());
    WorkSession session;
    session.id = u"s1"_s;
    session.startAddress = textOf(address);
    session.startLocation = textOf(location);
    session.startLatitude = numberOf(latitude);
    session.startLongitude = numberOf(longitude);

    QCOMPARE(test::await(resolver.resolveStartAddress(session)), expected);
    QCOMPARE(m_geocoder.latitudesAsked(), asked);
    for (const QVariantMap &call : std::as_const(m_geocoder.calls)) {
        QCOMPARE(call.value(u"language"_s), QVariant(u"it"_s));
        // The number must reach the server function as a double, not as text. Rows without a
        // lookup have no calls to go through here.
        QCOMPARE(call.value(u"longitude"_s).typeId(), QMetaType::Double);
    }
}

void TestSessionLocationResolver::endUsesTheEndFields()
{
    m_geocoder.reply = formatted(u"Corso Como 2, Milano"_s);
    SessionLocationResolver resolver(&m_app->backend->functions());
    WorkSession session;
    session.id = u"s1"_s;
    // A stored start address that the end must not pick up.
    session.startAddress = u"Via Roma 1"_s;
    session.endLatitude = 45.48;
    session.endLongitude = 9.18;

    QCOMPARE(test::await(resolver.resolveEndAddress(session)), u"Corso Como 2, Milano"_s);
    // value(0) gives an empty map when no call was made, so the comparison fails cleanly where
    // direct indexing would run out of range.
    QCOMPARE(m_geocoder.calls.value(0).value(u"longitude"_s), QVariant(9.18));
    // The cache key is the session id with "_end" or "_start", so the two addresses of one session
    // do not overwrite each other.
    QCOMPARE(resolver.cached(u"s1_end"_s), std::optional<QString>(u"Corso Como 2, Milano"_s));
    QVERIFY(!resolver.cached(u"s1_start"_s));
}

void TestSessionLocationResolver::lookupsAreCachedPerKey()
{
    m_geocoder.reply = formatted(u"Piazza del Duomo, Milano"_s);
    SessionLocationResolver resolver(&m_app->backend->functions());
    WorkSession located;
    located.id = u"a"_s;
    located.startLatitude = 45.4642;
    located.startLongitude = 9.19;
    WorkSession unknown;
    unknown.id = u"b"_s;

    QCOMPARE(test::await(resolver.resolveStartAddress(located)), u"Piazza del Duomo, Milano"_s);
    // The reply is changed so that a second lookup would show in the text as well as in the number
    // of calls.
    m_geocoder.reply = formatted(u"altrove"_s);
    QCOMPARE(test::await(resolver.resolveStartAddress(located)), u"Piazza del Duomo, Milano"_s);
    QCOMPARE(m_geocoder.calls.size(), 1);

    QCOMPARE(test::await(resolver.resolveStartAddress(unknown)), u"Indirizzo non disponibile"_s);
    // Coordinates that arrive after an unsuccessful search change nothing: the result "Indirizzo
    // non disponibile" is cached under "b_start" too, and the number of calls stays at 1.
    unknown.startLatitude = 45.0;
    unknown.startLongitude = 9.0;
    QCOMPARE(test::await(resolver.resolveStartAddress(unknown)), u"Indirizzo non disponibile"_s);
    QCOMPARE(resolver.cached(u"b_start"_s), std::optional<QString>(u"Indirizzo non disponibile"_s));
    QCOMPARE(m_geocoder.calls.size(), 1);

    // A real address stored later wins over what the cache remembers.
    unknown.startAddress = u"Via Dante 3, Milano"_s;
    QCOMPARE(test::await(resolver.resolveStartAddress(unknown)), u"Via Dante 3, Milano"_s);
}

// A resolver may be built without functions. A lookup then gives an empty result, and a session
// with valid coordinates ends in the text for no address.
void TestSessionLocationResolver::withoutFunctionsNothingIsFound()
{
    SessionLocationResolver resolver(nullptr);
    QVERIFY(!test::await(resolver.lookupAddress(45.4642, 9.19)));
    WorkSession session;
    session.id = u"s1"_s;
    session.startLatitude = 45.4642;
    session.startLongitude = 9.19;
    QCOMPARE(test::await(resolver.resolveStartAddress(session)), u"Indirizzo non disponibile"_s);
}

// Runs on a QCoreApplication: the awaited calls need an event loop, but nothing here needs a
// display.
QTEST_GUILESS_MAIN(TestSessionLocationResolver)
#include "tst_session_location_resolver.moc"
