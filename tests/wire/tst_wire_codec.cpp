/*
 * Encodes requests, replies and pushes to CBOR frames, decodes them again and compares the two
 * sides, then feeds the decoders broken frames and expects a BackendError. The round trips compare
 * text made by the describe functions, in which a changed type or a lost field becomes visible.
 * The limit cases build frames at and just past the nesting, item and byte limits, partly with a
 * stream writer because a value tree would be too deep or too large. Broken input is made from a
 * well-formed message with one entry changed, so that a row points at one rule. The last cases let
 * well-formed but senseless queries and writes through the codec and expect validate() to refuse
 * them.
 */
#include "../protocol/value_description.h"
#include "protocol/backend_error.h"
#include "protocol/wire_codec.h"

#include <QCborArray>
#include <QCborStreamWriter>
#include <QRandomGenerator>
#include <QTest>
#include <functional>
#include <limits>

using namespace tarvio;
using namespace Qt::Literals::StringLiterals;

// Lets these types be stored in a QVariant, which test columns and QFETCH need. Columns of
// std::function hold a decode call to be run later by the test.
Q_DECLARE_METATYPE(tarvio::QuerySpec)
Q_DECLARE_METATYPE(tarvio::Write)
Q_DECLARE_METATYPE(std::function<void()>)

namespace {

using Op = FilterOp;

// ---- Typed text forms, so that a changed type or a lost field shows in the comparison ----

QString describePath(const FieldPath &path)
{
    // The separator is a bar and not a dot, so one segment with a dot in it, <Via G. Verdi>,
    // cannot look like two segments, <luogo|citta>.
    return u'<' + path.segments().join(u'|') + u'>';
}

// Calls itself for the children of a group and keeps their order, so regrouped or reordered
// filters give different text.
QString describeFilter(const Filter &filter)
{
    if (filter.kind() == Filter::Kind::Field) {
        return u"%1 op%2 %3"_s.arg(describePath(filter.path()))
            .arg(int(filter.op()))
            .arg(describeValue(filter.value()));
    }
    QStringList children;
    for (const Filter &child : filter.children())
        children.append(describeFilter(child));
    return (filter.kind() == Filter::Kind::And ? u"AND("_s : u"OR("_s) + children.join(u", ")
        + u')';
}

QString describeQuery(const QuerySpec &query)
{
    QStringList orders;
    for (const OrderBy &order : query.orderBy)
        orders.append(describePath(order.path) + (order.descending ? u" desc"_s : u" asc"_s));
    // Absent and empty stay apart: no filter is "-" but an empty group is "AND()", and no limit is
    // "none" but a limit of zero is "0".
    return u"from %1 where %2 order %3 limit %4 last %5"_s.arg(
        query.collectionPath, query.filter ? describeFilter(*query.filter) : u"-"_s,
        orders.join(u','), query.limit ? QString::number(*query.limit) : u"none"_s,
        query.limitToLast ? u"yes"_s : u"no"_s);
}

QString describeWrite(const Write &write)
{
    QStringList fields;
    for (const auto &[path, value] : write.fields)
        fields.append(describePath(path) + u'=' + describeValue(value));
    // The kind of the precondition is written next to its time, so a check for update time 0 does
    // not look like a precondition of another kind.
    return u"kind%1 %2 data%3 fields[%4] pre%5@%6"_s.arg(int(write.kind))
        .arg(write.path, describeValue(write.data), fields.join(u','))
        .arg(int(write.precondition.kind))
        .arg(write.precondition.updateTime.micros());
}

// Times are written in microseconds, so rounding to milliseconds on the way would show.
QString describeDocument(const StoredDocument &document)
{
    return u"%1 %2 c%3 u%4"_s.arg(document.path, describeValue(document.data))
        .arg(document.createTime.micros())
        .arg(document.updateTime.micros());
}

QString describeError(const BackendError &error)
{
    return u"%1|%2|%3"_s.arg(int(error.code())).arg(error.message(), error.reason());
}

// ---- Samples --------------------------------------------------------------------------------

Timestamp at(qint64 micros)
{
    return Timestamp::fromMicros(micros);
}

StoredDocument sampleDocument(const QString &path, const QVariantMap &data)
{
    // The two times differ, so swapping them is noticed, and neither is a whole number of
    // milliseconds: cut to milliseconds, 1736584200123457 would become 1736584200123000.
    return {path, data, at(1736584200000001), at(1736584200123457)};
}

// One value of each kind, chosen where a careless conversion would show. The integer 4280391411 is
// above the signed 32-bit maximum of 2147483647, 1500.0 is a double that could pass for an
// integer, the timestamp lies before the epoch, and the text has a character outside the basic
// plane. The byte array is given its length because it starts with a zero byte.
QVariant everyKind()
{
    return QVariantMap{
        {u"null"_s, QVariant()},
        {u"bool"_s, false},
        {u"int"_s, qint64(4280391411LL)},
        {u"double"_s, 1500.0},
        {u"ts"_s, QVariant::fromValue(at(-1))},
        {u"geo"_s, QVariant::fromValue(GeoPoint{-33.8688, 151.2093})},
        {u"bytes"_s, QByteArray("\x00\x01\xfe", 3)},
        {u"list"_s, QVariantList{QVariantList{}, QVariantMap{{u"x"_s, qint64(-7)}}}},
        {u"text"_s, u"città \U0001F30D"_s},
    };
}

Filter where(const QString &dotted, Op op, const QVariant &value)
{
    return Filter::field(dotted, op, value);
}

QuerySpec queryOn(const QString &collection)
{
    QuerySpec query;
    query.collectionPath = collection;
    return query;
}

QByteArray cborOf(const QCborMap &map)
{
    return map.toCborValue().toCbor();
}

// A complete request with its four keys. The rows for malformed requests start from it and change
// one entry through changed().
QCborMap validRequest()
{
    return {{u"id"_s, 7}, {u"op"_s, u"get"_s}, {u"token"_s, u""_s},
            {u"args"_s, QCborMap{{u"path"_s, u"clienti/c1"_s}}}};
}

QCborMap validErrorMap()
{
    return {{u"code"_s, 5}, {u"message"_s, u"Documento inesistente"_s}, {u"reason"_s, u""_s}};
}

// `value` Undefined removes the key.
QByteArray changed(QCborMap map, const QString &key, const QCborValue &value)
{
    // A default QCborValue is Undefined, so rows pass {} to drop a key. Any other value replaces
    // the entry or adds a new one, which is how a reply gets both a result and an error. The map
    // is a copy, so the caller's stays as it was.
    if (value.isUndefined())
        map.remove(key);
    else
        map.insert(key, value);
    return cborOf(map);
}

// Request whose args hold `levels` arrays one inside the other: the frame then nests
// levels + 2 containers (the message, its args, the arrays).
QByteArray nestedRequest(int levels)
{
    // Written as a stream because some callers ask for 100000 levels, and a tree of QCborValue
    // that deep would have to be built and encoded level by level through recursion.
    QByteArray frame;
    QCborStreamWriter writer(&frame);
    writer.startMap(4);
    writer.append("id"_L1);
    writer.append(1);
    writer.append("op"_L1);
    writer.append("get"_L1);
    writer.append("token"_L1);
    writer.append(""_L1);
    writer.append("args"_L1);
    writer.startMap(1);
    writer.append("v"_L1);
    for (int i = 0; i < levels; ++i)
        writer.startArray(1);
    // The innermost array holds a null, which is where a loop unwrapping the lists stops.
    writer.append(nullptr);
    for (int i = 0; i < levels; ++i)
        writer.endArray();
    writer.endMap();
    writer.endMap();
    return frame;
}

// A `kind` frame whose one list holds `count` one-byte items: 0x00 is the integer 0, 0x80 an
// empty list. Written byte by byte, so that a frame of millions costs only its size.
QByteArray frameWithList(const QString &kind, qint64 count, char item)
{
    QByteArray frame;
    {
        // The writer lives in its own block so that it is finished with the byte array before raw
        // bytes are appended to it.
        QCborStreamWriter writer(&frame);
        if (kind == "request"_L1) {
            writer.startMap(4);
            writer.append("id"_L1);
            writer.append(1);
            writer.append("op"_L1);
            writer.append("service"_L1);
            writer.append("token"_L1);
            writer.append(""_L1);
            writer.append("args"_L1);
        } else {
            writer.startMap(2);
            writer.append(kind == "reply"_L1 ? "id"_L1 : "listener"_L1);
            writer.append(1);
            writer.append(kind == "reply"_L1 ? "result"_L1 : "documents"_L1);
        }
        // Requests and replies carry the list under "v" in a map. In a push the list is the value
        // of "documents" itself.
        if (kind != "push"_L1) {
            writer.startMap(1);
            writer.append("v"_L1);
        }
        // The array is announced with its length and not closed through the writer. CBOR has no
        // end byte for such arrays, so the bytes appended below complete the frame.
        writer.startArray(quint64(count));
    }
    frame.append(QByteArray(count, item));
    return frame;
}

// Items of a request frameWithList() besides those of its list: the message map, its four
// keys and four values, the args key "v" and the list itself.
constexpr qint64 kRequestItemsBesideList = 11;

// Holds "id" twice, first 1 and then 2. It is written by hand because QCborMap::insert() would
// replace the first value and leave a single key.
QByteArray duplicateIdRequest()
{
    QByteArray frame;
    QCborStreamWriter writer(&frame);
    writer.startMap(5);
    writer.append("id"_L1);
    writer.append(1);
    writer.append("op"_L1);
    writer.append("get"_L1);
    writer.append("token"_L1);
    writer.append(""_L1);
    writer.append("args"_L1);
    writer.startMap(0);
    writer.endMap();
    writer.append("id"_L1);
    writer.append(2);
    writer.endMap();
    return frame;
}

// The same seed gives the same bytes on each run, so a failing row can be repeated.
QByteArray randomBytes(quint32 seed, int size)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

QCborValue taggedCbor(quint64 tag, const QCborValue &content)
{
    return QCborValue(QCborTag(tag), content);
}

// Passes when the call throws a BackendError with code InvalidArgument and some message. Returning
// normally fails the test, and an exception of another type is not caught here, so it fails the
// test too.
void expectInvalidArgument(const std::function<void()> &decode)
{
    try {
        decode();
    } catch (const BackendError &error) {
        QCOMPARE(error.code(), ErrorCode::InvalidArgument);
        QVERIFY2(!error.message().isEmpty(), "the rejection explains itself");
        return;
    }
    QFAIL("accepted a malformed message");
}

// Takes the map by value, so rows can derive many variants from one base without changing it.
QVariantMap withEntry(QVariantMap map, const QString &key, const QVariant &value)
{
    map.insert(key, value);
    return map;
}

QVariantMap without(QVariantMap map, const QString &key)
{
    map.remove(key);
    return map;
}

} // namespace

// Each slot ending in _data fills the rows for the slot of the same name, which Qt Test then runs
// once for each row.
class TestWireCodec : public QObject
{
    Q_OBJECT

private slots:
    void valuesSurviveEveryMessage_data();
    void valuesSurviveEveryMessage();
    void requestKeepsItsEnvelope();
    void queryRoundTrip_data();
    void queryRoundTrip();
    void writeRoundTrip_data();
    void writeRoundTrip();
    void replyRoundTrip();
    void pushRoundTrip();
    void changesPushRoundTrip();
    void preEncodedPushIsTheSameFrame_data();
    void preEncodedPushIsTheSameFrame();
    void preEncodedPushKeepsTheLimits_data();
    void preEncodedPushKeepsTheLimits();
    void errorRoundTrip_data();
    void errorRoundTrip();
    void unknownErrorCodeBecomesUnknown_data();
    void unknownErrorCodeBecomesUnknown();
    void isPushTellsMessagesApart();
    void nestingLimitIsExact();
    void itemLimitIsExact();
    void frameOfManyItemsIsRefused_data();
    void frameOfManyItemsIsRefused();
    void oversizedMessageBecomesError_data();
    void oversizedMessageBecomesError();
    void malformedFrameIsRejected_data();
    void malformedFrameIsRejected();
    void malformedPieceIsRejected_data();
    void malformedPieceIsRejected();
    void engineRulesAreLeftToTheEngine_data();
    void engineRulesAreLeftToTheEngine();
};

void TestWireCodec::valuesSurviveEveryMessage_data()
{
    QTest::addColumn<QVariant>("value");

    QTest::newRow("null") << QVariant();
    QTest::newRow("int beyond 32 bits") << QVariant(qint64(4280391411LL));
    // Both ends of the 64-bit range; a detour through double could not hold the maximum exactly.
    QTest::newRow("int extremes")
        << QVariant(QVariantList{std::numeric_limits<qint64>::min(),
                                 std::numeric_limits<qint64>::max()});
    QTest::newRow("integral double") << QVariant(1500.0);
    // These need the comparison by text: NaN is not equal to itself, and -0.0 compares equal to
    // 0.0.
    QTest::newRow("negative zero and nan")
        << QVariant(QVariantList{-0.0, std::numeric_limits<double>::quiet_NaN()});
    QTest::newRow("timestamp micros") << QVariant::fromValue(at(1736584200123457));
    QTest::newRow("geopoint") << QVariant::fromValue(GeoPoint{45.4642, 9.19});
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff\x80", 3));
    // Must come back as text and not turn into the null of the first row.
    QTest::newRow("empty text") << QVariant(QString());
    QTest::newRow("every kind nested") << QVariant(QVariantMap{{u"deep"_s, everyKind()}});
    // Sentinels carry their own operands, so this covers an integer and a double increment, a
    // union with a nested map, and a removal with an empty list.
    QTest::newRow("sentinels")
        << QVariant(QVariantList{FieldValue::serverTimestamp(), FieldValue::deleteField(),
                                 FieldValue::increment(qint64(4280391411LL)),
                                 FieldValue::increment(0.5),
                                 FieldValue::arrayUnion({qint64(1), everyKind()}),
                                 FieldValue::arrayRemove({})});
}

// Sends the same value through three places: the arguments of a request, the result of a reply and
// the data of a pushed document. The type has to survive in each of them.
void TestWireCodec::valuesSurviveEveryMessage()
{
    QFETCH(QVariant, value);
    const QString expected = describeValue(value);
    const QVariantMap carried{{u"v"_s, value}};

    const auto request = wire::decodeRequest(wire::encodeRequest({1, u"service"_s, {}, carried}));
    QCOMPARE(describeValue(request.args.value(u"v"_s)), expected);

    const auto reply = wire::decodeReply(wire::encodeReply({2, carried, std::nullopt}));
    QCOMPARE(describeValue(reply.result.value(u"v"_s)), expected);

    const auto push = wire::decodePush(
        wire::encodePush({3, {sampleDocument(u"a/b"_s, carried)}, std::nullopt}));
    QCOMPARE(push.documents.size(), 1);
    QCOMPARE(describeValue(push.documents.front().data.value(u"v"_s)), expected);
}

void TestWireCodec::requestKeepsItsEnvelope()
{
    // Uses the largest possible id and an empty argument map, which must arrive as an empty map
    // and not make the request invalid.
    const wire::Request sent{std::numeric_limits<qint64>::max(), u"listenQuery"_s,
                             u"eyJhbGciOi.token"_s, {}};
    const wire::Request received = wire::decodeRequest(wire::encodeRequest(sent));
    QCOMPARE(received.id, sent.id);
    QCOMPARE(received.op, sent.op);
    QCOMPARE(received.token, sent.token);
    QVERIFY(received.args.isEmpty());
}

void TestWireCodec::queryRoundTrip_data()
{
    QTest::addColumn<QuerySpec>("query");

    QTest::newRow("whole collection") << queryOn(u"clienti"_s);

    QuerySpec subcollection = queryOn(u"aziende/a1/interventi"_s);
    // The first path has two segments, luogo and citta; the second is one segment that contains a
    // dot. Sending paths as dotted text would mix them up.
    subcollection.orderBy = {{FieldPath::fromDotted(u"luogo.citta"_s), false},
                             {FieldPath({u"Via G. Verdi"_s}), true}};
    // A limit of zero is set, unlike no limit at all, and has to stay that way.
    subcollection.limit = 0;
    QTest::newRow("order with dotted segment, limit 0") << subcollection;

    QuerySpec last = queryOn(u"interventi"_s);
    last.orderBy = {{FieldPath::fromDotted(u"data"_s), true}};
    // Beyond the signed 32-bit range: cut to 32 bits, it would turn into -14575885.
    last.limit = 4280391411LL;
    last.limitToLast = true;
    QTest::newRow("limit to last") << last;

    QuerySpec nested = queryOn(u"interventi"_s);
    // Ten operators in a filter nested as OR, AND, OR. The values mix null, text, integers,
    // doubles, a timestamp and a point, and the ArrayContainsAny list holds 1 and 2.0 side by side
    // so that a change of number type shows.
    nested.filter = Filter::orOf({
        Filter::andOf({where(u"stato"_s, Op::Equal, u"aperto"_s),
                       where(u"ore"_s, Op::GreaterOrEqual, 1500.0),
                       where(u"priorita"_s, Op::Less, qint64(4280391411LL))}),
        Filter::andOf({where(u"tag"_s, Op::ArrayContains, u"urgente"_s),
                       Filter::orOf({where(u"zona"_s, Op::In, QVariantList{u"nord"_s, u"sud"_s}),
                                     where(u"zona"_s, Op::NotIn, QVariantList{QVariant()})})}),
        where(u"note"_s, Op::NotEqual, QVariant()),
        where(u"tecnici"_s, Op::ArrayContainsAny, QVariantList{qint64(1), 2.0}),
        where(u"chiusura"_s, Op::LessOrEqual, QVariant::fromValue(at(1736584200123457))),
        where(u"posto"_s, Op::Greater, QVariant::fromValue(GeoPoint{45.0, 9.0})),
    });
    QTest::newRow("nested OR/AND with every operator") << nested;

    QuerySpec byId = queryOn(u"clienti"_s);
    // The document id is a special path and not a field name, so it has to be recognisable after
    // the trip in filters and in the order.
    byId.filter = Filter::andOf({Filter::field(FieldPath::documentId(), Op::In,
                                               QVariantList{u"c1"_s, u"c2"_s}),
                                 Filter::field(FieldPath::documentId(), Op::Greater, u"c0"_s)});
    byId.orderBy = {{FieldPath::documentId(), true}};
    QTest::newRow("document id filters") << byId;

    QuerySpec emptyGroups = queryOn(u"clienti"_s);
    // An empty group is not the same as no filter, so the codec has to keep it.
    emptyGroups.filter = Filter::andOf({});
    QTest::newRow("empty AND") << emptyGroups;
}

void TestWireCodec::queryRoundTrip()
{
    QFETCH(QuerySpec, query);
    // The query goes through a whole request frame and not just through queryToMap() and
    // queryFromMap(), so a number type lost in CBOR is caught as well.
    const QVariantMap args{{u"query"_s, wire::queryToMap(query)}};
    const auto request = wire::decodeRequest(wire::encodeRequest({9, u"query"_s, {}, args}));
    const QuerySpec received = wire::queryFromMap(request.args.value(u"query"_s).toMap());
    QCOMPARE(describeQuery(received), describeQuery(query));
    // Compares by the query's own key too, so that both sides agree on which queries are the same.
    QCOMPARE(received.canonicalKey(), query.canonicalKey());
}

void TestWireCodec::writeRoundTrip_data()
{
    QTest::addColumn<Write>("write");

    QTest::newRow("set with sentinels")
        << Write::set(u"interventi/i1"_s,
                      {{u"creato"_s, FieldValue::serverTimestamp()},
                       {u"ore"_s, FieldValue::increment(qint64(4280391411LL))},
                       {u"km"_s, FieldValue::increment(1500.0)},
                       {u"valori"_s, everyKind()},
                       {u"tag"_s, FieldValue::arrayUnion({u"a"_s, qint64(2)})}});
    QTest::newRow("merge deleting a field")
        << Write::merge(u"interventi/i1"_s,
                        {{u"nota"_s, FieldValue::deleteField()},
                         {u"luogo"_s, QVariantMap{{u"citta"_s, u"Bari"_s}}}});
    Write update = Write::update(u"interventi/i1"_s,
                                 {{FieldPath::fromDotted(u"luogo.citta"_s), u"Lecce"_s},
                                  {FieldPath({u"Via G. Verdi"_s}), QVariant()},
                                  {FieldPath::fromDotted(u"tag"_s), FieldValue::arrayRemove({u"a"_s})}});
    // Set after Write::update(), so the precondition is certain, whatever the factory function
    // chose.
    update.precondition = Precondition::exists();
    QTest::newRow("update, must exist") << update;
    // A set with no data that requires the document to be missing. The empty data map must arrive
    // as such.
    Write create = Write::set(u"clienti/c1"_s, {});
    create.precondition = Precondition::missing();
    QTest::newRow("create, must be missing") << create;
    QTest::newRow("delete") << Write::remove(u"clienti/c1"_s);
    QTest::newRow("check update time")
        << Write::check(u"clienti/c1"_s, Precondition::updatedAt(at(1736584200123457)));
    // Zero is a real update time and must not be taken for a missing one.
    QTest::newRow("check time zero") << Write::check(u"clienti/c1"_s, Precondition::updatedAt(at(0)));
}

void TestWireCodec::writeRoundTrip()
{
    QFETCH(Write, write);
    // Wrapped in a list, as a commit carries its writes, and sent through a complete frame.
    const QVariantMap args{{u"writes"_s, QVariantList{wire::writeToMap(write)}}};
    const auto request = wire::decodeRequest(wire::encodeRequest({3, u"commit"_s, {}, args}));
    const QVariantList writes = request.args.value(u"writes"_s).toList();
    QCOMPARE(writes.size(), 1);
    QCOMPARE(describeWrite(wire::writeFromMap(writes.front().toMap())), describeWrite(write));
}

void TestWireCodec::replyRoundTrip()
{
    const StoredDocument document = sampleDocument(u"clienti/c1"_s, everyKind().toMap());
    // The result mixes a document turned into a map, a null, a large integer and a time. The key
    // with the null must still be there afterwards, which the comparison of the whole result
    // shows.
    const QVariantMap result{{u"document"_s, wire::documentToMap(document)},
                             {u"missing"_s, QVariant()},
                             {u"count"_s, qint64(4280391411LL)},
                             {u"commitTime"_s, QVariant::fromValue(at(1736584200123457))}};
    const wire::Reply reply = wire::decodeReply(wire::encodeReply({42, result, std::nullopt}));
    QCOMPARE(reply.id, 42);
    QVERIFY(!reply.error);
    QCOMPARE(describeDocument(wire::documentFromMap(reply.result.value(u"document"_s).toMap())),
             describeDocument(document));
    QCOMPARE(describeValue(reply.result), describeValue(result));

    // An empty result with id 0 is still a success and must not be read as a reply without an
    // outcome.
    const wire::Reply empty = wire::decodeReply(wire::encodeReply({0, {}, std::nullopt}));
    QVERIFY(!empty.error);
    QVERIFY(empty.result.isEmpty());
}

void TestWireCodec::pushRoundTrip()
{
    // The second document has no data, so an empty map has to survive as well, and the loop below
    // compares by position, so the order counts.
    const QList<StoredDocument> documents{sampleDocument(u"clienti/c1"_s, everyKind().toMap()),
                                          sampleDocument(u"clienti/c2"_s, {})};
    const wire::Push push = wire::decodePush(wire::encodePush({5, documents, std::nullopt}));
    QCOMPARE(push.listener, 5);
    QVERIFY(!push.error);
    QCOMPARE(push.documents.size(), 2);
    for (int i = 0; i < documents.size(); ++i)
        QCOMPARE(describeDocument(push.documents.at(i)), describeDocument(documents.at(i)));

    // A push without documents means an empty result, not an error.
    const wire::Push none = wire::decodePush(wire::encodePush({6, {}, std::nullopt}));
    QVERIFY(!none.error);
    QVERIFY(none.documents.isEmpty());
}

void TestWireCodec::changesPushRoundTrip()
{
    const QList<StoredDocument> documents{sampleDocument(u"clienti/c1"_s, everyKind().toMap())};
    // The second path has a letter outside ASCII, so it takes more bytes than characters.
    const QStringList removed{u"clienti/c0"_s, u"clienti/città"_s};
    const wire::Push push =
        wire::decodePush(wire::encodePush({5, documents, std::nullopt, true, removed}));
    QCOMPARE(push.listener, 5);
    QVERIFY(!push.error);
    QVERIFY(push.changesOnly);
    QCOMPARE(push.documents.size(), 1);
    QCOMPARE(describeDocument(push.documents.first()), describeDocument(documents.first()));
    QCOMPARE(push.removed, removed);

    // With nothing changed and nothing removed, the push must still say that it is a list of
    // changes. Read as a whole result, it would mean that no documents are left.
    const wire::Push nothing = wire::decodePush(wire::encodePush({6, {}, std::nullopt, true, {}}));
    QVERIFY(nothing.changesOnly);
    QVERIFY(nothing.documents.isEmpty() && nothing.removed.isEmpty());
    QVERIFY2(!wire::decodePush(wire::encodePush({7, {}, std::nullopt})).changesOnly,
             "a whole result is no list of changes");
}

void TestWireCodec::preEncodedPushIsTheSameFrame_data()
{
    QTest::addColumn<qint64>("listener");
    QTest::addColumn<bool>("changesOnly");
    QTest::addColumn<int>("documentCount");
    QTest::addColumn<QStringList>("removed");

    // The numbers cover the different lengths of a CBOR head. Values up to 23 fit in the first
    // byte, up to 255 take one more byte, up to 65535 two more, and 1 << 40 takes eight. Negative
    // numbers have a type of their own.
    QTest::newRow("whole result") << qint64(5) << false << 2 << QStringList();
    QTest::newRow("empty result") << qint64(0) << false << 0 << QStringList();
    QTest::newRow("changes") << qint64(23) << true << 1 << QStringList{u"clienti/c9"_s};
    // The text of 300 characters needs a length of two bytes, which tests the head written for
    // removed paths.
    QTest::newRow("only removals")
        << qint64(255) << true << 0 << QStringList{u"clienti/città"_s, QString(300, u'x')};
    // The cast comes first because shifting an int by 40 is undefined. Thirty documents also push
    // the list's count past the 23 that fits in one byte.
    QTest::newRow("large listener") << (qint64(1) << 40) << true << 30 << QStringList();
    QTest::newRow("listener of two bytes") << qint64(65535) << false << 1 << QStringList();
    QTest::newRow("negative listener") << qint64(-9) << false << 1 << QStringList();
}

// Documents encoded once and put together give the bytes of the push encoded as a whole.
void TestWireCodec::preEncodedPushIsTheSameFrame()
{
    QFETCH(qint64, listener);
    QFETCH(bool, changesOnly);
    QFETCH(int, documentCount);
    QFETCH(QStringList, removed);
    QList<StoredDocument> documents;
    QList<wire::EncodedDocument> encoded;
    for (int i = 0; i < documentCount; ++i) {
        // Documents with an even index hold every sample kind, those with an odd index no data.
        documents << sampleDocument(u"clienti/c%1"_s.arg(i), i % 2 ? QVariantMap{} : everyKind().toMap());
        encoded << wire::encodeForPush(documents.last());
    }
    // Both flags start as false, so an encoder that does not report success fails the last check.
    bool wholeOk = false;
    bool piecesOk = false;
    const QByteArray whole =
        wire::encodePush({listener, documents, std::nullopt, changesOnly, removed}, &wholeOk);
    const QByteArray pieces = wire::encodePush(listener, encoded, changesOnly, removed, &piecesOk);
    // Compared as hex, so a mismatch prints readable bytes.
    QCOMPARE(pieces.toHex(), whole.toHex());
    QVERIFY(wholeOk && piecesOk);
}

void TestWireCodec::preEncodedPushKeepsTheLimits_data()
{
    QTest::addColumn<QString>("limit");
    QTest::addColumn<bool>("changesOnly");

    // Two shapes of push for three limits make six rows. A push of changes has a further map
    // around its lists, so the shapes reach the limits at different sizes.
    for (const bool changesOnly : {false, true}) {
        const char *kind = changesOnly ? "changes" : "whole result";
        QTest::addRow("bytes, %s", kind) << u"bytes"_s << changesOnly;
        QTest::addRow("items, %s", kind) << u"items"_s << changesOnly;
        QTest::addRow("nesting, %s", kind) << u"nesting"_s << changesOnly;
    }
}

// Around each limit, a push of pre-encoded documents fits exactly when the push encoded as a
// whole does, and otherwise becomes the same error.
void TestWireCodec::preEncodedPushKeepsTheLimits()
{
    QFETCH(QString, limit);
    QFETCH(bool, changesOnly);
    // A smaller size makes larger data, since size is the room left for the rest of the push. For
    // nesting, size 6 wraps the value in 58 lists and size 1 in 63, and the containers of the push
    // and its document come on top.
    const auto dataOfSize = [&](int size) -> QVariantMap {
        if (limit == "bytes"_L1)
            return {{u"blob"_s, QByteArray(wire::kMaxFrameBytes - size, 'x')}};
        if (limit == "items"_L1)
            return {{u"v"_s, QVariantList(wire::kMaxFrameItems - size, QVariant())}};
        QVariant nested = qint64(1);
        for (int level = 0; level < 64 - size; ++level)
            nested = QVariantList{nested};
        return {{u"v"_s, nested}};
    };
    // Steps from well inside the limit to past it.
    const QList<int> sizes = limit == "bytes"_L1 ? QList<int>{120, 100, 90, 80, 70, 60}
                             : limit == "items"_L1 ? QList<int>{24, 22, 20, 18, 16, 14}
                                                   : QList<int>{6, 5, 4, 3, 2, 1};
    // Collects whether the push fitted. Two entries at the end prove that the sizes lie on both
    // sides of the limit; with one entry the loop would not have crossed it.
    QSet<bool> outcomes;
    for (const int size : sizes) {
        const QList<StoredDocument> documents{sampleDocument(u"a/b"_s, dataOfSize(size))};
        const QStringList removed = changesOnly ? QStringList{u"a/c"_s} : QStringList();
        bool wholeOk = false;
        // Starts opposite to wholeOk, so the flags disagree if neither encoder sets its own.
        bool piecesOk = true;
        const QByteArray whole =
            wire::encodePush({3, documents, std::nullopt, changesOnly, removed}, &wholeOk);
        const QByteArray pieces = wire::encodePush(3, {wire::encodeForPush(documents.first())},
                                                   changesOnly, removed, &piecesOk);
        QVERIFY2(piecesOk == wholeOk, qPrintable(u"size %1"_s.arg(size)));
        QVERIFY(pieces == whole);
        outcomes.insert(wholeOk);
    }
    QCOMPARE(outcomes.size(), 2);
}

void TestWireCodec::errorRoundTrip_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");

    // Walks the numbers from Cancelled to Unauthenticated, so the codes in between have to be
    // consecutive and each needs a name that tells its row apart.
    for (int code = int(ErrorCode::Cancelled); code <= int(ErrorCode::Unauthenticated); ++code)
        QTest::addRow("%s", qPrintable(errorCodeName(ErrorCode(code)))) << code << QString();
    QTest::newRow("with reason") << int(ErrorCode::Unauthenticated) << u"auth/id-token-expired"_s;
}

void TestWireCodec::errorRoundTrip()
{
    QFETCH(int, code);
    QFETCH(QString, reason);
    // The message has quotation marks outside ASCII, so its encoding is tested too.
    const BackendError error(ErrorCode(code), u"Accesso negato: «ruolo» mancante"_s, reason);

    const wire::Reply reply = wire::decodeReply(wire::encodeReply({8, {}, error}));
    QVERIFY(reply.error);
    QCOMPARE(describeError(*reply.error), describeError(error));
    // An error replaces the result, so the decoded reply has an empty map there.
    QVERIFY(reply.result.isEmpty());

    const wire::Push push = wire::decodePush(wire::encodePush({9, {}, error}));
    QVERIFY(push.error);
    QCOMPARE(describeError(*push.error), describeError(error));
}

void TestWireCodec::unknownErrorCodeBecomesUnknown_data()
{
    QTest::addColumn<qint64>("code");

    QTest::newRow("from a newer peer") << qint64(99);
    QTest::newRow("negative") << qint64(-3);
    // Zero inside an error is a contradiction, and it is still reported as an error and not as
    // success.
    QTest::newRow("ok is no error") << qint64(0);
    // Cut to 32 bits this number would become -1, so the range has to be judged on the full value.
    QTest::newRow("huge") << std::numeric_limits<qint64>::max();
}

// An integer code outside the known range does not make the frame invalid: the reply decodes, the
// code becomes Unknown and the message is kept. A code that is not an integer is refused, as the
// rows of malformedFrameIsRejected() show.
void TestWireCodec::unknownErrorCodeBecomesUnknown()
{
    QFETCH(qint64, code);
    QCborMap error = validErrorMap();
    error.insert(u"code"_s, code);
    const wire::Reply reply =
        wire::decodeReply(cborOf({{u"id"_s, 1}, {u"error"_s, error}}));
    QVERIFY(reply.error);
    QCOMPARE(reply.error->code(), ErrorCode::Unknown);
    QCOMPARE(reply.error->message(), u"Documento inesistente"_s);
}

void TestWireCodec::isPushTellsMessagesApart()
{
    const StoredDocument document = sampleDocument(u"a/b"_s, {});
    QVERIFY(wire::isPush(wire::encodePush({0, {document}, std::nullopt})));
    QVERIFY(wire::isPush(wire::encodePush({1, {}, BackendError(ErrorCode::Aborted, u"x"_s)})));
    // Here "listener" is the second key, so the test for a push may not depend on the order of the
    // keys.
    QVERIFY(wire::isPush(cborOf({{u"documents"_s, QCborArray{}}, {u"listener"_s, 3}})));
    // This reply has a "listener" inside its result. Just the keys of the outermost map may
    // decide.
    QVERIFY(!wire::isPush(wire::encodeReply({0, {{u"listener"_s, qint64(4)}}, std::nullopt})));
    QVERIFY(!wire::isPush(wire::encodeReply({1, {}, BackendError(ErrorCode::Aborted, u"x"_s)})));
    // For input that is empty, cut off after the map header or not a map, the answer is false and
    // no exception.
    QVERIFY(!wire::isPush(QByteArray()));
    QVERIFY(!wire::isPush(QByteArray::fromHex("a1")));
    QVERIFY(!wire::isPush(QCborArray{u"listener"_s}.toCborValue().toCbor()));
}

void TestWireCodec::nestingLimitIsExact()
{
    // 62 arrays plus the message and its args make 64 containers, the deepest that is accepted.
    // With 63 arrays it is 65, which is refused.
    const wire::Request deepest = wire::decodeRequest(nestedRequest(62));
    QVariant value = deepest.args.value(u"v"_s);
    int levels = 0;
    // Unwraps one list at a time until the null in the middle, so the count proves that no level
    // was lost.
    for (; value.typeId() == QMetaType::QVariantList; ++levels)
        value = value.toList().front();
    QCOMPARE(levels, 62);
    expectInvalidArgument([] { wire::decodeRequest(nestedRequest(63)); });
}

void TestWireCodec::itemLimitIsExact()
{
    // With the 11 other items this gives exactly kMaxFrameItems. One more list item goes over the
    // limit, and fitsInFrame() and the decoder must agree on both sides.
    const qint64 listSize = wire::kMaxFrameItems - kRequestItemsBesideList;
    const QByteArray largest = frameWithList(u"request"_s, listSize, '\x00');
    QVERIFY(wire::fitsInFrame(largest));
    QCOMPARE(wire::decodeRequest(largest).args.value(u"v"_s).toList().size(), listSize);

    const QByteArray tooMany = frameWithList(u"request"_s, listSize + 1, '\x00');
    QVERIFY(!wire::fitsInFrame(tooMany));
    expectInvalidArgument([&] { wire::decodeRequest(tooMany); });
}

void TestWireCodec::frameOfManyItemsIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<char>("item");

    for (const QString &kind : {u"request"_s, u"reply"_s, u"push"_s}) {
        // Both kinds of item take one byte, but an empty list is a container, so a count of plain
        // values alone would miss it.
        QTest::addRow("%s of integers", qPrintable(kind)) << kind << '\x00';
        QTest::addRow("%s of empty lists", qPrintable(kind)) << kind << '\x80';
    }
}

// Ten million one-byte items fit well within the byte limit and would take gigabytes to
// decode; the refusal names the item limit, not some later check.
void TestWireCodec::frameOfManyItemsIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(char, item);
    const QByteArray frame = frameWithList(kind, 10'000'000, item);
    // Makes sure that the byte limit cannot be the reason for the refusal below.
    QVERIFY(frame.size() < wire::kMaxFrameBytes);
    try {
        if (kind == "request"_L1)
            wire::decodeRequest(frame);
        else if (kind == "reply"_L1)
            wire::decodeReply(frame);
        else
            wire::decodePush(frame);
    } catch (const BackendError &error) {
        QCOMPARE(error.code(), ErrorCode::InvalidArgument);
        // The code alone proves little: a push whose documents are integers would be
        // InvalidArgument anyway. The number of the item limit in the message shows which check
        // refused the frame.
        QVERIFY2(error.message().contains(QString::number(wire::kMaxFrameItems)),
                 qPrintable(error.message()));
        return;
    }
    QFAIL("decoded a frame over the item limit");
}

void TestWireCodec::oversizedMessageBecomesError_data()
{
    QTest::addColumn<QVariantMap>("data");

    // The blob alone fills the byte limit and the list below alone fills the item limit, so the
    // keys and maps around them push the message over.
    QTest::newRow("over the byte limit")
        << QVariantMap{{u"blob"_s, QByteArray(wire::kMaxFrameBytes, 'x')}};
    QTest::newRow("over the item limit")
        << QVariantMap{{u"v"_s, QVariantList(wire::kMaxFrameItems, QVariant())}};
}

void TestWireCodec::oversizedMessageBecomesError()
{
    QFETCH(QVariantMap, data);
    // The sender reports ResourceExhausted, unlike the decoders, which answer a frame over the
    // limits with InvalidArgument.
    const auto expectTooLarge = [](const BackendError &error) {
        QCOMPARE(error.code(), ErrorCode::ResourceExhausted);
        QCOMPARE(error.message(), u"Risposta troppo grande"_s);
    };

    // Starts as true so that the encoder has to clear it.
    bool ok = true;
    const wire::Reply reply = wire::decodeReply(wire::encodeReply({77, data, std::nullopt}, &ok));
    QVERIFY(!ok);
    // The oversized content is replaced by an error, but the id stays, so the reply can still be
    // matched to its request. The push below keeps its listener for the same reason.
    QCOMPARE(reply.id, 77);
    QVERIFY(reply.error);
    expectTooLarge(*reply.error);

    ok = true;
    const wire::Push push = wire::decodePush(
        wire::encodePush({78, {sampleDocument(u"a/b"_s, data)}, std::nullopt}, &ok));
    QVERIFY(!ok);
    QCOMPARE(push.listener, 78);
    QVERIFY(push.documents.isEmpty());
    QVERIFY(push.error);
    expectTooLarge(*push.error);

    // Starts as false this time, so the encoder also has to set the flag on success.
    ok = false;
    wire::encodeReply({79, {{u"v"_s, qint64(1)}}, std::nullopt}, &ok);
    QVERIFY2(ok, "a reply that fits is sent as it is");
}

void TestWireCodec::malformedFrameIsRejected_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("frame");

    const QByteArray request = cborOf(validRequest());
    QTest::newRow("empty") << "request" << QByteArray();
    QTest::newRow("truncated") << "request" << request.left(request.size() / 2);
    QTest::newRow("one byte short") << "request" << request.chopped(1);
    // The request itself is complete here, so the decoder has to check that nothing follows it.
    QTest::newRow("trailing bytes") << "request" << request + QByteArray(1, '\0');
    for (quint32 seed = 1; seed <= 4; ++seed)
        QTest::addRow("random bytes %u", seed) << "request" << randomBytes(seed, 64);
    // The leading byte announces a map of four entries, so the random bytes get past a check of
    // the outermost type.
    QTest::newRow("random after map header")
        << "request" << QByteArray::fromHex("a4") + randomBytes(5, 40);
    QTest::newRow("array") << "request" << QCborArray{1, 2}.toCborValue().toCbor();
    QTest::newRow("integer") << "request" << QCborValue(7).toCbor();
    QTest::newRow("declared length beyond frame") << "request" << QByteArray::fromHex("bbffffffffffffff");
    QTest::newRow("no id") << "request" << changed(validRequest(), u"id"_s, {});
    QTest::newRow("id text") << "request" << changed(validRequest(), u"id"_s, u"7"_s);
    // A double is refused even when its value is whole; the type counts, not the number.
    QTest::newRow("id double") << "request" << changed(validRequest(), u"id"_s, 7.0);
    QTest::newRow("id bool") << "request" << changed(validRequest(), u"id"_s, true);
    QTest::newRow("id negative") << "request" << changed(validRequest(), u"id"_s, -1);
    QTest::newRow("id beyond 64 bits")
        << "request" << changed(validRequest(), u"id"_s, QCborValue::fromCbor(QByteArray::fromHex("1bffffffffffffffff")));
    QTest::newRow("no op") << "request" << changed(validRequest(), u"op"_s, {});
    QTest::newRow("op integer") << "request" << changed(validRequest(), u"op"_s, 1);
    // Byte strings and text are different types in CBOR, even with the same characters in them.
    QTest::newRow("op bytes") << "request" << changed(validRequest(), u"op"_s, QByteArray("get"));
    // The token may be empty, as in validRequest(), but the key has to be there.
    QTest::newRow("no token") << "request" << changed(validRequest(), u"token"_s, {});
    QTest::newRow("token null") << "request" << changed(validRequest(), u"token"_s, nullptr);
    QTest::newRow("no args") << "request" << changed(validRequest(), u"args"_s, {});
    QTest::newRow("args list") << "request" << changed(validRequest(), u"args"_s, QCborArray{});
    QTest::newRow("args text") << "request" << changed(validRequest(), u"args"_s, u"{}"_s);
    QTest::newRow("unknown tag in args")
        << "request" << changed(validRequest(), u"args"_s, QCborMap{{u"v"_s, taggedCbor(7, 1)}});
    QTest::newRow("timestamp of text")
        << "request" << changed(validRequest(), u"args"_s, QCborMap{{u"v"_s, taggedCbor(40001, u"x"_s)}});
    QTest::newRow("unknown sentinel")
        << "request" << changed(validRequest(), u"args"_s, QCborMap{{u"v"_s, taggedCbor(40003, QCborArray{77, nullptr})}});
    // The undefined value sits inside the new args map, so changed() inserts that map and does not
    // remove the key.
    QTest::newRow("undefined in args")
        << "request" << changed(validRequest(), u"args"_s, QCborMap{{u"v"_s, QCborValue(QCborSimpleType(23))}});
    QTest::newRow("integer key in args")
        << "request" << changed(validRequest(), u"args"_s, QCborMap{{1, u"x"_s}});
    QTest::newRow("duplicate key") << "request" << duplicateIdRequest();
    QTest::newRow("17 MiB")
        << "request" << changed(validRequest(), u"args"_s,
                                QCborMap{{u"blob"_s, QByteArray(17 * 1024 * 1024, 'x')}});
    QTest::newRow("nested beyond 64") << "request" << nestedRequest(200);
    // A parser that calls itself for each level could run out of stack at 100000, so the depth has
    // to be limited before or while parsing.
    QTest::newRow("nested beyond any parser") << "request" << nestedRequest(100000);
    // Tags wrapped in tags go deep without any array or map between them.
    QCborValue deepTags;
    for (int i = 0; i < 200; ++i)
        deepTags = taggedCbor(7, deepTags);
    QTest::newRow("tags nested beyond 64")
        << "request" << changed(validRequest(), u"args"_s, QCborMap{{u"v"_s, deepTags}});

    // A reply has exactly one outcome, a result or an error. The rows below remove it, add the
    // second one or give one of them the wrong type.
    const QCborMap reply{{u"id"_s, 1}, {u"result"_s, QCborMap{}}};
    QTest::newRow("reply without outcome") << "reply" << changed(reply, u"result"_s, {});
    QTest::newRow("reply with both outcomes") << "reply" << changed(reply, u"error"_s, validErrorMap());
    QTest::newRow("result list") << "reply" << changed(reply, u"result"_s, QCborArray{});
    QTest::newRow("reply id negative") << "reply" << changed(reply, u"id"_s, -5);
    // The request does have an id, but neither a result nor an error.
    QTest::newRow("request given as reply") << "reply" << request;
    const QCborMap failed{{u"id"_s, 1}, {u"error"_s, validErrorMap()}};
    QCborMap error = validErrorMap();
    QTest::newRow("error not a map") << "reply" << changed(failed, u"error"_s, u"boom"_s);
    QTest::newRow("error code text")
        << "reply" << changed(failed, u"error"_s, QCborMap{{u"code"_s, u"not-found"_s}, {u"message"_s, u"m"_s}, {u"reason"_s, u""_s}});
    error.remove(u"message"_s);
    QTest::newRow("error without message") << "reply" << changed(failed, u"error"_s, error);
    // Whole as it is, 5.0 is still a double, so this is a malformed code and not an unknown one.
    QTest::newRow("error code double")
        << "reply" << changed(failed, u"error"_s, QCborMap{{u"code"_s, 5.0}, {u"message"_s, u"m"_s}, {u"reason"_s, u""_s}});

    // Taken from the encoder and read back as a CBOR map, so the rows change one entry of a frame
    // in its real layout.
    const QCborMap push = QCborValue::fromCbor(
        wire::encodePush({2, {sampleDocument(u"a/b"_s, {})}, std::nullopt})).toMap();
    const QCborMap document = push.value(u"documents"_s).toArray().first().toMap();
    const auto pushOf = [&](const QCborMap &changedDocument) {
        return changed(push, u"documents"_s, QCborArray{changedDocument});
    };
    QTest::newRow("push without listener") << "push" << changed(push, u"listener"_s, {});
    QTest::newRow("push listener negative") << "push" << changed(push, u"listener"_s, -2);
    QTest::newRow("documents map") << "push" << changed(push, u"documents"_s, QCborMap{});
    QTest::newRow("document not a map") << "push" << changed(push, u"documents"_s, QCborArray{1});
    QCborMap noCreateTime = document;
    noCreateTime.remove(u"createTime"_s);
    QTest::newRow("document without create time") << "push" << pushOf(noCreateTime);
    QCborMap plainTime = document;
    // The same moment as in sampleDocument(), but as a bare integer. Without its tag it is not a
    // timestamp.
    plainTime.insert(u"updateTime"_s, qint64(1736584200123457));
    QTest::newRow("update time untagged") << "push" << pushOf(plainTime);
    QCborMap listData = document;
    listData.insert(u"data"_s, QCborArray{});
    QTest::newRow("document data list") << "push" << pushOf(listData);
    QCborMap numericPath = document;
    numericPath.insert(u"path"_s, 12);
    QTest::newRow("document path number") << "push" << pushOf(numericPath);
    QTest::newRow("push with both outcomes") << "push" << changed(push, u"error"_s, validErrorMap());
    QCborMap changes = QCborValue::fromCbor(wire::encodePush({2, {}, std::nullopt, true, {u"a/c"_s}}))
                           .toMap()
                           .value(u"changes"_s)
                           .toMap();
    // Carries its lists under "changes". A push has one of documents, changes and error, so the
    // next rows add a second one to this base.
    const QCborMap changesPush{{u"listener"_s, 2}, {u"changes"_s, changes}};
    QTest::newRow("changes and documents")
        << "push" << changed(changesPush, u"documents"_s, QCborArray{});
    QTest::newRow("changes and error") << "push" << changed(changesPush, u"error"_s, validErrorMap());
    QTest::newRow("changes not a map") << "push" << changed(changesPush, u"changes"_s, QCborArray{});
    QTest::newRow("changes without removed")
        << "push" << changed(changesPush, u"changes"_s, QCborMap{{u"documents"_s, QCborArray{}}});
    QTest::newRow("changes without documents")
        << "push" << changed(changesPush, u"changes"_s, QCborMap{{u"removed"_s, QCborArray{}}});
    // Changed after changesPush took its copy, so that base stays intact. One bad path after a
    // good one must be enough to refuse the push.
    changes.insert(u"removed"_s, QCborArray{u"a/c"_s, 4});
    QTest::newRow("removed path a number") << "push" << changed(changesPush, u"changes"_s, changes);
}

void TestWireCodec::malformedFrameIsRejected()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, frame);
    // The decoder is chosen by kind, and anything but request and reply goes to decodePush().
    expectInvalidArgument([&] {
        if (kind == "request"_L1)
            wire::decodeRequest(frame);
        else if (kind == "reply"_L1)
            wire::decodeReply(frame);
        else
            wire::decodePush(frame);
    });
}

void TestWireCodec::malformedPieceIsRejected_data()
{
    QTest::addColumn<std::function<void()>>("decode");

    // The single condition is wrapped in an AND, so that the encoded query has both a group and a
    // field filter to break.
    QuerySpec filtered = queryOn(u"clienti"_s);
    filtered.filter = Filter::andOf({where(u"a"_s, Op::Equal, qint64(1))});
    const QVariantMap query = wire::queryToMap(filtered);
    const QVariantMap group = query.value(u"filter"_s).toMap();
    const QVariantMap field = group.value(u"children"_s).toList().front().toMap();
    // Captures by value because the row runs after this function has returned; references to its
    // locals would dangle by then.
    const auto queryWithFilter = [query](const QVariantMap &filter) -> std::function<void()> {
        return [=] { wire::queryFromMap(withEntry(query, u"filter"_s, filter)); };
    };
    // Puts the changed field filter back into its group and the group back into the query, so the
    // rest stays valid.
    const auto queryWithField = [=](const QVariantMap &changedField) {
        return queryWithFilter(withEntry(group, u"children"_s, QVariantList{changedField}));
    };
    const auto queryWith = [query](const QString &key, const QVariant &value) -> std::function<void()> {
        return [=] { wire::queryFromMap(withEntry(query, key, value)); };
    };

    QTest::newRow("unknown operator")
        << queryWithField(withEntry(field, u"op"_s, u"=~"_s));
    // Operator names are matched exactly, upper and lower case included.
    QTest::newRow("operator in other case")
        << queryWithField(withEntry(field, u"op"_s, u"IN"_s));
    QTest::newRow("operator as number")
        << queryWithField(withEntry(field, u"op"_s, qint64(0)));
    QTest::newRow("field filter without value")
        << queryWithField(without(field, u"value"_s));
    // A path has to be a list of segments, since dotted text could not tell a dot inside a name
    // from a separator.
    QTest::newRow("path as dotted text")
        << queryWithField(withEntry(field, u"field"_s, u"a.b"_s));
    QTest::newRow("path segment number")
        << queryWithField(withEntry(field, u"field"_s, QVariantList{u"a"_s, qint64(1)}));
    QTest::newRow("unknown filter kind")
        << queryWithFilter(withEntry(group, u"kind"_s, u"xor"_s));
    QTest::newRow("children not a list")
        << queryWithFilter(withEntry(group, u"children"_s, field));
    QTest::newRow("child not a map")
        << queryWithFilter(withEntry(group, u"children"_s, QVariantList{u"a == 1"_s}));
    QTest::newRow("filter text") << queryWith(u"filter"_s, u"a == 1"_s);
    // Null is not the same as absent. A query without a filter is valid, as queryRoundTrip()
    // shows, but the key may not be there with a null; the same goes for the limit.
    QTest::newRow("filter null") << queryWith(u"filter"_s, QVariant());
    QTest::newRow("limit text") << queryWith(u"limit"_s, u"10"_s);
    QTest::newRow("limit null") << queryWith(u"limit"_s, QVariant());
    QTest::newRow("limit double") << queryWith(u"limit"_s, 10.0);
    QTest::newRow("limitToLast number") << queryWith(u"limitToLast"_s, qint64(1));
    QTest::newRow("orderBy map") << queryWith(u"orderBy"_s, QVariantMap{});
    QTest::newRow("order without direction")
        << queryWith(u"orderBy"_s, QVariantList{QVariantMap{{u"field"_s, QVariantList{u"a"_s}}}});
    QTest::newRow("no collection")
        << std::function<void()>([=] { wire::queryFromMap(without(query, u"collectionPath"_s)); });

    // The base for the write rows: an update of one field, which has all the keys they replace or
    // remove.
    const QVariantMap update = wire::writeToMap(
        Write::update(u"a/b"_s, {{FieldPath::fromDotted(u"x"_s), qint64(1)}}));
    const auto writeWith = [update](const QString &key, const QVariant &value) -> std::function<void()> {
        return [=] { wire::writeFromMap(withEntry(update, key, value)); };
    };
    QTest::newRow("unknown write kind") << writeWith(u"kind"_s, u"upsert"_s);
    QTest::newRow("write path list") << writeWith(u"path"_s, QVariantList{u"a"_s, u"b"_s});
    QTest::newRow("write data list") << writeWith(u"data"_s, QVariantList{});
    // Each update field is a pair of a path list and a value. This row has the path alone and the
    // next one has a third element. The explicit QVariant keeps the braces from being read as a
    // copy of the inner list.
    QTest::newRow("update field lone path")
        << writeWith(u"fields"_s, QVariantList{QVariant(QVariantList{QVariant(QVariantList{u"x"_s})})});
    QTest::newRow("update field triple")
        << writeWith(u"fields"_s,
                     QVariantList{QVariant(QVariantList{QVariantList{u"x"_s}, qint64(1), qint64(2)})});
    QTest::newRow("update field map")
        << writeWith(u"fields"_s, QVariantList{QVariantMap{{u"x"_s, qint64(1)}}});
    QTest::newRow("unknown precondition")
        << writeWith(u"precondition"_s, QVariantMap{{u"kind"_s, u"recent"_s}});
    // This kind of precondition needs its time, and the time has to be a timestamp: the next row
    // gives a plain 5 and is refused as well.
    QTest::newRow("update time missing")
        << writeWith(u"precondition"_s, QVariantMap{{u"kind"_s, u"updateTime"_s}});
    QTest::newRow("update time as number")
        << writeWith(u"precondition"_s,
                     QVariantMap{{u"kind"_s, u"updateTime"_s}, {u"updateTime"_s, qint64(5)}});
    QTest::newRow("precondition text") << writeWith(u"precondition"_s, u"exists"_s);
    QTest::newRow("write without fields")
        << std::function<void()>([=] { wire::writeFromMap(without(update, u"fields"_s)); });

    const QVariantMap document = wire::documentToMap(sampleDocument(u"a/b"_s, {}));
    // Times arrive as timestamps, so a date written as text is not converted.
    QTest::newRow("document create time text") << std::function<void()>([=] {
        wire::documentFromMap(withEntry(document, u"createTime"_s, u"2025-01-11"_s));
    });
    QTest::newRow("document without data")
        << std::function<void()>([=] { wire::documentFromMap(without(document, u"data"_s)); });
    QTest::newRow("error reason number") << std::function<void()>([] {
        wire::errorFromMap({{u"code"_s, qint64(3)}, {u"message"_s, u"m"_s}, {u"reason"_s, qint64(1)}});
    });
}

void TestWireCodec::malformedPieceIsRejected()
{
    QFETCH(std::function<void()>, decode);
    expectInvalidArgument(decode);
}

void TestWireCodec::engineRulesAreLeftToTheEngine_data()
{
    QTest::addColumn<std::function<void()>>("decodeAndValidate");

    // The returned call encodes the query, decodes it from a request frame and then validates it.
    // The codec has to accept it in full before validate() can throw. The query is captured by
    // value because the call runs later.
    const auto query = [](const QuerySpec &spec) {
        return std::function<void()>([spec] {
            const QVariantMap args{{u"query"_s, wire::queryToMap(spec)}};
            const auto request = wire::decodeRequest(wire::encodeRequest({1, u"query"_s, {}, args}));
            wire::queryFromMap(request.args.value(u"query"_s).toMap()).validate();
        });
    };
    const auto write = [](const Write &sent) {
        return std::function<void()>([sent] {
            const QVariantMap args{{u"writes"_s, QVariantList{wire::writeToMap(sent)}}};
            const auto request = wire::decodeRequest(wire::encodeRequest({1, u"commit"_s, {}, args}));
            wire::writeFromMap(request.args.value(u"writes"_s).toList().front().toMap()).validate();
        });
    };

    QuerySpec emptyIn = queryOn(u"clienti"_s);
    emptyIn.filter = where(u"zona"_s, Op::In, QVariantList{});
    QTest::newRow("empty in list") << query(emptyIn);
    QuerySpec negative = queryOn(u"clienti"_s);
    // The codec keeps the sign and passes the number on; refusing it is left to validate().
    negative.limit = -1;
    QTest::newRow("negative limit") << query(negative);
    QuerySpec lastUnordered = queryOn(u"clienti"_s);
    lastUnordered.limitToLast = true;
    QTest::newRow("last without order") << query(lastUnordered);
    // Two segments name a document, while a collection path has an odd number of them, as in
    // aziende/a1/interventi.
    QTest::newRow("document path as collection") << query(queryOn(u"clienti/c1"_s));
    QuerySpec emptyPath = queryOn(u"clienti"_s);
    emptyPath.orderBy = {{FieldPath(), false}};
    QTest::newRow("empty order path") << query(emptyPath);
    QuerySpec emptyOr = queryOn(u"clienti"_s);
    emptyOr.filter = Filter::orOf({});
    QTest::newRow("empty OR") << query(emptyOr);

    Write deleteWithData = Write::remove(u"clienti/c1"_s);
    // Data is added after Write::remove() to get a write that the factory function would not
    // produce from a path alone.
    deleteWithData.data = {{u"a"_s, qint64(1)}};
    QTest::newRow("delete carrying data") << write(deleteWithData);
    // The codec can carry sentinels in a list, as valuesSurviveEveryMessage() shows, so it is the
    // engine that refuses this write.
    QTest::newRow("sentinel inside list")
        << write(Write::set(u"clienti/c1"_s, {{u"a"_s, QVariantList{FieldValue::serverTimestamp()}}}));
    QTest::newRow("collection path") << write(Write::set(u"clienti"_s, {}));
}

// Decoding accepts what is well-formed; the engine's own validation then rejects it with its
// own message, so both paths report the same way.
void TestWireCodec::engineRulesAreLeftToTheEngine()
{
    QFETCH(std::function<void()>, decodeAndValidate);
    try {
        decodeAndValidate();
    } catch (const BackendError &error) {
        QCOMPARE(error.code(), ErrorCode::InvalidArgument);
        // The codec starts its own refusals with this text. Its absence shows that the decoding
        // went through and that validate() threw.
        QVERIFY2(!error.message().startsWith("Messaggio non valido"_L1), qPrintable(error.message()));
        return;
    }
    QFAIL("the engine accepted it");
}

// Runs with a QCoreApplication, which is enough here because nothing in these tests needs a
// window.
QTEST_GUILESS_MAIN(TestWireCodec)
#include "tst_wire_codec.moc"
