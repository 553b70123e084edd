/*
 * Finds a readable address for the start or the end of a session, trying the sources that need no
 * request first. A usable stored address or a cached text answers at once. Otherwise
 * resolveAddress looks up the stored numbers, then a pair parsed from text, and caches the
 * outcome, including the lack of an address. The parser has a second role: it recognizes stored
 * addresses that are merely coordinates, so that these are looked up instead of shown.
 */
#include "domain/worktime/session_location_resolver.h"

#include "backend/functions.h"
#include "platform/location_service.h"

#include <QRegularExpression>

namespace tarvio {

namespace {

// An optional minus, digits and an optional decimal part after a dot or a comma. Its inner group
// does not capture, so the patterns built from it keep latitude as group 1 and longitude as group
// 2.
const QString kNumber = QStringLiteral("-?\\d+(?:[.,]\\d+)?");

QRegularExpression caseInsensitive(const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

// The forms searched anywhere in the text, in the order they are tried.
const QList<QRegularExpression> &embeddedForms()
{
    // Built once, on first use. Each form must capture latitude first and longitude second,
    // because tryParseCoordinates reads groups 1 and 2 whichever form matched. The third also
    // reads back what formatCoordinates writes.
    static const QList<QRegularExpression> forms{
        caseInsensitive(QStringLiteral("LatLng\\s*\\(([^,]+),\\s*([^)]+)\\)")),
        caseInsensitive(QStringLiteral("Lat(?:itude)?[:=\\s]+(") + kNumber
                        + QStringLiteral(")\\D+Lng(?:itude)?[:=\\s]+(") + kNumber + QStringLiteral(")")),
        caseInsensitive(QStringLiteral("coord(?:inate)?s?(?:[:=\\s]+)(") + kNumber
                        + QStringLiteral(")[\\s,]+(") + kNumber + QStringLiteral(")")),
    };
    return forms;
}

// A bare pair "lat, lon": the first number is taken as long as it can be, so that a decimal
// comma stays inside it.
const QRegularExpression &commaPairForm()
{
    // "45,46,9,19" splits into "45,46" and "9,19", while in "45,9" the first number has to give
    // back its comma and the pair is 45 and 9. The anchors keep a street address that merely
    // contains numbers from matching.
    static const QRegularExpression form = caseInsensitive(
        QStringLiteral("^(") + kNumber + QStringLiteral(")\\s*,\\s*(") + kNumber + QStringLiteral(")$"));
    return form;
}

const QRegularExpression &blankPairForm()
{
    // Has no capturing groups: it just confirms the shape, and parseNormalizedPair then splits the
    // text at the blank. "45,46 9,19" is such a pair with decimal commas.
    static const QRegularExpression form =
        caseInsensitive(QStringLiteral("^") + kNumber + QStringLiteral("\\s+") + kNumber
                        + QStringLiteral("$"));
    return form;
}

std::optional<double> parseComponent(const QString &text)
{
    QString number = text.trimmed();
    number.replace(u',', u'.');
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

std::optional<Coordinates> pairInRange(const QString &latitudeText, const QString &longitudeText)
{
    const std::optional<double> latitude = parseComponent(latitudeText);
    const std::optional<double> longitude = parseComponent(longitudeText);
    if (!latitude || !longitude)
        return std::nullopt;
    // Written as a negated range test so that NaN, for which every comparison is false, is refused
    // too. The limits themselves are valid.
    if (!(*latitude >= -90.0 && *latitude <= 90.0) || !(*longitude >= -180.0 && *longitude <= 180.0))
        return std::nullopt;
    return Coordinates{*latitude, *longitude};
}

QString normalizedPair(const QString &text)
{
    QString normalized = text;
    // Brackets turn into blanks before white space is collapsed and trimmed, since the anchored
    // forms tolerate nothing around the pair. "[45.46; 9.19]" ends up as "45.46, 9.19".
    for (const QChar bracket : {u'[', u']', u'(', u')'})
        normalized.replace(bracket, u' ');
    normalized.replace(u';', u',');
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    normalized.replace(whiteSpace, QStringLiteral(" "));
    return normalized.trimmed();
}

std::optional<Coordinates> parseNormalizedPair(const QString &text)
{
    const QString normalized = normalizedPair(text);
    const QRegularExpressionMatch commaPair = commaPairForm().match(normalized);
    if (commaPair.hasMatch()) {
        if (std::optional<Coordinates> pair = pairInRange(commaPair.captured(1), commaPair.captured(2)))
            return pair;
    }
    if (blankPairForm().match(normalized).hasMatch()) {
        static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
        const QStringList parts = normalized.split(whiteSpace, Qt::SkipEmptyParts);
        if (parts.size() >= 2)
            return pairInRange(parts.at(0), parts.at(1));
    }
    return std::nullopt;
}

// Expects trimmed text, because the placeholder is compared exactly. Text that parses as
// coordinates does not count as an address, so "45.46, 9.19" leads to a lookup.
bool isAddress(const QString &trimmed)
{
    return !trimmed.isEmpty() && trimmed != SessionLocationResolver::kAddressPlaceholder
        && !SessionLocationResolver::tryParseCoordinates(trimmed);
}

// Blank text is treated like absent text, which lets callers test for a value alone.
std::optional<QString> nonEmptyTrimmed(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// What the server function answers: its formatted address, else its components joined.
std::optional<QString> addressFromReply(const QVariantMap &reply)
{
    const QVariant formatted = reply.value(QStringLiteral("formattedAddress"));
    // The type is checked first, so a value of another type is not converted to text and the
    // components get their turn.
    if (formatted.typeId() == QMetaType::QString) {
        if (std::optional<QString> address = nonEmptyTrimmed(formatted.toString()))
            return address;
    }
    QStringList parts;
    // Entries that are not strings or are blank are skipped, so "Via Roma 1", "" and "Milano" give
    // "Via Roma 1, Milano" without a doubled comma. A missing list counts as empty.
    for (const QVariant &component : reply.value(QStringLiteral("components")).toList()) {
        if (component.typeId() != QMetaType::QString)
            continue;
        const QString part = component.toString().trimmed();
        if (!part.isEmpty())
            parts.append(part);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(", "));
}

} // namespace

// The location service is a child of this object and is deleted with it. The functions object is
// not owned and is watched through a guarded pointer.
SessionLocationResolver::SessionLocationResolver(Functions *functions, QObject *parent)
    : QObject(parent), m_functions(functions), m_location(new LocationService(this))
{
}

QCoro::Task<QString> SessionLocationResolver::resolveStartAddress(WorkSession session)
{
    // The key suffix must match the one in knownStartAddress, otherwise that method would miss
    // what was cached here. The two suffixes also keep both places of one session apart.
    co_return co_await resolveAddress(session.startAddress, session.id + QStringLiteral("_start"),
                                      session.startLatitude, session.startLocation,
                                      session.startLongitude);
}

QCoro::Task<QString> SessionLocationResolver::resolveEndAddress(WorkSession session)
{
    co_return co_await resolveAddress(session.endAddress, session.id + QStringLiteral("_end"),
                                      session.endLatitude, session.endLocation, session.endLongitude);
}

QCoro::Task<QString> SessionLocationResolver::resolveAddress(std::optional<QString> address, QString key,
                                                            std::optional<double> latitude,
                                                            std::optional<QString> location,
                                                            std::optional<double> longitude)
{
    // This includes a cached "no address" text, so a lookup that found nothing is not repeated for
    // the same key.
    if (std::optional<QString> known = knownAddress(address, key))
        co_return *std::move(known);
    const QString trimmedAddress = address.value_or(QString()).trimmed();

    // The resolver may be gone when a lookup returns (the window closed): then only the text
    // is handed back.
    const QPointer<SessionLocationResolver> self(this);
    // Both numbers are needed; one alone is ignored. When this lookup finds nothing, control goes
    // on to the coordinates in the text.
    if (latitude && longitude) {
        const std::optional<QString> found = co_await lookupAddress(*latitude, *longitude);
        if (!self)
            co_return found.value_or(kNoAddress);
        if (found) {
            m_cache.insert(key, *found);
            co_return QString(*found);
        }
    }
    const std::optional<QString> locationText = nonEmptyTrimmed(location);
    // The address is parsed just when the location is blank. With the location "Milano" and the
    // address "45.46, 9.19" nothing is parsed, and the result is the text for no address.
    const std::optional<Coordinates> parsed =
        tryParseCoordinates(locationText ? locationText : trimmedAddress);
    if (parsed) {
        const std::optional<QString> found = co_await lookupAddress(parsed->first, parsed->second);
        if (!self)
            co_return found.value_or(kNoAddress);
        if (found) {
            m_cache.insert(key, *found);
            co_return QString(*found);
        }
    }
    // The failure is cached as well, so knownAddress can answer from now on without another
    // request. Nothing in this class removes an entry, so it holds as long as this object lives.
    m_cache.insert(key, kNoAddress);
    co_return QString(kNoAddress);
}

QCoro::Task<std::optional<QString>> SessionLocationResolver::lookupAddress(double latitude, double longitude)
{
    const QPointer<SessionLocationResolver> self(this);
    const std::optional<QString> platform =
        nonEmptyTrimmed(co_await m_location->reverseGeocodeCoordinates(latitude, longitude));
    // An answer of the platform needs no member, so it is returned even if this object is gone by
    // now.
    if (platform)
        co_return platform;
    // The guard comes first because m_functions is a member and may be read only while this object
    // exists.
    if (!self || !m_functions)
        co_return std::nullopt;

    QVariantMap arguments{{QStringLiteral("latitude"), latitude},
                          {QStringLiteral("longitude"), longitude},
                          {QStringLiteral("language"), QStringLiteral("it")}};
    // Stays empty when the call throws, which the check after the block turns into no address.
    std::optional<QVariantMap> reply;
    try {
        reply = co_await m_functions->call(QStringLiteral("reverseGeocodeCoordinates"), arguments);
    } catch (...) {
        // No address is the answer to every failure of the lookup.
    }
    if (!reply)
        co_return std::nullopt;
    co_return addressFromReply(*reply);
}

std::optional<QString> SessionLocationResolver::knownStartAddress(const WorkSession &session) const
{
    return knownAddress(session.startAddress, session.id + QStringLiteral("_start"));
}

std::optional<QString> SessionLocationResolver::knownEndAddress(const WorkSession &session) const
{
    return knownAddress(session.endAddress, session.id + QStringLiteral("_end"));
}

std::optional<QString> SessionLocationResolver::knownAddress(const std::optional<QString> &address,
                                                             const QString &key) const
{
    QString trimmed = address.value_or(QString()).trimmed();
    // A usable stored address takes precedence over the cache; the placeholder, coordinates and
    // blank text fall through to it.
    if (isAddress(trimmed))
        return trimmed;
    return cached(key);
}

// Returns a copy, so the text stays valid when the cache changes later.
std::optional<QString> SessionLocationResolver::cached(const QString &key) const
{
    const auto hit = m_cache.constFind(key);
    if (hit == m_cache.cend())
        return std::nullopt;
    return *hit;
}

std::optional<Coordinates> SessionLocationResolver::tryParseCoordinates(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    for (const QRegularExpression &form : embeddedForms()) {
        const QRegularExpressionMatch match = form.match(trimmed);
        if (!match.hasMatch())
            continue;
        // A match whose parts are not numbers or lie out of range does not end the search; the
        // remaining forms and then the bare pair are still tried.
        if (std::optional<Coordinates> pair = pairInRange(match.captured(1), match.captured(2)))
            return pair;
    }
    return parseNormalizedPair(trimmed);
}

// Writes six decimals and a dot in every system language: 45.4642 and 9.19 give "Coordinate:
// 45.464200, 9.190000". tryParseCoordinates understands this text, so a change of its shape has to
// fit the forms there.
QString SessionLocationResolver::formatCoordinates(double latitude, double longitude)
{
    return QStringLiteral("Coordinate: ") + QString::number(latitude, 'f', 6) + QStringLiteral(", ")
        + QString::number(longitude, 'f', 6);
}

} // namespace tarvio
