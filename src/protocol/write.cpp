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
};

void validateValue(const QVariant &value, const QString &field, Placement placement);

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

void validateArrayOperand(const FieldValue &sentinel, const QString &field)
{
    const QVariant &operand = sentinel.operand();
    if (valueKind(operand) != ValueKind::Array)
        throwInvalid(QStringLiteral("Il campo «%1» richiede un elenco di elementi").arg(field));
    if (!normalizeValue(operand) || holdsSentinel(operand))
        throwInvalid(QStringLiteral("Il campo «%1» ha elementi di tipo non ammesso").arg(field));
}

void validateSentinel(const FieldValue &sentinel, const QString &field, Placement placement)
{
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
        validateArrayOperand(sentinel, field);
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

void validateMap(const QVariantMap &map, const QString &parent, Placement placement)
{
    const Placement below{placement.deleteAllowedBelow, placement.deleteAllowedBelow,
                          placement.insideArray};
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString field = parent.isEmpty() ? it.key() : parent + u'.' + it.key();
        if (it.key().isEmpty())
            throwInvalid(QStringLiteral("Nome di campo vuoto in «%1»").arg(parent));
        validateValue(it.value(), field, below);
    }
}

void validateValue(const QVariant &value, const QString &field, Placement placement)
{
    switch (valueKind(value)) {
    case ValueKind::Sentinel:
        validateSentinel(*FieldValue::get(value), field, placement);
        break;
    case ValueKind::Array:
        for (const QVariant &element : value.toList())
            validateValue(element, field, Placement{false, false, true});
        break;
    case ValueKind::Map:
        validateMap(value.toMap(), field, placement);
        break;
    case ValueKind::Reference:
    case ValueKind::Unsupported:
        throwInvalid(QStringLiteral("Il campo «%1» ha un valore di tipo non supportato").arg(field));
    default:
        break;
    }
}

void validateUpdateFields(const QList<std::pair<FieldPath, QVariant>> &fields)
{
    if (fields.isEmpty())
        throwInvalid(QStringLiteral("Un aggiornamento deve cambiare almeno un campo"));
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const FieldPath &path = fields.at(i).first;
        const QString name = path.toDisplayString();
        if (!path.isValid())
            throwInvalid(QStringLiteral("Percorso di campo non valido: «%1»").arg(name));
        for (qsizetype j = i + 1; j < fields.size(); ++j) {
            const FieldPath &other = fields.at(j).first;
            if (path.isPrefixOf(other) || other.isPrefixOf(path))
                throwInvalid(QStringLiteral("I campi «%1» e «%2» si sovrappongono nello stesso "
                                            "aggiornamento")
                                 .arg(name, other.toDisplayString()));
        }
        validateValue(fields.at(i).second, name, Placement{true, false, false});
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
        validateMap(data, {}, Placement{merging, merging, false});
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
