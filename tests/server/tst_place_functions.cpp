// "searchPlaceSuggestions" and "getPlaceDetails" as the work-place dialogs call them, through
// the embedded backend, against a local stand-in of the geocoder answering with recorded replies.
#include "geodata_upstream.h"
#include "support/await.h"
#include "support/embedded_core.h"
#include "support/scoped_environment.h"
#include "backend/backend.h"
#include "backend/functions.h"
#include "domain/places/place_autocomplete_service.h"
#include "server/accounts/account_service.h"
#include "server/functions/place_functions.h"
#include "server/server_core.h"
#include "protocol/write.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// The one account PlacesBackend creates; the tests that need a caller sign in with it.
const QString kEmail = u"anna@alfa.example"_s;
const QString kPassword = u"password-sicura-1"_s;

// An embedded backend of its own for one test: a fresh directory, a configuration that names the
// geocoder, one account and its user document. With signIn false the account still exists but
// nobody is signed in. The order of the steps in the constructor matters: environment and
// configuration come first, because the backend is opened on them.
struct PlacesBackend {
    explicit PlacesBackend(const QString &geocoderUrl, bool signIn = true)
    {
        qputenv("TARVIO_ACCOUNTS_PASSWORDOPSLIMIT", "1");
        qputenv("TARVIO_ACCOUNTS_PASSWORDMEMLIMIT", "8192");
        QSettings conf(dir.filePath(u"backend.conf"_s), QSettings::IniFormat);
        conf.setValue(u"geodata/geocoderUrl"_s, geocoderUrl);
        // The stand-in is a geocoder of one's own: no pace to keep between searches.
        conf.setValue(u"geodata/geocoderIntervalMs"_s, u"0"_s);
        // QSettings writes to disk when it sees fit, at the latest when it is destroyed. Here conf
        // is still alive when the backend opens the directory, so the values have to be written
        // out now.
        conf.sync();
        backend = Backend::openEmbedded(dir.path());
        // The setup reaches past the client side to the core, so that it can create the account
        // and write as the server without anyone being signed in.
        ServerCore &core = *embeddedCore(*backend);
        // The uid is given out on creation and is needed for the path of the user document, so the
        // account has to come before the commit.
        const QString uid = core.accounts().createAccount(kEmail, kPassword, {}).uid;
        // The place search is for members of a company.
        core.documents().commit(Caller::server(), {Write::set(u"users/"_s + uid, {{u"companyId"_s, u"alfa"_s}})});
        if (signIn)
            await(backend->accounts().signInWithEmailAndPassword(kEmail, kPassword));
    }

    // For calls that are meant to succeed; failure() is for the others.
    QVariantMap call(const QString &name, const QVariantMap &arguments)
    {
        return await(backend->functions().call(name, arguments));
    }

    // Returns the BackendError the call ends with, so that a test can compare its code and
    // message. Success, or an exception of another type, marks the test as failed.
    BackendError failure(const QString &name, const QVariantMap &arguments)
    {
        // The coroutine gets all it needs as parameters by value, since those are copied into its
        // frame, while captures would stay in the closure object. It drops the reply, which leaves
        // only the question of how the call ended.
        const auto run = [](Functions *functions, QString name, QVariantMap arguments) -> QCoro::Task<void> {
            co_await functions->call(name, arguments);
        };
        // An empty pointer means that the call went through. Otherwise rethrowing is the way to
        // get from the pointer back to a typed exception.
        const std::exception_ptr error = errorOf(run(&backend->functions(), name, arguments));
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const BackendError &backendError) {
            return backendError;
        } catch (...) {
        }
        // QFAIL contains a return without a value, which does not compile in a function that
        // returns one. The function behind it only records the failure and carries on, so a value
        // must still be returned below; its code Ok matches none of the codes the tests expect.
        QTest::qFail("the call did not fail with BackendError", __FILE__, __LINE__);
        return BackendError(ErrorCode::Ok, {});
    }

    // Members are built in this order and destroyed in reverse. The environment is in place before
    // the constructor body sets variables and opens the backend, and it is the last to go.
    ScopedEnvironment environment{ScopedEnvironment::geodataFromFile()};
    // Declared before the backend, so that the backend is closed while its directory still exists;
    // QTemporaryDir deletes the directory when it is destroyed.
    QTemporaryDir dir;
    std::unique_ptr<Backend> backend;
};

// The geocoder sits below a path, not at the root of the host, so the tests also see that this
// path is kept: a search has to arrive at "/nominatim/search".
QString geocoderOf(const GeodataUpstream &upstream)
{
    return upstream.baseUrl() + u"/nominatim/"_s;
}

// Gives one text per entry, in the order of the reply. An entry without the key yields an empty
// string instead of being skipped, so a comparison with a list of texts also checks the number of
// entries.
QStringList fieldOf(const QVariant &suggestions, const QString &key)
{
    QStringList values;
    for (const QVariant &entry : suggestions.toList())
        values << entry.toMap().value(key).toString();
    return values;
}

} // namespace

// Each test builds its own PlacesBackend, so no session or configuration passes from one to the
// next. Where a GeodataUpstream is used it comes first, because its address goes into the
// backend's configuration.
class TestPlaceFunctions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void searchAnswersSuggestionsAndAToken();
    void tokenIsOursAndEchoed_data();
    void tokenIsOursAndEchoed();
    void detailsGiveTheCoordinates();
    void vanishedPlaceHasNoDetails();
    void argumentsAreCheckedBeforeAnythingIsSent_data();
    void argumentsAreCheckedBeforeAnythingIsSent();
    void unconfiguredGeocoderIsNamed_data();
    void unconfiguredGeocoderIsNamed();
    void signedInCallersOnly();
    void serviceCarriesTheTokenFromSearchToDetails();
    void addressLookupKeepsTheLatestDetails();
    void theProjectsStandInAnswersAsTheService();
};

// Looks at one search from both ends: first at what the caller gets back, then at what the
// geocoder was asked.
void TestPlaceFunctions::searchAnswersSuggestionsAndAToken()
{
    GeodataUpstream upstream;
    upstream.answerWithFixture(u"/nominatim/search"_s, u"search_three_places.json"_s);
    PlacesBackend backend(geocoderOf(upstream));

    const QVariantMap reply = backend.call(u"searchPlaceSuggestions"_s,
                                          {{u"query"_s, u"  via roma "_s}, {u"language"_s, u"it"_s}});
    // Entries without a map object or without a text cannot be chosen, and are left out.
    QCOMPARE(fieldOf(reply.value(u"suggestions"_s), u"description"_s),
             (QStringList{u"Via Roma, Centro, Torino, Piemonte, 10121, Italia"_s, u"Roma, Roma Capitale, Lazio, Italia"_s}));
    // The ids have the form that Nominatim's lookup takes as osm_ids: a letter for the kind of
    // object (N node, W way, R relation) and its number. A suggestion can therefore be passed to
    // "getPlaceDetails" as it is.
    QCOMPARE(fieldOf(reply.value(u"suggestions"_s), u"placeId"_s), (QStringList{u"W24412345"_s, u"R44880"_s}));
    QVERIFY(places::isIssuedToken(reply.value(u"sessionToken"_s).toString()));

    // One search costs one request. The check also guards the next line, since a failed QCOMPARE
    // leaves the test before first() is called on an empty list.
    QCOMPARE(upstream.requests().size(), 1);
    const GeodataUpstream::Request &request = upstream.requests().first();
    QCOMPARE(request.path, u"/nominatim/search"_s);
    // The blanks around "  via roma " are gone by the time the query is sent. Full decoding keeps
    // the comparison independent of how the inner blank was encoded.
    QCOMPARE(request.query.queryItemValue(u"q"_s, QUrl::FullyDecoded), u"via roma"_s);
    QCOMPARE(request.query.queryItemValue(u"accept-language"_s), u"it"_s);
    QCOMPARE(request.query.queryItemValue(u"format"_s), u"jsonv2"_s);
    // The token is a matter between the caller and this backend; the geocoder does not get it.
    QVERIFY(!request.query.hasQueryItem(u"sessionToken"_s));
}

// Whatever is sent, the reply carries an issued token. The column "echoed" says whether it is the
// one that was sent or a new one in its place.
void TestPlaceFunctions::tokenIsOursAndEchoed_data()
{
    QTest::addColumn<QVariant>("sent");
    QTest::addColumn<bool>("echoed");

    QTest::newRow("none sent") << QVariant() << false;
    // This token is made before the row's backend exists, so it has to be recognised by a backend
    // that did not hand it out.
    QTest::newRow("one of ours") << QVariant(places::newSessionToken()) << true;
    QTest::newRow("made up by the caller") << QVariant(u"mio-token"_s) << false;
    // A token of the wrong type is replaced like an unknown one and the search still succeeds,
    // whereas a query of the wrong type is refused.
    QTest::newRow("not text") << QVariant(42) << false;
}

void TestPlaceFunctions::tokenIsOursAndEchoed()
{
    QFETCH(QVariant, sent);
    QFETCH(bool, echoed);
    GeodataUpstream upstream;
    upstream.answerWithFixture(u"/nominatim/search"_s, u"search_via_roma.json"_s);
    PlacesBackend backend(geocoderOf(upstream));

    QVariantMap arguments{{u"query"_s, u"via roma 10"_s}, {u"language"_s, u"it"_s}};
    // The invalid variant of the first row means that the key is left out, not that it is sent
    // with a null value.
    if (sent.isValid())
        arguments.insert(u"sessionToken"_s, sent);
    const QString token = backend.call(u"searchPlaceSuggestions"_s, arguments).value(u"sessionToken"_s).toString();
    QVERIFY(places::isIssuedToken(token));
    QCOMPARE(token == sent.toString(), echoed);
}

void TestPlaceFunctions::detailsGiveTheCoordinates()
{
    GeodataUpstream upstream;
    upstream.answerWithFixture(u"/nominatim/lookup"_s, u"lookup_via_roma.json"_s);
    PlacesBackend backend(geocoderOf(upstream));

    const QVariantMap reply = backend.call(u"getPlaceDetails"_s, {{u"placeId"_s, u"N4491863195"_s}, {u"language"_s, u"it"_s}});
    QCOMPARE(reply.value(u"placeId"_s).toString(), u"N4491863195"_s);
    QCOMPARE(reply.value(u"address"_s).toString(), u"10, Via Roma, Centro Storico, Milano, Lombardia, 20121, Italia"_s);
    // QCOMPARE allows doubles a relative difference of about 1e-12, so all seven decimals of the
    // recorded reply count.
    QCOMPARE(reply.value(u"lat"_s).toDouble(), 45.4655721);
    QCOMPARE(reply.value(u"lng"_s).toDouble(), 9.1897344);
    // The name is optional: the key is absent here, not empty, while the last test gets a place
    // that has one.
    QVERIFY(!reply.contains(u"name"_s));
    QCOMPARE(upstream.requests().size(), 1);
    QCOMPARE(upstream.requests().first().query.queryItemValue(u"osm_ids"_s), u"N4491863195"_s);
}

void TestPlaceFunctions::vanishedPlaceHasNoDetails()
{
    GeodataUpstream upstream;
    // An empty list is a regular answer of the geocoder. It becomes an empty reply and not an
    // error, which is why call() is used here.
    upstream.answer(u"/nominatim/lookup"_s, "[]");
    PlacesBackend backend(geocoderOf(upstream));
    QVERIFY(backend.call(u"getPlaceDetails"_s, {{u"placeId"_s, u"W1"_s}}).isEmpty());
}

void TestPlaceFunctions::argumentsAreCheckedBeforeAnythingIsSent_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QVariantMap>("arguments");

    const QString search = u"searchPlaceSuggestions"_s;
    const QString details = u"getPlaceDetails"_s;
    QTest::newRow("no query") << search << QVariantMap();
    // Only blanks are as good as no query, in line with the trimming that the search test shows.
    QTest::newRow("blank query") << search << QVariantMap{{u"query"_s, u"   "_s}};
    QTest::newRow("query not text") << search << QVariantMap{{u"query"_s, 12}};
    QTest::newRow("query too long") << search << QVariantMap{{u"query"_s, QString(201, u'a')}};
    QTest::newRow("no place id") << details << QVariantMap();
    QTest::newRow("place id of another form") << details << QVariantMap{{u"placeId"_s, u"ChIJ123"_s}};
    // Pasted unescaped into the lookup address, this id would bring a second osm_ids parameter
    // along. The whole text has to have the form of an id, not just its beginning.
    QTest::newRow("place id with more") << details << QVariantMap{{u"placeId"_s, u"N1&osm_ids=W2"_s}};
}

void TestPlaceFunctions::argumentsAreCheckedBeforeAnythingIsSent()
{
    QFETCH(QString, function);
    QFETCH(QVariantMap, arguments);
    // No answer is set up, and the list of requests must stay empty: the refusal comes from the
    // backend's own check.
    GeodataUpstream upstream;
    PlacesBackend backend(geocoderOf(upstream));
    QCOMPARE(backend.failure(function, arguments).code(), ErrorCode::InvalidArgument);
    QVERIFY(upstream.requests().isEmpty());
}

void TestPlaceFunctions::unconfiguredGeocoderIsNamed_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QVariantMap>("arguments");
    QTest::newRow("search") << u"searchPlaceSuggestions"_s << QVariantMap{{u"query"_s, u"via roma"_s}};
    QTest::newRow("details") << u"getPlaceDetails"_s << QVariantMap{{u"placeId"_s, u"N1"_s}};
}

void TestPlaceFunctions::unconfiguredGeocoderIsNamed()
{
    QFETCH(QString, function);
    QFETCH(QVariantMap, arguments);
    // The braces are needed: with parentheses the line would declare a function named backend
    // instead of creating an object.
    PlacesBackend backend{QString()};
    const BackendError error = backend.failure(function, arguments);
    // The arguments of both rows are well formed, so the error is about the state of the server
    // and has a different code from bad arguments. The message is compared in full because it
    // names the setting to fill in.
    QCOMPARE(error.code(), ErrorCode::FailedPrecondition);
    QCOMPARE(error.message(), u"Servizio di ricerca dei luoghi non configurato sul server (geodata/geocoderUrl)."_s);
}

void TestPlaceFunctions::signedInCallersOnly()
{
    GeodataUpstream upstream;
    upstream.answerWithFixture(u"/nominatim/search"_s, u"search_via_roma.json"_s);
    // The query is valid and the geocoder is ready to answer, so the missing sign-in is the only
    // thing left to fail on.
    PlacesBackend backend(geocoderOf(upstream), /*signIn*/ false);
    QCOMPARE(backend.failure(u"searchPlaceSuggestions"_s, {{u"query"_s, u"via roma"_s}}).code(),
             ErrorCode::Unauthenticated);
    QVERIFY(upstream.requests().isEmpty());
}

// Goes through the client-side service as a dialog does: the first search has no token and
// receives one, the second sends it and gets the same one back, and the details are fetched with
// it.
void TestPlaceFunctions::serviceCarriesTheTokenFromSearchToDetails()
{
    GeodataUpstream upstream;
    upstream.answerWithFixture(u"/nominatim/search"_s, u"search_via_roma.json"_s);
    upstream.answerWithFixture(u"/nominatim/lookup"_s, u"lookup_via_roma.json"_s);
    PlacesBackend backend(geocoderOf(upstream));
    const PlaceAutocompleteService service(&backend.backend->functions());

    const PlaceSuggestionsResult first = await(service.fetchSuggestions(u"via roma"_s));
    QCOMPARE(first.suggestions.size(), 1);
    QVERIFY(first.sessionToken);
    const PlaceSuggestionsResult second = await(service.fetchSuggestions(u"via roma 10"_s, first.sessionToken));
    QCOMPARE(second.sessionToken, first.sessionToken);
    const std::optional<PlaceDetails> details =
        await(service.fetchDetails(second.suggestions.first().placeId, second.sessionToken));
    QVERIFY(details);
    QCOMPARE(details->lat, std::optional(45.4655721));
    QCOMPARE(details->lng, std::optional(9.1897344));
}

// What the work-place and meeting-point dialogs hand to the address field.
void TestPlaceFunctions::addressLookupKeepsTheLatestDetails()
{
    GeodataUpstream upstream;
    upstream.answerWithFixture(u"/nominatim/search"_s, u"search_via_roma.json"_s);
    upstream.answerWithFixture(u"/nominatim/lookup"_s, u"lookup_via_roma.json"_s);
    PlacesBackend backend(geocoderOf(upstream));
    // Shared between the test and the lookup, as between a dialog and its address field. The
    // pointer is always set; the optional inside stays empty until a position has been found.
    auto latest = std::make_shared<std::optional<PlaceDetails>>();
    PlaceAddressLookup lookup(&backend.backend->functions(), latest);
    QCOMPARE(lookup.minQueryLength(), 3);

    const AddressSuggestions found = await(lookup.suggestions(u"via roma"_s, std::nullopt));
    QCOMPARE(found.suggestions.size(), 1);
    QVERIFY(found.session);
    // The address field gets only the coordinates. The full details, address included, end up in
    // the shared value checked below.
    const std::optional<AddressPosition> position = await(lookup.position(found.suggestions.first(), found.session));
    QVERIFY(position);
    QCOMPARE(position->lat, std::optional(45.4655721));
    QCOMPARE(position->lng, std::optional(9.1897344));
    QVERIFY(*latest);
    QCOMPARE((*latest)->address, std::optional(u"10, Via Roma, Centro Storico, Milano, Lombardia, 20121, Italia"_s));

    // A place the geocoder no longer knows leaves no details behind from the one before.
    upstream.answer(u"/nominatim/lookup"_s, "[]");
    QVERIFY(!await(lookup.position(AddressSuggestion{u"Via Roma"_s, u"W1"_s}, found.session)));
    QVERIFY(!*latest);
}

// The stand-in of scripts/ that people try the map pages with offline: what it lists can be found
// and placed, as with the public service.
void TestPlaceFunctions::theProjectsStandInAnswersAsTheService()
{
    const QString python = QStandardPaths::findExecutable(u"python3"_s);
    if (python.isEmpty())
        QSKIP("python3 is not installed");
    // Port 0 lets the system choose a free port. The probe is closed again so that the script can
    // listen on that number.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess stub;
    // What the script writes to its error output appears in the output of the test, which helps
    // when it does not come up.
    stub.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    stub.start(python, {QStringLiteral(GEODATA_STUB), QString::number(port)});
    QVERIFY(stub.waitForStarted());
    // A started process is not yet a listening one, since Python has to load the script first.
    // Each attempt to connect waits up to 200 ms, and the attempts are repeated for up to ten
    // seconds.
    const auto listening = [port] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(200);
    };
    QTRY_VERIFY_WITH_TIMEOUT(listening(), 10000);
    // Unlike geocoderOf(), this address has neither a path nor a slash at the end, and the backend
    // has to cope with that form too.
    PlacesBackend backend(u"http://127.0.0.1:"_s + QString::number(port));

    const QVariantMap reply = backend.call(u"searchPlaceSuggestions"_s, {{u"query"_s, u"Via Italia"_s}});
    const QStringList ids = fieldOf(reply.value(u"suggestions"_s), u"placeId"_s);
    QVERIFY2(!ids.isEmpty(), "the stand-in lists nothing that can be chosen");
    QCOMPARE(fieldOf(reply.value(u"suggestions"_s), u"description"_s).first(), u"Via Italia, Monza, Lombardia, Italia"_s);
    // The id comes from the search just made, so the script's two answers have to agree with each
    // other.
    const QVariantMap details = backend.call(u"getPlaceDetails"_s, {{u"placeId"_s, ids.first()}});
    QCOMPARE(details.value(u"placeId"_s).toString(), ids.first());
    QCOMPARE(details.value(u"lat"_s).toDouble(), 45.5832);
    QCOMPARE(details.value(u"lng"_s).toDouble(), 9.2739);
    QCOMPARE(details.value(u"name"_s).toString(), u"Via Italia"_s);
    // Ends the script while its process object is still there to wait for it. If a check above
    // leaves the test early, the destructor of QProcess kills it instead.
    stub.kill();
    stub.waitForFinished();
}

// Runs with a core application only: the awaited calls and the sockets need an event loop, but no
// display.
QTEST_GUILESS_MAIN(TestPlaceFunctions)
#include "tst_place_functions.moc"
