#pragma once

#include "field_path.h"

#include <QList>
#include <QVariant>
#include <algorithm>
#include <optional>

namespace tarvio {

enum class FilterOp {
    Equal,
    NotEqual,
    Less,
    LessOrEqual,
    Greater,
    GreaterOrEqual,
    ArrayContains,
    ArrayContainsAny,
    In,
    NotIn,
};

// A filter of a query: a comparison of one field, or an AND / OR of filters.
class Filter {
public:
    enum class Kind { Field, And, Or };

    Filter() = default;
    static Filter field(const FieldPath &path, FilterOp op, const QVariant &value);
    static Filter field(const QString &dottedPath, FilterOp op, const QVariant &value);
    static Filter andOf(QList<Filter> filters);
    static Filter orOf(QList<Filter> filters);

    Kind kind() const { return m_kind; }
    const FieldPath &path() const { return m_path; }
    FilterOp op() const { return m_op; }
    const QVariant &value() const { return m_value; }
    const QList<Filter> &children() const { return m_children; }

    bool isRange() const;
    // Throws InvalidArgument for a filter the engine cannot run.
    void validate() const;
    // Whether a document's data (and id) satisfies the filter.
    bool matches(const QString &documentId, const QVariantMap &data) const;

private:
    Kind m_kind = Kind::And;
    FieldPath m_path;
    FilterOp m_op = FilterOp::Equal;
    QVariant m_value;
    QList<Filter> m_children;
};

struct OrderBy {
    FieldPath path;
    bool descending = false;
};

// What a query asks of one collection: filters, order and limit.
struct QuerySpec {
    QString collectionPath;
    std::optional<Filter> filter;
    QList<OrderBy> orderBy;
    std::optional<qint64> limit;
    bool limitToLast = false;

    void validate() const;
    // The order actually used: the explicit one, the first inequality field when there is none,
    // and always the document id last, in the direction of the last explicit field.
    QList<OrderBy> effectiveOrder() const;
    // Whether a document belongs to the result ignoring limits: it matches the filter and holds
    // every ordered field.
    bool matches(const QString &documentId, const QVariantMap &data) const;
    // Sorts, then applies the limit.
    template<typename Doc, typename IdOf, typename DataOf>
    void arrange(QList<Doc> &docs, IdOf idOf, DataOf dataOf) const;
    // Two documents in result order: negative, zero or positive.
    int compareForOrder(QStringView idA, const QVariantMap &a, QStringView idB,
                        const QVariantMap &b) const;
    // The same in an order from effectiveOrder(), for callers comparing many pairs.
    static int compareInOrder(const QList<OrderBy> &order, QStringView idA, const QVariantMap &a,
                              QStringView idB, const QVariantMap &b);
    // Stable text identifying the query, used to share the work of identical listeners.
    QString canonicalKey() const;
};

inline constexpr int kMaxDisjunctionValues = 30;

template<typename Doc, typename IdOf, typename DataOf>
void QuerySpec::arrange(QList<Doc> &docs, IdOf idOf, DataOf dataOf) const
{
    const QList<OrderBy> order = effectiveOrder();
    const auto precedes = [&](const Doc &a, const Doc &b) {
        return compareInOrder(order, idOf(a), dataOf(a), idOf(b), dataOf(b)) < 0;
    };
    // Stores often hand documents over in id order already, which is the usual order asked for.
    if (!std::is_sorted(docs.begin(), docs.end(), precedes))
        std::stable_sort(docs.begin(), docs.end(), precedes);
    if (!limit)
        return;
    if (docs.size() > *limit) {
        if (limitToLast)
            docs.remove(0, docs.size() - *limit);
        else
            docs.resize(*limit);
    }
}

} // namespace tarvio
