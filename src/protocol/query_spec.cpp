/*
 * Checks queries, tests documents against them, and puts the results in order. Filters form a tree
 * whose leaves compare one field and whose inner nodes are AND or OR; validation, matching and key
 * building each walk it recursively. Validation is a separate step that the matching code does not
 * repeat, so it belongs before running a query. Matching and ordering both rest on the effective
 * order, which adds the implied inequality field and the document id to what the caller asked for.
 * The canonical key is built from the query as written.
 */
#include "query_spec.h"

#include "backend_error.h"
#include "resource_path.h"
#include "value.h"
#include "value_codec.h"

#include <cmath>

namespace tarvio {

namespace {

[[noreturn]] void throwInvalid(const QString &message)
{
    throw BackendError(ErrorCode::InvalidArgument, message);
}

// The operators whose filter value is a list of alternatives. ArrayContains is not among them:
// there the list is the document's field and the filter value a single element.
bool isDisjunctive(FilterOp op)
{
    return op == FilterOp::In || op == FilterOp::NotIn || op == FilterOp::ArrayContainsAny;
}

bool isOrdering(FilterOp op)
{
    return op == FilterOp::Less || op == FilterOp::LessOrEqual || op == FilterOp::Greater
        || op == FilterOp::GreaterOrEqual;
}

bool isArrayOp(FilterOp op)
{
    return op == FilterOp::ArrayContains || op == FilterOp::ArrayContainsAny;
}

// These names appear in error messages and also in filterKey(), so two operators must not share
// one, or different queries could get the same key.
QString opName(FilterOp op)
{
    switch (op) {
    case FilterOp::Equal: return QStringLiteral("==");
    case FilterOp::NotEqual: return QStringLiteral("!=");
    case FilterOp::Less: return QStringLiteral("<");
    case FilterOp::LessOrEqual: return QStringLiteral("<=");
    case FilterOp::Greater: return QStringLiteral(">");
    case FilterOp::GreaterOrEqual: return QStringLiteral(">=");
    case FilterOp::ArrayContains: return QStringLiteral("array-contains");
    case FilterOp::ArrayContainsAny: return QStringLiteral("array-contains-any");
    case FilterOp::In: return QStringLiteral("in");
    case FilterOp::NotIn: return QStringLiteral("not-in");
    }
    return {};
}

// Whether `value`, or any value inside it, satisfies `test`.
template<class Test>
bool anyValue(const QVariant &value, Test test)
{
    if (test(value))
        return true;
    // The value itself is tested before its contents, and the recursion reaches any depth: a
    // sentinel in a map inside an array is found too. Map keys are not tested.
    const auto inside = [&](const QVariant &element) { return anyValue(element, test); };
    switch (valueKind(value)) {
    case ValueKind::Array: {
        const QVariantList list = value.toList();
        return std::any_of(list.begin(), list.end(), inside);
    }
    case ValueKind::Map: {
        const QVariantMap map = value.toMap();
        return std::any_of(map.begin(), map.end(), inside);
    }
    default:
        return false;
    }
}

bool containsSentinel(const QVariant &value)
{
    return anyValue(value, [](const QVariant &v) { return valueKind(v) == ValueKind::Sentinel; });
}

bool containsOutOfRange(const QVariant &value)
{
    return anyValue(value, [](const QVariant &v) { return !isWithinValueRange(v); });
}

bool isNullOrNan(const QVariant &value)
{
    const ValueKind kind = valueKind(value);
    return kind == ValueKind::Null || (kind == ValueKind::Double && std::isnan(value.toDouble()));
}

bool isNull(const QVariant &value)
{
    return valueKind(value) == ValueKind::Null;
}

bool sameRank(const QVariant &a, const QVariant &b)
{
    return typeRank(valueKind(a)) == typeRank(valueKind(b));
}

bool listContains(const QVariantList &list, const QVariant &value)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const QVariant &element) { return valuesEqual(element, value); });
}

bool isValidId(const QVariant &value)
{
    // The kind is checked first because toString() would turn a number such as 42 into the text
    // "42", which could then pass as an id.
    if (valueKind(value) != ValueKind::String)
        return false;
    try {
        requireValidId(value.toString());
        return true;
    } catch (const BackendError &) {
        return false;
    }
}

void validateDocumentIdFilter(FilterOp op, const QVariant &value)
{
    if (isArrayOp(op))
        throwInvalid(QStringLiteral("Il filtro %1 non si applica all'identificativo del documento")
                         .arg(opName(op)));
    // A single value is wrapped in a list so that both forms share one check. An empty list would
    // pass all_of, but Filter::validate() has refused it before this call.
    const QVariantList ids = isDisjunctive(op) ? value.toList() : QVariantList{value};
    if (!std::all_of(ids.begin(), ids.end(), isValidId))
        throwInvalid(QStringLiteral("Il filtro sull'identificativo del documento richiede "
                                    "identificativi validi"));
}

bool holds(FilterOp op, int comparison)
{
    switch (op) {
    case FilterOp::Equal: return comparison == 0;
    case FilterOp::Less: return comparison < 0;
    case FilterOp::LessOrEqual: return comparison <= 0;
    case FilterOp::Greater: return comparison > 0;
    case FilterOp::GreaterOrEqual: return comparison >= 0;
    // The other operators are not decided by the sign of a comparison; matchesValue() handles them
    // before it gets here.
    default: return false;
    }
}

// An absent field never matches. "!= x" keeps a null field (null is a value unequal to x), while
// "not-in" drops it, and a null in the not-in list matches nothing.
bool matchesValue(FilterOp op, const QVariant &filterValue, const std::optional<QVariant> &field)
{
    if (!field)
        return false;
    const QVariantList list = isDisjunctive(op) ? filterValue.toList() : QVariantList{};
    switch (op) {
    case FilterOp::NotEqual:
        // As in the hosted database: a null field never satisfies "!=".
        return !isNull(*field) && !valuesEqual(*field, filterValue);
    case FilterOp::In:
        return listContains(list, *field);
    case FilterOp::NotIn:
        // With the list [1, null] no field matches, not even 5. With [1, 2] a field of 5 matches,
        // while 2 and null do not.
        return !listContains(list, QVariant()) && !isNull(*field) && !listContains(list, *field);
    case FilterOp::ArrayContains:
        return valueKind(*field) == ValueKind::Array && listContains(field->toList(), filterValue);
    case FilterOp::ArrayContainsAny: {
        if (valueKind(*field) != ValueKind::Array)
            return false;
        const QVariantList elements = field->toList();
        // One shared element is enough: a field [2, 3] matches the list [1, 2] through the 2.
        return std::any_of(elements.begin(), elements.end(),
                           [&](const QVariant &element) { return listContains(list, element); });
    }
    default:
        // Values of different type ranks have an order for sorting, but a filter must not use it:
        // "> 5" does not match a text, whichever way the two ranks sort. Integers and doubles are
        // compared by value when they share a rank.
        return sameRank(*field, filterValue) && holds(op, compareValues(*field, filterValue));
    }
}

// Searches depth first and left to right, OR branches included: for a == 1 OR (b > 2 AND c < 3) it
// returns the filter on b. The pointer leads into the given tree and is valid only while that tree
// lives unchanged.
const Filter *firstInequality(const Filter &filter)
{
    if (filter.kind() == Filter::Kind::Field)
        return filter.isRange() ? &filter : nullptr;
    for (const Filter &child : filter.children()) {
        if (const Filter *found = firstInequality(child))
            return found;
    }
    return nullptr;
}

// Hex digits cannot contain the commas, brackets and bars that separate the parts of a key, so a
// text value cannot imitate the key's structure.
QString hexCbor(const QCborValue &cbor)
{
    return QString::fromLatin1(cbor.toCbor().toHex());
}

QString pathKey(const FieldPath &path)
{
    // The segments are encoded as a list, not as dotted text, so that one segment "a.b" and the
    // two segments "a" and "b" give different keys.
    return hexCbor(valueToCbor(QVariant(path.segments())));
}

QString filterKey(const Filter &filter)
{
    if (filter.kind() == Filter::Kind::Field) {
        return QStringLiteral("F(%1,%2,%3)")
            .arg(pathKey(filter.path()), opName(filter.op()), hexCbor(valueToCbor(filter.value())));
    }
    QStringList children;
    for (const Filter &child : filter.children())
        children.append(filterKey(child));
    // Children keep their order: x AND y has another key than y AND x, although both match the
    // same documents.
    return (filter.kind() == Filter::Kind::And ? u'A' : u'O') + (u'(' + children.join(u',') + u')');
}

} // namespace

Filter Filter::field(const FieldPath &path, FilterOp op, const QVariant &value)
{
    Filter filter;
    filter.m_kind = Kind::Field;
    filter.m_path = path;
    filter.m_op = op;
    // Stored form from the start, so that a QDateTime or an int compares like the stored data;
    // a value with no stored form is kept for validate() to reject.
    filter.m_value = normalizeValue(value).value_or(value);
    return filter;
}

Filter Filter::field(const QString &dottedPath, FilterOp op, const QVariant &value)
{
    return field(FieldPath::fromDotted(dottedPath), op, value);
}

Filter Filter::andOf(QList<Filter> filters)
{
    Filter filter;
    filter.m_kind = Kind::And;
    filter.m_children = std::move(filters);
    return filter;
}

Filter Filter::orOf(QList<Filter> filters)
{
    Filter filter;
    filter.m_kind = Kind::Or;
    filter.m_children = std::move(filters);
    return filter;
}

bool Filter::isRange() const
{
    if (m_kind != Kind::Field)
        return false;
    // NotEqual and NotIn count as ranges too, so either can supply the implied sort field in
    // effectiveOrder(). Equal, In and the array operators do not.
    return isOrdering(m_op) || m_op == FilterOp::NotEqual || m_op == FilterOp::NotIn;
}

void Filter::validate() const
{
    if (m_kind != Kind::Field) {
        // This also refuses a default-constructed Filter, which is an AND without children and
        // would otherwise match every document.
        if (m_children.isEmpty())
            throwInvalid(QStringLiteral("Un filtro composto richiede almeno una condizione"));
        for (const Filter &child : m_children)
            child.validate();
        return;
    }
    const QString name = m_path.toDisplayString();
    if (!m_path.isValid())
        throwInvalid(QStringLiteral("Percorso di campo non valido nel filtro: «%1»").arg(name));
    // The factory keeps a value that has no stored form, so this is where such a value is turned
    // away.
    if (!normalizeValue(m_value))
        throwInvalid(QStringLiteral("Tipo di valore non supportato nel filtro su «%1»").arg(name));
    if (containsSentinel(m_value))
        throwInvalid(QStringLiteral("Il filtro su «%1» non può usare un valore speciale").arg(name));
    if (containsOutOfRange(m_value))
        throwInvalid(QStringLiteral("Il filtro su «%1» usa un valore fuori dall'intervallo ammesso")
                         .arg(name));
    // The kind is checked as well as the size, since the later steps read the value through
    // toList(). The maximum applies to each filter by itself: 30 values pass, 31 do not, and the
    // branches of an OR are not added up.
    if (isDisjunctive(m_op)) {
        if (valueKind(m_value) != ValueKind::Array || m_value.toList().isEmpty())
            throwInvalid(QStringLiteral("Il filtro %1 su «%2» richiede un elenco non vuoto")
                             .arg(opName(m_op), name));
        if (m_value.toList().size() > kMaxDisjunctionValues)
            throwInvalid(QStringLiteral("Il filtro %1 su «%2» ammette al massimo %3 valori")
                             .arg(opName(m_op), name)
                             .arg(kMaxDisjunctionValues));
    }
    if (isOrdering(m_op) && isNullOrNan(m_value))
        throwInvalid(QStringLiteral("Il filtro %1 su «%2» non ammette null o NaN: usare == o !=")
                         .arg(opName(m_op), name));
    if (m_path.isDocumentId())
        validateDocumentIdFilter(m_op, m_value);
}

bool Filter::matches(const QString &documentId, const QVariantMap &data) const
{
    const auto childMatches = [&](const Filter &child) { return child.matches(documentId, data); };
    switch (m_kind) {
    case Kind::And:
        return std::all_of(m_children.begin(), m_children.end(), childMatches);
    case Kind::Or:
        return std::any_of(m_children.begin(), m_children.end(), childMatches);
    case Kind::Field:
        break;
    }
    // The document id is handled as a text field that is present in every document, so the same
    // operators serve it and the stored fields.
    const std::optional<QVariant> fieldValue =
        m_path.isDocumentId() ? std::optional<QVariant>(documentId) : valueAt(data, m_path);
    return matchesValue(m_op, m_value, fieldValue);
}

void QuerySpec::validate() const
{
    requireCollectionPath(collectionPath);
    if (filter)
        filter->validate();
    // A limit of 0 is accepted and gives an empty result; no limit at all is a different state.
    if (limit && *limit < 0)
        throwInvalid(QStringLiteral("Il limite di una ricerca non può essere negativo"));
    for (const OrderBy &order : orderBy) {
        if (!order.path.isValid())
            throwInvalid(QStringLiteral("Campo di ordinamento non valido: «%1»")
                             .arg(order.path.toDisplayString()));
    }
    // The order must be explicit here: one that effectiveOrder() would derive from an inequality
    // does not satisfy this check.
    if (limitToLast && orderBy.isEmpty())
        throwInvalid(QStringLiteral("Per prendere gli ultimi risultati serve un ordinamento"));
}

QList<OrderBy> QuerySpec::effectiveOrder() const
{
    QList<OrderBy> order = orderBy;
    // With the filter age > 5 and no explicit order, the result is age ascending, then id
    // ascending. An explicit order is left as it is, even when it does not name the inequality
    // field.
    if (order.isEmpty() && filter) {
        if (const Filter *inequality = firstInequality(*filter))
            order.append(OrderBy{inequality->path(), false});
    }
    // The id breaks ties, so documents with distinct ids have a definite place. It follows the
    // last direction: name descending becomes name descending, id descending. With neither order
    // nor filter, id ascending remains.
    if (order.isEmpty() || !order.back().path.isDocumentId()) {
        const bool descending = !order.isEmpty() && order.back().descending;
        order.append(OrderBy{FieldPath::documentId(), descending});
    }
    return order;
}

bool QuerySpec::matches(const QString &documentId, const QVariantMap &data) const
{
    if (filter && !filter->matches(documentId, data))
        return false;
    // The implied field counts as well: for a > 1 OR b == 2 the order is by a, so a document
    // holding only b = 2 satisfies the filter but is left out here.
    const QList<OrderBy> order = effectiveOrder();
    return std::all_of(order.begin(), order.end(), [&](const OrderBy &entry) {
        return entry.path.isDocumentId() || valueAt(data, entry.path).has_value();
    });
}

int QuerySpec::compareForOrder(QStringView idA, const QVariantMap &a, QStringView idB,
                               const QVariantMap &b) const
{
    return compareInOrder(effectiveOrder(), idA, a, idB, b);
}

int QuerySpec::compareInOrder(const QList<OrderBy> &order, QStringView idA, const QVariantMap &a,
                              QStringView idB, const QVariantMap &b)
{
    for (const OrderBy &entry : order) {
        int result = 0;
        if (entry.path.isDocumentId()) {
            result = compareStrings(idA, idB);
        } else {
            // An absent field sorts first; matching documents always hold the ordered fields.
            const std::optional<QVariant> valueA = valueAt(a, entry.path);
            const std::optional<QVariant> valueB = valueAt(b, entry.path);
            // With only A present this gives 1 - 0 = 1, so B comes first; with both absent it
            // gives 0 and the next entry decides.
            result = (valueA && valueB) ? compareValues(*valueA, *valueB)
                                        : int(valueA.has_value()) - int(valueB.has_value());
        }
        // The first difference decides. Descending flips the sign for absent fields too, which
        // then come last.
        if (result != 0)
            return entry.descending ? -result : result;
    }
    return 0;
}

// Uses orderBy as written, not the effective order: age > 5 with and without an explicit ascending
// order on age sort alike but have different keys. Equal keys therefore mean the same query, while
// different keys do not prove different results.
QString QuerySpec::canonicalKey() const
{
    QStringList orders;
    for (const OrderBy &entry : orderBy)
        orders.append(pathKey(entry.path) + (entry.descending ? u'-' : u'+'));
    // A missing limit is written as "-" to keep it apart from a limit of 0, and a missing filter
    // leaves its part empty. The texts go in through one arg() call, which does not look for place
    // markers inside text it has just inserted.
    return QStringLiteral("q:%1|f:%2|o:%3|l:%4|last:%5")
        .arg(hexCbor(QCborValue(ResourcePath::parse(collectionPath).toString())), filter ? filterKey(*filter) : QString(),
             orders.join(u','), limit ? QString::number(*limit) : QStringLiteral("-"),
             limitToLast ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace tarvio
