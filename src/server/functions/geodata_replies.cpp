/*
 * Writes the Overpass QL queries and turns the JSON answers of Overpass and Nominatim into variant
 * maps and lists. Nothing here keeps state or touches the network; each function works on its
 * arguments alone. Overpass answers go through overpassElements, which refuses unreadable or
 * partial ones before an element is read, while geocoder answers go through parse directly.
 * Missing or mistyped text fields read as empty and are skipped, so a sparse element does not
 * spoil the rest of an answer.
 */
#include "server/functions/geodata_replies.h"

#include "protocol/backend_error.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace tarvio::geodata {

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void throwUnreadable()
{
    throw BackendError(ErrorCode::Unavailable,
                       u"Servizio geodati non raggiungibile: risposta non valida."_s);
}

// Checks the syntax only. Callers that go on with object() get an empty object from a JSON array,
// and so see missing fields rather than a crash.
QJsonDocument parse(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throwUnreadable();
    return document;
}

// Fixed notation keeps exponents out of the query: 0.00001 is written "0.0000100", not "1e-05".
QString coordinate(double value)
{
    return QString::number(value, 'f', 7);
}

// A timeout of zero or less is raised to 1 second.
QString header(int timeoutSeconds)
{
    return u"[out:json][timeout:"_s % QString::number(std::max(timeoutSeconds, 1)) % u"];\n"_s;
}

// Overpass wants "lat lon lat lon ..." for a polygon filter.
QString polygonFilter(const QList<Vertex> &polygon)
{
    // Latitude comes first in each pair: (45.5, 9.25) adds "45.5000000 9.2500000".
    QStringList numbers;
    for (const Vertex &vertex : polygon)
        numbers << coordinate(vertex.latitude) << coordinate(vertex.longitude);
    return u"poly:\""_s % numbers.join(u' ') % u'"';
}

QString trimmedText(const QJsonObject &object, const QString &key)
{
    return object.value(key).toString().trimmed();
}

// The order of the keys is their priority; a value of blanks only counts as absent and the next
// key is tried.
QString firstOf(const QJsonObject &object, std::initializer_list<QString> keys)
{
    for (const QString &key : keys) {
        const QString value = trimmedText(object, key);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// Skipping empty parts avoids stray separators: "", "Milano" and "MI" give "Milano MI".
QString joinPresent(const QStringList &parts, const QString &separator)
{
    QStringList present;
    for (const QString &part : parts)
        if (!part.isEmpty())
            present << part;
    return present.join(separator);
}

// "IT-MI" → "MI": the province as Italian addresses write it after the town.
QString provinceCode(const QJsonObject &address)
{
    const QString code = trimmedText(address, u"ISO3166-2-lvl6"_s);
    // Only "IT-" and exactly two more characters pass; for other codes the province is empty and
    // drops out of the address line.
    if (!code.startsWith(u"IT-") || code.size() != 5)
        return {};
    return code.mid(3);
}

// Gives at most two lines, street and town. An empty list tells addressFromReverse to fall back on
// the display name.
QStringList italianAddressLines(const QJsonObject &address)
{
    const QString street = firstOf(address, {u"road"_s, u"pedestrian"_s, u"square"_s, u"footway"_s,
                                             u"cycleway"_s, u"path"_s, u"place"_s});
    // A house number without a street would mean nothing, so it is dropped.
    const QString number = street.isEmpty() ? QString() : trimmedText(address, u"house_number"_s);
    const QString locality = firstOf(address, {u"city"_s, u"town"_s, u"village"_s,
                                               u"municipality"_s, u"hamlet"_s});
    const QString streetLine = joinPresent({street, number}, u" "_s);
    const QString localityLine =
        joinPresent({trimmedText(address, u"postcode"_s), locality, provinceCode(address)}, u" "_s);
    QStringList lines;
    for (const QString &line : {streetLine, localityLine})
        if (!line.isEmpty())
            lines << line;
    return lines;
}

QStringList displayNameParts(const QString &displayName)
{
    QStringList parts;
    for (const QString &part : displayName.split(u','))
        if (!part.trimmed().isEmpty())
            parts << part.trimmed();
    return parts;
}

QVariantList toVariantList(const QStringList &texts)
{
    QVariantList list;
    for (const QString &text : texts)
        list.append(text);
    return list;
}

double degrees(const QJsonValue &value)
{
    bool ok = value.isDouble();
    double number = value.toDouble();
    if (value.isString())
        number = value.toString().toDouble(&ok);
    return ok && std::isfinite(number) ? number : NAN;
}

QJsonArray overpassElements(const QByteArray &json)
{
    const QJsonObject answer = parse(json).object();
    // Overpass answers 200 with a remark when it gave up half-way: the list would be partial.
    if (answer.value(u"remark"_s).toString().contains(u"error"))
        throw BackendError(ErrorCode::Unavailable,
                           u"Servizio geodati non raggiungibile: ricerca non completata."_s);
    const QJsonValue elements = answer.value(u"elements"_s);
    // An empty array passes: an area without streets gives an empty list, not an error.
    if (!elements.isArray())
        throwUnreadable();
    return elements.toArray();
}

QJsonObject tagsOf(const QJsonValue &element)
{
    return element.toObject().value(u"tags"_s).toObject();
}

// The set answers whether a name was seen, the list keeps the order of arrival. Names are compared
// exactly, so "Via Roma" and "via Roma" both stay.
class DistinctNames {
public:
    void add(const QString &name)
    {
        if (!name.isEmpty() && !m_seen.contains(name)) {
            m_seen.insert(name);
            m_names << name;
        }
    }
    QVariantList toList() const { return toVariantList(m_names); }

private:
    QSet<QString> m_seen;
    QStringList m_names;
};

// Each highway element adds at most one name, the first of nameKeys that it has.
QVariantList namesFrom(const QByteArray &json, std::initializer_list<QString> nameKeys)
{
    DistinctNames names;
    for (const QJsonValue &element : overpassElements(json)) {
        const QJsonObject tags = tagsOf(element);
        if (tags.contains(u"highway"_s))
            names.add(firstOf(tags, nameKeys));
    }
    return names.toList();
}

// House numbers in the order people read them: 2 before 10, 10 before 10A.
bool civicBefore(const QString &a, const QString &b)
{
    const auto leadingNumber = [](const QString &text) {
        qsizetype digits = 0;
        while (digits < text.size() && text.at(digits).isDigit())
            ++digits;
        // At most nine digits are converted, which cannot overflow: "12B" gives 2 digits and the
        // number 12.
        return std::pair(digits, digits > 0 ? text.left(std::min<qsizetype>(digits, 9)).toLongLong() : 0LL);
    };
    const auto [digitsA, numberA] = leadingNumber(a);
    const auto [digitsB, numberB] = leadingNumber(b);
    // Texts without a leading number go last: "7" comes before "SNC".
    if ((digitsA > 0) != (digitsB > 0))
        return digitsA > 0;
    if (numberA != numberB)
        return numberA < numberB;
    // With equal numbers the text decides, ignoring case: "10", "10a", "10B".
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

// OpenStreetMap joins several numbers of one entrance with ";" (sometimes ",").
QStringList civicsOf(const QString &housenumber)
{
    // "12;14, 16" gives 12, 14 and 16; empty pieces are dropped.
    QStringList civics;
    for (const QString &part : housenumber.split(QRegularExpression(u"[;,]"_s)))
        if (!part.trimmed().isEmpty())
            civics << part.trimmed();
    return civics;
}

} // namespace

QString nearbyStreetsQuery(const Vertex &centre, double radiusMeters, int timeoutSeconds)
{
    return header(timeoutSeconds) % u"way(around:"_s % QString::number(radiusMeters, 'f', 1) % u','
         % coordinate(centre.latitude) % u',' % coordinate(centre.longitude)
         % u")[\"highway\"][\"name\"];\nout tags;"_s;
}

// The union joins two selections: named highways, and nodes, ways or relations that carry both a
// street and a house number. streetsWithCivics tells them apart again by their tags.
QString streetsWithCivicsQuery(const QList<Vertex> &polygon, int timeoutSeconds)
{
    const QString area = polygonFilter(polygon);
    return header(timeoutSeconds) % u"(\n  way("_s % area % u")[\"highway\"][\"name\"];\n  nwr("_s % area
         % u")[\"addr:street\"][\"addr:housenumber\"];\n);\nout tags;"_s;
}

// The key is matched by a pattern, so a way needs just one of the three tags, with a value that is
// not empty.
QString routesQuery(const QList<Vertex> &polygon, int timeoutSeconds)
{
    return header(timeoutSeconds) % u"way("_s % polygonFilter(polygon)
         % u")[\"highway\"][~\"^(name|official_name|ref)$\"~\".\"];\nout tags;"_s;
}

QVariantMap addressFromReverse(const QByteArray &json)
{
    const QJsonObject answer = parse(json).object();
    // The geocoder reports a point without an address through an "error" field in otherwise
    // readable JSON, hence NotFound and not Unavailable.
    if (answer.contains(u"error"_s))
        throw BackendError(ErrorCode::NotFound, u"Nessun indirizzo trovato per queste coordinate."_s);
    QStringList components = italianAddressLines(answer.value(u"address"_s).toObject());
    if (components.isEmpty())
        components = displayNameParts(answer.value(u"display_name"_s).toString());
    if (components.isEmpty())
        throw BackendError(ErrorCode::NotFound, u"Nessun indirizzo trovato per queste coordinate."_s);
    return {{u"formattedAddress"_s, components.join(u", "_s)}, {u"components"_s, toVariantList(components)}};
}

QVariantMap positionFromSearch(const QByteArray &json)
{
    const QJsonDocument document = parse(json);
    if (!document.isArray())
        throwUnreadable();
    // Takes the first usable entry: one with a missing coordinate or a latitude of 91 is passed
    // over. An empty array falls through to NotFound.
    for (const QJsonValue &entry : document.array()) {
        const QJsonObject place = entry.toObject();
        const double latitude = degrees(place.value(u"lat"_s));
        const double longitude = degrees(place.value(u"lon"_s));
        if (std::isnan(latitude) || std::isnan(longitude) || std::abs(latitude) > 90
            || std::abs(longitude) > 180)
            continue;
        return {{u"latitude"_s, latitude},
                {u"longitude"_s, longitude},
                {u"displayName"_s, trimmedText(place, u"display_name"_s)}};
    }
    throw BackendError(ErrorCode::NotFound, u"Nessuna posizione trovata per l'indirizzo indicato."_s);
}

QVariantList streetNames(const QByteArray &json)
{
    return namesFrom(json, {u"name"_s});
}

// A road with both a name and a ref is listed by its name only; the ref serves where the other two
// are absent.
QVariantList routeNames(const QByteArray &json)
{
    return namesFrom(json, {u"name"_s, u"official_name"_s, u"ref"_s});
}

QVariantList streetsWithCivics(const QByteArray &json)
{
    QStringList order;
    QHash<QString, QStringList> civicsByStreet;
    // contains() must be asked before operator[], which creates the entry; otherwise the name
    // would never reach order.
    const auto street = [&](const QString &name) -> QStringList & {
        if (!civicsByStreet.contains(name))
            order << name;
        return civicsByStreet[name];
    };
    for (const QJsonValue &element : overpassElements(json)) {
        const QJsonObject tags = tagsOf(element);
        // A name counts as a street only on a highway: other elements may carry the name of a shop
        // or building.
        const QString highway = tags.contains(u"highway"_s) ? trimmedText(tags, u"name"_s) : QString();
        if (!highway.isEmpty())
            street(highway);
        const QString addressStreet = trimmedText(tags, u"addr:street"_s);
        if (addressStreet.isEmpty())
            continue;
        // This reference points into the hash and holds only until the next street() call may
        // insert, so it is fetched after the one above.
        QStringList &civics = street(addressStreet);
        for (const QString &civic : civicsOf(tags.value(u"addr:housenumber"_s).toString()))
            if (!civics.contains(civic))
                civics << civic;
    }
    QVariantList streets;
    for (const QString &name : std::as_const(order)) {
        // Only the house numbers are sorted; the streets keep the order in which they first
        // appeared.
        QStringList civics = civicsByStreet.value(name);
        std::sort(civics.begin(), civics.end(), civicBefore);
        streets.append(QVariantMap{{u"name"_s, name}, {u"civics"_s, toVariantList(civics)}});
    }
    return streets;
}

} // namespace tarvio::geodata
