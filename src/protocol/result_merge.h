#pragma once

#include "query_spec.h"
#include "stored_document.h"

#include <QList>
#include <QSet>

namespace tarvio {

// A query's result after some of its documents changed: `result` (in the query's order) without
// the documents at `leaving` and the earlier versions of `entering`, with `entering` placed
// where the order puts them. The order ends
// with the document id, so every document has exactly one place and the outcome does not depend
// on the order of `entering`. Limits are the caller's: nothing is cut here.
QList<StoredDocument> mergeResult(const QList<StoredDocument> &result, const QuerySpec &query,
                                  const QSet<QString> &leaving, QList<StoredDocument> entering);

} // namespace tarvio
