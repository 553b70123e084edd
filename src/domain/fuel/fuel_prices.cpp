/*
 * Fetches a public web page of average fuel prices and reads its HTML into rows of a region and
 * four prices. The host comes from the environment or the settings; an empty one switches fetching
 * off, and a built-in table can be shown instead. A fetch parses the overview page first; only
 * when that holds no price row are its regional links collected, filtered by origin and read one
 * by one, and their rows merged. Region names are compared through regionKey, so a change to it
 * affects merging here and the look-up of prices by region alike.
 */
#include "domain/fuel/fuel_prices.h"

#include "protocol/backend_error.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>

#include <charconv>
#include <cmath>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace fuel_prices {

// For example "1.234,5 ?" loses the dot and the question mark, becomes "1234.5 ", is trimmed and
// gives 1234.5. A cell such as "n.d." does not read and gives 0, so a result of 0 does not tell a
// missing price from a written zero.
double parsePrice(QStringView cell)
{
    // The cell without its "." and "?", trimmed, with "," as ".", read as a plain number: done in
    // one pass over a small buffer, as a page holds tens of thousands of cells.
    constexpr qsizetype kMaxDigits = 64;
    char buffer[kMaxDigits];
    qsizetype length = 0;
    for (const QChar character : cell) {
        const char16_t code = character.unicode();
        if (code == u'.' || code == u'?')
            continue;
        // The limit counts the characters kept, spaces included; a 65th one makes the cell 0
        // instead of running past the buffer.
        if (length == kMaxDigits)
            return 0;
        // Tested before the ASCII limit, since isSpace also accepts the no-break space (U+00A0),
        // which would otherwise turn the cell into 0.
        if (character.isSpace())
            buffer[length++] = ' ';
        else if (code >= 0x80)
            return 0;
        else
            buffer[length++] = code == u',' ? '.' : char(code);
    }
    const char *first = buffer;
    const char *last = buffer + length;
    while (first != last && *first == ' ')
        ++first;
    while (last != first && last[-1] == ' ')
        --last;
    // from_chars takes a leading minus but no plus, so a plus is skipped by hand.
    if (first != last && *first == '+')
        ++first;
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // The whole text must be used up: "1,7x" stops at the x and gives 0, not 1.7. from_chars also
    // reads "inf" and "nan", which isfinite turns away.
    return first != last && error == std::errc() && end == last && std::isfinite(value) ? value : 0.0;
}

// A cell is text up to the next tag, so a row with markup inside a cell, a sixth cell or
// attributes on its first cell does not match and is passed over. The region keeps its entities
// here; regionKey decodes them when names are compared.
QList<RegionalFuelPrice> parsePrices(const QString &html)
{
    static const QRegularExpression row(
        uR"(<tr>\s*<td>([^<]+)</td>\s*<td[^>]*>([^<]+)</td>\s*<td[^>]*>([^<]+)</td>\s*<td[^>]*>([^<]+)</td>\s*<td[^>]*>([^<]+)</td>\s*</tr>)"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QList<RegionalFuelPrice> rows;
    for (auto it = row.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString region = match.captured(1).trimmed();
        if (region.isEmpty())
            continue;
        // Columns are taken by position: the second to fifth cells fill petrol, diesel, lpg and
        // methane, in the member order of RegionalFuelPrice.
        rows.append({region, parsePrice(match.capturedView(2)), parsePrice(match.capturedView(3)),
                     parsePrice(match.capturedView(4)), parsePrice(match.capturedView(5))});
    }
    return rows;
}

QList<QUrl> findRegionLinks(const QString &html, const QUrl &base)
{
    // The part after "regioni/" must reach the closing quote without "#" or "?", so an address
    // with a query or fragment is not matched at all, rather than cut short.
    static const QRegularExpression link(uR"re(href="([^"]*prezzo-medio-carburanti/regioni/[^"#?]+)")re"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    QList<QUrl> links;
    QSet<QString> seen;
    for (auto it = link.globalMatch(html); it.hasNext();) {
        const QString target = it.next().captured(1);
        if (target.isEmpty())
            continue;
        // Duplicates are sought after resolving, so a relative and an absolute spelling of one
        // address count once.
        const QUrl resolved = base.resolved(QUrl(target));
        const QString text = resolved.toString();
        if (seen.contains(text))
            continue;
        seen.insert(text);
        links.append(resolved);
    }
    return links;
}

QList<QUrl> followableLinks(const QList<QUrl> &links, const QUrl &overview)
{
    QList<QUrl> followable;
    for (const QUrl &link : links) {
        // The limit counts accepted links, so links to other hosts do not use it up.
        if (followable.size() == kMaxRegionLinks)
            break;
        if (TextFetcher::isSameHttpsOrigin(overview, link))
            followable.append(link);
    }
    return followable;
}

QList<RegionalFuelPrice> mergeByRegion(const QList<RegionalFuelPrice> &rows)
{
    // Rows Lazio 1.70, Umbria 1.71, LAZIO 1.80 give Lazio 1.80, Umbria 1.71: the third row has the
    // key of place 0 and overwrites it. Places stay valid because the list only grows at its end.
    QList<RegionalFuelPrice> merged;
    QHash<QString, qsizetype> placeOf;
    for (const RegionalFuelPrice &row : rows) {
        const QString key = regionKey(row.region);
        const auto place = placeOf.constFind(key);
        if (place == placeOf.cend()) {
            placeOf.insert(key, merged.size());
            merged.append(row);
        } else {
            // Assigning the row replaces the name as well, so the first spelling is put aside and
            // written back.
            const QString firstName = merged[*place].region;
            merged[*place] = row;
            merged[*place].region = firstName;
        }
    }
    return merged;
}

namespace {

// Works in one pass and does not scan its own output again, so "&amp;lt;" becomes the text "&lt;"
// and not "<".
QString decodeEntities(const QString &text)
{
    if (!text.contains(u'&'))
        return text;
    static const QRegularExpression entity(u"&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z]{2,8});"_s);
    static const QHash<QString, QString> named{
        {u"amp"_s, u"&"_s}, {u"lt"_s, u"<"_s},   {u"gt"_s, u">"_s},   {u"quot"_s, u"\""_s},
        {u"apos"_s, u"'"_s}, {u"nbsp"_s, u" "_s}, {u"rsquo"_s, u"'"_s}, {u"lsquo"_s, u"'"_s},
        {u"ndash"_s, u"-"_s}, {u"mdash"_s, u"-"_s}, {u"szlig"_s, u"ss"_s},
    };
    // Accented letters (&egrave;, &Uuml;, ...) become the bare letter: accents are folded anyway.
    static const QRegularExpression accented(u"^([A-Za-z])(grave|acute|circ|uml|tilde|ring|cedil)$"_s);
    QString decoded;
    qsizetype last = 0;
    for (auto it = entity.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Copies the plain text between the previous entity and this one; the tail after the last
        // entity is added behind the loop.
        decoded += QStringView(text).mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        const QString name = match.captured(1);
        if (name.startsWith(u'#')) {
            const bool hex = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X');
            bool ok = false;
            const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            // Seven decimal digits reach 9999999, past Unicode's last code point 0x10FFFF, and a
            // surrogate is no character by itself. Such a reference, like number 0, is dropped
            // without a substitute, while "&#232;" gives è.
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                const char32_t character = code;
                decoded += QString::fromUcs4(&character, 1);
            }
        } else if (const auto found = named.constFind(name); found != named.cend()) {
            decoded += *found;
        } else if (const QRegularExpressionMatch letter = accented.match(name); letter.hasMatch()) {
            decoded += letter.captured(1);
        } else {
            // An unknown name stays in the text as written.
            decoded += match.captured(0);
        }
    }
    decoded += QStringView(text).mid(last);
    return decoded;
}

QString foldAccents(const QString &text)
{
    // Form KD splits è into e and a combining grave accent, a Mark_NonSpacing character that the
    // loop then drops.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar character : decomposed) {
        if (character.category() != QChar::Mark_NonSpacing)
            folded += character;
    }
    return folded;
}

} // namespace

// Decoding comes first, as an entity may hold an accent or an apostrophe: "Valle d&rsquo;Aosta"
// becomes "Valle d'Aosta" and then "valle d aosta". Undecoded, the letters "rsquo" would end up in
// the key.
QString regionKey(const QString &name)
{
    const QString folded = foldAccents(decodeEntities(name)).toLower();
    QString key;
    key.reserve(folded.size());
    bool space = false;
    for (const QChar character : folded) {
        if (character.isLetterOrNumber()) {
            // A run of separators is only remembered, and written as one space before the next
            // letter or digit, so a key has no space at either end.
            if (space && !key.isEmpty())
                key += u' ';
            key += character;
            space = false;
        } else {
            space = true;
        }
    }
    // The two regions with official names in two languages.
    static const QHash<QString, QString> italianName{
        {u"vallee d aoste"_s, u"valle d aosta"_s},
        {u"valle d aosta vallee d aoste"_s, u"valle d aosta"_s},
        {u"trentino alto adige sudtirol"_s, u"trentino alto adige"_s},
        {u"trentino alto adige suedtirol"_s, u"trentino alto adige"_s},
    };
    // "Trentino-Alto Adige/Südtirol" arrives here as "trentino alto adige sudtirol" and leaves as
    // "trentino alto adige"; other keys pass unchanged. Names in the table have to be in folded
    // form, or they would not match.
    return italianName.value(key, key);
}

} // namespace fuel_prices

const QString FuelPriceSettings::kPublicHost = u"www.mimit.gov.it"_s;
const QString FuelPriceSettings::kOverviewPath = u"/it/prezzo-medio-carburanti/regioni"_s;

FuelPriceSettings FuelPriceSettings::fromSettings()
{
    const char *variable = "TARVIO_FUEL_PRICESHOST";
    // A variable that is set wins over the settings even when it is empty, and an empty one
    // switches the service off.
    const QString value = qEnvironmentVariableIsSet(variable)
        ? qEnvironmentVariable(variable)
        : QSettings().value(u"fuel/pricesHost"_s, kPublicHost).toString();
    const QString trimmed = value.trimmed();
    return {trimmed.compare(u"none", Qt::CaseInsensitive) == 0 ? QString() : trimmed};
}

QUrl FuelPriceSettings::overviewUrl() const
{
    if (isSwitchedOff())
        return {};
    // A host that does not parse gives an empty URL although isSwitchedOff() is false:
    // fetchRegionalAverages then refuses to run, and the recorded copy is not chosen for it.
    QUrl url(u"https://"_s + host);
    url.setPath(kOverviewPath);
    return url.isValid() && !url.host().isEmpty() ? url : QUrl();
}

// The fetcher is a child of the service and is destroyed with it, which is why the coroutines
// below hold it through a QPointer.
FuelPriceService::FuelPriceService(FuelPriceSettings settings, TextFetcher::Limits limits, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_fetcher(new TextFetcher(limits, this))
{
}

const TextFetcher::Headers &FuelPriceService::requestHeaders()
{
    // Built once and returned by reference, so the headers are still there when a waiting request
    // resumes.
    static const TextFetcher::Headers headers{
        {"User-Agent", "Mozilla/5.0 (compatible; Tarvio/1.0)"},
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
    };
    return headers;
}

QCoro::Task<QList<RegionalFuelPrice>> FuelPriceService::fetchRegionalAverages()
{
    const QUrl overview = m_settings.overviewUrl();
    if (overview.isEmpty())
        throw BackendError(ErrorCode::FailedPrecondition,
                           u"Il servizio dei prezzi medi è disattivato ([fuel] pricesHost)."_s);
    QPointer<TextFetcher> fetcher(m_fetcher);
    const TextFetcher::Page page = co_await fetcher->get(overview, requestHeaders());
    if (page.status != 200)
        throw BackendError(ErrorCode::Unavailable,
                           u"Impossibile recuperare i prezzi medi (%1)"_s.arg(page.status));
    QList<RegionalFuelPrice> rows = fuel_prices::parsePrices(page.body);
    // Rows of the overview are returned unmerged; only rows gathered from regional pages go
    // through mergeByRegion.
    if (!rows.isEmpty())
        co_return rows;
    // The address that came with the page, not the one asked for, is both the base for relative
    // links and the origin they must share.
    const QList<QUrl> links =
        fuel_prices::followableLinks(fuel_prices::findRegionLinks(page.body, page.url), page.url);
    rows = co_await fetchRegionalPages(fetcher, links);
    if (rows.isEmpty())
        throw BackendError(ErrorCode::NotFound, u"Nessun dato di prezzo medio trovato"_s);
    co_return fuel_prices::mergeByRegion(rows);
}

// One page after the other, as the publisher's pages are read by people too.
QCoro::Task<QList<RegionalFuelPrice>> FuelPriceService::fetchRegionalPages(QPointer<TextFetcher> fetcher,
                                                                           QList<QUrl> links)
{
    // Both parameters are taken by value, so the coroutine keeps its own copies across the awaits.
    QList<RegionalFuelPrice> rows;
    for (const QUrl &link : links) {
        // The service may be destroyed while a page is awaited; the fetcher is then null and
        // reading ends before the next request.
        if (!fetcher)
            throw BackendError(ErrorCode::Cancelled, u"lettura dei prezzi interrotta"_s);
        const TextFetcher::Page page = co_await fetcher->get(link, requestHeaders());
        // Another status only leaves that page's rows out, whereas an exception from the fetcher
        // ends the whole reading and loses the rows so far.
        if (page.status == 200)
            rows += fuel_prices::parsePrices(page.body);
    }
    co_return rows;
}

namespace {

// Holds a pointer to a literal instead of a QString, so that the table can be constexpr.
struct RecordedRow {
    const char16_t *region;
    double petrol, diesel, lpg, methane;
};

// Regional averages as the ministry's page gave them on the day named by recordedOn().
constexpr RecordedRow kRecorded[] = {
    {u"ABRUZZO", 1.742, 1.668, 0.729, 1.439},   {u"BASILICATA", 1.771, 1.701, 0.764, 1.489},
    {u"CALABRIA", 1.779, 1.709, 0.781, 1.512},  {u"CAMPANIA", 1.751, 1.679, 0.739, 1.455},
    {u"EMILIA ROMAGNA", 1.733, 1.657, 0.709, 1.402}, {u"FRIULI VENEZIA GIULIA", 1.741, 1.664, 0.742, 1.418},
    {u"LAZIO", 1.747, 1.672, 0.731, 1.447},     {u"LIGURIA", 1.762, 1.687, 0.752, 1.471},
    {u"LOMBARDIA", 1.738, 1.661, 0.712, 1.396}, {u"MARCHE", 1.735, 1.659, 0.702, 1.409},
    {u"MOLISE", 1.757, 1.687, 0.747, 1.468},    {u"PIEMONTE", 1.744, 1.668, 0.722, 1.421},
    {u"PUGLIA", 1.749, 1.676, 0.728, 1.433},    {u"SARDEGNA", 1.782, 1.712, 0.879, 0.0},
    {u"SICILIA", 1.768, 1.697, 0.773, 1.498},   {u"TOSCANA", 1.739, 1.663, 0.719, 1.415},
    {u"TRENTINO ALTO ADIGE", 1.765, 1.689, 0.768, 1.479}, {u"UMBRIA", 1.737, 1.661, 0.714, 1.418},
    {u"VALLE D'AOSTA", 1.771, 1.693, 0.801, 1.552}, {u"VENETO", 1.736, 1.660, 0.716, 1.401},
};

} // namespace

QList<RegionalFuelPrice> FuelPriceService::recordedAverages()
{
    QList<RegionalFuelPrice> rows;
    // The values are passed by position, so RecordedRow and RegionalFuelPrice must keep the same
    // order of fuels.
    for (const RecordedRow &row : kRecorded)
        rows.append({QString::fromUtf16(row.region), row.petrol, row.diesel, row.lpg, row.methane});
    return rows;
}

// Fixed text that belongs to kRecorded: new figures in the table need a new day here.
QString FuelPriceService::recordedOn()
{
    return u"1 dic 2026"_s;
}

} // namespace tarvio
