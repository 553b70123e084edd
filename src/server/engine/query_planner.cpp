#include "server/engine/query_planner.h"

#include "protocol/index_key.h"
#include "protocol/value.h"

#include <algorithm>
#include <cmath>

namespace tarvio {

namespace {

// Preferences 1 to 4 look keys up; 5 (ranges) scans a span and is never intersected.
constexpr int kLastKeyedPreference = 4;
constexpr int kRangePreference = 5;
constexpr int kMaxIntersectedLookups = 3;
// A condition is intersected with the driving one only while its rows are fewer than this many
// times the driver's: beyond that, reading them costs more than filtering the driver's documents.
constexpr qint64 kIntersectRatio = 4;

// Lower is better: exact lookups before membership, membership before ranges.
int preference(const Filter &filter)
{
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
    case FilterOp::GreaterOrEqual: return kRangePreference;
    case FilterOp::NotEqual:
    case FilterOp::NotIn: return -1;
    }
    return -1;
}

bool isRange(const Filter &filter)
{
    return preference(filter) == kRangePreference;
}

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

IndexLookup rangeLookup(const QString &parent, const Filter &filter)
{
    IndexLookup lookup{parent, filter.path().canonical(), IndexEntry::Kind::Value, {}, {}, {}, false, {}};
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

IndexLookup lookupFor(const QString &parent, const Filter &filter)
{
    const QString field = filter.path().canonical();
    switch (filter.op()) {
    case FilterOp::Equal:
        return {parent, field, IndexEntry::Kind::Value, {indexKey(filter.value())}, {}, {}, false, {}};
    case FilterOp::In:
        return {parent, field, IndexEntry::Kind::Value, keysOf(filter.value().toList()), {}, {}, false, {}};
    case FilterOp::ArrayContains:
        return {parent, field, IndexEntry::Kind::ArrayElement, {indexKey(filter.value())}, {}, {}, false, {}};
    case FilterOp::ArrayContainsAny:
        return {parent, field, IndexEntry::Kind::ArrayElement,
                keysOf(filter.value().toList()), {}, {}, false, {}};
    default:
        return rangeLookup(parent, filter);
    }
}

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
// On equal counts a lookup that holds more of the conditions is at least as narrow.
struct Candidate {
    IndexLookup lookup;
    int preference = 0;
    qint64 rows = kCandidateEstimateLimit;
    qsizetype conditions = 1;

    bool isKeyed() const { return preference <= kLastKeyedPreference; }
    bool operator<(const Candidate &other) const
    {
        if (rows != other.rows)
            return rows < other.rows;
        if (conditions != other.conditions)
            return conditions > other.conditions;
        return preference < other.preference;
    }
};

// A lookup "in" an empty list names no rows; counting them would not tell more.
bool isEmptyKeyed(const Candidate &candidate)
{
    return candidate.isKeyed() && candidate.lookup.keys.isEmpty() && candidate.lookup.ranges.isEmpty();
}

// Every composite row of a document whose first key is `key`: field keys are prefix-free and
// what follows starts with a rank byte, below 0xff.
std::pair<QByteArray, QByteArray> rowsStartingWith(const QByteArray &key)
{
    return {key, key + char(0xff)};
}

// A range on the first field of a composite index that serves its equalities, on its rows: an
// inclusive upper bound takes the rows that start with it.
std::optional<IndexLookup> compositeRangeFor(const QString &parent, const Filter &filter,
                                             const CompositeIndex &composite)
{
    if (!isRange(filter))
        return std::nullopt;
    IndexLookup lookup{parent, composite.name(), IndexEntry::Kind::Composite, {}, {}, {}, false, {}};
    const IndexLookup range = rangeLookup(parent, filter);
    lookup.low = range.low;
    lookup.high = range.highInclusive ? rowsStartingWith(range.high).second : range.high;
    return lookup;
}

const CompositeIndex *equalityServedBy(const QList<CompositeIndex> &composites,
                                       const QString &parent, const FieldPath &field)
{
    for (const CompositeIndex &composite : composites) {
        if (composite.servesEqualityOn(parent, field))
            return &composite;
    }
    return nullptr;
}

// Keys start with a type rank byte, which is neither.
const QByteArray kBelowEveryKey(1, char(0));
const QByteArray kAboveEveryKey(1, char(0xff));

// The key range all of these ranges share (the whole index for none).
IndexLookup sharedRange(const QString &parent, const QList<Filter> &ranges)
{
    IndexLookup shared{parent, {}, IndexEntry::Kind::Value, {}, kBelowEveryKey, kAboveEveryKey, false, {}};
    for (const Filter &range : ranges) {
        const IndexLookup lookup = rangeLookup(parent, range);
        if (lookup.low > shared.low)
            shared.low = lookup.low;
        if (lookup.high < shared.high || (lookup.high == shared.high && !lookup.highInclusive)) {
            shared.high = lookup.high;
            shared.highInclusive = lookup.highInclusive;
        }
    }
    return shared;
}

// The conditions of a query a composite index narrows: "==" (or one "in") on its leading
// equality fields, and the ranges on its order field once every equality field is named.
struct CompositeConditions {
    QList<QList<QByteArray>> keys; // per leading field: its value's key, or each "in" value's
    QList<qsizetype> filters;      // which of the query's conditions these are
    QList<Filter> ranges;
    bool hasIn = false;
};

std::optional<qsizetype> equalityOn(const QList<Filter> &filters, const FieldPath &field, bool inAllowed)
{
    for (qsizetype i = 0; i < filters.size(); ++i) {
        const Filter &filter = filters.at(i);
        if (filter.path() != field)
            continue;
        if (filter.op() == FilterOp::Equal || (inAllowed && filter.op() == FilterOp::In))
            return i;
    }
    return std::nullopt;
}

CompositeConditions compositeConditions(const QList<Filter> &filters, const CompositeIndex &composite)
{
    CompositeConditions conditions;
    for (const FieldPath &field : composite.equalities) {
        const std::optional<qsizetype> found = equalityOn(filters, field, !conditions.hasIn);
        if (!found)
            return conditions;
        const Filter &filter = filters.at(*found);
        const bool in = filter.op() == FilterOp::In;
        conditions.hasIn = conditions.hasIn || in;
        conditions.keys << (in ? keysOf(filter.value().toList()) : QList{indexKey(filter.value())});
        conditions.filters << *found;
    }
    for (qsizetype i = 0; i < filters.size(); ++i) {
        if (filters.at(i).path() == composite.order && isRange(filters.at(i))) {
            conditions.ranges << filters.at(i);
            conditions.filters << i;
        }
    }
    return conditions;
}

// Every concatenation of one key per leading field (several only for the one "in").
QList<QByteArray> prefixesOf(const QList<QList<QByteArray>> &keys)
{
    QList<QByteArray> prefixes{QByteArray()};
    for (const QList<QByteArray> &fieldKeys : keys) {
        QList<QByteArray> longer;
        for (const QByteArray &prefix : std::as_const(prefixes)) {
            for (const QByteArray &key : fieldKeys)
                longer << prefix + key;
        }
        prefixes = std::move(longer);
    }
    return prefixes;
}

// The rows of a composite index that hold every match of these conditions: per prefix, the rows
// that start with it, or with the order field's ranges the span between them. A composite that
// does not serve its equalities keeps rows only of documents holding every field, so it answers
// only all its equalities with a range of its order field (which such documents alone match).
std::optional<Candidate> compositeCandidate(const QString &parent, const QList<Filter> &filters,
                                            const CompositeIndex &composite, QList<qsizetype> *served)
{
    CompositeConditions conditions = compositeConditions(filters, composite);
    const bool whole = conditions.keys.size() == composite.equalities.size();
    if (!whole)
        conditions.ranges.clear();
    if (conditions.keys.isEmpty() || (!composite.servesEquality && conditions.ranges.isEmpty()))
        return std::nullopt;
    conditions.filters.resize(conditions.keys.size() + conditions.ranges.size());
    IndexLookup lookup{parent, composite.name(), IndexEntry::Kind::Composite, {}, {}, {}, false, {}};
    const IndexLookup span = sharedRange(parent, conditions.ranges);
    for (const QByteArray &prefix : prefixesOf(conditions.keys)) {
        if (conditions.ranges.isEmpty()) {
            lookup.ranges << rowsStartingWith(prefix);
            continue;
        }
        // Nothing follows the order key in a row: an inclusive bound takes the rows starting
        // with it, which is that one key.
        const QByteArray high = prefix + span.high;
        lookup.ranges << std::pair{prefix + span.low,
                                   span.highInclusive ? rowsStartingWith(high).second : high};
    }
    *served += conditions.filters;
    return Candidate{std::move(lookup), conditions.hasIn ? 2 : 1, kCandidateEstimateLimit,
                     conditions.filters.size()};
}

QList<Candidate> indexCandidates(const QString &parent, const QList<Filter> &filters,
                                 const QList<CompositeIndex> &composites,
                                 const IndexedFields &indexed, QList<FieldPath> &unindexed)
{
    QList<Candidate> candidates;
    QList<qsizetype> served;
    for (const CompositeIndex &composite : composites) {
        if (!composite.covers(parent))
            continue;
        if (std::optional<Candidate> candidate = compositeCandidate(parent, filters, composite, &served))
            candidates << std::move(*candidate);
    }
    for (qsizetype i = 0; i < filters.size(); ++i) {
        const Filter &filter = filters.at(i);
        const int value = preference(filter);
        if (value <= 0)
            continue;
        if (indexed.has(parent, filter.path())) {
            candidates << Candidate{lookupFor(parent, filter), value, kCandidateEstimateLimit};
            continue;
        }
        if (served.contains(i))
            continue;
        const CompositeIndex *composite = equalityServedBy(composites, parent, filter.path());
        if (std::optional<IndexLookup> lookup = composite ? compositeRangeFor(parent, filter, *composite)
                                                          : std::nullopt) {
            candidates << Candidate{std::move(*lookup), value, kCandidateEstimateLimit};
            continue;
        }
        if (!unindexed.contains(filter.path()))
            unindexed << filter.path();
    }
    return candidates;
}

// A single condition needs no count: it drives whatever its size.
void estimateRows(QList<Candidate> &candidates, const CandidateEstimate &estimate)
{
    if (!estimate || candidates.size() < 2)
        return;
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
    return other.rows < kCandidateEstimateLimit && other.rows < kIntersectRatio * driver.rows;
}

QueryPlan indexPlan(QList<Candidate> candidates)
{
    std::stable_sort(candidates.begin(), candidates.end());
    const Candidate &driver = candidates.first();
    QueryPlan plan;
    plan.source = QueryPlan::Source::Index;
    plan.lookup = driver.lookup;
    if (!driver.isKeyed() || driver.lookup.keys.isEmpty())
        return plan;
    for (qsizetype i = 1; i < candidates.size(); ++i) {
        const Candidate &other = candidates.at(i);
        if (plan.alsoRequired.size() + 1 >= kMaxIntersectedLookups)
            break;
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
        if (filter.op() == FilterOp::Equal && !onOrder) {
            const bool repeated = std::any_of(
                conditions.equalities.cbegin(), conditions.equalities.cend(),
                [&](const auto &equality) { return equality.first == filter.path(); });
            if (repeated)
                return std::nullopt;
            conditions.equalities.append({filter.path(), filter.value()});
        } else if (onOrder && isRange(filter)) {
            conditions.ranges << filter;
        } else {
            return std::nullopt;
        }
    }
    return conditions;
}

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
        return std::abs(double(value.toLongLong())) < kTwoTo53;
    case ValueKind::Double:
        return std::isfinite(value.toDouble()) && std::abs(value.toDouble()) < kTwoTo53;
    default:
        return false;
    }
}

// Each document keeps one row of a composite index that serves its equalities, starting with
// the keys of the leading fields it has: the rows starting with the equalities' keys count it.
CountPlan countOfLeadingEqualities(const QString &collectionPath, const Equalities &equalities,
                                   const QList<CompositeIndex> &composites,
                                   const StoresWhole &storesWhole)
{
    for (const CompositeIndex &composite : composites) {
        if (!composite.servesEquality || !composite.covers(collectionPath))
            continue;
        const std::optional<QByteArray> prefix = composite.leadingPrefixFor(equalities);
        if (!prefix)
            continue;
        const auto rows = rowsStartingWith(*prefix);
        if (!storesWhole(rows.second))
            return {};
        CountPlan plan;
        plan.source = CountPlan::Source::Index;
        plan.lookup = IndexLookup{collectionPath, composite.name(), IndexEntry::Kind::Composite,
                                  {}, rows.first, rows.second, false, {}};
        return plan;
    }
    return {};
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
        if (preference(filter) == 0)
            return documentIdPlan(query.collectionPath, filter);
    }
    QList<FieldPath> unindexed;
    QList<Candidate> candidates =
        indexCandidates(query.collectionPath, filters, composites, indexed, unindexed);
    QueryPlan plan;
    if (!candidates.isEmpty()) {
        estimateRows(candidates, estimate);
        plan = indexPlan(std::move(candidates));
    }
    plan.unindexed = std::move(unindexed);
    return plan;
}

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
    const std::optional<OrderedConditions> conditions =
        orderedConditions(query, order.value_or(FieldPath()));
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
        if (!order)
            plan.source = CountPlan::Source::Collection;
        else if (indexed.has(query.collectionPath, *order))
            plan.lookup.field = order->canonical();
        else
            return {};
        return plan;
    }
    if (!order && equalities.size() == 1 && indexed.has(query.collectionPath, equalities.constFirst().first)) {
        const QByteArray key = indexKey(equalities.constFirst().second);
        if (!storesWhole(key))
            return {};
        plan.lookup.field = equalities.constFirst().first.canonical();
        plan.lookup.keys = {key};
        return plan;
    }
    if (!order)
        return countOfLeadingEqualities(query.collectionPath, equalities, composites, storesWhole);
    QByteArray prefix;
    const CompositeIndex *composite =
        compositeFor(composites, query.collectionPath, *order, equalities, &prefix);
    if (!composite || !storesWhole(prefix))
        return {};
    plan.lookup.field = composite->name();
    plan.lookup.kind = IndexEntry::Kind::Composite;
    plan.lookup.low.prepend(prefix);
    plan.lookup.high.prepend(prefix);
    return plan;
}

} // namespace tarvio
