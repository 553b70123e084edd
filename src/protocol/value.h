#pragma once

#include "field_path.h"
#include "field_value.h"
#include "geo_point.h"
#include "timestamp.h"

#include <QVariant>
#include <optional>

namespace tarvio {

// A document value is a QVariant holding one of these kinds. Null is an invalid QVariant.
enum class ValueKind {
    Null,
    Boolean,
    Integer,   // qint64
    Double,
    Timestamp,
    String,
    Bytes,
    Reference, // reserved: never produced by this engine, ordered as the hosted database does
    GeoPoint,
    Array,     // QVariantList
    Map,       // QVariantMap
    Sentinel,  // FieldValue, only in data being written
    Unsupported,
};

// The cross-type order of values: null < bool < numbers < timestamps < strings < bytes
// < references < geopoints < arrays < maps. Integers and doubles share one rank.
int typeRank(ValueKind kind);

// A QDateTime reports Timestamp (and an invalid one Unsupported): normalizeValue() turns it into
// a Timestamp before it is stored.
ValueKind valueKind(const QVariant &value);

// Brings a value given by a caller into its stored form: int, uint and long become qint64,
// float becomes double, QDateTime becomes Timestamp, QStringList and QVariantHash become list
// and map, nullptr becomes null. Returns std::nullopt for a type a document cannot hold.
std::optional<QVariant> normalizeValue(const QVariant &value);

// Timestamps lie in 0001-01-01T00:00:00Z .. 9999-12-31T23:59:59.999999Z, geopoints on the
// globe (latitude -90..90, longitude -180..180, neither NaN). False for a scalar outside that;
// containers are not looked into.
bool isWithinValueRange(const QVariant &value);

// Total order of the hosted database: -1, 0 or 1. NaN sorts below every other number and equals
// itself; 1 and 1.0 compare equal; strings compare by their UTF-8 bytes.
int compareValues(const QVariant &a, const QVariant &b);
bool valuesEqual(const QVariant &a, const QVariant &b);
// Strings in the order of their UTF-8 bytes (code point order), which QString::compare does not
// follow for characters beyond U+FFFF. Document ids sort this way too.
int compareStrings(QStringView a, QStringView b);

// Field access through a path of map keys; std::nullopt when the field is absent.
std::optional<QVariant> valueAt(const QVariantMap &data, const FieldPath &path);

} // namespace tarvio
