/*
 * Works out in memory what a write makes of a document: the data it leaves, whether its
 * precondition holds, whether the result is too deep or too big, and which index rows it needs.
 * applyWrite sends Set to resolveMap, which builds a new map, Merge to mergeInto and Update to
 * applyUpdate, which both change a copy of the old data. All three resolve sentinels through
 * resolveSentinel and pass plain values through normalized. applyWrite calls neither
 * checkPrecondition nor requireStorableShape, so its caller has to run them. No state is kept
 * between calls.
 */
#include "server/engine/document_mutation.h"

#include "protocol/backend_error.h"
#include "protocol/field_value.h"
#include "protocol/index_key.h"
#include "protocol/value.h"

#include <QSet>

#include <cmath>

namespace tarvio {

namespace {

// Turns an empty result of normalizeValue into InvalidArgument, so the code below can use what it
// gets without a check of its own.
QVariant normalized(const QVariant &value)
{
    std::optional<QVariant> result = normalizeValue(value);
    if (!result)
        throw BackendError(ErrorCode::InvalidArgument, QStringLiteral("Tipo di valore non supportato"));
    return *result;
}

bool containsValue(const QVariantList &list, const QVariant &value)
{
    for (const QVariant &element : list)
        if (valuesEqual(element, value))
            return true;
    return false;
}

// A missing field or one that holds no number counts as nothing to add to: "abc" incremented by 2
// becomes 2. Two integers stay an integer, and a double on either side makes the result a double,
// so 5 by 0.5 gives 5.5.
QVariant increment(const std::optional<QVariant> &current, const QVariant &by)
{
    const ValueKind currentKind = current ? valueKind(*current) : ValueKind::Null;
    const bool currentIsNumber = currentKind == ValueKind::Integer || currentKind == ValueKind::Double;
    if (!currentIsNumber)
        return by;
    if (currentKind == ValueKind::Integer && valueKind(by) == ValueKind::Integer) {
        // Two integers overflow only when both have the same sign, so the sign of `by` alone tells
        // which limit to stop at: the largest qint64 plus 1 stays the largest.
        qint64 sum = 0;
        // Integer increments saturate instead of wrapping, as the hosted database does.
        if (__builtin_add_overflow(current->toLongLong(), by.toLongLong(), &sum))
            sum = by.toLongLong() > 0 ? std::numeric_limits<qint64>::max()
                                      : std::numeric_limits<qint64>::min();
        return QVariant::fromValue(sum);
    }
    return QVariant(current->toDouble() + by.toDouble());
}

// `current` is the value the field holds now, or nullopt. Delete yields no value, so callers that
// accept it must handle it before they call; here it ends in the throw.
QVariant resolveSentinel(const FieldValue &sentinel, const std::optional<QVariant> &current,
                         Timestamp commitTime)
{
    switch (sentinel.kind()) {
    case FieldValue::Kind::ServerTimestamp:
        return QVariant::fromValue(commitTime);
    case FieldValue::Kind::Increment:
        return increment(current, normalized(sentinel.operand()));
    case FieldValue::Kind::ArrayUnion: {
        QVariantList result = current && valueKind(*current) == ValueKind::Array ? current->toList()
                                                                                 : QVariantList();
        // The result grows while it is being searched, so a value repeated in the operand is added
        // once: [1] united with [2, 2] gives [1, 2]. Duplicates already in the stored array stay.
        for (const QVariant &element : sentinel.operand().toList()) {
            const QVariant value = normalized(element);
            if (!containsValue(result, value))
                result << value;
        }
        return result;
    }
    case FieldValue::Kind::ArrayRemove: {
        QVariantList result = current && valueKind(*current) == ValueKind::Array ? current->toList()
                                                                                 : QVariantList();
        const QVariantList removed = normalized(sentinel.operand()).toList();
        // Every matching element goes, not just the first: [1, 2, 1] without [1] gives [2]. A
        // field that held no array ends up as an empty one.
        result.removeIf([&](const QVariant &element) { return containsValue(removed, element); });
        return result;
    }
    case FieldValue::Kind::Delete:
        break;
    }
    throw BackendError(ErrorCode::InvalidArgument,
                       QStringLiteral("deleteField è ammesso solo in update e nelle scritture con merge"));
}

// A plain value: maps are resolved recursively against nothing.
QVariant resolveValue(const QVariant &value, Timestamp commitTime);

// Calls resolveValue for plain entries, which calls back here for nested maps, so sentinels are
// found at every map depth.
QVariantMap resolveMap(const QVariantMap &map, Timestamp commitTime)
{
    QVariantMap result;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (const FieldValue *sentinel = FieldValue::get(it.value())) {
            // There is no old value to remove, so the key is just left out.
            if (sentinel->kind() == FieldValue::Kind::Delete)
                continue;
            // With nullopt as the current value, an increment by 3 gives 3 and an array removal
            // gives an empty list.
            result.insert(it.key(), resolveSentinel(*sentinel, std::nullopt, commitTime));
        } else {
            result.insert(it.key(), resolveValue(it.value(), commitTime));
        }
    }
    return result;
}

// Does not look for a sentinel in `value` itself; the caller must have done so. Only maps are
// walked, while a list goes to normalized as a whole.
QVariant resolveValue(const QVariant &value, Timestamp commitTime)
{
    if (valueKind(value) == ValueKind::Map)
        return resolveMap(value.toMap(), commitTime);
    return normalized(value);
}

// Keys missing from `input` keep their value: merging {a: {y: 5}} into {a: {x: 1, y: 2}, b: 3}
// gives {a: {x: 1, y: 5}, b: 3}.
void mergeInto(QVariantMap &target, const QVariantMap &input, Timestamp commitTime)
{
    for (auto it = input.cbegin(); it != input.cend(); ++it) {
        const QString &key = it.key();
        if (const FieldValue *sentinel = FieldValue::get(it.value())) {
            if (sentinel->kind() == FieldValue::Kind::Delete) {
                target.remove(key);
                continue;
            }
            const std::optional<QVariant> current =
                target.contains(key) ? std::optional<QVariant>(target.value(key)) : std::nullopt;
            target.insert(key, resolveSentinel(*sentinel, current, commitTime));
        } else if (valueKind(it.value()) == ValueKind::Map && !it.value().toMap().isEmpty()) {
            // An empty map has no fields to merge: it is a value of its own and replaces.
            QVariant &slot = target[key];
            // Anything but a map in the slot is given up for a new one: merging {a: {x: 1}} into
            // {a: 7} gives {a: {x: 1}}.
            QVariantMap nested = valueKind(slot) == ValueKind::Map ? slot.toMap() : QVariantMap();
            mergeInto(nested, it.value().toMap(), commitTime);
            // The recursion worked on a copy, so it has to be written back. The reference is still
            // valid because only `nested` was changed in between, not `target`.
            slot = nested;
        } else {
            target.insert(key, normalized(it.value()));
        }
    }
}

// Walks down from `index`, which must be a valid position in `segments`, and makes the maps
// missing on the way: setting a, b, c to 1 in {a: 5} gives {a: {b: {c: 1}}}. Unlike mergeInto, a
// map given as the value replaces what was there.
void setAt(QVariantMap &data, const QStringList &segments, qsizetype index, const QVariant &value)
{
    const QString &key = segments.at(index);
    if (index == segments.size() - 1) {
        data.insert(key, value);
        return;
    }
    QVariant &slot = data[key];
    QVariantMap nested = valueKind(slot) == ValueKind::Map ? slot.toMap() : QVariantMap();
    setAt(nested, segments, index + 1, value);
    slot = nested;
}

void removeAt(QVariantMap &data, const QStringList &segments, qsizetype index)
{
    const QString &key = segments.at(index);
    if (index == segments.size() - 1) {
        data.remove(key);
        return;
    }
    auto it = data.find(key);
    // The path ends early, so there is nothing to remove. Using find instead of operator[] keeps a
    // removal from creating the parents it looks for.
    if (it == data.end() || valueKind(*it) != ValueKind::Map)
        return;
    QVariantMap nested = it->toMap();
    removeAt(nested, segments, index + 1);
    *it = nested;
}

// Entries apply in list order, and a sentinel reads `data` as the earlier entries left it, not as
// it was stored.
void applyUpdate(QVariantMap &data, const QList<std::pair<FieldPath, QVariant>> &fields,
                 Timestamp commitTime)
{
    for (const auto &[path, value] : fields) {
        const QStringList &segments = path.segments();
        if (const FieldValue *sentinel = FieldValue::get(value)) {
            if (sentinel->kind() == FieldValue::Kind::Delete)
                removeAt(data, segments, 0);
            else
                setAt(data, segments, 0, resolveSentinel(*sentinel, valueAt(data, path), commitTime));
        } else {
            setAt(data, segments, 0, resolveValue(value, commitTime));
        }
    }
}

} // namespace

void checkPrecondition(const Write &write, const std::optional<StoredDocument> &before)
{
    // Comes before the precondition, so an update of a missing document reports NotFound even
    // where its update time would have given Aborted.
    if (write.kind == Write::Kind::Update && !before)
        throw BackendError(ErrorCode::NotFound, QStringLiteral("Documento inesistente."));
    const Precondition &condition = write.precondition;
    switch (condition.kind) {
    case Precondition::Kind::None:
        return;
    case Precondition::Kind::Exists:
        if (!before)
            throw BackendError(ErrorCode::NotFound, QStringLiteral("Documento inesistente."));
        return;
    case Precondition::Kind::Missing:
        if (before)
            throw BackendError(ErrorCode::AlreadyExists, QStringLiteral("Il documento esiste già."));
        return;
    // With a read at time 500, a document now at 700 or gone aborts. With a zero time, a document
    // that has appeared since aborts.
    case Precondition::Kind::UpdateTime: {
        // A zero time stands for "was missing when read".
        const bool unchanged = condition.updateTime.micros() == 0
                                   ? !before
                                   : before && before->updateTime == condition.updateTime;
        if (!unchanged)
            throw BackendError(ErrorCode::Aborted,
                               QStringLiteral("Il documento è cambiato durante la transazione."));
        return;
    }
    }
}

namespace {

// A map gets a row for itself and then rows for its fields: {a: {b: [1, 1, 2]}} gives a value row
// for a, one for b inside it, and two element rows for b.
void collectEntries(const QVariantMap &data, const QStringList &prefix, QList<IndexEntry> &entries)
{
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        const QStringList segments = prefix + QStringList{it.key()};
        const QString field = FieldPath(segments).canonical();
        entries << IndexEntry{field, IndexEntry::Kind::Value, indexKey(it.value())};
        const ValueKind kind = valueKind(it.value());
        if (kind == ValueKind::Array) {
            QSet<QByteArray> seen;
            // Elements get rows of their own but are not walked further, so fields of a map inside
            // an array are not indexed by themselves.
            for (const QVariant &element : it.value().toList()) {
                QByteArray key = indexKey(element);
                if (!seen.contains(key)) {
                    // Must come before the move below, after which `key` can no longer be relied
                    // on.
                    seen.insert(key);
                    entries << IndexEntry{field, IndexEntry::Kind::ArrayElement, std::move(key)};
                }
            }
        } else if (kind == ValueKind::Map) {
            collectEntries(it.value().toMap(), segments, entries);
        }
    }
}

// Walks a document as deep as the limit allows, counting its values.
class ShapeCheck {
public:
    explicit ShapeCheck(qint64 maxValues) : m_valuesLeft(maxValues) {}

    void map(const QVariantMap &data, int depth)
    {
        // Counted before the walk, so an oversized map is refused before its values are visited.
        // Containers count as entries of their parent: {a: [1, 2]} uses 1 + 2 = 3.
        count(data.size());
        for (auto it = data.cbegin(); it != data.cend(); ++it)
            value(it.value(), depth);
    }

private:
    void value(const QVariant &value, int depth)
    {
        const ValueKind kind = valueKind(value);
        if (kind != ValueKind::Map && kind != ValueKind::Array)
            return;
        // The top map is at depth 0 and does not count as a level: exactly kMaxNestingDepth
        // containers inside one another pass, one more throws. This also bounds the recursion.
        if (depth + 1 > kMaxNestingDepth)
            throw BackendError(ErrorCode::InvalidArgument,
                               QStringLiteral("Il documento supererebbe %1 livelli di annidamento")
                                   .arg(kMaxNestingDepth));
        if (kind == ValueKind::Map) {
            map(value.toMap(), depth + 1);
            return;
        }
        const QVariantList list = value.toList();
        count(list.size());
        // The parameter hides the method of the same name, hence the explicit this.
        for (const QVariant &element : list)
            this->value(element, depth + 1);
    }

    void count(qsizetype values)
    {
        m_valuesLeft -= values;
        // Using up the budget exactly is allowed; only the value after that throws.
        if (m_valuesLeft < 0)
            throw BackendError(ErrorCode::InvalidArgument,
                               QStringLiteral("Il documento avrebbe troppi valori"));
    }

    qint64 m_valuesLeft;
};

// Differs from == in two cases: NaN is the same as NaN, and 0.0 is not the same as -0.0.
bool sameDouble(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

bool sameStoredValue(const QVariant &a, const QVariant &b)
{
    const ValueKind kind = valueKind(a);
    // The kind is part of what is stored, so integer 1 and double 1.0 differ.
    if (kind != valueKind(b))
        return false;
    switch (kind) {
    case ValueKind::Null: return true;
    case ValueKind::Boolean: return a.toBool() == b.toBool();
    case ValueKind::Integer: return a.toLongLong() == b.toLongLong();
    case ValueKind::Double: return sameDouble(a.toDouble(), b.toDouble());
    case ValueKind::Timestamp:
        return normalized(a).value<Timestamp>() == normalized(b).value<Timestamp>();
    case ValueKind::String: return a.toString() == b.toString();
    case ValueKind::Bytes: return a.toByteArray() == b.toByteArray();
    case ValueKind::GeoPoint: {
        const auto x = a.value<GeoPoint>();
        const auto y = b.value<GeoPoint>();
        return sameDouble(x.latitude, y.latitude) && sameDouble(x.longitude, y.longitude);
    }
    case ValueKind::Array: {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        // The sizes must be compared first, since this form of std::equal reads as many elements
        // of `y` as `x` has.
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), sameStoredValue);
    }
    case ValueKind::Map: return sameStoredData(a.toMap(), b.toMap());
    default: return false;
    }
}

} // namespace

void requireStorableShape(const QVariantMap &data, qint64 maxValues)
{
    ShapeCheck(maxValues).map(data, 0);
}

bool sameStoredData(const QVariantMap &a, const QVariantMap &b)
{
    // Copies of a QMap share their data until one is changed, so an untouched copy is recognised
    // without walking it.
    if (a.isSharedWith(b))
        return true;
    if (a.size() != b.size())
        return false;
    // QMap iterates in key order, so equal maps advance in step, and the equal sizes make one end
    // check enough for both iterators.
    for (auto x = a.cbegin(), y = b.cbegin(); x != a.cend(); ++x, ++y) {
        if (x.key() != y.key() || !sameStoredValue(x.value(), y.value()))
            return false;
    }
    return true;
}

std::optional<QVariantMap> applyWrite(const Write &write, const std::optional<StoredDocument> &before,
                                      Timestamp commitTime)
{
    switch (write.kind) {
    case Write::Kind::Set:
        // `before` plays no part here: old fields vanish, and sentinels resolve as if nothing had
        // been stored.
        return resolveMap(write.data, commitTime);
    case Write::Kind::Merge: {
        QVariantMap data = before ? before->data : QVariantMap();
        mergeInto(data, write.data, commitTime);
        return data;
    }
    case Write::Kind::Update: {
        QVariantMap data = before ? before->data : QVariantMap();
        applyUpdate(data, write.fields, commitTime);
        return data;
    }
    case Write::Kind::Delete:
        return std::nullopt;
    // A check leaves the document as it was, so the old data is returned below, or nullopt if
    // there was none.
    case Write::Kind::Check:
        break;
    }
    if (before)
        return before->data;
    return std::nullopt;
}

QList<IndexEntry> indexEntriesFor(const QVariantMap &data)
{
    QList<IndexEntry> entries;
    collectEntries(data, {}, entries);
    return entries;
}

} // namespace tarvio
