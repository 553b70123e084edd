/*
 * Turns requests, replies and pushes into CBOR frames and back, and converts the queries, writes,
 * documents and errors they carry to and from variant maps. The decode functions start at
 * parseFrame, which checks size, item count and nesting before it builds a tree, then checks the
 * map keys; the field helpers turn a missing or mistyped field into an InvalidArgument error.
 * Replies and pushes are measured against the same limits when encoded, and one that would be
 * refused is replaced by a ResourceExhausted error. A push can also be assembled from documents
 * that encodeForPush encoded and measured beforehand.
 */
#include "wire_codec.h"

#include "value.h"
#include "value_codec.h"

#include <QCborArray>
#include <QCborStreamReader>
#include <QSet>
#include <array>

using namespace Qt::Literals::StringLiterals;

namespace tarvio::wire {

namespace {

// Well above what documents need (the hosted database allows 20 levels of maps), low enough
// that no decoder recursion can run out of stack.
constexpr int kMaxNesting = 64;

// Raises the InvalidArgument error that the checks below share. Being [[noreturn]], it can stand
// as the last statement of a function that returns a value, as in valueNamed and variantFromCbor.
[[noreturn]] void throwMalformed(const QString &what)
{
    throw BackendError(ErrorCode::InvalidArgument, u"Messaggio non valido: "_s + what);
}

// ---- Frame level --------------------------------------------------------------------------

QString unreadable(QCborStreamReader &reader)
{
    return u"CBOR non leggibile (%1)"_s.arg(reader.lastError().toString());
}

// Walks a frame item by item without building it, so that one which would take too much
// memory to decode is refused first. The recursion follows the nesting, which it cuts at
// kMaxNesting.
class FrameScan
{
public:
    explicit FrameScan(const QByteArray &frame) : m_reader(frame) {}

    // Why the frame must not be decoded, or nothing.
    std::optional<QString> problem()
    {
        // Visits one top-level item, so bytes after it go unnoticed here; parseFrame finds them by
        // comparing offsets. The reader and the counters are not reset, so call this once per
        // scan, and before items() or deepest(). After a problem those two hold only what was seen
        // up to that point.
        visit(1);
        return m_problem;
    }

    // What the scan saw: data items, and the depth of the deepest container or tag.
    qint64 items() const { return m_items; }
    int deepest() const { return m_deepest; }

private:
    // `depth` counts the containers (arrays, maps, tags) from the top of the frame down to the
    // current item, that item included.
    bool visit(int depth)
    {
        if (m_reader.lastError() != QCborError::NoError || m_reader.isInvalid())
            return fail(unreadable(m_reader));
        // Map keys, containers and tags count as items too: {"id": 7} makes three, the map, its
        // key and its value. encodePushPieces relies on this way of counting.
        if (++m_items > kMaxFrameItems)
            return fail(u"più di %1 elementi"_s.arg(kMaxFrameItems));
        // A tag counts as a level because visit() recurses through it as it does through a
        // container. A tagged geopoint is four items, the tag, the array and two numbers, and
        // takes two levels.
        const bool nests = m_reader.isContainer() || m_reader.isTag();
        if (nests)
            m_deepest = std::max(m_deepest, depth);
        // Only containers and tags are held to the limit: an array at level 64 passes, and so do
        // plain numbers inside it, although they are visited with depth 65.
        if (nests && depth > kMaxNesting)
            return fail(u"annidamento oltre %1 livelli"_s.arg(kMaxNesting));
        if (m_reader.isContainer())
            return visitContainer(depth);
        if (!m_reader.next())
            return fail(unreadable(m_reader));
        // Past a tag the reader stands on the tagged item.
        return !nests || visit(depth + 1);
    }

    // Recurses into each element, for a map the keys as well as the values. An inner failure
    // returns at once, so m_problem keeps the first cause.
    bool visitContainer(int depth)
    {
        if (!m_reader.enterContainer())
            return fail(unreadable(m_reader));
        while (m_reader.hasNext()) {
            if (!visit(depth + 1))
                return false;
        }
        return m_reader.leaveContainer() || fail(unreadable(m_reader));
    }

    // Records the reason and returns false, so that a visit can note the problem and stop in a
    // single return statement.
    bool fail(const QString &why)
    {
        m_problem = why;
        return false;
    }

    QCborStreamReader m_reader;
    qint64 m_items = 0;
    int m_deepest = 0;
    std::optional<QString> m_problem;
};

// The size test comes first because it costs nothing, while the scan reads the frame item by item.
// An empty optional means the frame may be decoded.
std::optional<QString> frameProblem(const QByteArray &frame)
{
    if (frame.size() > kMaxFrameBytes)
        return u"supera il limite di %1 byte"_s.arg(kMaxFrameBytes);
    return FrameScan(frame).problem();
}

// Duplicate keys would let two readers of the same frame see different messages. The frame
// scan has bounded the nesting, and with it this recursion.
void checkMapKeys(const QCborValue &cbor)
{
    // Arrays and tagged values are descended into as well, since a map inside either of them is
    // held to the same rule.
    if (cbor.isArray()) {
        const QCborArray array = cbor.toArray();
        for (const QCborValue &element : array)
            checkMapKeys(element);
    } else if (cbor.isTag()) {
        checkMapKeys(cbor.taggedValue());
    } else if (cbor.isMap()) {
        const QCborMap map = cbor.toMap();
        QSet<QString> seen;
        seen.reserve(map.size());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // The variant maps built later are keyed by QString, so a key of another type is
            // refused before any conversion takes place.
            if (!it.key().isString())
                throwMalformed(u"chiave di mappa non testuale"_s);
            const QString key = it.key().toString();
            if (seen.contains(key))
                throwMalformed(u"chiave «%1» ripetuta"_s.arg(key));
            seen.insert(key);
            checkMapKeys(it.value());
        }
    }
}

// The order matters: the limits are checked before fromCbor builds the tree, and the keys before a
// caller looks up a field. Both fromCbor and checkMapKeys depend on the nesting already being
// bounded.
QCborMap parseFrame(const QByteArray &frame)
{
    if (const std::optional<QString> problem = frameProblem(frame))
        throwMalformed(*problem);
    QCborStreamReader reader(frame);
    const QCborValue message = QCborValue::fromCbor(reader);
    if (reader.lastError() != QCborError::NoError)
        throwMalformed(unreadable(reader));
    // fromCbor reads a single item and stops after it, so an offset short of the end means that
    // something follows the message.
    if (reader.currentOffset() != frame.size())
        throwMalformed(u"dati in eccesso dopo il messaggio"_s);
    if (!message.isMap())
        throwMalformed(u"il messaggio non è una mappa"_s);
    checkMapKeys(message);
    return message.toMap();
}

QCborValue requireCbor(const QCborMap &message, const QString &key)
{
    // value() gives undefined for an absent key, so a key sent with an explicit CBOR undefined is
    // treated as missing too. A null gets past this point and is left to the type checks of the
    // callers.
    const QCborValue value = message.value(key);
    if (value.isUndefined())
        throwMalformed(u"manca il campo «%1»"_s.arg(key));
    return value;
}

// Reads a request or listener number, which must be an integer of zero or more.
qint64 idField(const QCborMap &message, const QString &key)
{
    const QCborValue value = requireCbor(message, key);
    if (!value.isInteger())
        throwMalformed(u"il campo «%1» non è un numero intero"_s.arg(key));
    if (value.toInteger() < 0)
        throwMalformed(u"il campo «%1» è negativo"_s.arg(key));
    return value.toInteger();
}

QString textCbor(const QCborMap &message, const QString &key)
{
    const QCborValue value = requireCbor(message, key);
    if (!value.isString())
        throwMalformed(u"il campo «%1» non è un testo"_s.arg(key));
    return value.toString();
}

QVariant variantFromCbor(const QCborValue &cbor, const QString &key)
{
    try {
        // A failure in valueFromCbor is caught and raised again as a malformed message that names
        // the field, so the caller of a decode function sees one kind of error for a bad frame.
        return valueFromCbor(cbor);
    } catch (const BackendError &) {
        throwMalformed(u"valore non leggibile nel campo «%1»"_s.arg(key));
    }
}

QVariantMap mapCbor(const QCborMap &message, const QString &key)
{
    // The type is checked on the CBOR before the conversion, so a tagged value or null is refused
    // instead of becoming an empty map through toMap().
    const QCborValue value = requireCbor(message, key);
    if (!value.isMap())
        throwMalformed(u"il campo «%1» non è una mappa"_s.arg(key));
    return variantFromCbor(value, key).toMap();
}

QVariantList listCbor(const QCborMap &message, const QString &key)
{
    const QCborValue value = requireCbor(message, key);
    if (!value.isArray())
        throwMalformed(u"il campo «%1» non è un elenco"_s.arg(key));
    return variantFromCbor(value, key).toList();
}

// A reply carries exactly one of its two outcomes; so does a push.
bool carriesError(const QCborMap &message, const QString &successKey)
{
    const bool hasSuccess = message.contains(successKey);
    const bool hasError = message.contains(u"error"_s);
    // Equal flags mean that both keys are present or that neither is. {"id": 1, "result": {}}
    // gives false, {"id": 1, "error": {...}} gives true, and {"id": 1} alone throws.
    if (hasSuccess == hasError)
        throwMalformed(u"serve «%1» oppure «error», e uno solo dei due"_s.arg(successKey));
    return hasError;
}

// ---- Fields of decoded maps ---------------------------------------------------------------

QVariant requireField(const QVariantMap &map, const QString &key)
{
    const auto it = map.constFind(key);
    if (it == map.cend())
        throwMalformed(u"manca il campo «%1»"_s.arg(key));
    return it.value();
}

// Compares the kind exactly and converts nothing, so the toString(), toLongLong() and similar
// calls in the helpers below act on a value already known to have the right kind. `expected` only
// completes the error text.
QVariant typedField(const QVariantMap &map, const QString &key, ValueKind kind,
                    const QString &expected)
{
    QVariant value = requireField(map, key);
    if (valueKind(value) != kind)
        throwMalformed(u"il campo «%1» non è %2"_s.arg(key, expected));
    return value;
}

QString textField(const QVariantMap &map, const QString &key)
{
    return typedField(map, key, ValueKind::String, u"un testo"_s).toString();
}

qint64 integerField(const QVariantMap &map, const QString &key)
{
    return typedField(map, key, ValueKind::Integer, u"un numero intero"_s).toLongLong();
}

bool boolField(const QVariantMap &map, const QString &key)
{
    return typedField(map, key, ValueKind::Boolean, u"un valore vero o falso"_s).toBool();
}

QVariantMap mapField(const QVariantMap &map, const QString &key)
{
    return typedField(map, key, ValueKind::Map, u"una mappa"_s).toMap();
}

QVariantList listField(const QVariantMap &map, const QString &key)
{
    return typedField(map, key, ValueKind::Array, u"un elenco"_s).toList();
}

Timestamp timestampField(const QVariantMap &map, const QString &key)
{
    const QVariant value = typedField(map, key, ValueKind::Timestamp, u"una data e ora"_s);
    // The kind check just above is what allows the normalised value to be dereferenced and read as
    // a Timestamp without a further test.
    return normalizeValue(value)->value<Timestamp>();
}

QVariantMap asMap(const QVariant &value, const QString &what)
{
    if (valueKind(value) != ValueKind::Map)
        throwMalformed(u"%1 non è una mappa"_s.arg(what));
    return value.toMap();
}

QVariantList pathToList(const FieldPath &path)
{
    QVariantList segments;
    segments.reserve(path.segments().size());
    for (const QString &segment : path.segments())
        segments.append(segment);
    return segments;
}

// Inverse of pathToList. Each segment must be text and is kept whole, so a dot inside a segment
// does not split it.
FieldPath pathFromVariant(const QVariant &value)
{
    if (valueKind(value) != ValueKind::Array)
        throwMalformed(u"un percorso di campo non è un elenco di segmenti"_s);
    QStringList segments;
    for (const QVariant &segment : value.toList()) {
        if (valueKind(segment) != ValueKind::String)
            throwMalformed(u"un segmento di percorso non è un testo"_s);
        segments.append(segment.toString());
    }
    return FieldPath(std::move(segments));
}

// ---- Names of enumerations ----------------------------------------------------------------

template<typename Enum>
struct Name {
    Enum value;
    QLatin1StringView text;
};

// These names are part of the wire format, so changing a text breaks the exchange with peers that
// use the old one. A new enumerator needs a row in its table: without one nameOf yields an empty
// string, which valueNamed on the other side refuses.
constexpr std::array kOpNames{
    Name<FilterOp>{FilterOp::Equal, "=="_L1},
    Name<FilterOp>{FilterOp::NotEqual, "!="_L1},
    Name<FilterOp>{FilterOp::Less, "<"_L1},
    Name<FilterOp>{FilterOp::LessOrEqual, "<="_L1},
    Name<FilterOp>{FilterOp::Greater, ">"_L1},
    Name<FilterOp>{FilterOp::GreaterOrEqual, ">="_L1},
    Name<FilterOp>{FilterOp::ArrayContains, "array-contains"_L1},
    Name<FilterOp>{FilterOp::ArrayContainsAny, "array-contains-any"_L1},
    Name<FilterOp>{FilterOp::In, "in"_L1},
    Name<FilterOp>{FilterOp::NotIn, "not-in"_L1},
};

constexpr std::array kFilterKindNames{
    Name<Filter::Kind>{Filter::Kind::Field, "field"_L1},
    Name<Filter::Kind>{Filter::Kind::And, "and"_L1},
    Name<Filter::Kind>{Filter::Kind::Or, "or"_L1},
};

constexpr std::array kWriteKindNames{
    Name<Write::Kind>{Write::Kind::Set, "set"_L1},
    Name<Write::Kind>{Write::Kind::Merge, "merge"_L1},
    Name<Write::Kind>{Write::Kind::Update, "update"_L1},
    Name<Write::Kind>{Write::Kind::Delete, "delete"_L1},
    Name<Write::Kind>{Write::Kind::Check, "check"_L1},
};

constexpr std::array kPreconditionNames{
    Name<Precondition::Kind>{Precondition::Kind::None, "none"_L1},
    Name<Precondition::Kind>{Precondition::Kind::Exists, "exists"_L1},
    Name<Precondition::Kind>{Precondition::Kind::Missing, "missing"_L1},
    Name<Precondition::Kind>{Precondition::Kind::UpdateTime, "updateTime"_L1},
};

template<typename Enum, size_t N>
QString nameOf(const std::array<Name<Enum>, N> &names, Enum value)
{
    for (const Name<Enum> &name : names) {
        if (name.value == value)
            return name.text;
    }
    return {};
}

// Looks up the exact text, case included, and treats a name that is not in the table as a
// malformed message. `what` says in the error which sort of name was unknown.
template<typename Enum, size_t N>
Enum valueNamed(const std::array<Name<Enum>, N> &names, const QString &text, const QString &what)
{
    for (const Name<Enum> &name : names) {
        if (name.text == text)
            return name.value;
    }
    throwMalformed(u"%1 sconosciuto «%2»"_s.arg(what, text));
}

// ---- Queries ------------------------------------------------------------------------------
//
// The pieces travel as maps, so that a peer reads them with nothing but a CBOR decoder:
//   query     {"collectionPath", "filter"? , "orderBy": [{"field": [segment...], "descending"}],
//              "limit"? (absent: no limit), "limitToLast"}
//   filter    {"kind": "field", "field": [segment...], "op": "==" ..., "value"}
//             {"kind": "and" | "or", "children": [filter...]}
//   write     {"kind", "path", "data", "fields": [[[segment...], value]...],
//              "precondition": {"kind": "none" | "exists" | "missing" | "updateTime", "updateTime"?}}
//   document  {"path", "data", "createTime", "updateTime"}
//   error     {"code": ErrorCode number, "message", "reason"}
// Segments stay a list rather than dotted text: a key such as "Via G. Verdi" holds dots.

QVariantMap filterToMap(const Filter &filter)
{
    // A field filter is written with its path, operator and value; the other kinds carry only
    // their children, converted recursively.
    QVariantMap map{{u"kind"_s, nameOf(kFilterKindNames, filter.kind())}};
    if (filter.kind() == Filter::Kind::Field) {
        map.insert(u"field"_s, pathToList(filter.path()));
        map.insert(u"op"_s, nameOf(kOpNames, filter.op()));
        map.insert(u"value"_s, filter.value());
        return map;
    }
    QVariantList children;
    for (const Filter &child : filter.children())
        children.append(filterToMap(child));
    map.insert(u"children"_s, children);
    return map;
}

Filter filterFromMap(const QVariantMap &map)
{
    // The kind is read first because it decides which other keys are required. Keys that belong to
    // the other form are ignored.
    const auto kind = valueNamed(kFilterKindNames, textField(map, u"kind"_s), u"tipo di filtro"_s);
    if (kind == Filter::Kind::Field) {
        const FieldPath path = pathFromVariant(requireField(map, u"field"_s));
        const auto op = valueNamed(kOpNames, textField(map, u"op"_s), u"operatore di filtro"_s);
        return Filter::field(path, op, requireField(map, u"value"_s));
    }
    // Each level of children adds two containers, the list and the child map, so for a map that
    // came out of a decoded frame the nesting limit also bounds this recursion.
    QList<Filter> children;
    for (const QVariant &child : listField(map, u"children"_s))
        children.append(filterFromMap(asMap(child, u"un filtro"_s)));
    return kind == Filter::Kind::And ? Filter::andOf(std::move(children))
                                     : Filter::orOf(std::move(children));
}

QVariantMap orderToMap(const OrderBy &order)
{
    return {{u"field"_s, pathToList(order.path)}, {u"descending"_s, order.descending}};
}

OrderBy orderFromMap(const QVariantMap &map)
{
    return {pathFromVariant(requireField(map, u"field"_s)), boolField(map, u"descending"_s)};
}

// ---- Writes -------------------------------------------------------------------------------

QVariantMap preconditionToMap(const Precondition &precondition)
{
    // The time is sent only for the one kind that uses it, and preconditionFromMap requires it for
    // that kind alone.
    QVariantMap map{{u"kind"_s, nameOf(kPreconditionNames, precondition.kind)}};
    if (precondition.kind == Precondition::Kind::UpdateTime)
        map.insert(u"updateTime"_s, QVariant::fromValue(precondition.updateTime));
    return map;
}

Precondition preconditionFromMap(const QVariantMap &map)
{
    Precondition precondition;
    precondition.kind = valueNamed(kPreconditionNames, textField(map, u"kind"_s), u"tipo di condizione"_s);
    if (precondition.kind == Precondition::Kind::UpdateTime)
        precondition.updateTime = timestampField(map, u"updateTime"_s);
    return precondition;
}

QVariantList fieldsToList(const QList<std::pair<FieldPath, QVariant>> &fields)
{
    QVariantList list;
    list.reserve(fields.size());
    // The explicit QVariant keeps each pair together as one element. Appending the bare
    // QVariantList would choose the overload that joins lists, and the path and value would land
    // side by side in the outer list.
    for (const auto &[path, value] : fields)
        list.append(QVariant(QVariantList{pathToList(path), value}));
    return list;
}

QList<std::pair<FieldPath, QVariant>> fieldsFromList(const QVariantList &list)
{
    QList<std::pair<FieldPath, QVariant>> fields;
    fields.reserve(list.size());
    for (const QVariant &entry : list) {
        // An entry that is not an array becomes an empty list, so the size test below rejects it
        // along with pairs of the wrong length.
        const QVariantList pair = valueKind(entry) == ValueKind::Array ? entry.toList()
                                                                       : QVariantList{};
        if (pair.size() != 2)
            throwMalformed(u"un campo da aggiornare non è una coppia [percorso, valore]"_s);
        fields.append({pathFromVariant(pair.at(0)), pair.at(1)});
    }
    return fields;
}

BackendError frameTooLarge()
{
    return BackendError(ErrorCode::ResourceExhausted, u"Risposta troppo grande"_s);
}

// Encodes without looking at the limits; encodeReply does the measuring. If an error is set, the
// result is left out, because carriesError refuses a reply that holds both.
QByteArray encodeReplyAsIs(const Reply &reply)
{
    QCborMap message;
    message.insert(u"id"_s, reply.id);
    if (reply.error)
        message.insert(u"error"_s, valueToCbor(errorToMap(*reply.error)));
    else
        message.insert(u"result"_s, valueToCbor(reply.result));
    return message.toCborValue().toCbor();
}

QByteArray encodePushAsIs(const Push &push)
{
    QCborMap message;
    message.insert(u"listener"_s, push.listener);
    // An error is sent alone: the documents and removed paths of such a push are not written.
    if (push.error) {
        message.insert(u"error"_s, valueToCbor(errorToMap(*push.error)));
        return message.toCborValue().toCbor();
    }
    QCborArray documents;
    for (const StoredDocument &document : push.documents)
        documents.append(valueToCbor(documentToMap(document)));
    // A full push has "documents" at the top level, while one with changes only wraps "documents"
    // and "removed" in a "changes" map. decodePush tells the two apart by the presence of that
    // key.
    if (!push.changesOnly) {
        message.insert(u"documents"_s, documents);
        return message.toCborValue().toCbor();
    }
    QCborMap changes;
    changes.insert(u"documents"_s, documents);
    changes.insert(u"removed"_s, QCborArray::fromStringList(push.removed));
    message.insert(u"changes"_s, changes);
    return message.toCborValue().toCbor();
}

// CBOR heads in their shortest form, as QCborValue writes them.
void appendHead(QByteArray &out, quint8 major, quint64 argument)
{
    // The major type fills the top three bits of the first byte. The low five hold the argument
    // itself if it is below 24, otherwise a code from 24 to 27 saying that 1, 2, 4 or 8 bytes
    // follow, highest first. An array of 500 elements gives 0x99 0x01 0xF4: 4 << 5 is 0x80, plus
    // 25 for two bytes, then 500.
    const auto type = char(major << 5);
    if (argument < 24) {
        out.append(char(type | char(argument)));
        return;
    }
    int bytes = 8;
    char size = 27;
    if (argument <= 0xff) {
        bytes = 1;
        size = 24;
    } else if (argument <= 0xffff) {
        bytes = 2;
        size = 25;
    } else if (argument <= 0xffffffffULL) {
        bytes = 4;
        size = 26;
    }
    out.append(char(type | size));
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((argument >> shift) & 0xff));
}

void appendText(QByteArray &out, QStringView text)
{
    // The head must state the length in UTF-8 bytes, which can differ from text.size(): "è" is one
    // QChar but two bytes, so its head is 0x62. Major type 3 is text.
    const QByteArray utf8 = text.toUtf8();
    appendHead(out, 3, quint64(utf8.size()));
    out.append(utf8);
}

// Major types for appendHead. A map of two entries, for example, opens with the byte 0xA2, that is
// 5 << 5 plus 2.
constexpr quint8 kUnsigned = 0;
constexpr quint8 kNegative = 1;
constexpr quint8 kArray = 4;
constexpr quint8 kMap = 5;

} // namespace

// ---- Messages -----------------------------------------------------------------------------

bool fitsInFrame(const QByteArray &frame)
{
    // Runs the same test as parseFrame does before decoding, so a sender can learn beforehand
    // whether a frame would be turned away for its size, item count or nesting.
    return !frameProblem(frame);
}

// The frame is returned unmeasured; a caller can pass it to fitsInFrame to learn whether it stays
// within the limits of decodeRequest.
QByteArray encodeRequest(const Request &request)
{
    QCborMap message;
    message.insert(u"id"_s, request.id);
    message.insert(u"op"_s, request.op);
    message.insert(u"token"_s, request.token);
    message.insert(u"args"_s, valueToCbor(request.args));
    return message.toCborValue().toCbor();
}

// If the reply breaks a limit, an error with the same id takes its place, so the peer can still
// match an answer to its request. The returned frame can be sent either way; `ok`, which may be
// null, tells whether it holds the original reply.
QByteArray encodeReply(const Reply &reply, bool *ok)
{
    QByteArray frame = encodeReplyAsIs(reply);
    const bool fits = fitsInFrame(frame);
    if (!fits)
        frame = encodeReplyAsIs({reply.id, {}, frameTooLarge()});
    if (ok)
        *ok = fits;
    return frame;
}

// Works like encodeReply: a push beyond the limits becomes an error for the same listener, and
// `ok` becomes false.
QByteArray encodePush(const Push &push, bool *ok)
{
    QByteArray frame = encodePushAsIs(push);
    const bool fits = fitsInFrame(frame);
    if (!fits)
        frame = encodePushAsIs({push.listener, {}, frameTooLarge()});
    if (ok)
        *ok = fits;
    return frame;
}

EncodedDocument encodeForPush(const StoredDocument &document)
{
    EncodedDocument encoded;
    encoded.cbor = valueToCbor(documentToMap(document)).toCbor();
    // problem() has to run before items() and deepest() are read. The depth is counted with the
    // document itself as level 1, and encodePushPieces adds the levels around it. If `fits` is
    // false, the two counts may be partial.
    FrameScan scan(encoded.cbor);
    encoded.fits = !scan.problem();
    encoded.items = scan.items();
    encoded.depth = scan.deepest();
    return encoded;
}

qsizetype PushPieces::size() const
{
    qsizetype bytes = head.size() + tail.size();
    for (const QByteArray &document : documents)
        bytes += document.size();
    return bytes;
}

// Head, documents and tail are parts of a single CBOR item, so they must be joined in exactly this
// order. The containers state their element counts in the head and need no closing bytes.
QByteArray PushPieces::joined() const
{
    QByteArray frame;
    frame.reserve(size());
    frame.append(head);
    for (const QByteArray &document : documents)
        frame.append(document);
    frame.append(tail);
    return frame;
}

// Builds a push around documents that are already encoded. The listener number appears only in the
// head, so the same encoded documents can serve several listeners. The limits are checked by
// adding up the stored measurements, without scanning the assembled frame.
PushPieces encodePushPieces(qint64 listener, const QList<EncodedDocument> &documents, bool changesOnly,
                            const QStringList &removed)
{
    // {"listener": id, "documents": [...]} or {"listener": id, "changes": {"documents": [...],
    // "removed": [...]}}: the documents sit two or three containers down.
    const int documentDepth = changesOnly ? 3 : 2;
    // Counts what surrounds the documents. The full form has the map, two keys, the listener
    // number and the array, which makes 5. The form with changes adds the key "changes", its map,
    // the key "removed" and its array, which makes 9, plus one for each removed path.
    qint64 items = changesOnly ? 9 + removed.size() : 5;
    bool fits = true;
    PushPieces pieces;
    pieces.documents.reserve(documents.size());
    for (const EncodedDocument &document : documents) {
        items += document.items;
        // A document of depth 61 still fits in a push with changes, since 61 + 3 is 64; one of
        // depth 62 fits only in the full form.
        fits = fits && document.fits && document.depth + documentDepth <= kMaxNesting;
        pieces.documents.append(document.cbor);
    }
    QByteArray &head = pieces.head;
    appendHead(head, kMap, 2);
    appendText(head, u"listener");
    // CBOR stores a negative number n as -1 - n under its own major type, so -1 is written with
    // argument 0.
    if (listener >= 0)
        appendHead(head, kUnsigned, quint64(listener));
    else
        appendHead(head, kNegative, quint64(-1 - listener));
    if (changesOnly) {
        // The inner map announces two entries, "documents" and "removed". The second is written to
        // the tail, because the document bytes come between them.
        appendText(head, u"changes");
        appendHead(head, kMap, 2);
    }
    appendText(head, u"documents");
    appendHead(head, kArray, quint64(documents.size()));
    if (changesOnly) {
        appendText(pieces.tail, u"removed");
        appendHead(pieces.tail, kArray, quint64(removed.size()));
        for (const QString &path : removed)
            appendText(pieces.tail, path);
    }
    // The byte size is tested only now, once head and tail are complete and size() can add up all
    // the pieces.
    pieces.fits = fits && items <= kMaxFrameItems && pieces.size() <= kMaxFrameBytes;
    // The error frame goes entirely into the head, with no documents and no tail, so joined() and
    // size() work on it unchanged.
    if (!pieces.fits)
        pieces = PushPieces{encodePushAsIs({listener, {}, frameTooLarge()}), {}, {}, false};
    return pieces;
}

QByteArray encodePush(qint64 listener, const QList<EncodedDocument> &documents, bool changesOnly,
                      const QStringList &removed, bool *ok)
{
    const PushPieces pieces = encodePushPieces(listener, documents, changesOnly, removed);
    if (ok)
        *ok = pieces.fits;
    return pieces.joined();
}

// The four fields are required, and other top-level keys are ignored. The frame checks and the
// duplicate key test have been done by parseFrame before the first field is read.
Request decodeRequest(const QByteArray &frame)
{
    const QCborMap message = parseFrame(frame);
    Request request;
    request.id = idField(message, u"id"_s);
    request.op = textCbor(message, u"op"_s);
    request.token = textCbor(message, u"token"_s);
    request.args = mapCbor(message, u"args"_s);
    return request;
}

Reply decodeReply(const QByteArray &frame)
{
    const QCborMap message = parseFrame(frame);
    Reply reply;
    reply.id = idField(message, u"id"_s);
    // Exactly one outcome is present after this call, so the branch can read its field without
    // looking for the other.
    if (carriesError(message, u"result"_s))
        reply.error = errorFromMap(mapCbor(message, u"error"_s));
    else
        reply.result = mapCbor(message, u"result"_s);
    return reply;
}

// Returns true as soon as the key "listener" is found, without judging the rest of the frame, so
// decodePush can still throw on it. Whatever cannot be read as a map with text keys gives false
// rather than an exception.
bool isPush(const QByteArray &frame)
{
    // Looks only at the top-level keys, so that a large reply is not decoded twice.
    if (frame.size() > kMaxFrameBytes)
        return false;
    QCborStreamReader reader(frame);
    if (!reader.isMap() || !reader.enterContainer())
        return false;
    while (reader.hasNext() && reader.isString()) {
        QString key;
        auto chunk = reader.readString();
        // A CBOR string may arrive in several chunks. They must be read to the end of the string,
        // both to obtain the full key and to bring the reader to the value after it.
        for (; chunk.status == QCborStreamReader::Ok; chunk = reader.readString())
            key += chunk.data;
        if (chunk.status == QCborStreamReader::Error)
            return false;
        if (key == "listener"_L1)
            return true;
        // Meeting "id" first settles the question without skipping over the result, which may be
        // large. The value of another key is skipped, with its nesting bounded.
        if (key == "id"_L1 || !reader.next(kMaxNesting))
            return false;
    }
    return false;
}

Push decodePush(const QByteArray &frame)
{
    const QCborMap message = parseFrame(frame);
    Push push;
    push.listener = idField(message, u"listener"_s);
    // The presence of "changes" selects the form. The carriesError call below then makes sure that
    // the chosen key and "error" do not occur together, so a push with an error leaves here with
    // changesOnly false.
    push.changesOnly = message.contains(u"changes"_s);
    const QString success = push.changesOnly ? u"changes"_s : u"documents"_s;
    if (carriesError(message, success)) {
        push.error = errorFromMap(mapCbor(message, u"error"_s));
        return push;
    }
    if (push.changesOnly && message.contains(u"documents"_s))
        throwMalformed(u"serve «documents» oppure «changes», e uno solo dei due"_s);
    // "changes" is converted as a whole, so its lists are read from a variant map by listField,
    // while "documents" in the full form is still CBOR at the top level and goes through listCbor.
    const QVariantMap changes = push.changesOnly ? mapCbor(message, u"changes"_s) : QVariantMap{};
    const QVariantList documents = push.changesOnly ? listField(changes, u"documents"_s)
                                                    : listCbor(message, u"documents"_s);
    for (const QVariant &document : documents)
        push.documents.append(documentFromMap(asMap(document, u"un documento"_s)));
    if (!push.changesOnly)
        return push;
    for (const QVariant &path : listField(changes, u"removed"_s)) {
        if (valueKind(path) != ValueKind::String)
            throwMalformed(u"un percorso rimosso non è un testo"_s);
        push.removed.append(path.toString());
    }
    return push;
}

// ---- Pieces -------------------------------------------------------------------------------

QVariantMap queryToMap(const QuerySpec &query)
{
    QVariantList orders;
    for (const OrderBy &order : query.orderBy)
        orders.append(orderToMap(order));
    QVariantMap map{{u"collectionPath"_s, query.collectionPath},
                    {u"orderBy"_s, orders},
                    {u"limitToLast"_s, query.limitToLast}};
    // The filter and the limit are left out when unset, and queryFromMap reads an absent key as
    // unset. A limit of 0 therefore stays distinct from no limit.
    if (query.filter)
        map.insert(u"filter"_s, filterToMap(*query.filter));
    if (query.limit)
        map.insert(u"limit"_s, QVariant(*query.limit));
    return map;
}

QuerySpec queryFromMap(const QVariantMap &map)
{
    QuerySpec query;
    query.collectionPath = textField(map, u"collectionPath"_s);
    if (map.contains(u"filter"_s))
        query.filter = filterFromMap(mapField(map, u"filter"_s));
    for (const QVariant &order : listField(map, u"orderBy"_s))
        query.orderBy.append(orderFromMap(asMap(order, u"un ordinamento"_s)));
    if (map.contains(u"limit"_s))
        query.limit = integerField(map, u"limit"_s);
    query.limitToLast = boolField(map, u"limitToLast"_s);
    return query;
}

QVariantMap writeToMap(const Write &write)
{
    return {{u"kind"_s, nameOf(kWriteKindNames, write.kind)},
            {u"path"_s, write.path},
            {u"data"_s, write.data},
            {u"fields"_s, fieldsToList(write.fields)},
            {u"precondition"_s, preconditionToMap(write.precondition)}};
}

// All five keys are required whatever the kind, so even a delete must carry a "data" map and a
// "fields" list, which may be empty. writeToMap writes all of them for this reason.
Write writeFromMap(const QVariantMap &map)
{
    Write write;
    write.kind = valueNamed(kWriteKindNames, textField(map, u"kind"_s), u"tipo di scrittura"_s);
    write.path = textField(map, u"path"_s);
    write.data = mapField(map, u"data"_s);
    write.fields = fieldsFromList(listField(map, u"fields"_s));
    write.precondition = preconditionFromMap(mapField(map, u"precondition"_s));
    return write;
}

QVariantMap documentToMap(const StoredDocument &document)
{
    return {{u"path"_s, document.path},
            {u"data"_s, document.data},
            {u"createTime"_s, QVariant::fromValue(document.createTime)},
            {u"updateTime"_s, QVariant::fromValue(document.updateTime)}};
}

// Inverse of documentToMap: the four keys are required, and both times must be timestamps rather
// than plain integers.
StoredDocument documentFromMap(const QVariantMap &map)
{
    return {textField(map, u"path"_s), mapField(map, u"data"_s),
            timestampField(map, u"createTime"_s), timestampField(map, u"updateTime"_s)};
}

QVariantMap errorToMap(const BackendError &error)
{
    return {{u"code"_s, qint64(error.code())},
            {u"message"_s, error.message()},
            {u"reason"_s, error.reason()}};
}

BackendError errorFromMap(const QVariantMap &map)
{
    // A code from a newer peer is still an error; "ok" never is one.
    const qint64 number = integerField(map, u"code"_s);
    // The test takes Unauthenticated as the highest known code. An enumerator added with a larger
    // number would be read as Unknown until this bound is moved. Ok, negative numbers and larger
    // codes also become Unknown, while message and reason are kept.
    const bool known = number > qint64(ErrorCode::Ok) && number <= qint64(ErrorCode::Unauthenticated);
    return BackendError(known ? ErrorCode(number) : ErrorCode::Unknown,
                        textField(map, u"message"_s), textField(map, u"reason"_s));
}

} // namespace tarvio::wire
