/*
 * Turns document values into CBOR and back along two routes: through QCborValue trees, and
 * straight between bytes and QVariants with DocumentEncoder and DocumentDecoder. Both writers
 * choose by valueKind, and both readers build sentinels with sentinelOf, so a change of format on
 * one route must be made on the other as well. Timestamps, geopoints and sentinels travel as
 * tagged content, told apart by the numbers in cbor_tags. A value that cannot be written raises
 * InvalidArgument, as the fault lies in what was given; content that cannot be read raises
 * DataLoss.
 */
#include "value_codec.h"

#include "backend_error.h"
#include "value.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QUtf8StringView>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace tarvio {

namespace {

[[noreturn]] void throwDataLoss(const QString &what)
{
    throw BackendError(ErrorCode::DataLoss, QStringLiteral("Dati memorizzati illeggibili: %1").arg(what));
}

// Declared noreturn, so that functions with a result may end in this call without a return
// statement.
[[noreturn]] void unsupportedValue(const QVariant &value)
{
    throw BackendError(ErrorCode::InvalidArgument,
                       QStringLiteral("Tipo di valore non supportato: %1")
                           .arg(QString::fromLatin1(value.metaType().name())));
}

QCborValue tagged(quint64 tag, const QCborValue &content)
{
    return QCborValue(QCborTag(tag), content);
}

QCborValue sentinelToCbor(const FieldValue &sentinel)
{
    // A missing operand is written as null, so the array has two parts for each kind of sentinel,
    // as the readers require.
    const QCborValue operand = sentinel.operand().isValid() ? valueToCbor(sentinel.operand())
                                                            : QCborValue(nullptr);
    // The number of the kind goes into the bytes: renumbering FieldValue::Kind would change the
    // meaning of data already written.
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
    // The source is walked in key order, so each entry belongs at the end, and the hint spares a
    // search for its place.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        converted.insert(converted.cend(), it.key(), QVariant::fromValue(valueToCbor(it.value())));
    return QCborMap::fromVariantMap(converted);
}

double numberFromCbor(const QCborValue &cbor)
{
    if (cbor.isDouble())
        return cbor.toDouble();
    // Whole-number coordinates are taken too: an integer 45 reads as 45.0.
    if (cbor.isInteger())
        return double(cbor.toInteger());
    throwDataLoss(QStringLiteral("coordinata non numerica"));
}

QVariant timestampFromCbor(const QCborValue &content)
{
    // The content is a count of microseconds; a double is refused even when it is whole.
    if (!content.isInteger())
        throwDataLoss(QStringLiteral("data e ora non intera"));
    return QVariant::fromValue(Timestamp::fromMicros(content.toInteger()));
}

QVariant geoPointFromCbor(const QCborValue &content)
{
    const QCborArray pair = content.toArray();
    // toArray() gives an empty array for other types, so the type is tested along with the size.
    if (!content.isArray() || pair.size() != 2)
        throwDataLoss(QStringLiteral("posizione geografica malformata"));
    return QVariant::fromValue(GeoPoint{numberFromCbor(pair.at(0)), numberFromCbor(pair.at(1))});
}

QVariantList listOperand(const QVariant &operand)
{
    // Both readers produce QVariantList for an array, so another type here means that the operand
    // was not written as a list.
    if (operand.typeId() != QMetaType::QVariantList)
        throwDataLoss(QStringLiteral("operando di un elenco non valido"));
    return operand.toList();
}

// Common to both readers. The kind comes raw from the data and may be any number, so it is matched
// against the known kinds instead of being cast to the enum. The kinds without an operand ignore
// what was stored in its place.
QVariant sentinelOf(qint64 kind, const QVariant &operand)
{
    switch (kind) {
    case qint64(FieldValue::Kind::ServerTimestamp):
        return FieldValue::serverTimestamp();
    case qint64(FieldValue::Kind::ArrayUnion):
        return FieldValue::arrayUnion(listOperand(operand));
    case qint64(FieldValue::Kind::ArrayRemove):
        return FieldValue::arrayRemove(listOperand(operand));
    case qint64(FieldValue::Kind::Delete):
        return FieldValue::deleteField();
    case qint64(FieldValue::Kind::Increment):
        // The stored type picks the overload: an increment by 5 stays an integer and one by 5.0
        // stays a double.
        if (operand.typeId() == QMetaType::LongLong)
            return FieldValue::increment(operand.toLongLong());
        if (operand.typeId() == QMetaType::Double)
            return FieldValue::increment(operand.toDouble());
        throwDataLoss(QStringLiteral("incremento non numerico"));
    default:
        throwDataLoss(QStringLiteral("tipo di valore speciale sconosciuto"));
    }
}

QVariant sentinelFromCbor(const QCborValue &content)
{
    const QCborArray parts = content.toArray();
    if (!content.isArray() || parts.size() != 2 || !parts.at(0).isInteger())
        throwDataLoss(QStringLiteral("valore speciale malformato"));
    // The operand takes the full way through valueFromCbor, so a list of nested values comes back
    // whole.
    return sentinelOf(parts.at(0).toInteger(), valueFromCbor(parts.at(1)));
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
    // An unknown tag is an error: dropping it would pass off its content as a plain value.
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
        // Document maps have text keys only, whereas CBOR allows other types as keys.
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
        // normalizeValue turns a QDateTime into a Timestamp. Its optional cannot be empty here, as
        // it refuses only Reference, Unsupported and containers holding something unsupported.
        return tagged(cbor_tags::kTimestamp, normalizeValue(value)->value<Timestamp>().micros());
    case ValueKind::String: return QCborValue(value.toString());
    case ValueKind::Bytes: return QCborValue(value.toByteArray());
    case ValueKind::GeoPoint: {
        const auto point = value.value<GeoPoint>();
        return tagged(cbor_tags::kGeoPoint, QCborArray{point.latitude, point.longitude});
    }
    case ValueKind::Array: return listToCbor(value.toList());
    // toMap() also converts a QVariantHash, which puts its keys in order.
    case ValueKind::Map: return mapToCbor(value.toMap());
    case ValueKind::Sentinel: return sentinelToCbor(*FieldValue::get(value));
    case ValueKind::Reference:
    case ValueKind::Unsupported: break;
    }
    unsupportedValue(value);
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
    // Undefined, for one, ends here: it is refused instead of being read as null.
    default: break;
    }
    throwDataLoss(QStringLiteral("valore CBOR di tipo %1").arg(int(cbor.type())));
}

namespace {

// Writes a document's bytes straight from its values: what QCborValue's tree writes for them
// (the shortest heads, definite lengths, doubles in eight bytes, keys in map order), without
// building the tree first, which cost four times the bytes written on every commit.
class DocumentEncoder {
public:
    // Moves the buffer out, so an encoder serves for one document; encodeDocument and encodeValue
    // make a new one for each call.
    QByteArray document(const QVariantMap &data)
    {
        m_bytes.reserve(256);
        map(data);
        return std::move(m_bytes);
    }

    QByteArray single(const QVariant &data)
    {
        value(data);
        return std::move(m_bytes);
    }

private:
    // The order is that of CBOR's major types 0 to 7, which head() shifts into the top three bits;
    // moving an entry would change the bytes.
    enum Major : uchar { kUnsigned, kNegative, kBytes, kText, kArray, kMap, kTag, kSimple };

    // Writes the major type and its argument in the fewest bytes. Below 24 the argument sits in
    // the first byte itself. A text of 300 bytes needs size 2, so the low bits are 24 + 1 = 25 and
    // the bytes are 0x79 0x01 0x2c.
    void head(Major major, quint64 argument)
    {
        const auto initial = uchar(major << 5);
        if (argument < 24) {
            m_bytes.append(char(initial | argument));
            return;
        }
        const int size = argument <= 0xff ? 1 : argument <= 0xffff ? 2 : argument <= 0xffffffffULL ? 4 : 8;
        char bytes[9];
        // The size is 1, 2, 4 or 8, so counting its trailing zero bits gives 0 to 3 and the low
        // bits become 24 to 27.
        bytes[0] = char(initial | (24 + std::countr_zero(unsigned(size))));
        bigEndian(bytes + 1, argument, size);
        m_bytes.append(bytes, size + 1);
    }

    static void bigEndian(char *out, quint64 value, int size)
    {
        // Fills from the last byte back, taking the lowest eight bits each time, so the result
        // does not depend on the byte order of the machine.
        for (int i = size - 1; i >= 0; --i, value >>= 8)
            out[i] = char(value);
    }

    void integer(qint64 value)
    {
        // CBOR holds a negative n as -1 - n, which in two's complement is its bitwise complement:
        // -500 is written as 499. Unlike a negation, this also works for the smallest qint64.
        if (value >= 0)
            head(kUnsigned, quint64(value));
        else
            head(kNegative, ~quint64(value));
    }

    void number(double value)
    {
        quint64 bits = 0;
        // Copies the bit pattern, so NaN and -0.0 keep theirs. 0xfb announces eight bytes, which
        // are written even for a value that a shorter float could hold.
        std::memcpy(&bits, &value, sizeof bits);
        char bytes[9];
        bytes[0] = char(0xfb);
        bigEndian(bytes + 1, bits, 8);
        m_bytes.append(bytes, 9);
    }

    // Keys and most texts are ASCII: copied as they are, without a UTF-8 copy of their own.
    void text(QStringView text)
    {
        const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
        if (!ascii) {
            // The head needs the length in bytes, known only after the conversion: è is one QChar
            // but two bytes.
            const QByteArray utf8 = text.toUtf8();
            head(kText, quint64(utf8.size()));
            m_bytes.append(utf8);
            return;
        }
        head(kText, quint64(text.size()));
        const qsizetype start = m_bytes.size();
        m_bytes.resize(start + text.size());
        // Taken after resize(), which may move the buffer and leave an earlier pointer dangling.
        char *out = m_bytes.data() + start;
        for (const QChar c : text)
            *out++ = char(c.unicode());
    }

    void bytes(const QByteArray &bytes)
    {
        head(kBytes, quint64(bytes.size()));
        m_bytes.append(bytes);
    }

    void list(const QVariantList &list)
    {
        head(kArray, quint64(list.size()));
        for (const QVariant &element : list)
            value(element);
    }

    // Gives the same bytes as a QVariantList of these strings, without wrapping each one in a
    // QVariant.
    void list(const QStringList &list)
    {
        head(kArray, quint64(list.size()));
        for (const QString &element : list)
            text(element);
    }

    void map(const QVariantMap &map)
    {
        // The head counts pairs, not items. The keys follow in QMap's order, which lets the
        // decoder insert each at the end.
        head(kMap, quint64(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            text(it.key());
            value(it.value());
        }
    }

    void timestamp(const QVariant &value)
    {
        head(kTag, cbor_tags::kTimestamp);
        // A Timestamp is used as it is; a QDateTime, which reports the same kind, must go through
        // normalizeValue first.
        const bool stored = value.metaType() == QMetaType::fromType<Timestamp>();
        integer((stored ? value.value<Timestamp>() : normalizeValue(value)->value<Timestamp>()).micros());
    }

    void sentinel(const FieldValue &sentinel)
    {
        head(kTag, cbor_tags::kSentinel);
        head(kArray, 2);
        integer(qint64(sentinel.kind()));
        // Without an operand, 0xf6 (null) fills the second place promised by the array head above.
        if (sentinel.operand().isValid())
            value(sentinel.operand());
        else
            m_bytes.append(char(0xf6));
    }

    // Follows valueToCbor kind by kind, and recurses through list(), map() and sentinel(). A
    // container refused deep inside throws with part of the bytes already written, but those are
    // dropped with the encoder.
    void value(const QVariant &value)
    {
        switch (valueKind(value)) {
        case ValueKind::Null: m_bytes.append(char(0xf6)); return;
        // Null, true and false are single bytes: major type 7 with 22, 21 or 20 in the low bits.
        case ValueKind::Boolean: m_bytes.append(char(value.toBool() ? 0xf5 : 0xf4)); return;
        case ValueKind::Integer: integer(value.toLongLong()); return;
        case ValueKind::Double: number(value.toDouble()); return;
        case ValueKind::Timestamp: timestamp(value); return;
        // valueKind reports String only for a QString, which makes the cast correct and spares a
        // copy of the string.
        case ValueKind::String: text(*static_cast<const QString *>(value.constData())); return;
        case ValueKind::Bytes: bytes(value.toByteArray()); return;
        case ValueKind::GeoPoint: {
            const auto point = value.value<GeoPoint>();
            head(kTag, cbor_tags::kGeoPoint);
            head(kArray, 2);
            number(point.latitude);
            number(point.longitude);
            return;
        }
        case ValueKind::Array:
            // Array covers two types, so the exact one must be known before constData() is cast;
            // the wrong cast would be undefined behaviour.
            if (value.typeId() == QMetaType::QVariantList)
                list(*static_cast<const QVariantList *>(value.constData()));
            else if (value.typeId() == QMetaType::QStringList)
                list(*static_cast<const QStringList *>(value.constData()));
            else
                list(value.toList());
            return;
        case ValueKind::Map:
            // A QVariantHash is also of kind Map but has another layout, so it is converted first,
            // which sorts its keys too.
            if (value.typeId() == QMetaType::QVariantMap)
                map(*static_cast<const QVariantMap *>(value.constData()));
            else
                map(value.toMap());
            return;
        case ValueKind::Sentinel: sentinel(*FieldValue::get(value)); return;
        case ValueKind::Reference:
        case ValueKind::Unsupported: break;
        }
        unsupportedValue(value);
    }

    QByteArray m_bytes;
};

} // namespace

QByteArray encodeDocument(const QVariantMap &data)
{
    return DocumentEncoder().document(data);
}

// Takes a value of any storable kind, while decodeDocument accepts only bytes whose outermost
// value is a map.
QByteArray encodeValue(const QVariant &value)
{
    return DocumentEncoder().single(value);
}

namespace {

// Reads a stored document from its bytes straight into values. A query result decodes thousands
// of documents, and building QCborValue's tree first cost three times the values built from it.
// It accepts what valueFromCbor accepts of that tree, and refuses the rest as lost data.
class DocumentDecoder {
public:
    // Keeps pointers into `bytes` and no copy, so the array must outlive the decoder and stay
    // unchanged.
    explicit DocumentDecoder(const QByteArray &bytes)
        : m_next(reinterpret_cast<const uchar *>(bytes.constData())), m_end(m_next + bytes.size())
    {
    }

    QVariantMap document()
    {
        const Head head = readHead();
        if (head.major != kMap)
            throwDataLoss(QStringLiteral("il documento non è una mappa"));
        QVariantMap data = map(head);
        // Bytes left after the map mean that the data is not one document, so it is refused even
        // though the map itself was readable.
        if (m_next != m_end)
            throwDataLoss(QStringLiteral("byte in eccesso dopo il documento"));
        return data;
    }

private:
    // Must keep the same order as the encoder's enum: readHead compares these values with the top
    // three bits of a byte.
    enum Major : uchar { kUnsigned, kNegative, kBytes, kText, kArray, kMap, kTag, kSimple };
    // As deep as QCborValue::fromCbor follows a value.
    static constexpr int kMaxDepth = 1024;

    // The low five bits stay in `info` beside the argument, since the argument alone does not tell
    // a simple value from a float or an open length from zero. For floats the argument holds the
    // bit pattern.
    struct Head {
        uchar major = 0;
        uchar info = 0;
        quint64 argument = 0;
        bool indefinite() const { return info == 31; }
    };

    [[noreturn]] static void truncated() { throwDataLoss(QStringLiteral("documento troncato")); }

    // Undoes the encoder's head() and leaves m_next just behind the head. For 0x79 0x01 0x2c the
    // major type is 3, info 25 means 1 << 1 = 2 bytes, and the argument is 1 * 256 + 44 = 300.
    Head readHead()
    {
        if (m_next == m_end)
            truncated();
        Head head;
        head.major = uchar(*m_next >> 5);
        head.info = uchar(*m_next & 0x1f);
        ++m_next;
        if (head.info < 24) {
            head.argument = head.info;
            return head;
        }
        // An open length makes sense for strings, lists and maps; for major type 7 the same bits
        // are the break byte, which simple() deals with. The argument stays 0.
        if (head.info == 31) {
            if (head.major == kUnsigned || head.major == kNegative || head.major == kTag)
                throwDataLoss(QStringLiteral("lunghezza indefinita non ammessa"));
            return head;
        }
        // CBOR reserves 28 to 30, and the shift below would make sizes above 8 out of them.
        if (head.info > 27)
            throwDataLoss(QStringLiteral("byte iniziale CBOR non valido"));
        const int size = 1 << (head.info - 24);
        // Checked before the loop, which reads `size` bytes without looking at the end again.
        if (m_end - m_next < size)
            truncated();
        for (int i = 0; i < size; ++i)
            head.argument = (head.argument << 8) | m_next[i];
        m_next += size;
        return head;
    }

    // Steps over the break byte only when it is there; another byte is left for the next
    // readHead(). Input that ends while a container is still open counts as truncated.
    bool atBreak()
    {
        if (m_next == m_end)
            truncated();
        if (*m_next != 0xff)
            return false;
        ++m_next;
        return true;
    }

    // The bytes of a string, whole or in pieces of its own kind.
    QByteArrayView stringBytes(const Head &head, QByteArray &joined)
    {
        // A string of known length is returned as a view of the input. One in pieces is gathered
        // in `joined` and the view points there, so the caller must keep `joined` alive as long as
        // it uses the view.
        if (!head.indefinite())
            return take(head.argument);
        while (!atBreak()) {
            const Head piece = readHead();
            // Pieces must be of the same kind as the string and have a known length, as CBOR does
            // not nest open strings.
            if (piece.major != head.major || piece.indefinite())
                throwDataLoss(QStringLiteral("parte di stringa non valida"));
            joined += take(piece.argument);
        }
        return joined;
    }

    QByteArrayView take(quint64 size)
    {
        // Compares sizes as unsigned numbers before the cast and before moving the pointer: a
        // length of 2^63 or more would turn negative as a qsizetype.
        if (quint64(m_end - m_next) < size)
            truncated();
        const QByteArrayView bytes(reinterpret_cast<const char *>(m_next), qsizetype(size));
        m_next += size;
        return bytes;
    }

    QString text(const Head &head)
    {
        QByteArray joined;
        const QByteArrayView bytes = stringBytes(head, joined);
        // Checked beforehand because fromUtf8 does not fail: it puts replacement characters where
        // the bytes are wrong, and the damage would go unnoticed.
        if (!QUtf8StringView(bytes.data(), bytes.size()).isValidUtf8())
            throwDataLoss(QStringLiteral("testo non UTF-8"));
        return QString::fromUtf8(bytes);
    }

    void enter()
    {
        // value() calls itself for lists, maps and tags, so the depth is bounded to keep damaged
        // data from using up the stack. Each of them lowers the count when done; after an
        // exception it no longer matters, as decoding has ended.
        if (++m_depth > kMaxDepth)
            throwDataLoss(QStringLiteral("valori annidati troppo in profondità"));
    }

    // Whether a container of `head` has another element; a definite one counts them in `left`.
    bool another(const Head &head, quint64 &left)
    {
        // With an open length the break byte ends the container and `left` is not used.
        if (head.indefinite())
            return !atBreak();
        if (left == 0)
            return false;
        --left;
        return true;
    }

    QVariantMap map(const Head &head)
    {
        enter();
        QVariantMap result;
        quint64 left = head.argument;
        while (another(head, left)) {
            const Head keyHead = readHead();
            if (keyHead.major != kText)
                throwDataLoss(QStringLiteral("chiave di mappa non testuale"));
            // The key is read in a statement of its own, because the order in which function
            // arguments are evaluated is not fixed and its bytes come before those of the value.
            QString key = text(keyHead);
            // Keys come sorted from the encoder, so each goes at the end; a key given twice keeps
            // its last value.
            result.insert(result.cend(), std::move(key), value());
        }
        --m_depth;
        return result;
    }

    QVariantList list(const Head &head)
    {
        enter();
        QVariantList result;
        // An element takes at least one byte, so the bytes left bound the count: a damaged head
        // claiming 2^40 elements with 100 bytes to go reserves room for 100 at most.
        if (!head.indefinite())
            result.reserve(qsizetype(std::min<quint64>(head.argument, quint64(m_end - m_next))));
        quint64 left = head.argument;
        while (another(head, left))
            result.append(value());
        --m_depth;
        return result;
    }

    // Integers beyond 64 signed bits become doubles, as in QCborValue.
    static QVariant integer(const Head &head)
    {
        constexpr quint64 kMaxSigned = quint64(std::numeric_limits<qint64>::max());
        if (head.major == kUnsigned)
            return head.argument > kMaxSigned ? QVariant(double(head.argument)) : QVariant(qint64(head.argument));
        // Reverses -1 - n: 499 gives -500, and the largest argument that still fits gives exactly
        // -2^63.
        return head.argument > kMaxSigned ? QVariant(-1.0 - double(head.argument))
                                          : QVariant(-1 - qint64(head.argument));
    }

    static QVariant simple(const Head &head)
    {
        // `info` tells what the argument is: 20 to 22 are plain constants, 25 to 27 are floats of
        // two, four and eight bytes. The encoder writes only the longest of these, but the shorter
        // ones are read too.
        switch (head.info) {
        case 20: return QVariant(false);
        case 21: return QVariant(true);
        case 22: return QVariant();
        case 25: {
            // Half precision is worked out by hand: 0x3e00 has exponent 15 and mantissa 512, so
            // (512 + 1024) * 2^(15 - 25) = 1.5. Exponent 0 has no implied leading bit, and 31
            // marks infinity or NaN.
            const auto bits = quint16(head.argument);
            const int exponent = (bits >> 10) & 0x1f;
            const int mantissa = bits & 0x3ff;
            double half = 0;
            if (exponent == 0)
                half = std::ldexp(mantissa, -24);
            else if (exponent == 31)
                half = mantissa ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
            else
                half = std::ldexp(mantissa + 1024, exponent - 25);
            return QVariant((bits & 0x8000) ? -half : half);
        }
        case 26: {
            const auto bits = quint32(head.argument);
            float single = 0;
            std::memcpy(&single, &bits, sizeof single);
            return QVariant(double(single));
        }
        case 27: {
            double number = 0;
            // readHead has already put the bytes together as a number of the machine's own order,
            // so its bits can be copied as they are.
            std::memcpy(&number, &head.argument, sizeof number);
            return QVariant(number);
        }
        // A break byte where a value must stand, for instance after a key in a map or within a
        // list of known length.
        case 31:
            throwDataLoss(QStringLiteral("fine inattesa di un contenitore"));
        default:
            throwDataLoss(QStringLiteral("valore CBOR semplice %1").arg(head.argument));
        }
    }

    QVariant value()
    {
        const Head head = readHead();
        switch (head.major) {
        case kUnsigned:
        case kNegative:
            return integer(head);
        case kBytes: {
            QByteArray joined;
            const QByteArrayView bytes = stringBytes(head, joined);
            // `bytes` points into the input here, so it is copied; a value must not depend on the
            // buffer it was read from.
            return head.indefinite() ? QVariant(joined) : QVariant(bytes.toByteArray());
        }
        case kText:
            return text(head);
        case kArray:
            return list(head);
        case kMap:
            return map(head);
        case kTag:
            return tagged(head.argument);
        default:
            return simple(head);
        }
    }

    // An integer beyond qint64 was read as a double and fails this test, so a timestamp out of
    // range is refused and not rounded.
    static bool isInteger(const QVariant &value) { return value.typeId() == QMetaType::LongLong; }

    static double number(const QVariant &value)
    {
        if (value.typeId() == QMetaType::Double || isInteger(value))
            return value.toDouble();
        throwDataLoss(QStringLiteral("coordinata non numerica"));
    }

    // The contents of the tags are small: read as values, then checked as their tag wants.
    QVariant tagged(quint64 tag)
    {
        // A tag counts as a level of nesting as well, since tags can follow one another without a
        // list or map between them.
        enter();
        const QVariant content = value();
        --m_depth;
        if (tag == cbor_tags::kTimestamp) {
            if (!isInteger(content))
                throwDataLoss(QStringLiteral("data e ora non intera"));
            return QVariant::fromValue(Timestamp::fromMicros(content.toLongLong()));
        }
        if (tag == cbor_tags::kGeoPoint) {
            const QVariantList pair = content.toList();
            // Tests the type as well as the size, because toList() also converts other types of
            // variant.
            if (content.typeId() != QMetaType::QVariantList || pair.size() != 2)
                throwDataLoss(QStringLiteral("posizione geografica malformata"));
            return QVariant::fromValue(GeoPoint{number(pair.at(0)), number(pair.at(1))});
        }
        if (tag == cbor_tags::kSentinel) {
            const QVariantList parts = content.toList();
            if (content.typeId() != QMetaType::QVariantList || parts.size() != 2 || !isInteger(parts.at(0)))
                throwDataLoss(QStringLiteral("valore speciale malformato"));
            // Hands over to the same function as the tree route, so both accept the same kinds and
            // operands.
            return sentinelOf(parts.at(0).toLongLong(), parts.at(1));
        }
        throwDataLoss(QStringLiteral("etichetta CBOR sconosciuta %1").arg(tag));
    }

    // m_next does not pass m_end: readHead, atBreak and take are the places that move it, and each
    // checks the remaining bytes first.
    const uchar *m_next;
    const uchar *m_end;
    int m_depth = 0;
};

} // namespace

QVariantMap decodeDocument(const QByteArray &bytes)
{
    // Gives a whole document or throws; a partly read map does not reach the caller.
    return DocumentDecoder(bytes).document();
}

} // namespace tarvio
