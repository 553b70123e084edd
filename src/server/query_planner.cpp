#include "query_planner.h"

#include "protocol/index_key.h"
#include "protocol/value.h"

#include <algorithm>

namespace tarvio {

namespace {

// Preferences 1 to 4 look keys up; 5 (ranges) scans a span and is never intersected.
constexpr int kLastKeyedPreference = 4;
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
    case FilterOp::GreaterOrEqual: return 5;
    case FilterOp::NotEqual:
    case FilterOp::NotIn: return -1;
    }
    return -1;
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
    qint64 rows = kCandidateEstimateLimit;

    bool isKeyed() const { return preference <= kLastKeyedPreference; }
    bool operator<(const Candidate &other) const
    {
        return rows != other.rows ? rows < other.rows : preference < other.preference;
    }
};

// A lookup "in" an empty list names no rows; counting them would not tell more.
bool isEmptyKeyed(const Candidate &candidate)
{
    return candidate.isKeyed() && candidate.lookup.keys.isEmpty();
}

QList<Candidate> indexCandidates(const QString &parent, const QList<Filter> &filters)
{
    QList<Candidate> candidates;
    for (const Filter &filter : filters) {
        const int value = preference(filter);
        if (value > 0)
            candidates << Candidate{lookupFor(parent, filter), value, kCandidateEstimateLimit};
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

} // namespace

QueryPlan planQuery(const QuerySpec &query, const CandidateEstimate &estimate)
{
    if (!query.filter)
        return {};
    const QList<Filter> filters = conjuncts(*query.filter);
    for (const Filter &filter : filters) {
        if (preference(filter) == 0)
            return documentIdPlan(query.collectionPath, filter);
    }
    QList<Candidate> candidates = indexCandidates(query.collectionPath, filters);
    if (candidates.isEmpty())
        return {};
    estimateRows(candidates, estimate);
    return indexPlan(std::move(candidates));
}

} // namespace tarvio
