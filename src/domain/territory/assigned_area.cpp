/*
 * Converts area documents to and from the values the pages work with, without calling the backend.
 * assignmentFields() builds a new document, while AssignedArea::fromData() reads a stored one
 * leniently: a value of an unexpected type is skipped or read as empty instead of failing the
 * whole area. Both directions pass street names through DistinctNames, because a street's name is
 * also its key in the statuses map. The name a StreetRecord ends up with is therefore what
 * subtitleOf() looks up and what streetStatusUpdate() should be given.
 */
#include "domain/territory/assigned_area.h"

#include "domain/company/record_fields.h"
#include "protocol/field_value.h"
#include "protocol/timestamp.h"

#include <QSet>

#include <algorithm>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

using record_fields::isNumber;
using record_fields::isText;

constexpr int kDefaultHouseNumbers = 100;

// A value that isn't text reads as empty, so callers need only one emptiness test to move on to
// their fallback.
QString trimmedText(const QVariant &value)
{
    return isText(value) ? value.toString().trimmed() : QString();
}

QVariantList listOf(const QVariant &value)
{
    // Both list types are accepted because a QVariant can hold a list of strings as either;
    // anything else reads as an empty list.
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
        return value.toList();
    return {};
}

// The n-th use of `name` (n from 2) becomes "name (n)", skipping spellings already taken.
class DistinctNames {
public:
    QString take(const QString &name)
    {
        QString distinct = name;
        // Each candidate is built from the original name, not from the last try. "Via Roma", "Via
        // Roma", "Via Roma (2)" become "Via Roma", "Via Roma (2)", "Via Roma (2) (2)", since the
        // third spelling is already taken by then.
        for (int n = 2; m_taken.contains(distinct); ++n)
            distinct = name % u" ("_s % QString::number(n) % u')';
        m_taken.insert(distinct);
        return distinct;
    }

private:
    QSet<QString> m_taken;
};

std::optional<QDateTime> timestampOf(const QVariant &value)
{
    // Only an exact Timestamp counts. A missing or null createdAt gives none, which leaves the
    // date out of the titles and keeps the area from expiring.
    if (value.typeId() != qMetaTypeId<Timestamp>())
        return std::nullopt;
    return value.value<Timestamp>().toDateTime().toLocalTime();
}

QString dayText(const QDateTime &moment)
{
    return moment.toString(u"dd/MM/yyyy"_s);
}

HouseStatuses statusesIn(const QVariant &entry)
{
    HouseStatuses statuses;
    if (entry.typeId() != QMetaType::QVariantMap)
        return statuses;
    const QVariantMap map = entry.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // A number is kept as its text, so 3 reads as "3". Entries of other types are dropped, and
        // their house numbers then show the default status.
        if (isText(it.value()) || isNumber(it.value()))
            statuses.insert(it.key(), it.value().toString());
    }
    return statuses;
}

std::optional<MapCoordinate> vertexOf(const QVariant &entry)
{
    if (entry.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = entry.toMap();
    const QVariant latitude = map.value(u"latitude"_s);
    const QVariant longitude = map.value(u"longitude"_s);
    // A vertex needs both coordinates as numbers; fromData() leaves out the ones that fail and
    // keeps the rest of the polygon in order.
    if (!isNumber(latitude) || !isNumber(longitude))
        return std::nullopt;
    return MapCoordinate::normalized(latitude.toDouble(), longitude.toDouble());
}

} // namespace

const QStringList &houseStatuses()
{
    static const QStringList statuses{u"presente"_s, u"assente"_s, u"interessato"_s, u"venduto"_s};
    return statuses;
}

QString defaultHouseStatus()
{
    return u"assente"_s;
}

EmployeeOption employeeOptionOf(const QString &documentId, const QVariantMap &data)
{
    QStringList parts;
    for (const QString &field : {u"name"_s, u"surname"_s}) {
        const QString part = trimmedText(data.value(field));
        if (!part.isEmpty())
            parts.append(part);
    }
    QString label = parts.join(u' ');
    // With " Anna " and a blank surname the label is "Anna"; the e-mail is read only when both
    // names are blank, and the document id last, so a nameless account can still be told apart.
    if (label.isEmpty())
        label = trimmedText(data.value(u"email"_s));
    if (label.isEmpty())
        label = documentId;
    return {documentId, label};
}

void sortByLabel(QList<EmployeeOption> &options)
{
    // The sort is stable, so employees with the same label keep the order they came in.
    std::stable_sort(options.begin(), options.end(), [](const EmployeeOption &left, const EmployeeOption &right) {
        return QString::compare(left.employeeName, right.employeeName, Qt::CaseSensitive) < 0;
    });
}

QList<StreetResult> withDistinctNames(QList<StreetResult> streets)
{
    DistinctNames names;
    for (StreetResult &street : streets)
        street.name = names.take(street.name);
    return streets;
}

QVariantMap assignmentFields(const QString &companyId, const EmployeeOption &employee,
                             const QList<StreetResult> &streets, const QList<MapCoordinate> &polygon,
                             const AssignmentAuthor &author)
{
    // The names are made distinct once, before both lists are filled, so that `streets` and
    // `streetDetails` carry the same spelling at the same position.
    const QList<StreetResult> distinct = withDistinctNames(streets);
    QStringList names;
    QVariantList details;
    for (const StreetResult &street : distinct) {
        names.append(street.name);
        details.append(QVariantMap{{u"name"_s, street.name}, {u"civics"_s, QVariant(street.civics).toList()}});
    }
    QVariantList vertices;
    for (const MapCoordinate &vertex : polygon)
        vertices.append(QVariantMap{{u"latitude"_s, vertex.latitude}, {u"longitude"_s, vertex.longitude}});
    // An empty text is stored as null as well, so readers see one form of "unknown".
    const auto textOrNull = [](const std::optional<QString> &value) {
        return value && !value->isEmpty() ? QVariant(*value) : QVariant::fromValue(nullptr);
    };
    return {
        {u"companyId"_s, companyId},
        {u"employeeId"_s, employee.employeeId},
        {u"employeeName"_s, employee.employeeName},
        {u"streets"_s, QVariant(names).toList()},
        {u"streetDetails"_s, details},
        {u"polygon"_s, vertices},
        {u"city"_s, names.isEmpty() ? QString() : names.first()},
        {u"createdAt"_s, FieldValue::serverTimestamp()},
        {u"createdBy"_s, textOrNull(author.uid)},
        {u"createdByEmail"_s, textOrNull(author.email)},
    };
}

QList<StreetRecord> streetRecordsFromData(const QVariantMap &data)
{
    DistinctNames names;
    QList<StreetRecord> records;
    const QVariantList details = listOf(data.value(u"streetDetails"_s));
    if (!details.isEmpty()) {
        for (const QVariant &entry : details) {
            // An entry that isn't a map is treated as an empty one and still yields a street
            // called "Via", so there is one record per entry. Two such entries become "Via" and
            // "Via (2)".
            const QVariantMap detail = entry.typeId() == QMetaType::QVariantMap ? entry.toMap() : QVariantMap();
            QString name = trimmedText(detail.value(u"name"_s));
            if (name.isEmpty())
                name = u"Via"_s;
            QStringList civics;
            for (const QVariant &civic : listOf(detail.value(u"civics"_s))) {
                const QString number = trimmedText(civic);
                if (!number.isEmpty())
                    civics.append(number);
            }
            // The distinct name depends on the entries before it, so reading the same details in
            // the same order gives the same keys each time.
            records.append({names.take(name), civics});
        }
        return records;
    }
    for (const QVariant &entry : listOf(data.value(u"streets"_s))) {
        // These names are taken as stored, without trimming, unlike those from the street details.
        if (isText(entry))
            records.append({names.take(entry.toString()), {}});
    }
    return records;
}

QStringList offeredHouseNumbers(const StreetRecord &street)
{
    if (!street.civics.isEmpty())
        return street.civics;
    QStringList numbers;
    numbers.reserve(kDefaultHouseNumbers);
    for (int number = 1; number <= kDefaultHouseNumbers; ++number)
        numbers.append(QString::number(number));
    return numbers;
}

QList<std::pair<FieldPath, QVariant>> streetStatusUpdate(const QString &street, const HouseStatuses &statuses)
{
    // The statuses are copied into a QVariantMap because that is the type statusesIn() accepts
    // when the document is read again. Empty `statuses` write an empty map, which clears the
    // street.
    QVariantMap value;
    for (auto it = statuses.cbegin(); it != statuses.cend(); ++it)
        value.insert(it.key(), it.value());
    return {{FieldPath({u"streetStatuses"_s, street}), value}};
}

AssignedArea AssignedArea::fromData(const QString &id, const QVariantMap &data)
{
    AssignedArea area;
    area.id = id;
    area.city = trimmedText(data.value(u"city"_s));
    area.createdAt = timestampOf(data.value(u"createdAt"_s));
    // This counts the raw `streets` entries, whatever their type, whereas area.streets may come
    // from `streetDetails`; the row title and the streets heading can therefore show different
    // numbers.
    area.streetCount = listOf(data.value(u"streets"_s)).size();
    area.streets = streetRecordsFromData(data);
    for (const QVariant &entry : listOf(data.value(u"polygon"_s))) {
        if (const std::optional<MapCoordinate> vertex = vertexOf(entry))
            area.polygon.append(*vertex);
    }
    const QVariant stored = data.value(u"streetStatuses"_s);
    if (stored.typeId() == QMetaType::QVariantMap) {
        const QVariantMap byStreet = stored.toMap();
        // The keys are kept exactly as stored, since a street finds its statuses only when its
        // name matches the key character for character.
        for (auto it = byStreet.cbegin(); it != byStreet.cend(); ++it)
            area.statuses.insert(it.key(), statusesIn(it.value()));
    }
    return area;
}

QString AssignedArea::rowTitle() const
{
    QStringList parts;
    if (!city.isEmpty())
        parts.append(city);
    if (createdAt)
        parts.append(dayText(*createdAt));
    // The street count is always present, so the title is never empty: an area with neither city
    // nor date reads "Vie: 0" when it has no streets.
    parts.append(u"Vie: "_s % QString::number(streetCount));
    return parts.join(u" - "_s);
}

QString AssignedArea::streetsHeading() const
{
    QString heading = u"Vie incluse ("_s % QString::number(streets.size()) % u')';
    if (!city.isEmpty())
        heading += u" - "_s % city;
    if (createdAt)
        heading += u" ("_s % dayText(*createdAt) % u')';
    return heading;
}

QString AssignedArea::subtitleOf(const StreetRecord &street) const
{
    QString subtitle = u"Civici: "_s % (street.civics.isEmpty() ? u"n/d"_s : street.civics.join(u", "_s));
    const HouseStatuses stored = statusesOf(street.name);
    if (stored.isEmpty())
        return subtitle;
    // The sheet's order of house numbers first, then any others the document holds.
    QStringList seen;
    const auto note = [&seen](const QString &status) {
        if (!seen.contains(status))
            seen.append(status);
    };
    // The map is sorted by text, where "10" comes before "2". With 2 "venduto" and 10 "assente"
    // and no own house numbers, walking 1 to 100 lists "venduto, assente", where the map's order
    // would give the reverse.
    for (const QString &number : offeredHouseNumbers(street)) {
        const auto found = stored.constFind(number);
        if (found != stored.cend())
            note(found.value());
    }
    // Statuses already noted are ignored by `note`, so this pass adds only those found solely on
    // house numbers the sheet doesn't offer.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        note(it.value());
    return subtitle % u" | Stato: "_s % seen.join(u", "_s);
}

bool isExpiredArea(const QVariantMap &data, const QDateTime &now)
{
    const std::optional<QDateTime> created = timestampOf(data.value(u"createdAt"_s));
    // The comparison is strict: an area created exactly 365 days ago is kept, and one a second
    // older is expired. An area without a readable createdAt never expires.
    return created && *created < now.addSecs(-kAreaRetentionSeconds);
}

} // namespace tarvio
