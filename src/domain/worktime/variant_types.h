#pragma once

#include <QVariant>

namespace tarvio::variant_types {

// Stored documents and service replies hold loosely typed fields: what a value holds, told
// without converting it.
inline bool isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

inline bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace tarvio::variant_types
