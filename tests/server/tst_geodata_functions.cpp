// The server functions behind the street and address lookups, called as the program calls them
// (Functions client, embedded backend or tarvio-server), against a local stand-in of the
// OpenStreetMap services that answers with recorded replies.
#include "geodata_upstream.h"
#include "support/await.h"
#include "support/embedded_core.h"
#include "support/remote_test_server.h"
#include "support/scoped_environment.h"
#include "backend/accounts.h"
#include "backend/backend.h"
#include "backend/functions.h"
#include "backend/remote_connector.h"
#include "net/server_config.h"
#include "server/accounts/account_service.h"
#include "server/backend_settings.h"
#include "server/functions/function_registry.h"
#include "server/server_core.h"
#include "protocol/write.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// Both fixtures create this account and the company's own calls are made as it. Its password also
// serves the further accounts that member() creates, so a test needs just a uid to act as one of
// them.
const QString kEmail = u"anna@alfa.example"_s;
const QString kPassword = u"password-sicura-1"_s;

using Settings = QList<std::pair<QString, QString>>;

// The program's embedded backend on a data folder whose backend.conf holds `settings`, with
// one signed-in user unless told otherwise. A service the settings do not name is switched off,
// so no test reaches the public ones.
struct GeodataBackend {
    // Opens the backend in a fixed order: password costs in the environment, then backend.conf,
    // then the backend itself, then the account of company "alfa" and its sign-in. With signIn
    // false the account still exists, so a refused call is due to the missing sign-in and not to a
    // missing user.
    explicit GeodataBackend(const Settings &settings, bool signIn = true)
    {
        // These have to be in the environment before openEmbedded below, because the account
        // created and signed in right afterwards hashes its password with them.
        qputenv("TARVIO_ACCOUNTS_PASSWORDOPSLIMIT", "1");
        qputenv("TARVIO_ACCOUNTS_PASSWORDMEMLIMIT", "8192");
        QSettings conf(dir.filePath(u"backend.conf"_s), QSettings::IniFormat);
        // Both services are switched off first and the loop then writes the settings over them,
        // since setValue replaces an earlier value of the same key. A test that names just the
        // geocoder, such as closedServiceIsUnreachable, thus keeps Overpass at "none".
        conf.setValue(u"geodata/geocoderUrl"_s, u"none"_s);
        conf.setValue(u"geodata/overpassUrl"_s, u"none"_s);
        for (const auto &[key, value] : settings)
            conf.setValue(key, value);
        // conf stays open until the constructor ends, so the values are written to disk here,
        // before the backend opens the folder.
        conf.sync();
        backend = Backend::openEmbedded(dir.path());
        // The account must exist before the sign-in below. Its company decides whose queue its
        // lookups wait in, which the pacing tests rely on.
        member(kEmail, u"alfa"_s);
        if (signIn)
            await(backend->accounts().signInWithEmailAndPassword(kEmail, kPassword));
    }

    QCoro::Task<QVariantMap> call(const QString &name, const QVariantMap &arguments)
    {
        // Goes through the client side as the signed-in user, or as nobody when the fixture was
        // made without a sign-in. callAs() below enters the server core directly instead.
        return backend->functions().call(name, arguments);
    }

    // An account of `company` (none for an empty one), by its uid.
    QString member(const QString &email, const QString &company)
    {
        // Accounts and documents are made in the core behind the embedded backend, so adding a
        // member leaves the client's own sign-in as it is.
        ServerCore &core = *embeddedCore(*backend);
        const QString uid = core.accounts().createAccount(email, kPassword, {}).uid;
        // The company is a field of the document users/<uid>, written with the server's own
        // rights. Without a company no document is written at all, and the lookups then answer
        // such an account with PermissionDenied.
        if (!company.isEmpty())
            core.documents().commit(Caller::server(), {Write::set(u"users/"_s + uid, {{u"companyId"_s, company}})});
        return uid;
    }

    // The same call as another signed-in account.
    QCoro::Task<QVariantMap> callAs(const QString &uid, const QString &name, const QVariantMap &arguments)
    {
        // The caller is named by uid in a context built for this one call, with no sign-in. Two
        // companies can therefore have calls under way at once while the client stays signed in as
        // the first user.
        ServerCore &core = *embeddedCore(*backend);
        return core.functions().callAsync(core.functionContext(Caller::user(uid)), name, arguments);
    }

    // Members are made in this order and destroyed in reverse: the environment changes are in
    // place before the constructor body opens the backend, and the backend is gone before its
    // folder is removed and the environment changes end.
    ScopedEnvironment environment{ScopedEnvironment::geodataFromFile()};
    QTemporaryDir dir;
    // Tests reset this pointer themselves to see what closing the backend does to calls that still
    // wait.
    std::unique_ptr<Backend> backend;
};

// The stand-in counts as a geocoder of one's own, which needs no pace between requests.
Settings servicesOf(const GeodataUpstream &upstream, int timeoutMs = 10000)
{
    // With a path of their own, as services behind a reverse proxy often are.
    return {{u"geodata/geocoderUrl"_s, upstream.baseUrl() + u"/nominatim/"_s},
            {u"geodata/overpassUrl"_s, upstream.baseUrl() + u"/overpass"_s},
            {u"geodata/timeoutMs"_s, QString::number(timeoutMs)},
            {u"geodata/overpassIntervalMs"_s, u"0"_s},
            {u"geodata/geocoderIntervalMs"_s, u"0"_s}};
}

// Turns a call with a reply into one without, the form failureOf() hands to errorOf(). An
// exception of the call passes through the co_await unchanged; a reply is dropped.
QCoro::Task<void> dropResult(QCoro::Task<QVariantMap> task)
{
    // A QCoro task can be moved but not copied, so it is handed over here and in the callers.
    co_await std::move(task);
}

// The error the call ended with; fails the test when it succeeded or threw something else.
BackendError failureOf(QCoro::Task<QVariantMap> task)
{
    // Runs the call to its end and holds what it threw; a null pointer means that it answered.
    const std::exception_ptr error = errorOf(dropResult(std::move(task)));
    if (!error) {
        // qFail marks the test as failed but does not leave this function, so an error still has
        // to be returned. Its code Ok differs from the codes the callers expect, so their own
        // comparison fails as well.
        QTest::qFail("the call succeeded", __FILE__, __LINE__);
        return BackendError(ErrorCode::Ok, {});
    }
    try {
        // An exception_ptr cannot be inspected directly. Throwing it again lets the handlers sort
        // it by type: a BackendError is returned, and anything else falls through to the failure
        // below.
        std::rethrow_exception(error);
    } catch (const BackendError &backendError) {
        return backendError;
    } catch (...) {
    }
    QTest::qFail("the call threw something else than BackendError", __FILE__, __LINE__);
    return BackendError(ErrorCode::Unknown, {});
}

// Arguments for a lookup at one place. The language goes along so that the tests can find it again
// as accept-language in the request.
QVariantMap point(double latitude, double longitude)
{
    return {{u"latitude"_s, latitude}, {u"longitude"_s, longitude}, {u"language"_s, u"it"_s}};
}

// Corners evenly spaced on a small ring around 45.07, 7.69, so that a test can vary their number
// while each stays a valid coordinate. The first corner is not repeated at the end.
QVariantList polygonOf(int vertices)
{
    QVariantList polygon;
    for (int i = 0; i < vertices; ++i) {
        // With 4 vertices the angles are 0, 90, 180 and 270 degrees, which gives (45.07, 7.692),
        // (45.072, 7.69), (45.07, 7.688) and (45.068, 7.69).
        const double angle = 2 * M_PI * i / vertices;
        polygon.append(QVariantMap{{u"latitude"_s, 45.07 + 0.002 * std::sin(angle)},
                                   {u"longitude"_s, 7.69 + 0.002 * std::cos(angle)}});
    }
    return polygon;
}

// Takes a QVariant and not a list, so that a test can also pass something that is no polygon, such
// as a map.
QVariantMap polygonArguments(const QVariant &polygon)
{
    return {{u"polygon"_s, polygon}, {u"language"_s, u"it"_s}};
}

// The point's own arguments with a radius added. The tests on missing or wrong values start from
// point() or from this map and change one thing.
QVariantMap nearbyArguments(double radius)
{
    QVariantMap arguments = point(45.4642, 9.19);
    arguments.insert(u"radiusMeters"_s, radius);
    return arguments;
}

// A QVariant, so that a number can be passed where a text belongs.
QVariantMap addressArguments(const QVariant &address)
{
    return {{u"address"_s, address}, {u"language"_s, u"it"_s}};
}

// A missing key or a value that is no list gives an empty list, so a comparison with the expected
// names then fails instead of the helper.
QStringList textsOf(const QVariant &list)
{
    QStringList texts;
    for (const QVariant &entry : list.toList())
        texts << entry.toString();
    return texts;
}

// What a polygon reply says, one "name: civic civic" per street.
QStringList streetLines(const QVariant &streets)
{
    QStringList lines;
    for (const QVariant &entry : streets.toList()) {
        const QVariantMap street = entry.toMap();
        // A street without house numbers keeps the colon and the blank after it, as in "Via
        // Montebello: ", which tells it apart from a street that is missing.
        lines << (street.value(u"name"_s).toString() + u": "_s + textsOf(street.value(u"civics"_s)).join(u' '));
    }
    return lines;
}

// Keeps how each of several calls made at once ended (Ok when it answered).
using Outcomes = std::shared_ptr<QList<BackendError>>;

// Outcomes are added in the order the calls end, not the order they were made, so tests count them
// by code. QCoro starts a task as soon as it is called, hence making several of these sets their
// calls going together. The shared pointer is held by the coroutine, so the list lasts as long as
// a call still runs.
QCoro::Task<void> recordOutcome(QCoro::Task<QVariantMap> call, Outcomes outcomes)
{
    try {
        co_await std::move(call);
        outcomes->append(BackendError(ErrorCode::Ok, {}));
    } catch (const BackendError &error) {
        // An exception of another type is not recorded; the list then stays shorter than the test
        // expects and its wait for the size runs out.
        outcomes->append(error);
    }
}

qsizetype countOf(const QList<BackendError> &outcomes, ErrorCode code)
{
    return std::count_if(outcomes.cbegin(), outcomes.cend(),
                         [code](const BackendError &outcome) { return outcome.code() == code; });
}

const QRegularExpression kServerUserAgent(u"^Tarvio/[0-9]+\\.[0-9]+\\.[0-9]+ \\(server\\)$"_s);

// For tests where the content of the reply does not matter, just that a call which gets through is
// answered. The paths are those that follow from the base addresses in servicesOf().
void answerEverything(GeodataUpstream &upstream)
{
    upstream.answerWithFixture(u"/nominatim/reverse"_s, u"reverse_milano.json"_s);
    upstream.answerWithFixture(u"/nominatim/search"_s, u"search_via_roma.json"_s);
    upstream.answerWithFixture(u"/overpass/api/interpreter"_s, u"overpass_nearby.json"_s);
}

// A member of "alfa" signed in to a tarvio-server inside the test, with the services the
// environment names when it is made.
struct NetworkCaller {
    // Runs once the server and the clients below exist. The account and its company are written
    // straight into the server's core, and then the sign-in goes over the network like the calls
    // that follow.
    NetworkCaller()
    {
        const QString uid = server.core().accounts().createAccount(kEmail, kPassword, {}).uid;
        server.core().documents().commit(Caller::server(),
                                         {Write::set(u"users/"_s + uid, {{u"companyId"_s, u"alfa"_s}})});
        await(accounts.signInWithEmailAndPassword(kEmail, kPassword));
    }

    // Cheap password hashing, set before the server reads it.
    bool quickHashing = [] {
        // Members are initialised in the order they are declared, so this runs before the server
        // below is constructed. The bool exists to give the lambda that place; moved below the
        // server, it would come too late.
        qputenv("TARVIO_ACCOUNTS_PASSWORDOPSLIMIT", "1");
        qputenv("TARVIO_ACCOUNTS_PASSWORDMEMLIMIT", "8192");
        return true;
    }();
    RemoteTestServer server{/*openAccess*/ true};
    // Needs the address of the running server, and is in turn what the two clients below point to.
    // Sharing one connector is what makes the sign-in through accounts count for the calls through
    // functions.
    RemoteConnector connector{server.url()};
    Accounts accounts{&connector};
    Functions functions{&connector};
};

} // namespace

// Each test makes its own local service first, because the backend's settings need its address,
// then calls a function and checks both the reply and the requests that reached the service. The
// failure tests look at the error code and, where it matters, the Italian message. The pacing
// tests start several calls at once, let the event loop run until the expected number has ended,
// and close the backend to release the others.
class TestGeodataFunctions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs the slots by name: the one ending in _data fills a table, and the slot of the
    // same name without the ending runs once for each row.
    void reverseGeocodingWritesTheItalianAddress_data();
    void reverseGeocodingWritesTheItalianAddress();
    void geocodingSendsTheAddressAsItIs();
    void lookupsThatFindNothing_data();
    void lookupsThatFindNothing();
    void nearbyStreetsAreDistinctNames();
    void polygonStreetsCarryTheirHouseNumbers();
    void routesInPolygonAreNamedOrNumberedRoads();
    void unconfiguredServiceIsNamed_data();
    void unconfiguredServiceIsNamed();
    void unusableServiceAddressIsNamed();
    void argumentsAreCheckedBeforeAnythingIsSent_data();
    void argumentsAreCheckedBeforeAnythingIsSent();
    void upstreamFailuresSayWhatKindOnly_data();
    void upstreamFailuresSayWhatKindOnly();
    void closedServiceIsUnreachable();
    void serverConfigurationNamesTheServices();
    void signedInCallersOnly();
    void tarvioServerRunsThemToo();
    void manyStreetsReachTheProgramWhole();
    void servicesDefaultToThePublicOnes_data();
    void servicesDefaultToThePublicOnes();
    void defaultsNameTheProgramAndKeepThePace();
    void everyRequestNamesTheProgram();
    void geocoderRequestsAreSpaced_data();
    void geocoderRequestsAreSpaced();
    void waitingForTheGeocoderIsBounded();
    void waitingCompaniesTakeTurns();
    void streetLookupsKeepAPacePerCompany();
};

// Each row is a recorded reply with the address it should become. Joined with a comma and a blank,
// the components of a row give its formatted text.
void TestGeodataFunctions::reverseGeocodingWritesTheItalianAddress_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("formatted");
    QTest::addColumn<QStringList>("components");

    QTest::newRow("street, number, postcode, city, province")
        << u"reverse_milano.json"_s << u"Via Torino 12, 20123 Milano MI"_s
        << QStringList{u"Via Torino 12"_s, u"20123 Milano MI"_s};
    // Without a house number the street stands alone, with no trailing blank before the comma.
    QTest::newRow("village without house number")
        << u"reverse_village.json"_s << u"Via Cavour, 22021 Bellagio CO"_s
        << QStringList{u"Via Cavour"_s, u"22021 Bellagio CO"_s};
    // With no street to build an address from, the text of the service is kept as it is and its
    // parts become the components.
    QTest::newRow("no street: the service's own name")
        << u"reverse_park.json"_s << u"Parco Nazionale del Gran Paradiso, Valle d'Aosta, Italia"_s
        << QStringList{u"Parco Nazionale del Gran Paradiso"_s, u"Valle d'Aosta"_s, u"Italia"_s};
}

void TestGeodataFunctions::reverseGeocodingWritesTheItalianAddress()
{
    QFETCH(QString, fixture);
    QFETCH(QString, formatted);
    QFETCH(QStringList, components);
    GeodataUpstream upstream;
    upstream.answerWithFixture(u"/nominatim/reverse"_s, fixture);
    GeodataBackend backend(servicesOf(upstream));

    const QVariantMap reply = await(backend.call(u"reverseGeocodeCoordinates"_s, point(45.4623451, 9.1829312)));

    QCOMPARE(reply.value(u"formattedAddress"_s).toString(), formatted);
    QCOMPARE(textsOf(reply.value(u"components"_s)), components);
    // One lookup costs one request. A failed QCOMPARE leaves the test, so first() below is not
    // reached with an empty list.
    QCOMPARE(upstream.requests().size(), 1);
    const GeodataUpstream::Request &request = upstream.requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.query.queryItemValue(u"format"_s), u"jsonv2"_s);
    // Compared as numbers, so the way they are written is free. QCOMPARE allows doubles a relative
    // difference of about 1e-12, far less than the seventh decimal, so rounding the coordinate to
    // fewer places would show.
    QCOMPARE(request.query.queryItemValue(u"lat"_s).toDouble(), 45.4623451);
    QCOMPARE(request.query.queryItemValue(u"lon"_s).toDouble(), 9.1829312);
    QCOMPARE(request.query.queryItemValue(u"accept-language"_s), u"it"_s);
    // The settings name no user agent, so the default has to be sent.
    QCOMPARE(request.headers.value("user-agent"), BackendSettings::defaultGeodataUserAgent().toUtf8());
}

void TestGeodataFunctions::geocodingSendsTheAddressAsItIs()
{
    GeodataUpstream upstream;
    upstream.answerWithFixture(u"/nominatim/search"_s, u"search_via_roma.json"_s);
    // A copy of the usual settings with one key more; the next test to call servicesOf() is not
    // affected.
    Settings settings = servicesOf(upstream);
    settings.append({u"geodata/userAgent"_s, u"Tarvio/1.0 (alfa.example)"_s});
    GeodataBackend backend(settings);
    // Characters that mean something in a query string stay part of the one value.
    const QString address = u"Via Roma 10 & Corso+Italia #2, 20121 Milano %41 città"_s;

    const QVariantMap reply = await(backend.call(u"geocodeAddress"_s, addressArguments(address)));

    QCOMPARE(reply.value(u"latitude"_s).toDouble(), 45.4655721);
    QCOMPARE(reply.value(u"longitude"_s).toDouble(), 9.1897344);
    QCOMPARE(upstream.requests().size(), 1);
    const GeodataUpstream::Request &request = upstream.requests().first();
    QCOMPARE(request.path, u"/nominatim/search"_s);
    // Compared after full decoding. The "%41" in the address must come back as "%41": had it gone
    // out without its percent sign encoded, it would be read as "A". A bare "#" would have cut the
    // address off at that point.
    QCOMPARE(request.query.queryItemValue(u"q"_s, QUrl::FullyDecoded), address);
    QCOMPARE(request.query.queryItemValue(u"limit"_s), u"1"_s);
    QCOMPARE(request.query.queryItemValue(u"accept-language"_s), u"it"_s);
    // The three values checked above and one more. A bare "&" in the address would have split it
    // and added a fifth.
    QCOMPARE(request.query.queryItems().size(), 4);
    QCOMPARE(request.headers.value("user-agent"), QByteArray("Tarvio/1.0 (alfa.example)"));
}

void TestGeodataFunctions::lookupsThatFindNothing_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QVariantMap>("arguments");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fixture");

    // The coordinates are within range, so the call passes the argument check and it is the
    // service that finds nothing.
    QTest::newRow("no address there") << u"reverseGeocodeCoordinates"_s << point(0, -150)
                                      << u"/nominatim/reverse"_s << u"reverse_nothing.json"_s;
    QTest::newRow("no such address") << u"geocodeAddress"_s << addressArguments(u"Via Inesistente 1"_s)
                                     << u"/nominatim/search"_s << u"search_nothing.json"_s;
}

void TestGeodataFunctions::lookupsThatFindNothing()
{
    QFETCH(QString, function);
    QFETCH(QVariantMap, arguments);
    QFETCH(QString, path);
    QFETCH(QString, fixture);
    GeodataUpstream upstream;
    upstream.answerWithFixture(path, fixture);
    GeodataBackend backend(servicesOf(upstream));

    // An empty answer is still a valid one: it must give NotFound, not the Unavailable that a
    // broken answer gives.
    QCOMPARE(failureOf(backend.call(function, arguments)).code(), ErrorCode::NotFound);
}

void TestGeodataFunctions::nearbyStreetsAreDistinctNames()
{
    GeodataUpstream upstream;
    upstream.answerWithFixture(u"/overpass/api/interpreter"_s, u"overpass_nearby.json"_s);
    GeodataBackend backend(servicesOf(upstream));

    const QVariantMap reply = await(backend.call(u"listNearbyRoutes"_s, nearbyArguments(1500)));

    // Compares order and letter case too: the names are expected neither sorted, as "Via
    // Meravigli" comes before "Piazza Cordusio", nor with their first letter changed, as in "via
    // dei Bossi".
    QCOMPARE(textsOf(reply.value(u"streets"_s)),
             QStringList({u"Corso Magenta"_s, u"Via Meravigli"_s, u"Piazza Cordusio"_s, u"via dei Bossi"_s}));
    QCOMPARE(upstream.requests().size(), 1);
    const GeodataUpstream::Request &request = upstream.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, u"/overpass/api/interpreter"_s);
    // The query travels as the form field "data" of a POST, not in the address, and has to be
    // decoded before its text can be compared.
    const QString query = request.form().queryItemValue(u"data"_s, QUrl::FullyDecoded);
    // Overpass counts its timeout in seconds; servicesOf() sets 10000 ms, which is the same length
    // of time.
    QVERIFY2(query.startsWith(u"[out:json][timeout:10];"_s), qPrintable(query));
    // Radius first, then latitude and longitude. The radius is written with one decimal and the
    // coordinates with seven, so 45.4642 becomes 45.4642000.
    QVERIFY2(query.contains(u"way(around:1500.0,45.4642000,9.1900000)[\"highway\"][\"name\"];"_s), qPrintable(query));
}

void TestGeodataFunctions::polygonStreetsCarryTheirHouseNumbers()
{
    GeodataUpstream upstream;
    upstream.answerWithFixture(u"/overpass/api/interpreter"_s, u"overpass_polygon.json"_s);
    GeodataBackend backend(servicesOf(upstream));
    // Three corners that are easy to tell apart, so that a swapped latitude and longitude or a
    // changed order shows in the query text below.
    const QVariantList triangle{QVariantMap{{u"latitude"_s, 45.07}, {u"longitude"_s, 7.69}},
                                QVariantMap{{u"latitude"_s, 45.071}, {u"longitude"_s, 7.695}},
                                QVariantMap{{u"latitude"_s, 45.068}, {u"longitude"_s, 7.693}}};

    const QVariantMap reply = await(backend.call(u"listStreetsInPolygonOsm"_s, polygonArguments(triangle)));

    // House numbers are expected in the order of their numbers: 10 comes after 5B, where sorting
    // them as text would put it first. A street without any is still listed.
    QCOMPARE(streetLines(reply.value(u"streets"_s)),
             QStringList({u"Via Po: 3 5A 5B 10"_s, u"Via Montebello: "_s, u"Piazza Vittorio Veneto: 1"_s}));
    const QString query = upstream.requests().value(0).form().queryItemValue(u"data"_s, QUrl::FullyDecoded);
    // The polygon in Overpass form: latitude and longitude in turn, separated by blanks, in the
    // order given and without the first corner again at the end.
    const QString area = u"poly:\"45.0700000 7.6900000 45.0710000 7.6950000 45.0680000 7.6930000\""_s;
    QVERIFY2(query.contains(u"way("_s + area + u")[\"highway\"][\"name\"];"_s), qPrintable(query));
    // The house numbers come from a second part of the same query, and "nwr" asks for nodes, ways
    // and relations, as an address may be on any of the three.
    QVERIFY2(query.contains(u"nwr("_s + area + u")[\"addr:street\"][\"addr:housenumber\"];"_s), qPrintable(query));
}

void TestGeodataFunctions::routesInPolygonAreNamedOrNumberedRoads()
{
    GeodataUpstream upstream;
    upstream.answerWithFixture(u"/overpass/api/interpreter"_s, u"overpass_routes.json"_s);
    GeodataBackend backend(servicesOf(upstream));

    const QVariantMap reply = await(backend.call(u"listRoutesInPolygon"_s, polygonArguments(polygonOf(4))));

    // A road known by its number, "SP 12", stands in the same list as the ones with a name.
    QCOMPARE(textsOf(reply.value(u"streets"_s)),
             QStringList({u"SP 12"_s, u"Via dei Mille"_s, u"Strada Vicinale della Cascina"_s}));
    const QString query = upstream.requests().value(0).form().queryItemValue(u"data"_s, QUrl::FullyDecoded);
    // This function returns names alone, so asking for addresses as listStreetsInPolygonOsm does
    // would fetch data for nothing.
    QVERIFY2(!query.contains(u"addr:"_s), qPrintable(query));
}

void TestGeodataFunctions::unconfiguredServiceIsNamed_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QVariantMap>("arguments");
    QTest::addColumn<QString>("switchedOff");
    QTest::addColumn<QString>("message");

    // Each message names the setting to fill in, so the two services need different ones.
    const QString geocoder = u"Servizio di geocodifica non configurato sul server (geodata/geocoderUrl)."_s;
    const QString overpass = u"Servizio di ricerca delle vie non configurato sul server (geodata/overpassUrl)."_s;
    const QVariantMap reverse = point(45.46, 9.19);
    const QVariantMap polygon = polygonArguments(polygonOf(3));
    QTest::newRow("reverse") << u"reverseGeocodeCoordinates"_s << reverse << u"none"_s << geocoder;
    // Three ways to switch a service off: "none", an empty value, and "none" in other letter case
    // with blanks around it.
    QTest::newRow("reverse, empty") << u"reverseGeocodeCoordinates"_s << reverse << QString() << geocoder;
    QTest::newRow("reverse, None ") << u"reverseGeocodeCoordinates"_s << reverse << u" None "_s << geocoder;
    QTest::newRow("geocode") << u"geocodeAddress"_s << addressArguments(u"Via Roma 10, Milano"_s) << u"none"_s
                             << geocoder;
    QTest::newRow("nearby") << u"listNearbyRoutes"_s << nearbyArguments(800) << u"none"_s << overpass;
    QTest::newRow("nearby, empty") << u"listNearbyRoutes"_s << nearbyArguments(800) << QString() << overpass;
    QTest::newRow("polygon") << u"listStreetsInPolygonOsm"_s << polygon << u"none"_s << overpass;
    QTest::newRow("routes") << u"listRoutesInPolygon"_s << polygon << u"none"_s << overpass;
}

void TestGeodataFunctions::unconfiguredServiceIsNamed()
{
    QFETCH(QString, function);
    QFETCH(QVariantMap, arguments);
    QFETCH(QString, switchedOff);
    QFETCH(QString, message);
    // Both services are switched off in the same way, so the message has to come from the service
    // the function needs.
    GeodataBackend backend({{u"geodata/geocoderUrl"_s, switchedOff}, {u"geodata/overpassUrl"_s, switchedOff}});

    const BackendError error = failureOf(backend.call(function, arguments));
    // FailedPrecondition tells a server that lacks a setting from one whose service does not
    // answer, which is Unavailable.
    QCOMPARE(error.code(), ErrorCode::FailedPrecondition);
    QCOMPARE(error.message(), message);
}

void TestGeodataFunctions::unusableServiceAddressIsNamed()
{
    // Neither address can be used: one is not a web address, the other already carries a query.
    // The backend still opens with them, and the error comes when a function needs the service.
    GeodataBackend backend({{u"geodata/geocoderUrl"_s, u"file:///etc/passwd"_s},
                            {u"geodata/overpassUrl"_s, u"https://overpass.example/api?token=1"_s}});

    const BackendError geocoder = failureOf(backend.call(u"geocodeAddress"_s, addressArguments(u"Via Roma"_s)));
    QCOMPARE(geocoder.code(), ErrorCode::FailedPrecondition);
    QCOMPARE(geocoder.message(), u"Indirizzo del servizio di geocodifica non valido nella configurazione "
                                 "del server (geodata/geocoderUrl)."_s);
    const BackendError overpass = failureOf(backend.call(u"listNearbyRoutes"_s, nearbyArguments(100)));
    QCOMPARE(overpass.code(), ErrorCode::FailedPrecondition);
    // The end of the message is enough here, as it carries the name of the setting at fault.
    QVERIFY(overpass.message().endsWith(u"(geodata/overpassUrl)."_s));
}

// Rows lie on both sides of each limit. The refused ones differ from a valid call in one respect,
// so that the refusal can be put down to it.
void TestGeodataFunctions::argumentsAreCheckedBeforeAnythingIsSent_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QVariantMap>("arguments");
    QTest::addColumn<bool>("accepted");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const QString reverse = u"reverseGeocodeCoordinates"_s;
    // The limits themselves are allowed, so 90 passes and 90.0001 does not.
    QTest::newRow("latitude 90, longitude -180") << reverse << point(90, -180) << true;
    QTest::newRow("latitude 90.0001") << reverse << point(90.0001, 9) << false;
    QTest::newRow("longitude 180.5") << reverse << point(45, 180.5) << false;
    // NaN compares false with any number, so a check written as "below -90 or above 90" would let
    // it through.
    QTest::newRow("latitude NaN") << reverse << point(nan, 9) << false;
    QTest::newRow("longitude infinite") << reverse << point(45, infinity) << false;
    // A text is refused even when it reads as a number, although QVariant would convert it. That
    // the language is missing here is not the reason, as the row "integer degrees" is accepted
    // without one.
    QTest::newRow("latitude as text") << reverse
        << QVariantMap{{u"latitude"_s, u"45.46"_s}, {u"longitude"_s, 9.19}} << false;
    QTest::newRow("longitude missing") << reverse << QVariantMap{{u"latitude"_s, 45.46}} << false;
    // Whole degrees may arrive as integers instead of doubles and have to be accepted as numbers
    // all the same.
    QTest::newRow("integer degrees") << reverse
        << QVariantMap{{u"latitude"_s, qint64(45)}, {u"longitude"_s, qint64(9)}} << true;

    const QString nearby = u"listNearbyRoutes"_s;
    // The radius may be 1 to 5000 metres, both included; 0.5 and 5000.1 lie just outside.
    QTest::newRow("radius 1 m") << nearby << nearbyArguments(1) << true;
    QTest::newRow("radius 5000 m") << nearby << nearbyArguments(5000) << true;
    QTest::newRow("radius 0.5 m") << nearby << nearbyArguments(0.5) << false;
    QTest::newRow("radius 5000.1 m") << nearby << nearbyArguments(5000.1) << false;
    QTest::newRow("radius infinite") << nearby << nearbyArguments(infinity) << false;
    QTest::newRow("radius missing") << nearby << point(45.46, 9.19) << false;
    QVariantMap farNearby = nearbyArguments(500);
    // Replaces the latitude already in the map. The radius is in order, so this row shows that the
    // place is checked here too.
    farNearby.insert(u"latitude"_s, -91.0);
    QTest::newRow("radius fine, latitude not") << nearby << farNearby << false;

    const QString geocode = u"geocodeAddress"_s;
    // The limit is 300 characters, included. Blanks alone count as no address.
    QTest::newRow("address of 300 characters") << geocode << addressArguments(QString(300, u'a')) << true;
    QTest::newRow("address of 301 characters") << geocode << addressArguments(QString(301, u'a')) << false;
    QTest::newRow("address of blanks") << geocode << addressArguments(u"   "_s) << false;
    QTest::newRow("address not a text") << geocode << addressArguments(qint64(10)) << false;

    const QString polygon = u"listStreetsInPolygonOsm"_s;
    // From 3 corners, the fewest that enclose an area, up to 200, both included.
    QTest::newRow("3 vertices") << polygon << polygonArguments(polygonOf(3)) << true;
    QTest::newRow("200 vertices") << polygon << polygonArguments(polygonOf(200)) << true;
    QTest::newRow("2 vertices") << polygon << polygonArguments(polygonOf(2)) << false;
    QTest::newRow("201 vertices") << polygon << polygonArguments(polygonOf(201)) << false;
    QVariantList badVertex = polygonOf(4);
    // Four corners are a fine number, so the refusal must come from this one with its latitude of
    // 95. In the next list the same holds for a corner that is a text.
    badVertex[2] = QVariantMap{{u"latitude"_s, 95.0}, {u"longitude"_s, 7.69}};
    QTest::newRow("a vertex out of range") << polygon << polygonArguments(badVertex) << false;
    QVariantList textVertex = polygonOf(4);
    textVertex[1] = u"45.07 7.69"_s;
    QTest::newRow("a vertex as text") << polygon << polygonArguments(textVertex) << false;
    QTest::newRow("polygon not a list") << u"listRoutesInPolygon"_s
        << polygonArguments(QVariantMap{{u"latitude"_s, 45.0}}) << false;
}

void TestGeodataFunctions::argumentsAreCheckedBeforeAnythingIsSent()
{
    QFETCH(QString, function);
    QFETCH(QVariantMap, arguments);
    QFETCH(bool, accepted);
    GeodataUpstream upstream;
    // Both services answer, because the accepted rows call functions of either one.
    answerEverything(upstream);
    GeodataBackend backend(servicesOf(upstream));

    if (accepted) {
        // A refusal would throw out of await and fail the row. The single request shows that the
        // call went through to the service.
        await(backend.call(function, arguments));
        QCOMPARE(upstream.requests().size(), 1);
        return;
    }
    QCOMPARE(failureOf(backend.call(function, arguments)).code(), ErrorCode::InvalidArgument);
    // The error code alone would not show when the check was made; the empty list shows that it
    // came before sending.
    QVERIFY(upstream.requests().isEmpty());
}

// Lets the enum be a column of the table below and be fetched from it. It has to stand outside any
// namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(tarvio::test::GeodataUpstream::Behaviour)

void TestGeodataFunctions::upstreamFailuresSayWhatKindOnly_data()
{
    // The body and the status are used by rows with the behaviour Answer. The other rows fill them
    // with an empty body and 200.
    QTest::addColumn<QString>("function");
    QTest::addColumn<GeodataUpstream::Behaviour>("behaviour");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("message");

    using B = GeodataUpstream::Behaviour;
    const QString reverse = u"reverseGeocodeCoordinates"_s;
    const QString nearby = u"listNearbyRoutes"_s;
    // The same opening for each kind of failure. What follows names the kind, without text from
    // the service itself.
    const QString prefix = u"Servizio geodati non raggiungibile: "_s;
    QTest::newRow("redirect elsewhere") << reverse << B::Redirect << QByteArray() << 200 << 10000
                                        << prefix + u"reindirizzamento non ammesso."_s;
    QTest::newRow("redirect of a POST") << nearby << B::Redirect << QByteArray() << 200 << 10000
                                        << prefix + u"reindirizzamento non ammesso."_s;
    // Size can be noticed in two ways: from the announced length before the body arrives, or by
    // counting as it comes in. These two rows need one each.
    QTest::newRow("oversized, length announced") << reverse << B::OversizedAnnounced << QByteArray() << 200
                                                 << 10000 << prefix + u"risposta troppo grande."_s;
    QTest::newRow("oversized, streamed") << nearby << B::OversizedStreamed << QByteArray() << 200 << 10000
                                         << prefix + u"risposta troppo grande."_s;
    // The short limit of 300 ms makes this row end soon. The others allow 10000 ms, so that they
    // do not run into the time limit before the failure they are about.
    QTest::newRow("no answer in time") << reverse << B::Silent << QByteArray() << 200 << 300
                                       << prefix + u"tempo di risposta scaduto."_s;
    // The status appears in the message and the body of the page does not.
    QTest::newRow("service overloaded") << nearby << B::Answer << QByteArray("<html>Too busy</html>") << 503
                                        << 10000 << prefix + u"errore HTTP 503."_s;
    QTest::newRow("not JSON") << reverse << B::Answer << QByteArray("<html>Benvenuto</html>") << 200
                              << 10000 << prefix + u"risposta non valida."_s;
    // Arrives with status 200 and readable JSON, yet reports a search that was cut short. It has
    // to count as a failure, or a partial list would pass for a complete one.
    QTest::newRow("query gave up half-way") << nearby << B::Answer
        << GeodataUpstream::fixtureBytes(u"overpass_timed_out.json"_s) << 200 << 10000
        << prefix + u"ricerca non completata."_s;
}

void TestGeodataFunctions::upstreamFailuresSayWhatKindOnly()
{
    QFETCH(QString, function);
    QFETCH(GeodataUpstream::Behaviour, behaviour);
    QFETCH(QByteArray, answer);
    QFETCH(int, status);
    QFETCH(int, timeoutMs);
    QFETCH(QString, message);
    GeodataUpstream upstream;
    GeodataUpstream elsewhere;
    // The target of the redirects gives a proper answer, so following one would make the call
    // succeed and leave a request in this second list.
    elsewhere.answerWithFixture(u"/reverse"_s, u"reverse_milano.json"_s);
    const QString path = function == u"reverseGeocodeCoordinates" ? u"/nominatim/reverse"_s
                                                                  : u"/overpass/api/interpreter"_s;
    // Answer takes its body and status from the row; the other behaviours are handed the address
    // of the second service, which the redirects lead to.
    if (behaviour == GeodataUpstream::Behaviour::Answer)
        upstream.answer(path, answer, status);
    else
        upstream.behave(path, behaviour, (elsewhere.baseUrl() + u"/reverse"_s).toUtf8());
    GeodataBackend backend(servicesOf(upstream, timeoutMs));
    const QVariantMap arguments = function == u"listNearbyRoutes" ? nearbyArguments(300) : point(45.46, 9.19);

    const BackendError error = failureOf(backend.call(function, arguments));

    QCOMPARE(error.code(), ErrorCode::Unavailable);
    QCOMPARE(error.message(), message);
    // One request and no more: a failure is reported at once and not tried again.
    QCOMPARE(upstream.requests().size(), 1);
    QVERIFY(elsewhere.requests().isEmpty());
}

void TestGeodataFunctions::closedServiceIsUnreachable()
{
    QTcpServer closed;
    // Port 0 lets the system pick a free port. Once closed, nothing listens there, so the
    // connection is refused quickly instead of waiting for a time limit.
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const QString base = u"http://127.0.0.1:%1"_s.arg(closed.serverPort());
    closed.close();
    GeodataBackend backend({{u"geodata/geocoderUrl"_s, base}});

    const BackendError error = failureOf(backend.call(u"reverseGeocodeCoordinates"_s, point(45.46, 9.19)));
    QCOMPARE(error.code(), ErrorCode::Unavailable);
    QCOMPARE(error.message(), u"Servizio geodati non raggiungibile: connessione non riuscita."_s);
}

// tarvio-server's own file may name the services; the data folder's backend.conf and then the
// environment win over it, key by key.
void TestGeodataFunctions::serverConfigurationNamesTheServices()
{
    const ScopedEnvironment fromFiles(ScopedEnvironment::geodataFromFile());
    QTemporaryDir dir;
    const QString file = dir.filePath(u"tarvio-server.conf"_s);
    {
        // In a block of its own, because QSettings writes the file at the latest when it is
        // destroyed, and ServerConfig::load below has to find it complete.
        QSettings conf(file, QSettings::IniFormat);
        conf.setValue(u"server/dataDirectory"_s, u"dati"_s);
        conf.setValue(u"geodata/geocoderUrl"_s, u"https://nominatim.alfa.example/"_s);
        conf.setValue(u"geodata/overpassUrl"_s, u"https://overpass.alfa.example"_s);
        conf.setValue(u"geodata/timeoutMs"_s, u"2500"_s);
        conf.setValue(u"geodata/userAgent"_s, u"Tarvio/1.0 (alfa.example)"_s);
    }
    const ServerConfig config = ServerConfig::load(file);
    QCOMPARE(config.coreOptions().serverConfigFile, QFileInfo(file).absoluteFilePath());
    {
        // The core is gone again at the end of this block, before backend.conf is written into its
        // data folder.
        const ServerCore core(config.coreOptions());
        // The slash at the end of the configured address has been dropped, so that paths can be
        // appended in one way.
        QCOMPARE(core.settings().geocoderUrl, u"https://nominatim.alfa.example"_s);
        QCOMPARE(core.settings().overpassUrl, u"https://overpass.alfa.example"_s);
        QCOMPARE(core.settings().geodataTimeoutMs, 2500);
        QCOMPARE(core.settings().geodataUserAgent, u"Tarvio/1.0 (alfa.example)"_s);
    }

    // A temporary QSettings: it is destroyed at the end of the statement and has then written its
    // value.
    QSettings(QDir(config.dataDirectory).filePath(u"backend.conf"_s), QSettings::IniFormat)
        .setValue(u"geodata/geocoderUrl"_s, u"https://geocoder.beta.example"_s);
    // Set just around the one load that should see it. The name is made of the key
    // geodata/timeoutMs in capitals, with the program's prefix.
    qputenv("TARVIO_GEODATA_TIMEOUTMS", "800");
    const BackendSettings settings = BackendSettings::load(config.dataDirectory, config.configFile);
    qunsetenv("TARVIO_GEODATA_TIMEOUTMS");
    // One value from each source: the geocoder from backend.conf, over the server's file; Overpass
    // from the server's file, as nothing else names it; the timeout from the environment, 800 over
    // 2500.
    QCOMPARE(settings.geocoderUrl, u"https://geocoder.beta.example"_s);
    QCOMPARE(settings.overpassUrl, u"https://overpass.alfa.example"_s);
    QCOMPARE(settings.geodataTimeoutMs, 800);
    // The same folder without the server's file: its backend.conf names just the geocoder, so
    // Overpass goes back to the default.
    QCOMPARE(BackendSettings::load(config.dataDirectory).overpassUrl, BackendSettings::kPublicOverpassUrl);
}

void TestGeodataFunctions::signedInCallersOnly()
{
    GeodataUpstream upstream;
    answerEverything(upstream);
    // The services are configured and would answer, so the missing sign-in is what stops the call.
    GeodataBackend backend(servicesOf(upstream), /*signIn*/ false);

    QCOMPARE(failureOf(backend.call(u"geocodeAddress"_s, addressArguments(u"Via Roma 10"_s))).code(),
             ErrorCode::Unauthenticated);
    QVERIFY(upstream.requests().isEmpty());
}

// The same functions over the network: tarvio-server takes the services from its environment
// (or its own configuration file) and answers while the lookup runs elsewhere.
void TestGeodataFunctions::tarvioServerRunsThemToo()
{
    GeodataUpstream upstream;
    upstream.answerWithFixture(u"/nominatim/reverse"_s, u"reverse_village.json"_s);
    // Has to come before the caller, whose server takes the services from the environment when it
    // is made.
    const ScopedEnvironment services({{"TARVIO_GEODATA_GEOCODERURL", (upstream.baseUrl() + u"/nominatim"_s).toUtf8()},
                                      {"TARVIO_GEODATA_OVERPASSURL", "none"}});
    NetworkCaller caller;
    Functions &functions = caller.functions;

    const QVariantMap reply = await(functions.call(u"reverseGeocodeCoordinates"_s, point(45.9859, 9.2611)));

    QCOMPARE(reply.value(u"formattedAddress"_s).toString(), u"Via Cavour, 22021 Bellagio CO"_s);
    // The geocoder works while Overpass is off, and the error crosses the network with its code
    // intact.
    QCOMPARE(failureOf(functions.call(u"listNearbyRoutes"_s, nearbyArguments(300))).code(),
             ErrorCode::FailedPrecondition);
}

// A large answer is encoded on a pool thread before it goes out: it arrives whole, and the
// connection goes on answering afterwards.
void TestGeodataFunctions::manyStreetsReachTheProgramWhole()
{
    constexpr int kStreets = 1000;
    QByteArray elements;
    QStringList expected;
    for (int i = 0; i < kStreets; ++i) {
        // Padded to four digits, "Via 0000" to "Via 0999", so that sorting by text gives the order
        // of the numbers and the sorted reply can be compared with the list as built.
        const QString name = u"Via %1"_s.arg(i, 4, 10, QChar(u'0'));
        expected << name;
        // JSON allows no comma before the first element or after the last.
        if (i)
            elements += ',';
        elements += R"({"type":"way","id":)" + QByteArray::number(1000 + i)
                    + R"(,"tags":{"highway":"residential","name":")" + name.toUtf8() + R"("}})";
    }
    GeodataUpstream upstream;
    upstream.answer(u"/overpass/api/interpreter"_s, R"({"version":0.6,"elements":[)" + elements + "]}");
    // With no pace between street lookups, the second call below does not have to wait for its
    // turn.
    const ScopedEnvironment services({{"TARVIO_GEODATA_GEOCODERURL", "none"},
                                      {"TARVIO_GEODATA_OVERPASSURL", (upstream.baseUrl() + u"/overpass"_s).toUtf8()},
                                      {"TARVIO_GEODATA_OVERPASSINTERVALMS", "0"}});
    NetworkCaller caller;
    Functions &functions = caller.functions;

    // The second round shows that the connection is still in order after the first large answer.
    for (int call = 0; call < 2; ++call) {
        QStringList streets = textsOf(await(functions.call(u"listRoutesInPolygon"_s, polygonArguments(polygonOf(4))))
                                          .value(u"streets"_s));
        // Sorted because this test is about completeness: a lost, doubled or damaged name shows, a
        // different order does not.
        streets.sort();
        QCOMPARE(streets, expected);
    }
    // A small answer after the large ones, here an error, on the same connection.
    QCOMPARE(failureOf(functions.call(u"reverseGeocodeCoordinates"_s, point(45.9859, 9.2611))).code(),
             ErrorCode::FailedPrecondition);
}

// Nothing configured means the public OpenStreetMap services; "none" or an empty value, in the
// file or the environment, switches one off.
void TestGeodataFunctions::servicesDefaultToThePublicOnes_data()
{
    // QVariant columns, because an invalid QVariant can say "not set", which an empty text could
    // not: an empty text is itself a setting and switches the service off.
    QTest::addColumn<QVariant>("inFile");
    QTest::addColumn<QVariant>("inEnvironment");
    QTest::addColumn<QString>("expected");

    const QVariant unset;
    QTest::newRow("nothing configured") << unset << unset << BackendSettings::kPublicGeocoderUrl;
    QTest::newRow("none in the file") << QVariant(u"none"_s) << unset << QString();
    QTest::newRow("empty in the file") << QVariant(QString()) << unset << QString();
    // The environment wins even when it switches off a service that the file names, and letter
    // case does not matter.
    QTest::newRow("NONE in the environment") << QVariant(u"https://geo.alfa.example"_s) << QVariant(u"NONE"_s)
                                             << QString();
    QTest::newRow("empty in the environment") << unset << QVariant(QString()) << QString();
    QTest::newRow("one of one's own") << unset << QVariant(u"https://geo.beta.example/"_s)
                                      << u"https://geo.beta.example"_s;
}

void TestGeodataFunctions::servicesDefaultToThePublicOnes()
{
    QFETCH(QVariant, inFile);
    QFETCH(QVariant, inEnvironment);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    if (inFile.isValid())
        QSettings(dir.filePath(u"backend.conf"_s), QSettings::IniFormat).setValue(u"geodata/geocoderUrl"_s, inFile);
    // The row's own value is added to the usual changes, and all of them are in force before the
    // settings are loaded.
    QList<ScopedEnvironment::Change> environment = ScopedEnvironment::geodataFromFile();
    if (inEnvironment.isValid())
        environment.append({"TARVIO_GEODATA_GEOCODERURL", inEnvironment.toString().toUtf8()});
    const ScopedEnvironment scoped(environment);

    QCOMPARE(BackendSettings::load(dir.path()).geocoderUrl, expected);
}

void TestGeodataFunctions::defaultsNameTheProgramAndKeepThePace()
{
    const ScopedEnvironment fromFile(ScopedEnvironment::geodataFromFile());
    QTemporaryDir dir;
    // The folder is empty, so what comes back are the built-in values.
    const BackendSettings defaults = BackendSettings::load(dir.path());
    QCOMPARE(defaults.overpassUrl, BackendSettings::kPublicOverpassUrl);
    QCOMPARE(defaults.geocoderIntervalMs, 1000);
    QVERIFY2(kServerUserAgent.match(defaults.geodataUserAgent).hasMatch(), qPrintable(defaults.geodataUserAgent));

    QSettings conf(dir.filePath(u"backend.conf"_s), QSettings::IniFormat);
    // Zero is a valid setting and means no pace, so it must not be taken for "not set".
    conf.setValue(u"geodata/geocoderIntervalMs"_s, u"0"_s);
    conf.sync();
    QCOMPARE(BackendSettings::load(dir.path()).geocoderIntervalMs, 0);
    // A negative interval gives the default of 1000 and not 0, so a mistyped value does not remove
    // the pace.
    conf.setValue(u"geodata/geocoderIntervalMs"_s, u"-20"_s);
    conf.sync();
    QCOMPARE(BackendSettings::load(dir.path()).geocoderIntervalMs, 1000);
}

void TestGeodataFunctions::everyRequestNamesTheProgram()
{
    GeodataUpstream upstream;
    answerEverything(upstream);
    // No user agent is set, so the default has to appear in the requests to both services, whether
    // sent as GET or as POST.
    GeodataBackend backend(servicesOf(upstream));

    await(backend.call(u"reverseGeocodeCoordinates"_s, point(45.46, 9.19)));
    await(backend.call(u"listNearbyRoutes"_s, nearbyArguments(300)));
    await(backend.call(u"searchPlaceSuggestions"_s, {{u"query"_s, u"via roma"_s}}));

    // Without this count, the loop below would also pass on an empty list.
    QCOMPARE(upstream.requests().size(), 3);
    for (const GeodataUpstream::Request &request : upstream.requests()) {
        const QString userAgent = QString::fromUtf8(request.headers.value("user-agent"));
        QVERIFY2(kServerUserAgent.match(userAgent).hasMatch(), qPrintable(request.path + u": "_s + userAgent));
    }
}

void TestGeodataFunctions::geocoderRequestsAreSpaced_data()
{
    QTest::addColumn<QString>("interval");
    QTest::addColumn<int>("expectedMs");
    QTest::addColumn<int>("calls");
    // An empty interval leaves the key out of the file, so the default applies. Two calls have one
    // gap to measure, which keeps this row near one second; the quicker pace affords four calls
    // and three gaps.
    QTest::newRow("the public pace") << QString() << 1000 << 2;
    QTest::newRow("a pace of one's own") << u"300"_s << 300 << 4;
}

// Calls made at once, through both kinds of geocoder functions, reach the geocoder one interval
// apart, as the stand-in's own clock shows.
void TestGeodataFunctions::geocoderRequestsAreSpaced()
{
    QFETCH(QString, interval);
    QFETCH(int, expectedMs);
    QFETCH(int, calls);
    GeodataUpstream upstream;
    answerEverything(upstream);
    Settings settings = servicesOf(upstream);
    // Drops the geocoder's interval of 0, which servicesOf() puts last. If the order there
    // changes, this removes another setting.
    settings.removeLast();
    if (!interval.isEmpty())
        settings.append({u"geodata/geocoderIntervalMs"_s, interval});
    GeodataBackend backend(settings);

    const Outcomes outcomes = std::make_shared<QList<BackendError>>();
    std::vector<QCoro::Task<void>> running;
    for (int i = 0; i < calls; ++i) {
        // The two functions alternate, so the gaps below also show that they share one pace and do
        // not keep one each.
        if (i % 2 == 0)
            running.push_back(recordOutcome(backend.call(u"reverseGeocodeCoordinates"_s, point(45.46, 9.19)), outcomes));
        else
            running.push_back(recordOutcome(backend.call(u"searchPlaceSuggestions"_s, {{u"query"_s, u"via roma"_s}}),
                                            outcomes));
    }

    // The wait runs the event loop, which the calls need to make progress. It allows five times
    // the interval for each call: 5 * 1000 * 2 = 10 s for the first row and 5 * 300 * 4 = 6 s for
    // the second.
    QTRY_COMPARE_WITH_TIMEOUT(outcomes->size(), calls, 5 * expectedMs * calls);
    QCOMPARE(countOf(*outcomes, ErrorCode::Ok), calls);
    const QList<GeodataUpstream::Request> &requests = upstream.requests();
    QCOMPARE(requests.size(), calls);
    // A request may reach the stand-in a little later than it left; never much earlier.
    for (qsizetype i = 1; i < requests.size(); ++i) {
        // A quarter of the interval is allowed for uneven delivery, so the gap must be at least
        // 750 ms for the pace of 1000 and 225 ms for that of 300.
        const qint64 gap = requests.at(i).receivedAtMs - requests.at(i - 1).receivedAtMs;
        QVERIFY2(gap >= expectedMs * 3 / 4, qPrintable(u"gap %1 ms"_s.arg(gap)));
    }
}

// A caller that asks faster than the pace cannot pile up waiting work: beyond a few waiting
// requests of its company the server refuses at once, another company still gets its turn, and
// closing the server ends those that wait.
void TestGeodataFunctions::waitingForTheGeocoderIsBounded()
{
    GeodataUpstream upstream;
    answerEverything(upstream);
    Settings settings = servicesOf(upstream);
    settings.removeLast();
    // A minute, far longer than the test runs: the first request goes at once and no waiting one
    // gets its turn before the backend is closed.
    settings.append({u"geodata/geocoderIntervalMs"_s, u"60000"_s});
    GeodataBackend backend(settings);
    constexpr int kWaiting = 5;
    constexpr int kRefused = 3;

    const Outcomes outcomes = std::make_shared<QList<BackendError>>();
    std::vector<QCoro::Task<void>> running;
    // Nine calls in all: one is sent, five wait and three find the queue full.
    for (int i = 0; i < 1 + kWaiting + kRefused; ++i)
        running.push_back(recordOutcome(backend.call(u"reverseGeocodeCoordinates"_s, point(45.46, 9.19)), outcomes));
    // Four calls have ended, the answered one and the three refused. The five that wait are not in
    // the list yet.
    QTRY_COMPARE(outcomes->size(), 1 + kRefused);
    QCOMPARE(countOf(*outcomes, ErrorCode::Ok), 1);
    QCOMPARE(countOf(*outcomes, ErrorCode::Unavailable), kRefused);
    for (const BackendError &outcome : std::as_const(*outcomes)) {
        if (outcome.code() == ErrorCode::Unavailable)
            QCOMPARE(outcome.message(), u"Servizio geodati non raggiungibile: troppe richieste in attesa."_s);
    }

    // Another company's administrator waits for a turn instead of being refused; an account of
    // no company does not queue at all.
    const QString other = backend.member(u"carlo@beta.example"_s, u"beta"_s);
    // Company "beta" has a queue share of its own, so this call waits although the places of
    // "alfa" are taken.
    running.push_back(recordOutcome(backend.callAs(other, u"geocodeAddress"_s, addressArguments(u"Via Po 3"_s)), outcomes));
    const QString stranger = backend.member(u"iscritto@example.it"_s, QString());
    // Answered straight away in spite of the full minute between requests, so the check of the
    // company comes before the queue. The same goes for the street lookups below.
    QCOMPARE(failureOf(backend.callAs(stranger, u"reverseGeocodeCoordinates"_s, point(45.46, 9.19))).code(),
             ErrorCode::PermissionDenied);
    QCOMPARE(failureOf(backend.callAs(stranger, u"listNearbyRoutes"_s, nearbyArguments(100))).code(),
             ErrorCode::PermissionDenied);
    // Still four: the call of the other company has been neither refused nor answered, so it
    // waits.
    QCOMPARE(outcomes->size(), 1 + kRefused);
    QCOMPARE(upstream.requests().size(), 1);

    // Closing the backend has to end the waiting calls; otherwise they would stay open for good
    // and the count below would not be reached.
    backend.backend.reset();
    QTRY_COMPARE(outcomes->size(), 1 + kWaiting + kRefused + 1);
    // The five of "alfa" and the one of "beta". None of them was sent on the way out, as the
    // single request below shows.
    QCOMPARE(countOf(*outcomes, ErrorCode::Cancelled), kWaiting + 1);
    QCOMPARE(upstream.requests().size(), 1);
}

// Requests of several companies waiting for the geocoder go in turns round the companies: one
// that asks once while another has a queue waits a turn, not the whole queue.
void TestGeodataFunctions::waitingCompaniesTakeTurns()
{
    GeodataUpstream upstream;
    answerEverything(upstream);
    Settings settings = servicesOf(upstream);
    settings.removeLast();
    // Long enough for the other company's call to join while the first company's calls still wait,
    // short enough for five requests to take less than two seconds.
    settings.append({u"geodata/geocoderIntervalMs"_s, u"400"_s});
    GeodataBackend backend(settings);
    // Made beforehand, because hashing a password between the calls would use up part of the
    // interval.
    const QString other = backend.member(u"carlo@beta.example"_s, u"beta"_s);

    const Outcomes outcomes = std::make_shared<QList<BackendError>>();
    std::vector<QCoro::Task<void>> running;
    for (int i = 0; i < 4; ++i)
        running.push_back(recordOutcome(backend.call(u"reverseGeocodeCoordinates"_s, point(45.46, 9.19)), outcomes));
    // The other company asks once the first company's first request has gone and the rest wait.
    QTRY_COMPARE(upstream.requests().size(), 1);
    running.push_back(recordOutcome(backend.callAs(other, u"geocodeAddress"_s, addressArguments(u"Via Po 3"_s)), outcomes));

    QTRY_COMPARE_WITH_TIMEOUT(outcomes->size(), 5, 10000);
    QCOMPARE(countOf(*outcomes, ErrorCode::Ok), 5);
    QStringList paths;
    // The last part of the path tells the companies apart: "alfa" asks for "reverse" and "beta"
    // for "search".
    for (const GeodataUpstream::Request &request : upstream.requests())
        paths << request.path.section(u'/', -1);
    // When "beta" joins, "alfa" already heads the queue, so its second request goes next, then the
    // one of "beta", then the other two. First come, first served would have put "search" last.
    QCOMPARE(paths, QStringList({u"reverse"_s, u"reverse"_s, u"search"_s, u"reverse"_s, u"reverse"_s}));
}

// Street lookups keep a pace of their own per company: one company's lookups wait their turns,
// a few at most, the rest refused at once, while another company's lookup goes at once.
void TestGeodataFunctions::streetLookupsKeepAPacePerCompany()
{
    GeodataUpstream upstream;
    answerEverything(upstream);
    Settings settings = servicesOf(upstream);
    // Removed by name, because this interval is not the last entry of servicesOf() and
    // removeLast() would take the geocoder's.
    settings.removeIf([](const std::pair<QString, QString> &entry) { return entry.first == u"geodata/overpassIntervalMs"; });
    settings.append({u"geodata/overpassIntervalMs"_s, u"60000"_s});
    GeodataBackend backend(settings);
    const QString other = backend.member(u"carlo@beta.example"_s, u"beta"_s);
    constexpr int kWaiting = 5;

    const Outcomes outcomes = std::make_shared<QList<BackendError>>();
    std::vector<QCoro::Task<void>> running;
    // Seven calls: one goes at once, five wait and one is refused.
    for (int i = 0; i < 1 + kWaiting + 1; ++i)
        running.push_back(recordOutcome(backend.call(u"listNearbyRoutes"_s, nearbyArguments(300)), outcomes));
    QTRY_COMPARE(outcomes->size(), 2);
    QCOMPARE(countOf(*outcomes, ErrorCode::Ok), 1);
    QCOMPARE(countOf(*outcomes, ErrorCode::Unavailable), 1);

    // Answered at once while "alfa" still has five waiting. With the geocoder the same company
    // would have to wait, since that pace is shared by the companies.
    const QVariantMap reply = await(backend.callAs(other, u"listNearbyRoutes"_s, nearbyArguments(300)));
    QVERIFY(!reply.value(u"streets"_s).toList().isEmpty());
    // One request from each company; none of the waiting ones has slipped through.
    QCOMPARE(upstream.requests().size(), 2);

    backend.backend.reset();
    QTRY_COMPARE(outcomes->size(), 1 + kWaiting + 1);
    // The five that waited. The call of the other company was awaited directly and is not in this
    // list.
    QCOMPARE(countOf(*outcomes, ErrorCode::Cancelled), kWaiting);
}

// Runs the tests with an event loop but without a display, which the network traffic needs and a
// server test can do with.
QTEST_GUILESS_MAIN(TestGeodataFunctions)
#include "tst_geodata_functions.moc"
