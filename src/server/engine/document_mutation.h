#pragma once

#include "server/engine/sql_store.h"

#include "protocol/stored_document.h"
#include "protocol/write.h"

#include <optional>

namespace tarvio {

// The data a write leaves behind, given what was stored before it within the same commit.
// nullopt means the document does not exist afterwards. Sentinels resolve against `before`;
// every server timestamp becomes `commitTime`. Preconditions are not looked at: an update of a
// missing document gives the fields it sets, so that the write can be judged before it is
// refused.
std::optional<QVariantMap> applyWrite(const Write &write, const std::optional<StoredDocument> &before,
                                      Timestamp commitTime);

// Throws for a violated precondition: NotFound (update or Exists on a missing document),
// AlreadyExists, Aborted (changed since read).
void checkPrecondition(const Write &write, const std::optional<StoredDocument> &before);

// Throws InvalidArgument for data that no document may hold once written: maps and lists
// nested deeper than kMaxNestingDepth, or more than `maxValues` values in all.
void requireStorableShape(const QVariantMap &data, qint64 maxValues);

// Values equal in type and in every bit that is stored: a write of these changes nothing.
bool sameStoredData(const QVariantMap &a, const QVariantMap &b);

// Index rows for a document: every field at every map depth, and the elements of arrays.
QList<IndexEntry> indexEntriesFor(const QVariantMap &data);

} // namespace tarvio
