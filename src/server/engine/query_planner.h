#pragma once

#include "server/engine/composite_index.h"
#include "server/engine/sql_store.h"

#include "protocol/query_spec.h"

#include <functional>
#include <optional>

namespace tarvio {

// How to narrow a query's candidates before the exact filter runs on each one.
struct QueryPlan {
    // OrderedIndex: `lookup` is a key range that every match lies in, whose rows come in result
    // order; a limited query then reads only as many documents as it returns.
    enum class Source { Collection, Index, DocumentIds, OrderedIndex };
    Source source = Source::Collection;
    IndexLookup lookup;
    // OrderedIndex: the rows are read from the highest key down.
    bool descending = false;
    // Further key lookups on other fields whose documents must be in the result as well
    // (the index rows of each are intersected).
    QList<IndexLookup> alsoRequired;
    QStringList paths;
    // Fields of conditions that an index could serve but none does: the candidates are checked
    // on them one by one (and, for a limited query without conditions, the field it is ordered
    // by). Empty when the indexes serve every condition.
    QList<FieldPath> unindexed;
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
//
// A limited query whose first order field is served by an index, with no condition the index
// leaves open (every condition an equality of a composite index over that field, or a range of
// the order field), reads the index in result order instead.
//
// Only fields `indexed` has drive or narrow a query, besides composite indexes: one that serves
// its equalities narrows "==" (or one "in") on its leading fields, and any composite narrows all
// its equalities with a range of its order field. Conditions no index serves are left to the
// exact filter and named in `unindexed`.
QueryPlan planQuery(const QuerySpec &query, const CandidateEstimate &estimate = {},
                    const QList<CompositeIndex> &composites = {},
                    const IndexedFields &indexed = {});

// How to count a query's matches without reading a document.
struct CountPlan {
    enum class Source { None, Collection, Index };
    Source source = Source::None;
    IndexLookup lookup;
};

// Whether the index stores a key as it is.
using StoresWhole = std::function<bool(const QByteArray &key)>;

// Index rows count matches only where a key names one value exactly: strings, booleans, null,
// timestamps and numbers below 2^53, stored whole; with no order field but the queried ones.
CountPlan planCount(const QuerySpec &query, const QList<CompositeIndex> &composites,
                    const StoresWhole &storesWhole, const IndexedFields &indexed = {});

} // namespace tarvio
