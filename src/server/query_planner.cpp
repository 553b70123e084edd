#include "query_planner.h"

#include "protocol/index_key.h"
#include "protocol/value.h"

namespace tarvio {

namespace {

// Preferences 1 to 4 look keys up; 5 (ranges) scans a span and is never intersected.
constexpr int kLastKeyedPreference = 4;
constexpr int kMaxIntersectedLookups = 3;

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

QueryPlan planFor(const QString &parent, const Filter &filter)
{
    QueryPlan plan;
    if (filter.path().isDocumentId()) {
        plan.source = QueryPlan::Source::DocumentIds;
        const QVariantList ids = filter.op() == FilterOp::In ? filter.value().toList()
                                                             : QVariantList{filter.value()};
        for (const QVariant &id : ids)
            plan.paths << parent + u'/' + id.toString();
        return plan;
    }
    plan.source = QueryPlan::Source::Index;
    const QString field = filter.path().canonical();
    switch (filter.op()) {
    case FilterOp::Equal:
        plan.lookup = {parent, field, IndexEntry::Kind::Value, {indexKey(filter.value())}, {}, {}, false};
        break;
    case FilterOp::In:
        plan.lookup = {parent, field, IndexEntry::Kind::Value, keysOf(filter.value().toList()), {}, {}, false};
        break;
    case FilterOp::ArrayContains:
        plan.lookup = {parent, field, IndexEntry::Kind::ArrayElement, {indexKey(filter.value())}, {}, {}, false};
        break;
    case FilterOp::ArrayContainsAny:
        plan.lookup = {parent, field, IndexEntry::Kind::ArrayElement,
                       keysOf(filter.value().toList()), {}, {}, false};
        break;
    default:
        plan.lookup = rangeLookup(parent, filter);
        break;
    }
    return plan;
}

} // namespace

QueryPlan planQuery(const QuerySpec &query)
{
    if (!query.filter)
        return {};
    const Filter *best = nullptr;
    int bestPreference = 0;
    const QList<Filter> candidates = conjuncts(*query.filter);
    for (const Filter &candidate : candidates) {
        const int value = preference(candidate);
        if (value >= 0 && (!best || value < bestPreference)) {
            best = &candidate;
            bestPreference = value;
        }
    }
    if (!best)
        return {};
    QueryPlan plan = planFor(query.collectionPath, *best);
    if (plan.source != QueryPlan::Source::Index || plan.lookup.keys.isEmpty())
        return plan;
    // Company-scoped queries pair "companyId ==" with a narrower condition: read only the rows
    // both conditions name.
    for (const Filter &candidate : candidates) {
        const int value = preference(candidate);
        if (&candidate == best || value < 1 || value > kLastKeyedPreference
            || plan.alsoRequired.size() + 1 >= kMaxIntersectedLookups)
            continue;
        plan.alsoRequired << planFor(query.collectionPath, candidate).lookup;
    }
    return plan;
}

} // namespace tarvio
