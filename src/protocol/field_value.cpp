#include "field_value.h"

#include "value.h"

namespace tarvio {

namespace {

// Operands are kept in stored form when they have one, so the engine can merge them into
// documents as they are; anything else stays untouched for Write::validate() to reject.
QVariant storedOperand(const QVariant &operand)
{
    return normalizeValue(operand).value_or(operand);
}

} // namespace

QVariant FieldValue::serverTimestamp()
{
    return QVariant::fromValue(FieldValue(Kind::ServerTimestamp, {}));
}

QVariant FieldValue::arrayUnion(const QVariantList &elements)
{
    return QVariant::fromValue(FieldValue(Kind::ArrayUnion, storedOperand(elements)));
}

QVariant FieldValue::arrayRemove(const QVariantList &elements)
{
    return QVariant::fromValue(FieldValue(Kind::ArrayRemove, storedOperand(elements)));
}

QVariant FieldValue::deleteField()
{
    return QVariant::fromValue(FieldValue(Kind::Delete, {}));
}

QVariant FieldValue::increment(qint64 by)
{
    return QVariant::fromValue(FieldValue(Kind::Increment, QVariant(by)));
}

QVariant FieldValue::increment(double by)
{
    return QVariant::fromValue(FieldValue(Kind::Increment, QVariant(by)));
}

bool FieldValue::isSentinel(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<FieldValue>();
}

const FieldValue *FieldValue::get(const QVariant &value)
{
    if (!isSentinel(value))
        return nullptr;
    return static_cast<const FieldValue *>(value.constData());
}

} // namespace tarvio
