#include "index_key.h"

#include "value.h"

#include <bit>
#include <cmath>

namespace tarvio {

namespace {

// Ends arrays and maps. It sorts below every rank byte, so a shorter array sorts before a longer
// one that starts the same way.
constexpr char kEndOfContainer = 0x00;
constexpr quint64 kSignBit = quint64(1) << 63;

char rankByte(int rank)
{
    return char(rank + 1);
}

void appendBigEndian(QByteArray &key, quint64 bits)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        key.append(char((bits >> shift) & 0xff));
}

// IEEE bits reordered so that unsigned comparison follows numeric order; every NaN becomes the
// smallest key and -0.0 the key of 0.0, as both compare equal.
void appendSortableDouble(QByteArray &key, double number)
{
    if (std::isnan(number)) {
        appendBigEndian(key, 0);
        return;
    }
    if (number == 0)
        number = 0.0;
    const auto bits = std::bit_cast<quint64>(number);
    appendBigEndian(key, (bits & kSignBit) ? ~bits : bits ^ kSignBit);
}

// 0x00 inside the text becomes 0x00 0xFF and the end is 0x00 0x01: a prefix sorts first and a
// string followed by more key bytes never mixes with its continuation.
void appendEscaped(QByteArray &key, const QByteArray &bytes)
{
    for (const char byte : bytes) {
        key.append(byte);
        if (byte == 0)
            key.append(char(0xff));
    }
    key.append(char(0));
    key.append(char(1));
}

void appendCodePoint(QByteArray &utf8, char32_t cp)
{
    if (cp < 0x80) {
        utf8.append(char(cp));
    } else if (cp < 0x800) {
        utf8.append(char(0xc0 | (cp >> 6)));
        utf8.append(char(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
        utf8.append(char(0xe0 | (cp >> 12)));
        utf8.append(char(0x80 | ((cp >> 6) & 0x3f)));
        utf8.append(char(0x80 | (cp & 0x3f)));
    } else {
        utf8.append(char(0xf0 | (cp >> 18)));
        utf8.append(char(0x80 | ((cp >> 12) & 0x3f)));
        utf8.append(char(0x80 | ((cp >> 6) & 0x3f)));
        utf8.append(char(0x80 | (cp & 0x3f)));
    }
}

// Like QString::toUtf8(), but a lone surrogate keeps its own code point instead of becoming a
// replacement character, matching the order compareStrings() gives it.
QByteArray codePointBytes(QStringView text)
{
    QByteArray utf8;
    utf8.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            appendCodePoint(utf8, QChar::surrogateToUcs4(unit, text.at(i + 1)));
            ++i;
        } else {
            appendCodePoint(utf8, unit.unicode());
        }
    }
    return utf8;
}

void appendString(QByteArray &key, const QString &text)
{
    key.append(rankByte(typeRank(ValueKind::String)));
    appendEscaped(key, codePointBytes(text));
}

void appendValue(QByteArray &key, const QVariant &value);

void appendMap(QByteArray &key, const QVariantMap &map)
{
    QStringList keys = map.keys();
    std::sort(keys.begin(), keys.end(),
              [](const QString &a, const QString &b) { return compareStrings(a, b) < 0; });
    for (const QString &name : keys) {
        appendString(key, name);
        appendValue(key, map.value(name));
    }
}

void appendValue(QByteArray &key, const QVariant &value)
{
    const ValueKind kind = valueKind(value);
    const int rank = typeRank(kind);
    if (kind == ValueKind::String) {
        appendString(key, value.toString());
        return;
    }
    key.append(rankByte(rank));
    switch (kind) {
    case ValueKind::Boolean:
        key.append(char(value.toBool() ? 1 : 0));
        break;
    case ValueKind::Integer:
        // Rounding to double never reverses order, it only merges neighbours beyond 2^53.
        appendSortableDouble(key, double(value.toLongLong()));
        break;
    case ValueKind::Double:
        appendSortableDouble(key, value.toDouble());
        break;
    case ValueKind::Timestamp: {
        const qint64 micros = normalizeValue(value)->value<Timestamp>().micros();
        appendBigEndian(key, quint64(micros) ^ kSignBit);
        break;
    }
    case ValueKind::Bytes:
        appendEscaped(key, value.toByteArray());
        break;
    case ValueKind::GeoPoint: {
        const auto point = value.value<GeoPoint>();
        appendSortableDouble(key, point.latitude);
        appendSortableDouble(key, point.longitude);
        break;
    }
    case ValueKind::Array:
        for (const QVariant &element : value.toList())
            appendValue(key, element);
        key.append(kEndOfContainer);
        break;
    case ValueKind::Map:
        appendMap(key, value.toMap());
        key.append(kEndOfContainer);
        break;
    case ValueKind::Null:
    case ValueKind::String:
    case ValueKind::Reference:
    case ValueKind::Sentinel:
    case ValueKind::Unsupported:
        break;
    }
}

} // namespace

QByteArray indexKey(const QVariant &value)
{
    QByteArray key;
    appendValue(key, value);
    return key;
}

QByteArray lowerBoundOfRank(int rank)
{
    return QByteArray(1, rankByte(rank));
}

QByteArray upperBoundOfRank(int rank)
{
    return QByteArray(1, rankByte(rank + 1));
}

} // namespace tarvio
