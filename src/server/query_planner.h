#pragma once

#include "protocol/query_spec.h"
#include "sql_store.h"

#include <functional>
#include <optional>

namespace tarvio {

// How to narrow a query's candidates before the exact filter runs on each one.
struct QueryPlan {
    enum class Source { Collection, Index, DocumentIds };
    Source source = Source::Collection;
    IndexLookup lookup;
    // Further key lookups on other fields whose documents must be in the result as well
    // (the index rows of each are intersected).
    QList<IndexLookup> alsoRequired;
    QStringList paths;
};

// The number of index rows a lookup reads, counted no further than `limit`.
using CandidateEstimate = std::function<qint64(const IndexLookup &lookup, qint64 limit)>;

// How far candidate rows are counted: enough to tell a narrow condition from a wide one while
// the count itself stays cheap.
inline constexpr qint64 kCandidateEstimateLimit = 2000;

// Drives the query by the top-level AND condition with the fewest candidates, and intersects
// only the keyed conditions nearly as narrow; the exact filter does the rest more cheaply than
// reading a wide condition's index rows. Without an estimate, conditions rank by kind alone
// (document id, "==", "in", "array-contains", "array-contains-any", then ranges).
// The result is a superset of the matching documents, never missing one.
QueryPlan planQuery(const QuerySpec &query, const CandidateEstimate &estimate = {});

} // namespace tarvio
