/*
 * Checks the way from a published page to a list of regional prices, at two levels. The functions
 * in fuel_prices, which read cells, rows and links, merge duplicates and build region keys, run on
 * literal strings without a server. FuelPriceService and TextFetcher run against a TlsPageServer:
 * a test starts it, sets `responses` by path, starts a fetch, and then looks at the rows, the
 * error code or the recorded `requests`. The helper coroutines write their results through
 * references, so the variables that receive them must outlive the fetch.
 */
#include "domain/fuel/fuel_prices.h"
#include "support/await.h"
#include "support/scoped_environment.h"
#include "support/tls_page_server.h"

#include <QtTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// The overview page as the ministry lays it out: one row per region, prices with a decimal comma.
const QByteArray kOverviewWithTable = R"(<html><body><table class="prezzi">
<thead><tr><th>Regione</th><th>Benzina</th><th>Gasolio</th><th>GPL</th><th>Metano</th></tr></thead>
<tbody>
<tr>
  <td>LAZIO</td> <td class="num">1,819</td><td class="num">1,729</td>
  <td class="num">0,729</td><td class="num">1,459</td>
</tr>
<TR><TD>VALLE D&#39;AOSTA</TD><TD>1,901</TD><TD>1,802</TD><TD>0,801</TD><TD>n.d.</TD></TR>
<tr><td>   </td><td>1,1</td><td>1,1</td><td>1,1</td><td>1,1</td></tr>
<tr><td class="regione">PUGLIA</td><td>1,7</td><td>1,6</td><td>0,7</td><td>1,4</td></tr>
<tr><td>MOLISE</td><td>1,7</td><td>1,6</td><td>0,7</td><td>1,4</td><td>1,3</td></tr>
<tr class="pari"><td>UMBRIA</td><td>1,7</td><td>1,6</td><td>0,7</td><td>1,4</td></tr>
<tr><td>LAZIO</td><td>1,800</td><td>1,700</td><td>0,700</td><td>1,400</td></tr>
</tbody></table></body></html>)";

// A regional page in which just the region and the petrol price vary: regionalPage("Lazio",
// "1,850") reads as Lazio, 1.85, 1.7, 0.7, 1.4. Both arguments go into the markup unescaped.
QByteArray regionalPage(const QByteArray &region, const QByteArray &petrol)
{
    // Five bare cells in a bare row are what the row pattern accepts. An attribute on the row or
    // on its first cell would make the page count as having no prices.
    return "<table><tr><td>" + region + "</td><td>" + petrol + "</td><td>1,7</td><td>0,7</td><td>1,4</td></tr></table>";
}

// An exception_ptr cannot be looked into, so the error is thrown again to learn its type. No error
// gives an empty string, so a comparison with an expected sentence fails in that case too.
QString messageOf(std::exception_ptr error)
{
    try {
        // Rethrowing a null pointer is undefined behaviour, hence the check.
        if (error)
            std::rethrow_exception(error);
    } catch (const BackendError &backendError) {
        // Handlers are tried in order, so the specific type stands before the general one.
        return backendError.message();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    }
    return {};
}

// Ok stands for no error and also for an exception of another type. The tests therefore compare
// this result with a definite failure code, and check success on the exception_ptr itself.
ErrorCode codeOf(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const BackendError &backendError) {
        return backendError.code();
    } catch (...) {
    }
    return ErrorCode::Ok;
}

// Drops the value from the task's type, so that fetches of rows and of pages can share the same
// helpers. `rows` is written after the wait and keeps its old content when the fetch throws.
// `service` is not touched again after the call, which is what lets a test destroy it in the
// middle of an answer.
QCoro::Task<void> fetchInto(FuelPriceService &service, QList<RegionalFuelPrice> &rows)
{
    rows = co_await service.fetchRegionalAverages();
}

// `url` is taken by value so that the coroutine frame holds its own copy. A caller may pass a
// temporary that is gone by the end of its statement, while the fetch is still suspended.
QCoro::Task<void> fetchPage(TextFetcher &fetcher, QUrl url, TextFetcher::Page &page)
{
    TextFetcher::Headers noHeaders;
    page = co_await fetcher.get(url, noHeaders);
}

// The error code the fetch ended with (Ok for an answer), once it ends.
QCoro::Task<void> recordEnd(QCoro::Task<void> fetch, std::optional<ErrorCode> &end)
{
    // `end` stays empty as long as the fetch runs, so an empty value means "still waiting" to the
    // test that reads it.
    try {
        // The task is a parameter and so lives in this frame, which keeps the fetch alive for as
        // long as this coroutine waits for it.
        co_await std::move(fetch);
        end = ErrorCode::Ok;
    } catch (const BackendError &error) {
        end = error.code();
    } catch (...) {
        // An exception of another type is recorded too, so it shows up as a wrong code and not as
        // an answer that never came.
        end = ErrorCode::Unknown;
    }
}

} // namespace

// Network cases need a test certificate, which needs openssl.
#define START_PAGE_SERVER()                                                                       \
    do {                                                                                          \
        m_server = std::make_unique<TlsPageServer>();                                             \
        const QString why = m_server->start();                                                    \
        if (!why.isEmpty())                                                                       \
            QSKIP(qPrintable(why));                                                               \
    } while (false)

// The tests of the first group work on strings and need no server; those of the second begin with
// START_PAGE_SERVER. That macro has to stand in the test function itself, because QSKIP returns
// from the function it is written in.
class TestFuelPrices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parsePrice_data();
    void parsePrice();
    void rowsAreFiveCellRowsOnly();
    void linksAreResolvedOnceInPageOrder();
    void onlySameHostHttpsLinksAreFollowedUpToALimit();
    void duplicatesKeepFirstPlaceAndLastPrices();
    void everyFormRegionFindsThePageRow_data();
    void everyFormRegionFindsThePageRow();

    void overviewTableIsReturnedAsItIs();
    void overviewFailureNamesTheStatus();
    void regionalPagesAreReadWhenTheOverviewHasNoTable();
    void noRowsAnywhereFails();
    void sameHostRedirectIsFollowedOthersRefused();
    void limitsEndSlowAndLargeAnswers();
    void bodyThatIsNotUtf8Fails();
    void plainHttpAndSwitchedOffAreRefused();
    void fetcherGoneMidAnswerEndsTheWait_data();
    void fetcherGoneMidAnswerEndsTheWait();

private:
    // Replaced at each START_PAGE_SERVER, so the responses and request counts of one test, or of
    // one data row, do not reach the next.
    std::unique_ptr<TlsPageServer> m_server;
    // Receives the page in fetcherGoneMidAnswerEndsTheWait, where the fetch goes on after the
    // statement that started it. Its content is not checked.
    TextFetcher::Page m_page;
    // Needs a started server, since it asks for the host. The service is built directly in the
    // caller's variable, as a QObject can be neither copied nor moved.
    FuelPriceService serviceFor(TextFetcher::Limits limits = {})
    {
        return FuelPriceService(FuelPriceSettings{m_server->host()}, limits);
    }
};

// The rows fix the rule for a cell: outer blanks and question marks go, points go, and the comma
// becomes the decimal point. So "1.234,5" turns into 1234.5. What cannot be read as a number gives
// 0.0, not an error.
void TestFuelPrices::parsePrice_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<double>("price");
    QTest::newRow("decimal comma") << u"1,819"_s << 1.819;
    QTest::newRow("below one") << u"0,729"_s << 0.729;
    // A point is dropped even where the figure looks like a price, so this is 1819 and not 1.819.
    QTest::newRow("point is a thousands separator") << u"1.819"_s << 1819.0;
    QTest::newRow("both") << u"1.234,5"_s << 1234.5;
    QTest::newRow("blanks and question marks") << u" ?1,80 "_s << 1.8;
    QTest::newRow("not available") << u"n.d."_s << 0.0;
    QTest::newRow("empty") << u""_s << 0.0;
    // Qt's own conversion accepts "nan" as a number, so a successful conversion is not enough. The
    // value must be finite as well.
    QTest::newRow("not a finite number") << u"nan"_s << 0.0;
    QTest::newRow("a sign") << u"+1,5"_s << 1.5;
    QTest::newRow("no-break spaces around") << u"\u00a01,819\u00a0"_s << 1.819;
    // Blanks are removed at the ends but not between digits, so this does not become 1819.
    QTest::newRow("a space inside") << u"1 819"_s << 0.0;
    QTest::newRow("a euro sign") << u"1,819 €"_s << 0.0;
    QTest::newRow("only separators") << u". ?"_s << 0.0;
}

void TestFuelPrices::parsePrice()
{
    QFETCH(QString, cell);
    QFETCH(double, price);
    // QCOMPARE allows doubles a tiny relative difference, so rounding in the conversion does no
    // harm. Where 0.0 is expected, nothing but zero passes.
    QCOMPARE(fuel_prices::parsePrice(cell), price);
}

// Three of the seven body rows survive. Capital tags and attributes on later cells are accepted,
// and the header row drops out because its cells are not td. The region keeps its entity undecoded
// and LAZIO stays in twice, since decoding and merging belong to other functions.
void TestFuelPrices::rowsAreFiveCellRowsOnly()
{
    const QList<RegionalFuelPrice> rows = fuel_prices::parsePrices(QString::fromUtf8(kOverviewWithTable));
    QStringList regions;
    for (const RegionalFuelPrice &row : rows)
        regions << row.region;
    // Blank region skipped; attributes on the first cell or the row, and six cells, do not match.
    QCOMPARE(regions, (QStringList{u"LAZIO"_s, u"VALLE D&#39;AOSTA"_s, u"LAZIO"_s}));
    QCOMPARE(rows.first(), (RegionalFuelPrice{u"LAZIO"_s, 1.819, 1.729, 0.729, 1.459}));
    // The cell reads "n.d.": a missing price becomes zero and the region keeps its other prices.
    QCOMPARE(rows.at(1).methane, 0.0);
}

// Two of the seven anchors survive. The second is the first one again once that is resolved, and
// the others are dropped for a path without the leading part, a fragment, a query, or no region
// name after the last slash.
void TestFuelPrices::linksAreResolvedOnceInPageOrder()
{
    const QString html = uR"(
        <a href="/it/prezzo-medio-carburanti/regioni/lazio">Lazio</a>
        <a HREF="https://www.example.it/it/prezzo-medio-carburanti/regioni/lazio">Lazio</a>
        <a href="regioni/umbria">Umbria</a>
        <a href="/it/prezzo-medio-carburanti/regioni/molise#dati">Molise</a>
        <a href="/it/prezzo-medio-carburanti/regioni/sicilia?anno=2024">Sicilia</a>
        <a href="/it/prezzo-medio-carburanti/regioni/">vuoto</a>
        <a href="/it/prezzo-medio-carburanti/regioni/puglia">Puglia</a>)"_s;
    // Resolved against this base, "regioni/umbria" would give a well-formed regional address. It
    // is still left out, so the match is made on the text of the href and not on the resolved
    // address.
    const QUrl base(u"https://www.example.it/it/prezzo-medio-carburanti/regioni"_s);
    const QList<QUrl> links = fuel_prices::findRegionLinks(html, base);
    QCOMPARE(links, (QList<QUrl>{QUrl(u"https://www.example.it/it/prezzo-medio-carburanti/regioni/lazio"_s),
                                 QUrl(u"https://www.example.it/it/prezzo-medio-carburanti/regioni/puglia"_s)}));
}

// A link is followed when it has the https scheme and the host and port of the overview. Here b
// fails on the scheme, c on the host and d on the port, while e passes because the case of a host
// name does not count.
void TestFuelPrices::onlySameHostHttpsLinksAreFollowedUpToALimit()
{
    const QUrl overview(u"https://www.example.it/it/prezzo-medio-carburanti/regioni"_s);
    QList<QUrl> links{QUrl(u"https://www.example.it/r/a"_s), QUrl(u"http://www.example.it/r/b"_s),
                      QUrl(u"https://altro.example.it/r/c"_s), QUrl(u"https://www.example.it:8443/r/d"_s),
                      QUrl(u"https://WWW.EXAMPLE.IT/r/e"_s)};
    QCOMPARE(fuel_prices::followableLinks(links, overview),
             (QList<QUrl>{QUrl(u"https://www.example.it/r/a"_s), QUrl(u"https://WWW.EXAMPLE.IT/r/e"_s)}));
    QList<QUrl> many;
    // The number of links has to be above kMaxRegionLinks for the cut to show.
    for (int i = 0; i < 40; ++i)
        many.append(QUrl(u"https://www.example.it/r/%1"_s.arg(i)));
    const QList<QUrl> followed = fuel_prices::followableLinks(many, overview);
    QCOMPARE(followed.size(), fuel_prices::kMaxRegionLinks);
    // The cut keeps the first links in page order, so the last one followed is the one just inside
    // the limit.
    QCOMPARE(followed.last(), many.at(fuel_prices::kMaxRegionLinks - 1));
}

// Names that differ in case are one region. The first occurrence gives the place and the spelling,
// the last gives the prices: LAZIO at 1.8 and a later Lazio at 1.9 become LAZIO at 1.9, still
// ahead of Umbria.
void TestFuelPrices::duplicatesKeepFirstPlaceAndLastPrices()
{
    const QList<RegionalFuelPrice> merged = fuel_prices::mergeByRegion({
        {u"LAZIO"_s, 1.8, 1.7, 0.7, 1.4}, {u"Umbria"_s, 1.7, 1.6, 0.6, 1.3}, {u"Lazio"_s, 1.9, 1.8, 0.8, 1.5}});
    QCOMPARE(merged.size(), 2);
    QCOMPARE(merged.at(0), (RegionalFuelPrice{u"LAZIO"_s, 1.9, 1.8, 0.8, 1.5}));
    QCOMPARE(merged.at(1).region, u"Umbria"_s);
}

// Each row pairs a name as the form offers it with one as a page may write it. The keys are
// compared with each other, so the form of the key itself is left open.
void TestFuelPrices::everyFormRegionFindsThePageRow_data()
{
    QTest::addColumn<QString>("formRegion");
    QTest::addColumn<QString>("pageRegion");
    QTest::newRow("capitals") << u"Lazio"_s << u"LAZIO"_s;
    QTest::newRow("hyphen against space") << u"Emilia-Romagna"_s << u"EMILIA ROMAGNA"_s;
    QTest::newRow("hyphenated on the page") << u"Friuli Venezia Giulia"_s << u"Friuli-Venezia Giulia"_s;
    QTest::newRow("bilingual Trentino") << u"Trentino-Alto Adige/Sudtirol"_s << u"TRENTINO ALTO ADIGE"_s;
    QTest::newRow("Trentino with umlaut entity") << u"Trentino-Alto Adige"_s << u"Trentino-Alto Adige/S&uuml;dtirol"_s;
    // Removing accents and decoding entities is not enough here: "Aoste" and "Aosta" are different
    // words for the same region.
    QTest::newRow("French Aosta against entity") << u"Vallee d'Aoste"_s << u"VALLE D&#39;AOSTA"_s;
    QTest::newRow("Italian Aosta against named entity") << u"Valle d'Aosta"_s << u"Valle d&apos;Aosta"_s;
    QTest::newRow("accented Aosta") << u"Vallée d'Aoste"_s << u"Valle d’Aosta"_s;
}

void TestFuelPrices::everyFormRegionFindsThePageRow()
{
    QFETCH(QString, formRegion);
    QFETCH(QString, pageRegion);
    QCOMPARE(fuel_prices::regionKey(formRegion), fuel_prices::regionKey(pageRegion));
    // Without this check, a key that is the same for any name would pass.
    QVERIFY(fuel_prices::regionKey(formRegion) != fuel_prices::regionKey(u"Lombardia"_s));
}

// Rows found on the overview are returned without merging, unlike those collected from regional
// pages.
void TestFuelPrices::overviewTableIsReturnedAsItIs()
{
    START_PAGE_SERVER();
    // The four fields of a response are the status, the body, extra headers and a delay.
    m_server->responses["/it/prezzo-medio-carburanti/regioni"] = {"200 OK", kOverviewWithTable, {}, 0};
    FuelPriceService service = serviceFor();
    QList<RegionalFuelPrice> rows;
    QVERIFY(!errorOf(fetchInto(service, rows)));
    QCOMPARE(rows.size(), 3); // duplicates included
    // The last row is the second LAZIO with 1,800, not the first with 1,819, so page order is
    // kept.
    QCOMPARE(rows.last().petrol, 1.8);
    // value(0) gives an empty array when no request came, so the checks below fail cleanly where
    // an index would be out of range.
    const QByteArray head = m_server->requests.value(0);
    QVERIFY(head.startsWith("GET /it/prezzo-medio-carburanti/regioni HTTP/1.1"));
    QVERIFY(head.contains("User-Agent: Mozilla/5.0 (compatible; Tarvio/1.0)"));
    QVERIFY(head.contains("Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"));
}

void TestFuelPrices::overviewFailureNamesTheStatus()
{
    START_PAGE_SERVER();
    // The body holds a good table, so the failure can come from the status alone.
    m_server->responses["/it/prezzo-medio-carburanti/regioni"] = {"503 Service Unavailable", kOverviewWithTable, {}, 0};
    FuelPriceService service = serviceFor();
    QList<RegionalFuelPrice> rows;
    QCOMPARE(messageOf(errorOf(fetchInto(service, rows))), u"Impossibile recuperare i prezzi medi (503)"_s);
}

// Seven links lead to three regional requests. Umbria fails the pattern, Toscana has another port,
// Marche is plain http, and the absolute Lazio link repeats the first one. The two pages that
// answer name the same region, so their rows merge into LAZIO with the later petrol price, 1.85.
void TestFuelPrices::regionalPagesAreReadWhenTheOverviewHasNoTable()
{
    START_PAGE_SERVER();
    const QByteArray overview = R"(<ul>
        <li><a href="/it/prezzo-medio-carburanti/regioni/lazio">Lazio</a></li>
        <li><a href="regioni/umbria">Umbria</a></li>
        <li><a href="https://127.0.0.1:1/it/prezzo-medio-carburanti/regioni/toscana">altra porta</a></li>
        <li><a href="http://HOST/it/prezzo-medio-carburanti/regioni/marche">in chiaro</a></li>
        <li><a href="/it/prezzo-medio-carburanti/regioni/molise">Molise</a></li>
        <li><a href="/it/prezzo-medio-carburanti/regioni/lazio-bis">Lazio di nuovo</a></li>
        <li><a href="https://HOST/it/prezzo-medio-carburanti/regioni/lazio">Lazio assoluto</a></li></ul>)";
    // HOST is filled in here because the server's host is known at run time. With it, the absolute
    // Lazio link equals the relative one after resolving.
    m_server->responses["/it/prezzo-medio-carburanti/regioni"] =
        {"200 OK", QByteArray(overview).replace("HOST", m_server->host().toLatin1()), {}, 0};
    m_server->responses["/it/prezzo-medio-carburanti/regioni/lazio"] = {"200 OK", regionalPage("LAZIO", "1,800"), {}, 0};
    m_server->responses["/it/prezzo-medio-carburanti/regioni/lazio-bis"] = {"200 OK", regionalPage("Lazio", "1,850"), {}, 0};
    // Molise answers 404: no rows, no failure.
    FuelPriceService service = serviceFor();
    QList<RegionalFuelPrice> rows;
    const std::exception_ptr error = errorOf(fetchInto(service, rows));
    QVERIFY2(!error, qPrintable(messageOf(error)));
    QCOMPARE(rows.size(), 1); // "regioni/umbria" lacks the pattern's path and is no regional link
    QCOMPARE(rows.first(), (RegionalFuelPrice{u"LAZIO"_s, 1.85, 1.7, 0.7, 1.4}));
    QCOMPARE(m_server->requestCount("/it/prezzo-medio-carburanti/regioni/lazio"), 1);
    QCOMPARE(m_server->requestCount("/it/prezzo-medio-carburanti/regioni/molise"), 1);
    QCOMPARE(m_server->requestCount("/it/prezzo-medio-carburanti/regioni/marche"), 0);
    QCOMPARE(m_server->requests.size(), 4); // overview, lazio, molise, lazio-bis
}

// A page that loads well but yields neither rows nor links is a failure, so a caller does not take
// an empty list for an answer.
void TestFuelPrices::noRowsAnywhereFails()
{
    START_PAGE_SERVER();
    m_server->responses["/it/prezzo-medio-carburanti/regioni"] = {"200 OK", "<p>Nessuna tabella</p>", {}, 0};
    FuelPriceService service = serviceFor();
    QList<RegionalFuelPrice> rows;
    const std::exception_ptr error = errorOf(fetchInto(service, rows));
    QCOMPARE(messageOf(error), u"Nessun dato di prezzo medio trovato"_s);
}

// The overview keeps redirecting to /nuovo/prezzi, and just the response there changes: first a
// table, then a redirect to another host, then one to plain http.
void TestFuelPrices::sameHostRedirectIsFollowedOthersRefused()
{
    START_PAGE_SERVER();
    m_server->responses["/it/prezzo-medio-carburanti/regioni"] =
        {"301 Moved Permanently", {}, {{"Location", "/nuovo/prezzi"}}, 0};
    m_server->responses["/nuovo/prezzi"] = {"200 OK", kOverviewWithTable, {}, 0};
    FuelPriceService service = serviceFor();
    QList<RegionalFuelPrice> rows;
    QVERIFY(!errorOf(fetchInto(service, rows)));
    QCOMPARE(rows.size(), 3);

    // The refused address is the second hop, so the check has to hold for later redirects and not
    // just for the first.
    m_server->responses["/nuovo/prezzi"] = {"302 Found", {}, {{"Location", "https://example.invalid/prezzi"}}, 0};
    const std::exception_ptr refused = errorOf(fetchInto(service, rows));
    QCOMPARE(codeOf(refused), ErrorCode::Unavailable);
    // Unavailable is also the code for a server that cannot be reached, so the wording is what
    // shows that the redirect was refused.
    QVERIFY(messageOf(refused).contains(u"non consentito"_s));

    // Host and port stay the same here, so the scheme alone is the ground for refusing.
    m_server->responses["/nuovo/prezzi"] = {"302 Found", {}, {{"Location", "http://" + m_server->host().toLatin1() + "/prezzi"}}, 0};
    QCOMPARE(codeOf(errorOf(fetchInto(service, rows))), ErrorCode::Unavailable);
}

void TestFuelPrices::limitsEndSlowAndLargeAnswers()
{
    START_PAGE_SERVER();
    TextFetcher::Limits limits;
    limits.timeLimitMs = 300;
    limits.maxBodyBytes = 1000;
    TextFetcher fetcher(limits);
    TextFetcher::Page page;
    // 200 bytes are well under the limit of 1000, so time is the one limit this answer can break.
    m_server->responses["/lenta"] = {"200 OK", QByteArray(200, 'a'), {}, 60'000};
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(codeOf(errorOf(fetchPage(fetcher, QUrl(m_server->url(u"/lenta"_s)), page))), ErrorCode::DeadlineExceeded);
    // A wide margin over the 300 ms limit for a slow machine, yet short enough to show that the
    // fetch did not wait for the delayed answer.
    QVERIFY(clock.elapsed() < 10'000);

    // One byte over the limit fails; the next response, of exactly 1000 bytes, passes, so the
    // limit itself is allowed.
    m_server->responses["/grande"] = {"200 OK", QByteArray(1001, 'a'), {}, 0};
    QCOMPARE(codeOf(errorOf(fetchPage(fetcher, QUrl(m_server->url(u"/grande"_s)), page))), ErrorCode::ResourceExhausted);
    m_server->responses["/giusta"] = {"200 OK", QByteArray(1000, 'a'), {}, 0};
    QVERIFY(!errorOf(fetchPage(fetcher, QUrl(m_server->url(u"/giusta"_s)), page)));
    // The limit counts bytes and size() counts UTF-16 units. For plain ASCII the two agree.
    QCOMPARE(page.body.size(), 1000);
    QCOMPARE(page.status, 200);
}

void TestFuelPrices::bodyThatIsNotUtf8Fails()
{
    START_PAGE_SERVER();
    TextFetcher fetcher;
    TextFetcher::Page page;
    // In UTF-8 the byte E9 opens a three-byte sequence, but a space follows it. The whole page is
    // refused, where a lenient decoder would put in replacement characters.
    m_server->responses["/latin1"] = {"200 OK", "Valle d\xe9 Aosta", {}, 0};
    QCOMPARE(codeOf(errorOf(fetchPage(fetcher, QUrl(m_server->url(u"/latin1"_s)), page))), ErrorCode::DataLoss);
    // The final e is written as \x65 because a hex escape takes in any hex digits that follow:
    // "\xa9e" would be read as one number.
    m_server->responses["/utf8"] = {"200 OK", "Vall\xc3\xa9\x65", {}, 0};
    QVERIFY(!errorOf(fetchPage(fetcher, QUrl(m_server->url(u"/utf8"_s)), page)));
    QCOMPARE(page.body, u"Vallée"_s);
}

void TestFuelPrices::plainHttpAndSwitchedOffAreRefused()
{
    START_PAGE_SERVER();
    TextFetcher fetcher;
    TextFetcher::Page page;
    QCOMPARE(codeOf(errorOf(fetchPage(fetcher, QUrl(u"http://"_s + m_server->host() + u"/x"_s), page))),
             ErrorCode::InvalidArgument);
    // The server saw no request, so the scheme was refused before anything was sent.
    QVERIFY(m_server->requests.isEmpty());

    // Settings without a host mean switched off, and a fetch then fails at once with
    // FailedPrecondition.
    FuelPriceService off(FuelPriceSettings{});
    QList<RegionalFuelPrice> rows;
    QCOMPARE(codeOf(errorOf(fetchInto(off, rows))), ErrorCode::FailedPrecondition);
    // The variable switches the public host off, as the suite's environment does; set here, so
    // that the test holds when run outside ctest.
    const ScopedEnvironment switchedOff({{"TARVIO_FUEL_PRICESHOST", QByteArray("none")}});
    QVERIFY(FuelPriceSettings::fromSettings().isSwitchedOff());
    // One row for each of Italy's twenty regions, available without a service object.
    QCOMPARE(FuelPriceService::recordedAverages().size(), 20);
}

void TestFuelPrices::fetcherGoneMidAnswerEndsTheWait_data()
{
    QTest::addColumn<bool>("throughService");
    QTest::newRow("fetcher alone") << false;
    QTest::newRow("service that owns it") << true;
}

// Whoever waits for a page is answered even when the fetcher goes away first, as it does with
// the fuel holder that owns the service.
void TestFuelPrices::fetcherGoneMidAnswerEndsTheWait()
{
    QFETCH(bool, throughService);
    START_PAGE_SERVER();
    const QByteArray slow(200, 'a');
    m_server->responses["/lenta"] = {"200 OK", slow, {}, 60'000};
    // Both paths get the slow answer, but a data row asks for just one of them, so a single
    // request is expected either way.
    m_server->responses["/it/prezzo-medio-carburanti/regioni"] = {"200 OK", slow, {}, 60'000};
    std::optional<ErrorCode> end;
    std::unique_ptr<QObject> owner;
    QList<RegionalFuelPrice> rows;
    std::optional<QCoro::Task<void>> waiting;
    if (throughService) {
        auto service = std::make_unique<FuelPriceService>(FuelPriceSettings{m_server->host()});
        waiting.emplace(recordEnd(fetchInto(*service, rows), end));
        // Moving the pointer leaves the service where it is, so the reference held by the running
        // fetch stays good. Both kinds of owner can then be destroyed through the same QObject
        // pointer.
        owner = std::move(service);
    } else {
        auto fetcher = std::make_unique<TextFetcher>();
        waiting.emplace(recordEnd(fetchPage(*fetcher, QUrl(m_server->url(u"/lenta"_s)), m_page), end));
        owner = std::move(fetcher);
    }
    // The request must have reached the server first; otherwise the owner would be destroyed
    // before an answer was under way.
    QTRY_COMPARE(m_server->requests.size(), 1);
    QVERIFY(!end);
    owner.reset();
    // Not inside the destruction: an owner taken apart must not run on in its own code.
    QVERIFY(!end);
    // The cancellation arrives once the event loop runs again, which QTRY_COMPARE sees to while it
    // waits.
    QTRY_COMPARE(end, std::optional(ErrorCode::Cancelled));
}

QTEST_GUILESS_MAIN(TestFuelPrices)
#include "tst_fuel_prices.moc"
