/*
 * Builds write operations and checks them before use. The factory functions fill in a kind and its
 * payload without checking anything, so an ill-formed write shows up when validate() is called.
 * From there a whole map goes to validateMap and a list of field paths to validateUpdateFields,
 * and both descend into nested values through validateValue, which calls back into validateMap for
 * inner maps. A Placement is copied at each step down and carries what is allowed at that spot,
 * while one FieldBudget is passed by reference and shared by the whole write. The first broken
 * rule throws BackendError(InvalidArgument).
 */
#include "write.h"

#include "backend_error.h"
#include "field_value.h"
#include "resource_path.h"
#include "value.h"

namespace tarvio {

namespace {

[[noreturn]] void throwInvalid(const QString &message)
{
    throw BackendError(ErrorCode::InvalidArgument, message);
}

// Where a value sits decides which sentinels it may be.
struct Placement {
    bool deleteAllowed = false;       // this very value may be deleteField()
    bool deleteAllowedBelow = false;  // values in maps below it may be deleteField()
    bool insideArray = false;
    int depth = 0;                    // maps and lists around it, below the document
};

// The fields one write may still hold. Spent a whole map at a time, before its fields are looked
// at, so that an oversized write costs nothing more.
class FieldBudget {
public:
    // A write holding exactly kMaxFieldsPerWrite fields passes, since the budget may reach zero
    // but not go below it. Pass the budget by reference: a copy would give a nested map an
    // allowance of its own.
    void spend(qsizetype fields)
    {
        m_left -= fields;
        if (m_left < 0)
            throwInvalid(QStringLiteral("Una scrittura ammette al massimo %1 campi")
                             .arg(kMaxFieldsPerWrite));
    }

private:
    qsizetype m_left = kMaxFieldsPerWrite;
};

// Declared ahead because array operands and maps call it while it calls them in turn.
void validateValue(const QVariant &value, const QString &field, Placement placement,
                   FieldBudget &budget);

// Looks through lists and maps at any depth and stops at the first sentinel found.
bool holdsSentinel(const QVariant &value)
{
    switch (valueKind(value)) {
    case ValueKind::Sentinel:
        return true;
    case ValueKind::Array: {
        const QVariantList list = value.toList();
        return std::any_of(list.begin(), list.end(), holdsSentinel);
    }
    case ValueKind::Map: {
        const QVariantMap map = value.toMap();
        return std::any_of(map.begin(), map.end(), holdsSentinel);
    }
    default:
        return false;
    }
}

// A UTF-16 code unit takes at most three bytes of UTF-8: most names need no conversion.
qsizetype utf8Size(const QString &text)
{
    constexpr qsizetype kMaxUtf8PerCodeUnit = 3;
    // A text that passes here is within the limit even at three bytes per code unit, and its count
    // of code units is returned in place of its byte count. A surrogate pair keeps to the bound
    // too: two units, four bytes.
    if (text.size() * kMaxUtf8PerCodeUnit <= kMaxFieldPathBytes)
        return text.size();
    return text.toUtf8().size();
}

void validateArrayOperand(const FieldValue &sentinel, const QString &field, Placement placement,
                          FieldBudget &budget)
{
    const QVariant &operand = sentinel.operand();
    if (valueKind(operand) != ValueKind::Array)
        throwInvalid(QStringLiteral("Il campo «%1» richiede un elenco di elementi").arg(field));
    // Sentinels are refused here, before the descent, so one hidden in a map inside an element
    // gets this message too.
    if (!normalizeValue(operand) || holdsSentinel(operand))
        throwInvalid(QStringLiteral("Il campo «%1» ha elementi di tipo non ammesso").arg(field));
    // The elements end up in a list at the field's place.
    validateValue(operand, field, Placement{false, false, false, placement.depth}, budget);
}

void validateSentinel(const FieldValue &sentinel, const QString &field, Placement placement,
                      FieldBudget &budget)
{
    // Comes before the switch, so it holds for every kind of sentinel. It also catches one in a
    // map inside a list, because validateMap hands insideArray on.
    if (placement.insideArray)
        throwInvalid(QStringLiteral("Il campo «%1» non può avere valori speciali dentro un elenco")
                         .arg(field));
    switch (sentinel.kind()) {
    case FieldValue::Kind::Delete:
        if (!placement.deleteAllowed)
            throwInvalid(QStringLiteral("La cancellazione del campo «%1» non è ammessa qui")
                             .arg(field));
        break;
    case FieldValue::Kind::ArrayUnion:
    case FieldValue::Kind::ArrayRemove:
        validateArrayOperand(sentinel, field, placement, budget);
        break;
    case FieldValue::Kind::Increment: {
        const ValueKind kind = valueKind(sentinel.operand());
        if (kind != ValueKind::Integer && kind != ValueKind::Double)
            throwInvalid(QStringLiteral("L'incremento del campo «%1» non è un numero").arg(field));
        break;
    }
    case FieldValue::Kind::ServerTimestamp:
        break;
    }
}

// `placement` is the map's own: its depth is that of its fields.
void validateMap(const QVariantMap &map, const QString &parent, Placement placement,
                 FieldBudget &budget)
{
    budget.spend(map.size());
    // Both delete flags come from deleteAllowedBelow, so a merge, which starts with both true,
    // accepts {"a": {"b": deleteField()}} at any depth. An update value starts with true and
    // false: it may be deleteField() itself, but a map given as the value may not hold one.
    const Placement below{placement.deleteAllowedBelow, placement.deleteAllowedBelow,
                          placement.insideArray, placement.depth};
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // The dotted path serves only for error messages, so a key that itself contains a dot does
        // no harm here.
        const QString field = parent.isEmpty() ? it.key() : parent + u'.' + it.key();
        if (it.key().isEmpty())
            throwInvalid(QStringLiteral("Nome di campo vuoto in «%1»").arg(parent));
        if (utf8Size(it.key()) > kMaxFieldPathBytes)
            throwInvalid(QStringLiteral("Il nome di campo «%1…» supera %2 byte")
                             .arg(it.key().left(40))
                             .arg(kMaxFieldPathBytes));
        validateValue(it.value(), field, below, budget);
    }
}

// Maps and lists open a level below the one they sit in.
int containerDepth(const QString &field, Placement placement)
{
    const int depth = placement.depth + 1;
    if (depth > kMaxNestingDepth)
        throwInvalid(QStringLiteral("Il campo «%1» supera %2 livelli di annidamento")
                         .arg(field.left(200))
                         .arg(kMaxNestingDepth));
    return depth;
}

void validateValue(const QVariant &value, const QString &field, Placement placement,
                   FieldBudget &budget)
{
    switch (valueKind(value)) {
    case ValueKind::Sentinel:
        validateSentinel(*FieldValue::get(value), field, placement, budget);
        break;
    case ValueKind::Array: {
        // Elements lose the permission to delete, whatever applied to the list itself.
        const Placement element{false, false, true, containerDepth(field, placement)};
        for (const QVariant &item : value.toList())
            validateValue(item, field, element, budget);
        break;
    }
    case ValueKind::Map:
        // Changes this call's own copy, so siblings of the map keep their depth. The delete flags
        // stay as they were for validateMap to pass down.
        placement.depth = containerDepth(field, placement);
        validateMap(value.toMap(), field, placement, budget);
        break;
    case ValueKind::Reference:
    case ValueKind::Unsupported:
        throwInvalid(QStringLiteral("Il campo «%1» ha un valore di tipo non supportato").arg(field));
    default:
        if (!isWithinValueRange(value))
            throwInvalid(QStringLiteral("Il campo «%1» ha un valore fuori dall'intervallo ammesso")
                             .arg(field));
        break;
    }
}

void validateFieldPath(const FieldPath &path)
{
    const QStringList &segments = path.segments();
    if (segments.size() > kMaxFieldPathSegments)
        throwInvalid(QStringLiteral("Un percorso di campo ammette al massimo %1 parti")
                         .arg(kMaxFieldPathSegments));
    // Starts with the dots between the segments: "a.b.c" begins at 2 and ends at 5.
    qsizetype bytes = segments.size() - 1;
    for (const QString &segment : segments)
        bytes += utf8Size(segment);
    if (bytes > kMaxFieldPathBytes)
        throwInvalid(QStringLiteral("Un percorso di campo ammette al massimo %1 byte")
                         .arg(kMaxFieldPathBytes));
    // Checked after the limits, so the path quoted in this message has already passed them.
    if (!path.isValid())
        throwInvalid(QStringLiteral("Percorso di campo non valido: «%1»")
                         .arg(path.toDisplayString()));
}

// In segment order a path is followed at once by the paths it is a prefix of, so neighbours
// tell whether any two overlap.
void requireDisjointPaths(const QList<std::pair<FieldPath, QVariant>> &fields)
{
    QList<const FieldPath *> sorted;
    sorted.reserve(fields.size());
    // The loop variable must stay a reference: the pointers lead into `fields`, and a copy would
    // leave them dangling.
    for (const auto &field : fields)
        sorted.append(&field.first);
    std::sort(sorted.begin(), sorted.end(), [](const FieldPath *a, const FieldPath *b) {
        // Compares segment by segment, not as dotted text. As text "a-b" would sort between "a"
        // and "a.b", because '-' comes before '.', and the overlap of those two would go
        // unnoticed.
        return a->segments() < b->segments();
    });
    for (qsizetype i = 1; i < sorted.size(); ++i) {
        const FieldPath &path = *sorted.at(i - 1);
        const FieldPath &other = *sorted.at(i);
        if (path.isPrefixOf(other))
            throwInvalid(QStringLiteral("I campi «%1» e «%2» si sovrappongono nello stesso "
                                        "aggiornamento")
                             .arg(path.toDisplayString(), other.toDisplayString()));
    }
}

void validateUpdateFields(const QList<std::pair<FieldPath, QVariant>> &fields)
{
    if (fields.isEmpty())
        throwInvalid(QStringLiteral("Un aggiornamento deve cambiare almeno un campo"));
    FieldBudget budget;
    // The listed fields are paid for first; maps inside their values then draw on the same budget.
    budget.spend(fields.size());
    for (const auto &[path, value] : fields)
        validateFieldPath(path);
    requireDisjointPaths(fields);
    for (const auto &[path, value] : fields) {
        // The value sits inside the maps its path names.
        const auto depth = int(path.segments().size() - 1);
        // Needed on its own because a plain value never reaches containerDepth. With "a.b.c" the
        // value sits at depth 2, and a map placed there would open level 3.
        if (depth > kMaxNestingDepth)
            throwInvalid(QStringLiteral("Il campo «%1» supera %2 livelli di annidamento")
                             .arg(path.toDisplayString().left(200))
                             .arg(kMaxNestingDepth));
        validateValue(value, path.toDisplayString(), Placement{true, false, false, depth}, budget);
    }
}

} // namespace

Write Write::set(QString path, QVariantMap data)
{
    Write write;
    write.kind = Kind::Set;
    write.path = std::move(path);
    write.data = std::move(data);
    return write;
}

Write Write::merge(QString path, QVariantMap data)
{
    Write write = set(std::move(path), std::move(data));
    write.kind = Kind::Merge;
    return write;
}

Write Write::update(QString path, QList<std::pair<FieldPath, QVariant>> fields)
{
    Write write;
    write.kind = Kind::Update;
    write.path = std::move(path);
    write.fields = std::move(fields);
    return write;
}

Write Write::remove(QString path)
{
    Write write;
    write.kind = Kind::Delete;
    write.path = std::move(path);
    return write;
}

Write Write::check(QString path, Precondition precondition)
{
    Write write;
    write.kind = Kind::Check;
    write.path = std::move(path);
    write.precondition = precondition;
    return write;
}

// Each kind refuses the payload it does not use. An empty map is accepted for Set and Merge,
// whereas an Update without fields is refused.
void Write::validate() const
{
    requireDocumentPath(path);
    const bool carriesData = !data.isEmpty();
    const bool carriesFields = !fields.isEmpty();
    switch (kind) {
    case Kind::Set:
    case Kind::Merge: {
        if (carriesFields)
            throwInvalid(QStringLiteral("Una scrittura completa non ha campi da aggiornare: %1")
                             .arg(path));
        const bool merging = kind == Kind::Merge;
        FieldBudget budget;
        // The document's own map counts as depth 0, so nesting is counted from the containers in
        // its fields. For Set both delete flags are false, which rules out deleteField()
        // throughout.
        validateMap(data, {}, Placement{merging, merging, false, 0}, budget);
        break;
    }
    case Kind::Update:
        if (carriesData)
            throwInvalid(QStringLiteral("Un aggiornamento indica i campi uno per uno: %1").arg(path));
        validateUpdateFields(fields);
        break;
    case Kind::Delete:
    case Kind::Check:
        if (carriesData || carriesFields)
            throwInvalid(QStringLiteral("Questa operazione non porta dati: %1").arg(path));
        break;
    }
}

} // namespace tarvio
