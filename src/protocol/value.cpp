/*
 * Sorts QVariants into the kinds a document knows, brings them into their stored form and puts
 * them in one order. valueKind is the base: normalizing, range checking and comparing each switch
 * on its answer. compareValues settles different ranks first and looks at the contents only within
 * one rank, coming back to itself through compareArrays and compareMaps for nested values. It also
 * takes values that were not normalized, such as a QDateTime beside a Timestamp, and converts them
 * as it goes.
 */
#include "value.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tarvio {

namespace {

void registerProtocolMetaTypes()
{
    // Registration by name lets queued connections and QMetaType::fromName() find the types.
    qRegisterMetaType<Timestamp>("tarvio::Timestamp");
    qRegisterMetaType<GeoPoint>("tarvio::GeoPoint");
    qRegisterMetaType<FieldValue>("tarvio::FieldValue");
}
// Runs during static initialization, so the types are registered without a call from anyone.
Q_CONSTRUCTOR_FUNCTION(registerProtocolMetaTypes)

template<typename T>
int threeWay(const T &a, const T &b)
{
    // Needs only operator< and subtracts no values, so it cannot overflow: for 3 and 5 it gives 0
    // - 1 = -1.
    return int(b < a) - int(a < b);
}

int sign(qsizetype difference)
{
    // Reduces a difference of sizes to -1, 0 or 1; narrowing a 64-bit difference to int could
    // change its sign.
    return threeWay<qsizetype>(difference, 0);
}

ValueKind kindOfCustomType(const QVariant &value)
{
    // Ids of custom types are given out at run time, so they cannot be case labels in valueKind
    // and are compared here instead.
    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<Timestamp>())
        return ValueKind::Timestamp;
    if (type == QMetaType::fromType<GeoPoint>())
        return ValueKind::GeoPoint;
    if (type == QMetaType::fromType<FieldValue>())
        return ValueKind::Sentinel;
    return ValueKind::Unsupported;
}

Timestamp timestampOf(const QVariant &value)
{
    // QDateTime and Timestamp share one kind, so code that sees ValueKind::Timestamp must not
    // assume which of the two the variant holds.
    if (value.typeId() == QMetaType::QDateTime)
        return Timestamp::fromDateTime(value.toDateTime());
    return value.value<Timestamp>();
}

int compareDoubles(double a, double b)
{
    const bool aNan = std::isnan(a);
    const bool bNan = std::isnan(b);
    // NaN against 1 gives 0 - 1 = -1, and two NaNs give 0. With operator< alone NaN would tie with
    // every number, and sorting needs a consistent order.
    if (aNan || bNan)
        return int(bNan) - int(aNan);
    return threeWay(a, b);
}

// Exact: a double beyond 2^53 is not rounded through, nor an integer converted to double.
int compareIntegerWithDouble(qint64 integer, double number)
{
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (std::isnan(number))
        return 1;
    // Both bounds are checked before the cast below, which is undefined for a double outside
    // qint64. 2^63 itself is already too large, while -2^63 still fits, hence >= here and < there.
    if (number >= kTwoTo63)
        return -1;
    if (number < -kTwoTo63)
        return 1;
    // The whole parts decide first, then the fraction: 2 against 2.5 ties at 2 and the fraction
    // 0.5 gives -1; -2 against -2.5 ties at -2 and -0.5 gives 1.
    const double whole = std::trunc(number);
    const auto wholeInteger = static_cast<qint64>(whole);
    if (integer != wholeInteger)
        return integer < wholeInteger ? -1 : 1;
    const double fraction = number - whole;
    return fraction > 0 ? -1 : (fraction < 0 ? 1 : 0);
}

int compareNumbers(const QVariant &a, ValueKind kindA, const QVariant &b, ValueKind kindB)
{
    const bool aInteger = kindA == ValueKind::Integer;
    const bool bInteger = kindB == ValueKind::Integer;
    if (aInteger && bInteger)
        return threeWay(a.toLongLong(), b.toLongLong());
    if (aInteger)
        return compareIntegerWithDouble(a.toLongLong(), b.toDouble());
    // The helper wants the integer first, so the operands are swapped and the result is negated.
    if (bInteger)
        return -compareIntegerWithDouble(b.toLongLong(), a.toDouble());
    return compareDoubles(a.toDouble(), b.toDouble());
}

int compareBytes(const QByteArray &a, const QByteArray &b)
{
    const qsizetype common = std::min(a.size(), b.size());
    if (common > 0) {
        // memcmp compares unsigned bytes, so 0x80 sorts above 0x7f; its result can have any size
        // and is cut down to a sign.
        const int result = std::memcmp(a.constData(), b.constData(), size_t(common));
        if (result != 0)
            return threeWay(result, 0);
    }
    return sign(a.size() - b.size());
}

int compareGeoPoints(const GeoPoint &a, const GeoPoint &b)
{
    if (const int byLatitude = compareDoubles(a.latitude, b.latitude))
        return byLatitude;
    return compareDoubles(a.longitude, b.longitude);
}

int compareArrays(const QVariantList &a, const QVariantList &b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        // The first differing element decides, and a list that is a prefix of the other comes
        // first: [1, 2] < [1, 2, 0] < [2].
        if (const int result = compareValues(a.at(i), b.at(i)))
            return result;
    }
    return sign(a.size() - b.size());
}

using MapEntries = QList<QVariantMap::const_iterator>;

// Collects iterators rather than copies of keys and values, so the map must outlive the list and
// stay unchanged meanwhile.
MapEntries entriesInKeyOrder(const QVariantMap &map)
{
    MapEntries entries;
    entries.reserve(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        entries.append(it);
    // QMap sorts by UTF-16 units; the stored order is that of UTF-8 bytes.
    std::sort(entries.begin(), entries.end(), [](const auto &x, const auto &y) {
        return compareStrings(x.key(), y.key()) < 0;
    });
    return entries;
}

int compareMaps(const QVariantMap &a, const QVariantMap &b)
{
    const MapEntries entriesA = entriesInKeyOrder(a);
    const MapEntries entriesB = entriesInKeyOrder(b);
    const qsizetype common = std::min(entriesA.size(), entriesB.size());
    for (qsizetype i = 0; i < common; ++i) {
        // At each position the key counts before the value: {a: 2} sorts below {b: 1}. Only when
        // all shared positions tie does the number of entries decide.
        if (const int byKey = compareStrings(entriesA.at(i).key(), entriesB.at(i).key()))
            return byKey;
        if (const int byValue = compareValues(entriesA.at(i).value(), entriesB.at(i).value()))
            return byValue;
    }
    return sign(entriesA.size() - entriesB.size());
}

// Decodes one code point; a lone surrogate stands for itself, so that every string has an order.
char32_t nextCodePoint(QStringView text, qsizetype &index)
{
    const QChar unit = text.at(index++);
    // Pairs must be joined for code point order: U+1F600 starts with the unit 0xD83D, below U+FF21
    // as a unit but above it as a code point. The index moves by two units for a pair, else by
    // one.
    if (unit.isHighSurrogate() && index < text.size() && text.at(index).isLowSurrogate())
        return QChar::surrogateToUcs4(unit, text.at(index++));
    return unit.unicode();
}

std::optional<QVariant> normalizeList(const QVariantList &list)
{
    QVariantList normalized;
    normalized.reserve(list.size());
    for (const QVariant &element : list) {
        std::optional<QVariant> value = normalizeValue(element);
        // One element that cannot be stored refuses the whole list, and through the recursion
        // whatever contains it.
        if (!value)
            return std::nullopt;
        normalized.append(std::move(*value));
    }
    return QVariant(normalized);
}

std::optional<QVariant> normalizeMap(const QVariant &value)
{
    QVariantMap normalized;
    // A hash has no order of its own; inserting its entries into a QVariantMap sorts them by key.
    if (value.typeId() == QMetaType::QVariantHash) {
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
            std::optional<QVariant> element = normalizeValue(it.value());
            if (!element)
                return std::nullopt;
            normalized.insert(it.key(), std::move(*element));
        }
        return QVariant(normalized);
    }
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        std::optional<QVariant> element = normalizeValue(it.value());
        if (!element)
            return std::nullopt;
        normalized.insert(it.key(), std::move(*element));
    }
    return QVariant(normalized);
}

} // namespace

// Sentinel and Unsupported get ranks after the maps, so that compareValues can place them too
// instead of failing.
int typeRank(ValueKind kind)
{
    switch (kind) {
    case ValueKind::Null: return 0;
    case ValueKind::Boolean: return 1;
    case ValueKind::Integer:
    case ValueKind::Double: return 2;
    case ValueKind::Timestamp: return 3;
    case ValueKind::String: return 4;
    case ValueKind::Bytes: return 5;
    case ValueKind::Reference: return 6;
    case ValueKind::GeoPoint: return 7;
    case ValueKind::Array: return 8;
    case ValueKind::Map: return 9;
    case ValueKind::Sentinel: return 10;
    case ValueKind::Unsupported: return 11;
    }
    return 11;
}

// The type alone decides except for the wide unsigned types and QDateTime, where the value counts:
// 2^63 - 1 in a qulonglong is an Integer, 2^63 is Unsupported because it does not fit qint64.
ValueKind valueKind(const QVariant &value)
{
    switch (value.typeId()) {
    // An invalid QVariant has UnknownType. A QVariant holding a null QString still counts as a
    // String.
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return ValueKind::Null;
    case QMetaType::Bool:
        return ValueKind::Boolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return ValueKind::Integer;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return value.toULongLong() <= quint64(std::numeric_limits<qint64>::max())
            ? ValueKind::Integer
            : ValueKind::Unsupported;
    case QMetaType::Double:
    case QMetaType::Float:
        return ValueKind::Double;
    case QMetaType::QDateTime:
        return value.toDateTime().isValid() ? ValueKind::Timestamp : ValueKind::Unsupported;
    case QMetaType::QString:
        return ValueKind::String;
    case QMetaType::QByteArray:
        return ValueKind::Bytes;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return ValueKind::Array;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return ValueKind::Map;
    default:
        return kindOfCustomType(value);
    }
}

// Callers must tell two empty results apart: an optional holding an invalid QVariant is a stored
// null, while an empty optional means refusal.
std::optional<QVariant> normalizeValue(const QVariant &value)
{
    switch (valueKind(value)) {
    case ValueKind::Null: return QVariant();
    case ValueKind::Boolean: return QVariant(value.toBool());
    case ValueKind::Integer: return QVariant(qint64(value.toLongLong()));
    case ValueKind::Double: return QVariant(value.toDouble());
    case ValueKind::Timestamp: return QVariant::fromValue(timestampOf(value));
    case ValueKind::String:
    case ValueKind::Bytes:
    case ValueKind::GeoPoint:
    // A sentinel goes through as it came; its operand is not normalized here.
    case ValueKind::Sentinel: return value;
    case ValueKind::Array: return normalizeList(value.toList());
    case ValueKind::Map: return normalizeMap(value);
    case ValueKind::Reference:
    case ValueKind::Unsupported: return std::nullopt;
    }
    return std::nullopt;
}

bool isWithinValueRange(const QVariant &value)
{
    constexpr qint64 kEarliestMicros = -62'135'596'800'000'000;
    constexpr qint64 kLatestMicros = 253'402'300'799'999'999;
    constexpr qint64 kMicrosPerMilli = 1000;
    switch (valueKind(value)) {
    case ValueKind::Timestamp: {
        // Judged before the conversion to microseconds, which could overflow far out.
        if (value.typeId() == QMetaType::QDateTime) {
            const qint64 millis = value.toDateTime().toMSecsSinceEpoch();
            // The upper bound loses its last three digits in the division, which still covers the
            // last whole millisecond of the range.
            return millis >= kEarliestMicros / kMicrosPerMilli
                && millis <= kLatestMicros / kMicrosPerMilli;
        }
        const qint64 micros = value.value<Timestamp>().micros();
        return micros >= kEarliestMicros && micros <= kLatestMicros;
    }
    case ValueKind::GeoPoint: {
        const auto point = value.value<GeoPoint>();
        // Written so that NaN fails both.
        return point.latitude >= -90 && point.latitude <= 90 && point.longitude >= -180
            && point.longitude <= 180;
    }
    default:
        return true;
    }
}

int compareStrings(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = nextCodePoint(a, i);
        const char32_t y = nextCodePoint(b, j);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // The loop goes on only while code points match, so here one string is a prefix of the other:
    // "ab" against "abc" gives 0 - 1 = -1.
    return int(i < a.size()) - int(j < b.size());
}

int compareValues(const QVariant &a, const QVariant &b)
{
    const ValueKind kindA = valueKind(a);
    const ValueKind kindB = valueKind(b);
    const int rankA = typeRank(kindA);
    const int rankB = typeRank(kindB);
    if (rankA != rankB)
        return rankA < rankB ? -1 : 1;
    switch (kindA) {
    case ValueKind::Boolean:
        return int(a.toBool()) - int(b.toBool());
    case ValueKind::Integer:
    case ValueKind::Double:
        return compareNumbers(a, kindA, b, kindB);
    case ValueKind::Timestamp:
        return threeWay(timestampOf(a), timestampOf(b));
    case ValueKind::String:
        return compareStrings(a.toString(), b.toString());
    case ValueKind::Bytes:
        return compareBytes(a.toByteArray(), b.toByteArray());
    case ValueKind::GeoPoint:
        return compareGeoPoints(a.value<GeoPoint>(), b.value<GeoPoint>());
    case ValueKind::Array:
        return compareArrays(a.toList(), b.toList());
    case ValueKind::Map:
        return compareMaps(a.toMap(), b.toMap());
    // Kinds without an order of their own tie: two nulls are equal, and so are two sentinels
    // whatever they hold.
    case ValueKind::Null:
    case ValueKind::Reference:
    case ValueKind::Sentinel:
    case ValueKind::Unsupported:
        return 0;
    }
    return 0;
}

bool valuesEqual(const QVariant &a, const QVariant &b)
{
    // Built on the comparison, so that equality cannot disagree with the order.
    return compareValues(a, b) == 0;
}

std::optional<QVariant> valueAt(const QVariantMap &data, const FieldPath &path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QVariantMap *level = &data;
    QVariantMap nested;
    const QStringList &segments = path.segments();
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        const auto it = level->constFind(segments.at(i));
        // A missing key and a value that is not a map both end the walk as an absent field.
        if (it == level->cend() || valueKind(*it) != ValueKind::Map)
            return std::nullopt;
        // toMap() yields its own map before the assignment replaces the one `it` may point into;
        // `it` must not be used after this line.
        nested = it->toMap();
        level = &nested;
    }
    const auto it = level->constFind(segments.back());
    if (it == level->cend())
        return std::nullopt;
    // A field that is present but null comes back as an optional holding an invalid QVariant, not
    // as std::nullopt.
    return *it;
}

} // namespace tarvio
