#pragma once

#include <QByteArray>
#include <QCborValue>
#include <QVariant>

namespace tarvio {

// CBOR form of values, used on disk and on the wire. Integers stay integers and doubles stay
// doubles; timestamps, geopoints and sentinels travel as tagged values.
namespace cbor_tags {
inline constexpr quint64 kTimestamp = 40001; // integer microseconds since the epoch, UTC
inline constexpr quint64 kGeoPoint = 40002;  // [latitude, longitude]
inline constexpr quint64 kSentinel = 40003;  // [kind, operand]
} // namespace cbor_tags

QCborValue valueToCbor(const QVariant &value);
// Throws DataLoss for CBOR that is not a valid encoded value.
QVariant valueFromCbor(const QCborValue &cbor);

// The bytes of valueToCbor(...).toCbor(), written without building the tree.
QByteArray encodeDocument(const QVariantMap &data);
QByteArray encodeValue(const QVariant &value);
QVariantMap decodeDocument(const QByteArray &bytes);

} // namespace tarvio
