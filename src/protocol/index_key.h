#pragma once

#include <QByteArray>
#include <QVariant>

namespace tarvio {

// Byte strings whose memcmp order follows compareValues() without ever inverting it:
// compareValues(a, b) < 0 implies indexKey(a) <= indexKey(b), and equal values give equal keys.
// Different integers beyond 2^53 may share a key; queries therefore check every candidate
// against the exact filter after the index has narrowed the rows.
QByteArray indexKey(const QVariant &value);

// Keys that bound all values of one type rank (see typeRank): every value of that rank has a key
// k with lowerBoundOfRank(rank) <= k < upperBoundOfRank(rank).
QByteArray lowerBoundOfRank(int rank);
QByteArray upperBoundOfRank(int rank);

} // namespace tarvio
