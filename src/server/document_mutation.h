#pragma once

#include "protocol/stored_document.h"
#include "protocol/write.h"
#include "sql_store.h"

#include <optional>

namespace tarvio {

// The data a write leaves behind, given what was stored before it within the same commit.
// nullopt means the document does not exist afterwards. Sentinels resolve against `before`;
// every server timestamp becomes `commitTime`. Throws for violated preconditions:
// NotFound (update or Exists on a missing document), AlreadyExists, Aborted (changed since read).
std::optional<QVariantMap> applyWrite(const Write &write, const std::optional<StoredDocument> &before,
                                      Timestamp commitTime);

// Index rows for a document: every field at every map depth, and the elements of arrays.
QList<IndexEntry> indexEntriesFor(const QVariantMap &data);

} // namespace tarvio
