#pragma once

#include "protocol/query_spec.h"
#include "sql_store.h"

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

// Picks the most selective index access that the query's top-level AND conditions allow; when
// several equality or membership conditions are given, their index rows are intersected.
// The result is a superset of the matching documents, never missing one.
QueryPlan planQuery(const QuerySpec &query);

} // namespace tarvio
