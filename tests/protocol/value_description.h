/*
 * Turns a QVariant into tagged text: a prefix tells the kind and, where a kind can sit in more
 * than one meta type, a raw or different prefix tells which one holds it. The kind reported by
 * valueKind picks the branch; lists, maps and sentinel operands call the function again, so one
 * string describes a whole nested value. It keeps no state, and references and unsupported kinds
 * share the last line, which names the meta type.
 */
#pragma once

#include "protocol/value.h"

#include <QStringList>

namespace tarvio {

// A typed text form of a value, so that tests see whether an integer stayed a qint64 or a
// double stayed a double: QVariant's own == converts between numeric types.
inline QString describeValue(const QVariant &value)
{
    switch (valueKind(value)) {
    case ValueKind::Null:
        return QStringLiteral("null");
    case ValueKind::Boolean:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case ValueKind::Integer:
        return (value.typeId() == QMetaType::LongLong ? QStringLiteral("i:")
                                                      : QStringLiteral("raw-int:"))
            + QString::number(value.toLongLong());
    case ValueKind::Double:
        // Seventeen significant digits tell apart two doubles that differ only in the last bit, so
        // 0.1 reads d:0.10000000000000001.
        return (value.typeId() == QMetaType::Double ? QStringLiteral("d:")
                                                    : QStringLiteral("raw-float:"))
            + QString::number(value.toDouble(), 'g', 17);
    case ValueKind::Timestamp:
        // The same instant reads differently in its two storage forms: ISO text with milliseconds
        // for a QDateTime, a count of microseconds for a Timestamp.
        if (value.typeId() == QMetaType::QDateTime)
            return QStringLiteral("datetime:") + value.toDateTime().toString(Qt::ISODateWithMs);
        return QStringLiteral("ts:") + QString::number(value.value<Timestamp>().micros());
    case ValueKind::String:
        return QStringLiteral("s:") + value.toString();
    case ValueKind::Bytes:
        return QStringLiteral("x:") + QString::fromLatin1(value.toByteArray().toHex());
    case ValueKind::GeoPoint: {
        const auto point = value.value<GeoPoint>();
        return QStringLiteral("geo:%1,%2").arg(point.latitude, 0, 'g', 17).arg(point.longitude, 0, 'g', 17);
    }
    case ValueKind::Array: {
        QStringList parts;
        for (const QVariant &element : value.toList())
            parts.append(describeValue(element));
        const QString prefix = value.typeId() == QMetaType::QVariantList ? QString()
                                                                         : QStringLiteral("raw");
        return prefix + u'[' + parts.join(u',') + u']';
    }
    case ValueKind::Map: {
        QStringList parts;
        const QVariantMap map = value.toMap();
        // A QVariantMap is walked in key order, so the text does not depend on the order of
        // insertion.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts.append(it.key() + u'=' + describeValue(it.value()));
        const QString prefix = value.typeId() == QMetaType::QVariantMap ? QString()
                                                                        : QStringLiteral("raw");
        return prefix + u'{' + parts.join(u',') + u'}';
    }
    case ValueKind::Sentinel: {
        const FieldValue *sentinel = FieldValue::get(value);
        return QStringLiteral("sentinel:%1(%2)")
            .arg(int(sentinel->kind()))
            .arg(describeValue(sentinel->operand()));
    }
    case ValueKind::Reference:
    case ValueKind::Unsupported:
        break;
    }
    return QStringLiteral("unsupported:") + QString::fromLatin1(value.metaType().name());
}

} // namespace tarvio
