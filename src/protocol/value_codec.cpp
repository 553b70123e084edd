#include "value_codec.h"

#include "backend_error.h"
#include "value.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>

namespace tarvio {

namespace {

[[noreturn]] void throwDataLoss(const QString &what)
{
    throw BackendError(ErrorCode::DataLoss, QStringLiteral("Dati memorizzati illeggibili: %1").arg(what));
}

QCborValue tagged(quint64 tag, const QCborValue &content)
{
    return QCborValue(QCborTag(tag), content);
}

QCborValue sentinelToCbor(const FieldValue &sentinel)
{
    const QCborValue operand = sentinel.operand().isValid() ? valueToCbor(sentinel.operand())
                                                            : QCborValue(nullptr);
    return tagged(cbor_tags::kSentinel, QCborArray{qint64(sentinel.kind()), operand});
}

QCborValue listToCbor(const QVariantList &list)
{
    QCborArray array;
    for (const QVariant &element : list)
        array.append(valueToCbor(element));
    return array;
}

// QCborMap::insert looks for the key first, which makes a large map quadratic to build.
// fromVariantMap appends instead (the keys of a QVariantMap are distinct already) and takes a
// QCborValue inside a QVariant as it is; small maps skip the detour.
constexpr qsizetype kMapsBuiltByInsert = 16;

QCborValue mapToCbor(const QVariantMap &map)
{
    if (map.size() <= kMapsBuiltByInsert) {
        QCborMap result;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            result.insert(it.key(), valueToCbor(it.value()));
        return result;
    }
    QVariantMap converted;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        converted.insert(converted.cend(), it.key(), QVariant::fromValue(valueToCbor(it.value())));
    return QCborMap::fromVariantMap(converted);
}

double numberFromCbor(const QCborValue &cbor)
{
    if (cbor.isDouble())
        return cbor.toDouble();
    if (cbor.isInteger())
        return double(cbor.toInteger());
    throwDataLoss(QStringLiteral("coordinata non numerica"));
}

QVariant timestampFromCbor(const QCborValue &content)
{
    if (!content.isInteger())
        throwDataLoss(QStringLiteral("data e ora non intera"));
    return QVariant::fromValue(Timestamp::fromMicros(content.toInteger()));
}

QVariant geoPointFromCbor(const QCborValue &content)
{
    const QCborArray pair = content.toArray();
    if (!content.isArray() || pair.size() != 2)
        throwDataLoss(QStringLiteral("posizione geografica malformata"));
    return QVariant::fromValue(GeoPoint{numberFromCbor(pair.at(0)), numberFromCbor(pair.at(1))});
}

QVariantList listOperand(const QVariant &operand)
{
    if (operand.typeId() != QMetaType::QVariantList)
        throwDataLoss(QStringLiteral("operando di un elenco non valido"));
    return operand.toList();
}

QVariant sentinelFromCbor(const QCborValue &content)
{
    const QCborArray parts = content.toArray();
    if (!content.isArray() || parts.size() != 2 || !parts.at(0).isInteger())
        throwDataLoss(QStringLiteral("valore speciale malformato"));
    const QVariant operand = valueFromCbor(parts.at(1));
    switch (parts.at(0).toInteger()) {
    case qint64(FieldValue::Kind::ServerTimestamp):
        return FieldValue::serverTimestamp();
    case qint64(FieldValue::Kind::ArrayUnion):
        return FieldValue::arrayUnion(listOperand(operand));
    case qint64(FieldValue::Kind::ArrayRemove):
        return FieldValue::arrayRemove(listOperand(operand));
    case qint64(FieldValue::Kind::Delete):
        return FieldValue::deleteField();
    case qint64(FieldValue::Kind::Increment):
        if (operand.typeId() == QMetaType::LongLong)
            return FieldValue::increment(operand.toLongLong());
        if (operand.typeId() == QMetaType::Double)
            return FieldValue::increment(operand.toDouble());
        throwDataLoss(QStringLiteral("incremento non numerico"));
    default:
        throwDataLoss(QStringLiteral("tipo di valore speciale sconosciuto"));
    }
}

QVariant taggedFromCbor(const QCborValue &cbor)
{
    const quint64 tag = quint64(cbor.tag());
    const QCborValue content = cbor.taggedValue();
    if (tag == cbor_tags::kTimestamp)
        return timestampFromCbor(content);
    if (tag == cbor_tags::kGeoPoint)
        return geoPointFromCbor(content);
    if (tag == cbor_tags::kSentinel)
        return sentinelFromCbor(content);
    throwDataLoss(QStringLiteral("etichetta CBOR sconosciuta %1").arg(tag));
}

QVariant listFromCbor(const QCborArray &array)
{
    QVariantList list;
    list.reserve(array.size());
    for (const QCborValue &element : array)
        list.append(valueFromCbor(element));
    return list;
}

QVariantMap mapFromCbor(const QCborMap &map)
{
    QVariantMap result;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!it.key().isString())
            throwDataLoss(QStringLiteral("chiave di mappa non testuale"));
        result.insert(it.key().toString(), valueFromCbor(it.value()));
    }
    return result;
}

} // namespace

QCborValue valueToCbor(const QVariant &value)
{
    switch (valueKind(value)) {
    case ValueKind::Null: return QCborValue(nullptr);
    case ValueKind::Boolean: return QCborValue(value.toBool());
    case ValueKind::Integer: return QCborValue(qint64(value.toLongLong()));
    case ValueKind::Double: return QCborValue(value.toDouble());
    case ValueKind::Timestamp:
        return tagged(cbor_tags::kTimestamp, normalizeValue(value)->value<Timestamp>().micros());
    case ValueKind::String: return QCborValue(value.toString());
    case ValueKind::Bytes: return QCborValue(value.toByteArray());
    case ValueKind::GeoPoint: {
        const auto point = value.value<GeoPoint>();
        return tagged(cbor_tags::kGeoPoint, QCborArray{point.latitude, point.longitude});
    }
    case ValueKind::Array: return listToCbor(value.toList());
    case ValueKind::Map: return mapToCbor(value.toMap());
    case ValueKind::Sentinel: return sentinelToCbor(*FieldValue::get(value));
    case ValueKind::Reference:
    case ValueKind::Unsupported: break;
    }
    throw BackendError(ErrorCode::InvalidArgument,
                       QStringLiteral("Tipo di valore non supportato: %1")
                           .arg(QString::fromLatin1(value.metaType().name())));
}

QVariant valueFromCbor(const QCborValue &cbor)
{
    switch (cbor.type()) {
    case QCborValue::Null: return QVariant();
    case QCborValue::False: return QVariant(false);
    case QCborValue::True: return QVariant(true);
    case QCborValue::Integer: return QVariant(qint64(cbor.toInteger()));
    case QCborValue::Double: return QVariant(cbor.toDouble());
    case QCborValue::String: return QVariant(cbor.toString());
    case QCborValue::ByteArray: return QVariant(cbor.toByteArray());
    case QCborValue::Array: return listFromCbor(cbor.toArray());
    case QCborValue::Map: return mapFromCbor(cbor.toMap());
    case QCborValue::Tag: return taggedFromCbor(cbor);
    default: break;
    }
    throwDataLoss(QStringLiteral("valore CBOR di tipo %1").arg(int(cbor.type())));
}

QByteArray encodeDocument(const QVariantMap &data)
{
    return mapToCbor(data).toCbor();
}

QVariantMap decodeDocument(const QByteArray &bytes)
{
    QCborStreamReader reader(bytes);
    const QCborValue cbor = QCborValue::fromCbor(reader);
    if (reader.lastError() != QCborError::NoError)
        throwDataLoss(reader.lastError().toString());
    if (reader.currentOffset() != bytes.size())
        throwDataLoss(QStringLiteral("byte in eccesso dopo il documento"));
    if (!cbor.isMap())
        throwDataLoss(QStringLiteral("il documento non è una mappa"));
    return mapFromCbor(cbor.toMap());
}

} // namespace tarvio
