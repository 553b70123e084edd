/*
 * Works out how to read as few documents as possible for a query, and when a count can come from
 * index rows alone. planQuery first tries to walk an index in the query's order, then direct
 * document ids, then index lookups ranked by their estimated rows; if none applies, the default
 * plan stands. Its plans may name too many documents, because the exact filter runs afterwards.
 * planCount has no such second step, so it answers only where each index row counted is a true
 * match and otherwise returns an empty plan. Everything comes in as arguments and nothing is kept
 * between calls.
 */
#include "query_planner.h"

#include "protocol/index_key.h"
#include "protocol/value.h"

#include <algorithm>
#include <cmath>

namespace tarvio {

namespace {

// Preferences 1 to 4 look keys up; 5 (ranges) scans a span and is never intersected.
constexpr int kLastKeyedPreference = 4;
// The driving lookup counts towards this number, so a plan carries at most two further lookups.
constexpr int kMaxIntersectedLookups = 3;
// A condition is intersected with the driving one only while its rows are fewer than this many
// times the driver's: beyond that, reading them costs more than filtering the driver's documents.
constexpr qint64 kIntersectRatio = 4;

// Lower is better: exact lookups before membership, membership before ranges.
int preference(const Filter &filter)
{
    // Ranges and exclusions on the document id get -1 and are left to the exact filter; only "=="
    // and "in" can be turned into paths.
    if (filter.path().isDocumentId())
        return filter.op() == FilterOp::Equal || filter.op() == FilterOp::In ? 0 : -1;
    switch (filter.op()) {
    case FilterOp::Equal: return 1;
    case FilterOp::In: return 2;
    case FilterOp::ArrayContains: return 3;
    case FilterOp::ArrayContainsAny: return 4;
    case FilterOp::Less:
    case FilterOp::LessOrEqual:
    case FilterOp::Greater:
    case FilterOp::GreaterOrEqual: return 5;
    // With -1, indexCandidates passes over the condition without reporting its field as unindexed.
    case FilterOp::NotEqual:
    case FilterOp::NotIn: return -1;
    }
    return -1;
}

// Flattens nested ANDs into one list. An OR yields nothing, so a == 1 AND (b == 2 OR c == 3) gives
// just a == 1. Dropping a condition only widens the candidates, which planQuery can afford; code
// that must know every condition uses strictConjuncts.
QList<Filter> conjuncts(const Filter &filter)
{
    if (filter.kind() == Filter::Kind::Field)
        return {filter};
    if (filter.kind() == Filter::Kind::And) {
        QList<Filter> result;
        for (const Filter &child : filter.children())
            result += conjuncts(child);
        return result;
    }
    return {};
}

// Duplicates are judged by key, not by value, so two values that share a key cause one lookup. The
// keys keep the order of the values, and an empty list gives no keys.
QList<QByteArray> keysOf(const QVariantList &values)
{
    QList<QByteArray> keys;
    for (const QVariant &value : values) {
        const QByteArray key = indexKey(value);
        if (!keys.contains(key))
            keys << key;
    }
    return keys;
}

// Keeps a range within the values of its own type. For x > 5 the span runs from the key of 5 to
// the upper end of that type's rank; for x < 5 it starts at the rank's lower end, so values of
// other types are not read.
IndexLookup rangeLookup(const QString &parent, const Filter &filter)
{
    // The last false is highInclusive: the upper end is exclusive unless the "<" and "<=" branch
    // below changes it.
    IndexLookup lookup{parent, filter.path().canonical(), IndexEntry::Kind::Value, {}, {}, {}, false};
    const int rank = typeRank(valueKind(filter.value()));
    const QByteArray key = indexKey(filter.value());
    // Keys may merge neighbouring numbers, so bounds stay inclusive and the exact filter decides.
    if (filter.op() == FilterOp::Greater || filter.op() == FilterOp::GreaterOrEqual) {
        lookup.low = key;
        lookup.high = upperBoundOfRank(rank);
    } else {
        lookup.low = lowerBoundOfRank(rank);
        lookup.high = key;
        lookup.highInclusive = true;
    }
    return lookup;
}

// Expects an operator that preference ranks 1 to 5, as indexCandidates ensures. An exclusion
// arriving here would fall into the default and be read as an upper bound, which would lose
// matching rows.
IndexLookup lookupFor(const QString &parent, const Filter &filter)
{
    const QString field = filter.path().canonical();
    switch (filter.op()) {
    case FilterOp::Equal:
        return {parent, field, IndexEntry::Kind::Value, {indexKey(filter.value())}, {}, {}, false};
    case FilterOp::In:
        return {parent, field, IndexEntry::Kind::Value, keysOf(filter.value().toList()), {}, {}, false};
    case FilterOp::ArrayContains:
        return {parent, field, IndexEntry::Kind::ArrayElement, {indexKey(filter.value())}, {}, {}, false};
    case FilterOp::ArrayContainsAny:
        return {parent, field, IndexEntry::Kind::ArrayElement,
                keysOf(filter.value().toList()), {}, {}, false};
    default:
        return rangeLookup(parent, filter);
    }
}

// Names the documents directly, without any index. The id "7" under "clients" becomes "clients/7";
// an "in" gives a path for each listed id, and an empty list gives no paths.
QueryPlan documentIdPlan(const QString &parent, const Filter &filter)
{
    QueryPlan plan;
    plan.source = QueryPlan::Source::DocumentIds;
    const QVariantList ids = filter.op() == FilterOp::In ? filter.value().toList()
                                                         : QVariantList{filter.value()};
    for (const QVariant &id : ids)
        plan.paths << parent + u'/' + id.toString();
    return plan;
}

// One condition the index can serve, with what reading it would cost.
struct Candidate {
    IndexLookup lookup;
    int preference = 0;
    // Starts at the limit so that, when nothing is counted, all candidates tie and preference
    // alone orders them.
    qint64 rows = kCandidateEstimateLimit;

    bool isKeyed() const { return preference <= kLastKeyedPreference; }
    // Fewer rows win over a better kind: an "in" with 40 rows comes before an "==" with 90.
    // Preference only breaks ties.
    bool operator<(const Candidate &other) const
    {
        return rows != other.rows ? rows < other.rows : preference < other.preference;
    }
};

// A lookup "in" an empty list names no rows; counting them would not tell more.
bool isEmptyKeyed(const Candidate &candidate)
{
    // A composite lookup carries its values in ranges instead of keys, so both have to be empty.
    return candidate.isKeyed() && candidate.lookup.keys.isEmpty() && candidate.lookup.ranges.isEmpty();
}

// Every composite row of a document whose first key is `key`: field keys are prefix-free and
// what follows starts with a rank byte, below 0xff.
std::pair<QByteArray, QByteArray> rowsStartingWith(const QByteArray &key)
{
    return {key, key + char(0xff)};
}

// The same condition on the rows of a composite index that serves its equality field: the
// values' keys become the ranges of rows that start with them.
std::optional<IndexLookup> compositeLookupFor(const QString &parent, const Filter &filter,
                                              const CompositeIndex &composite)
{
    IndexLookup lookup{parent, composite.name(), IndexEntry::Kind::Composite, {}, {}, {}, false};
    switch (filter.op()) {
    case FilterOp::Equal:
        lookup.ranges << rowsStartingWith(indexKey(filter.value()));
        return lookup;
    case FilterOp::In:
        for (const QByteArray &key : keysOf(filter.value().toList()))
            lookup.ranges << rowsStartingWith(key);
        return lookup;
    case FilterOp::Less:
    case FilterOp::LessOrEqual:
    case FilterOp::Greater:
    case FilterOp::GreaterOrEqual: {
        const IndexLookup range = rangeLookup(parent, filter);
        lookup.low = range.low;
        // In a composite index the rows for a value go on after its key and so sort behind the
        // bare key. For x <= 5 the upper end therefore becomes the key of 5 followed by 0xff,
        // which takes those rows in while the bound itself stays exclusive.
        lookup.high = range.highInclusive ? rowsStartingWith(range.high).second : range.high;
        return lookup;
    }
    // Array conditions end here, since composite rows are used only for whole values.
    // indexCandidates then reports their field as unindexed.
    default:
        return std::nullopt;
    }
}

// The first fitting index in list order is taken. The pointer leads into the given list, which
// must outlive its use.
const CompositeIndex *equalityServedBy(const QList<CompositeIndex> &composites,
                                       const QString &parent, const FieldPath &field)
{
    for (const CompositeIndex &composite : composites) {
        if (composite.servesEqualityOn(parent, field))
            return &composite;
    }
    return nullptr;
}

// Prefers the field's own index and falls back to a composite one. No value means that neither can
// serve this condition.
std::optional<IndexLookup> servedLookupFor(const QString &parent, const Filter &filter,
                                           const QList<CompositeIndex> &composites,
                                           const IndexedFields &indexed)
{
    if (indexed.has(parent, filter.path()))
        return lookupFor(parent, filter);
    if (const CompositeIndex *composite = equalityServedBy(composites, parent, filter.path()))
        return compositeLookupFor(parent, filter, *composite);
    return std::nullopt;
}

// Turns conditions into lookups and collects in `unindexed` the fields that had a usable condition
// but no index to serve it.
QList<Candidate> indexCandidates(const QString &parent, const QList<Filter> &filters,
                                 const QList<CompositeIndex> &composites,
                                 const IndexedFields &indexed, QList<FieldPath> &unindexed)
{
    QList<Candidate> candidates;
    for (const Filter &filter : filters) {
        const int value = preference(filter);
        // Zero is a document id condition, which planQuery has already answered before coming
        // here; -1 is one the index cannot narrow.
        if (value <= 0)
            continue;
        std::optional<IndexLookup> lookup = servedLookupFor(parent, filter, composites, indexed);
        if (!lookup) {
            // Several conditions on one field report it once.
            if (!unindexed.contains(filter.path()))
                unindexed << filter.path();
            continue;
        }
        candidates << Candidate{std::move(*lookup), value, kCandidateEstimateLimit};
    }
    return candidates;
}

// A single condition needs no count: it drives whatever its size.
void estimateRows(QList<Candidate> &candidates, const CandidateEstimate &estimate)
{
    // Returning here leaves the rows at the limit they started with.
    if (!estimate || candidates.size() < 2)
        return;
    // The result is capped again even though the limit is passed along, because isNearlyAsNarrow
    // recognises "many" by the exact value of the limit.
    for (Candidate &candidate : candidates) {
        if (isEmptyKeyed(candidate))
            candidate.rows = 0;
        else
            candidate.rows = std::min(estimate(candidate.lookup, kCandidateEstimateLimit),
                                      kCandidateEstimateLimit);
    }
}

// A count that reached the limit says only "many": such a condition joins a driver that is
// itself at the limit (as it does without an estimate), where the rows in common may be few.
bool isNearlyAsNarrow(const Candidate &other, const Candidate &driver)
{
    if (other.rows == driver.rows)
        return true;
    // With a driver of 30 rows, a condition of 119 joins and one of 120 does not. With a driver of
    // 600, the ratio would allow up to 2399, but 2000 already means "many" and stays out.
    return other.rows < kCandidateEstimateLimit && other.rows < kIntersectRatio * driver.rows;
}

// The list must not be empty, which planQuery checks. The stable sort keeps the query's own order
// between full ties, and `driver` refers into the sorted list, so the list must not change
// afterwards.
QueryPlan indexPlan(QList<Candidate> candidates)
{
    std::stable_sort(candidates.begin(), candidates.end());
    const Candidate &driver = candidates.first();
    QueryPlan plan;
    plan.source = QueryPlan::Source::Index;
    plan.lookup = driver.lookup;
    // Only a lookup by exact keys is intersected. A range, a composite lookup or an "in" with an
    // empty list drives alone.
    if (!driver.isKeyed() || driver.lookup.keys.isEmpty())
        return plan;
    for (qsizetype i = 1; i < candidates.size(); ++i) {
        const Candidate &other = candidates.at(i);
        if (plan.alsoRequired.size() + 1 >= kMaxIntersectedLookups)
            break;
        // Candidates that do not qualify are passed over rather than ending the loop, since a
        // later one may still be keyed.
        if (other.isKeyed() && !other.lookup.keys.isEmpty() && isNearlyAsNarrow(other, driver))
            plan.alsoRequired << other.lookup;
    }
    return plan;
}

// Every condition of the filter, when it is a plain AND of field conditions.
std::optional<QList<Filter>> strictConjuncts(const Filter &filter)
{
    if (filter.kind() == Filter::Kind::Field)
        return QList<Filter>{filter};
    if (filter.kind() == Filter::Kind::Or)
        return std::nullopt;
    QList<Filter> result;
    for (const Filter &child : filter.children()) {
        const std::optional<QList<Filter>> part = strictConjuncts(child);
        // A single OR at any depth refuses the whole filter, where conjuncts would silently leave
        // it out.
        if (!part)
            return std::nullopt;
        result += *part;
    }
    return result;
}

using Equalities = QList<std::pair<FieldPath, QVariant>>;

// A query's equalities on other fields than `order` and its ranges on `order`; nullopt when it
// has any other condition, or two equalities on one field.
struct OrderedConditions {
    Equalities equalities;
    QList<Filter> ranges;
};

std::optional<OrderedConditions> orderedConditions(const QuerySpec &query, const FieldPath &order)
{
    OrderedConditions conditions;
    if (!query.filter)
        return conditions;
    const std::optional<QList<Filter>> filters = strictConjuncts(*query.filter);
    if (!filters)
        return std::nullopt;
    for (const Filter &filter : *filters) {
        if (filter.path().isDocumentId())
            return std::nullopt;
        const bool onOrder = filter.path() == order;
        // An equality on the order field itself fits neither branch, its preference being 1 and
        // not 5, and so ends in nullopt.
        if (filter.op() == FilterOp::Equal && !onOrder) {
            const bool repeated = std::any_of(
                conditions.equalities.cbegin(), conditions.equalities.cend(),
                [&](const auto &equality) { return equality.first == filter.path(); });
            if (repeated)
                return std::nullopt;
            conditions.equalities.append({filter.path(), filter.value()});
        } else if (onOrder && preference(filter) == 5) {
            conditions.ranges << filter;
        } else {
            return std::nullopt;
        }
    }
    return conditions;
}

// Keys start with a type rank byte, which is neither.
const QByteArray kBelowEveryKey(1, char(0));
const QByteArray kAboveEveryKey(1, char(0xff));

// The key range all of these ranges share (the whole index for none).
IndexLookup sharedRange(const QString &parent, const QList<Filter> &ranges)
{
    // The field is left empty, and the callers fill it in once they know which index serves.
    IndexLookup shared{parent, {}, IndexEntry::Kind::Value, {}, kBelowEveryKey, kAboveEveryKey, false};
    for (const Filter &range : ranges) {
        const IndexLookup lookup = rangeLookup(parent, range);
        if (lookup.low > shared.low)
            shared.low = lookup.low;
        // At equal upper ends the exclusive one is narrower and wins. For x > 3 and x <= 8 the
        // result runs from the key of 3 to the key of 8, inclusive.
        if (lookup.high < shared.high || (lookup.high == shared.high && !lookup.highInclusive)) {
            shared.high = lookup.high;
            shared.highInclusive = lookup.highInclusive;
        }
    }
    return shared;
}

// Finds an index that is sorted by `order` once the equalities are fixed. `prefix` must not be
// null and is written only when an index is returned.
const CompositeIndex *compositeFor(const QList<CompositeIndex> &composites,
                                   const QString &collectionPath, const FieldPath &order,
                                   const Equalities &equalities, QByteArray *prefix)
{
    for (const CompositeIndex &composite : composites) {
        if (composite.order != order || !composite.covers(collectionPath))
            continue;
        if (const std::optional<QByteArray> found = composite.prefixFor(equalities)) {
            *prefix = *found;
            return &composite;
        }
    }
    return nullptr;
}

std::optional<QueryPlan> orderedPlan(const QuerySpec &query, const QList<CompositeIndex> &composites,
                                     const IndexedFields &indexed)
{
    // A walk in index order gains by stopping at the limit; a query without one goes to the other
    // plans.
    if (!query.limit)
        return std::nullopt;
    const OrderBy first = query.effectiveOrder().constFirst();
    if (first.path.isDocumentId())
        return std::nullopt;
    const std::optional<OrderedConditions> conditions = orderedConditions(query, first.path);
    if (!conditions)
        return std::nullopt;
    QueryPlan plan;
    plan.source = QueryPlan::Source::OrderedIndex;
    // The last 10 in ascending order are the first 10 met when walking backwards, so limitToLast
    // flips the direction; on a descending query it flips it back to ascending.
    plan.descending = first.descending != query.limitToLast;
    plan.lookup = sharedRange(query.collectionPath, conditions->ranges);
    if (conditions->equalities.isEmpty()) {
        if (!indexed.has(query.collectionPath, first.path))
            return std::nullopt;
        plan.lookup.field = first.path.canonical();
        return plan;
    }
    QByteArray prefix;
    const CompositeIndex *composite = compositeFor(composites, query.collectionPath, first.path,
                                                   conditions->equalities, &prefix);
    if (!composite)
        return std::nullopt;
    plan.lookup.field = composite->name();
    plan.lookup.kind = IndexEntry::Kind::Composite;
    // The rows of the composite index begin with the equalities' keys, followed by the key of the
    // order field. Putting the same prefix before both ends keeps the walk among rows that meet
    // all the equalities.
    plan.lookup.low.prepend(prefix);
    plan.lookup.high.prepend(prefix);
    return plan;
}

// Values whose key no other value shares.
bool hasOwnKey(const QVariant &value)
{
    constexpr double kTwoTo53 = 9007199254740992.0;
    switch (valueKind(value)) {
    case ValueKind::Null:
    case ValueKind::Boolean:
    case ValueKind::Timestamp:
    case ValueKind::String:
        return true;
    case ValueKind::Integer:
        // From 2^53 on, neighbouring integers fall on the same double: 9007199254740993 becomes
        // 9007199254740992. Such a value may share its key with another, so it does not qualify.
        return std::abs(double(value.toLongLong())) < kTwoTo53;
    case ValueKind::Double:
        return std::isfinite(value.toDouble()) && std::abs(value.toDouble()) < kTwoTo53;
    default:
        return false;
    }
}

} // namespace

QueryPlan planQuery(const QuerySpec &query, const CandidateEstimate &estimate,
                    const QList<CompositeIndex> &composites, const IndexedFields &indexed)
{
    if (std::optional<QueryPlan> ordered = orderedPlan(query, composites, indexed))
        return *ordered;
    if (!query.filter) {
        // A page of a long collection in the order of a field without an index: every
        // document is read for it.
        QueryPlan plan;
        const FieldPath first = query.effectiveOrder().constFirst().path;
        if (query.limit && !first.isDocumentId() && !indexed.has(query.collectionPath, first))
            plan.unindexed << first;
        return plan;
    }
    const QList<Filter> filters = conjuncts(*query.filter);
    for (const Filter &filter : filters) {
        // An id condition beats everything else, whatever its place in the filter; the remaining
        // conditions are left to the exact filter and no field is reported as unindexed.
        if (preference(filter) == 0)
            return documentIdPlan(query.collectionPath, filter);
    }
    QList<FieldPath> unindexed;
    QList<Candidate> candidates =
        indexCandidates(query.collectionPath, filters, composites, indexed, unindexed);
    QueryPlan plan;
    // Without candidates the plan keeps its default source, the collection, and `unindexed` tells
    // which fields were the cause.
    if (!candidates.isEmpty()) {
        estimateRows(candidates, estimate);
        plan = indexPlan(std::move(candidates));
    }
    // Set last, because the assignment from indexPlan replaces the whole plan.
    plan.unindexed = std::move(unindexed);
    return plan;
}

// Gives a plan only if counting rows gives the exact number, so it refuses wherever planQuery
// would rely on the filter to drop surplus rows.
CountPlan planCount(const QuerySpec &query, const QList<CompositeIndex> &composites,
                    const StoresWhole &storesWhole, const IndexedFields &indexed)
{
    QList<FieldPath> ordered;
    for (const OrderBy &entry : query.effectiveOrder()) {
        if (!entry.path.isDocumentId())
            ordered << entry.path;
    }
    if (ordered.size() > 1)
        return {};
    const std::optional<FieldPath> order =
        ordered.isEmpty() ? std::nullopt : std::optional(ordered.constFirst());
    // Without an order, an empty path stands in for the order field.
    const std::optional<OrderedConditions> conditions =
        orderedConditions(query, order.value_or(FieldPath()));
    // Range bounds may take in rows that do not match: the lookup for x > 5 also reads those of 5
    // itself, and here nothing would remove them from the count.
    if (!conditions || !conditions->ranges.isEmpty())
        return {};
    const Equalities &equalities = conditions->equalities;
    if (!std::all_of(equalities.cbegin(), equalities.cend(),
                     [](const auto &equality) { return hasOwnKey(equality.second); }))
        return {};
    CountPlan plan;
    plan.source = CountPlan::Source::Index;
    plan.lookup = sharedRange(query.collectionPath, {});
    if (equalities.isEmpty()) {
        // Without conditions the order still matters: with one, the rows of that field's index are
        // counted and not the collection.
        if (!order)
            plan.source = CountPlan::Source::Collection;
        else if (indexed.has(query.collectionPath, *order))
            plan.lookup.field = order->canonical();
        else
            return {};
        return plan;
    }
    if (!order && equalities.size() == 1) {
        const FieldPath &field = equalities.constFirst().first;
        const QByteArray key = indexKey(equalities.constFirst().second);
        if (indexed.has(query.collectionPath, field)) {
            if (!storesWhole(key))
                return {};
            plan.lookup.field = field.canonical();
            plan.lookup.keys = {key};
            return plan;
        }
        const CompositeIndex *composite = equalityServedBy(composites, query.collectionPath, field);
        const auto rows = rowsStartingWith(key);
        // storesWhole is asked about the upper bound, the longer of the two keys the lookup uses.
        if (!composite || !storesWhole(rows.second))
            return {};
        plan.lookup.field = composite->name();
        plan.lookup.kind = IndexEntry::Kind::Composite;
        plan.lookup.low = rows.first;
        plan.lookup.high = rows.second;
        return plan;
    }
    QByteArray prefix;
    // Two or more equalities without an order have no composite index to look for here and are
    // refused below.
    const CompositeIndex *composite =
        order ? compositeFor(composites, query.collectionPath, *order, equalities, &prefix) : nullptr;
    if (!composite || !storesWhole(prefix))
        return {};
    plan.lookup.field = composite->name();
    plan.lookup.kind = IndexEntry::Kind::Composite;
    plan.lookup.low.prepend(prefix);
    plan.lookup.high.prepend(prefix);
    return plan;
}

} // namespace tarvio
