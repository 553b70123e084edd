/*
 * Checks the CBOR form of values and documents in both directions, and that two routes to it
 * agree. One route goes through a QCborValue tree with valueToCbor and valueFromCbor, the other
 * works on bytes with encodeDocument, encodeValue and decodeDocument. Most tests come as a pair,
 * in which the _data slot fills a table and the slot of the same name runs once for each row.
 * Decoded values are compared as text from describeValue, which shows the type along with the
 * value. Malformed input must end in a BackendError with the code DataLoss, and a value with no
 * CBOR form must be refused when encoding.
 */
#include "protocol/backend_error.h"
#include "protocol/value_codec.h"
#include "value_description.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamWriter>
#include <QDateTime>
#include <QSize>
#include <QTest>
#include <cmath>
#include <functional>
#include <limits>

using namespace tarvio;

namespace {

// Without a map around it, for input that is wrong at the top level.
QByteArray cborOf(const QCborValue &value)
{
    return value.toCbor();
}

// Wraps the value in an otherwise valid document, so that a refusal can only be due to the value.
QByteArray documentWith(const QCborValue &value)
{
    return QCborMap{{QStringLiteral("v"), value}}.toCborValue().toCbor();
}

QCborValue tagged(quint64 tag, const QCborValue &content)
{
    return QCborValue(QCborTag(tag), content);
}

// A document {"v": ...} whose value another encoder wrote, in forms QCborValue never writes.
QByteArray writtenDocument(const std::function<void(QCborStreamWriter &)> &writeValue)
{
    QByteArray bytes;
    QCborStreamWriter writer(&bytes);
    // The map is announced with one pair, so writeValue must append exactly one item.
    writer.startMap(1);
    writer.append(QLatin1StringView("v"));
    writeValue(writer);
    writer.endMap();
    return bytes;
}

// A depth of 2 gives {"v": [[1]]}. The bytes are put together directly, so no encoder has to
// follow the nesting.
QByteArray nestedLists(int depth)
{
    QByteArray bytes("\xa1\x61v", 3);
    bytes += QByteArray(depth, '\x81');
    bytes += '\x01';
    return bytes;
}

} // namespace

class TestProtocolCodec : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void doublesKeepTheirSign();
    void largeMapsEncodeAsSmallOnesDo();
    void documentBytesAreThoseOfTheValueTree_data();
    void documentBytesAreThoseOfTheValueTree();
    void wireFormIsStable();
    void storedFormsDecodeAsTheirTree_data();
    void storedFormsDecodeAsTheirTree();
    void garbageIsDataLoss_data();
    void garbageIsDataLoss();
    void unsupportedValueIsRejected();
    void unsupportedValueInADocumentIsRejected();
};

void TestProtocolCodec::roundTrip_data()
{
    // The expected text carries a type prefix. QVariant would call the integer 3 and the double
    // 3.0 equal and NaN unequal to itself, while "i:3", "d:3" and "d:nan" compare as needed.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("null") << QVariant() << "null";
    QTest::newRow("bool") << QVariant(true) << "true";
    // Above 2147483647, so it would not survive a detour through int.
    QTest::newRow("int beyond 32 bits") << QVariant(qint64(4280391411LL)) << "i:4280391411";
    // Has no positive counterpart in qint64, so an encoder that negates it first would overflow.
    QTest::newRow("min int")
        << QVariant(std::numeric_limits<qint64>::min()) << "i:-9223372036854775808";
    // A double without a fraction must not come back as an integer.
    QTest::newRow("integral double") << QVariant(1500.0) << "d:1500";
    QTest::newRow("fraction") << QVariant(0.1) << "d:0.10000000000000001";
    QTest::newRow("infinity")
        << QVariant(std::numeric_limits<double>::infinity()) << "d:inf";
    QTest::newRow("nan") << QVariant(std::numeric_limits<double>::quiet_NaN()) << "d:nan";
    // The last three digits, 457, would be lost if the time passed through milliseconds.
    QTest::newRow("timestamp micros")
        << QVariant::fromValue(Timestamp::fromMicros(1736584200123457)) << "ts:1736584200123457";
    QTest::newRow("timestamp before epoch")
        << QVariant::fromValue(Timestamp::fromMicros(-1)) << "ts:-1";
    QTest::newRow("geopoint")
        << QVariant::fromValue(GeoPoint{45.4642, 9.19}) << "geo:45.464199999999998,9.1899999999999995";
    // The emoji takes two UTF-16 units in a QString but a single sequence of four bytes in UTF-8.
    QTest::newRow("string") << QVariant(QStringLiteral("Perché \U0001F600")) << "s:Perché \U0001F600";
    // The length is given because the first byte is zero, where a plain C string would end.
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff\x10", 3)) << "x:00ff10";
    QTest::newRow("empty list") << QVariant(QVariantList{}) << "[]";
    QTest::newRow("nested list")
        << QVariant(QVariantList{qint64(1), QStringLiteral("a"), QVariantList{true, QVariant()}})
        << "[i:1,s:a,[true,null]]";
    // An empty key is allowed. It sorts first, hence the "=i:0" at the start of the expected text.
    QTest::newRow("nested map")
        << QVariant(QVariantMap{{QStringLiteral("a"), QVariantMap{{QStringLiteral("b"), QVariantList{2.5}}}},
                                {QString(), qint64(0)}})
        << "{=i:0,a={b=[d:2.5]}}";
    // For the sentinels the number is the kind, and the operand follows in parentheses. It is null
    // for the kinds that take none.
    QTest::newRow("server timestamp") << FieldValue::serverTimestamp() << "sentinel:0(null)";
    QTest::newRow("array union")
        << FieldValue::arrayUnion({qint64(1), QStringLiteral("x")}) << "sentinel:1([i:1,s:x])";
    QTest::newRow("array remove") << FieldValue::arrayRemove({}) << "sentinel:2([])";
    QTest::newRow("delete") << FieldValue::deleteField() << "sentinel:3(null)";
    // Increments by 3 and by 3.0 must stay different, since the operand keeps its own type.
    QTest::newRow("integer increment") << FieldValue::increment(qint64(3)) << "sentinel:4(i:3)";
    QTest::newRow("double increment") << FieldValue::increment(3.0) << "sentinel:4(d:3)";
}

void TestProtocolCodec::roundTrip()
{
    QFETCH(QVariant, value);
    QFETCH(QString, expected);

    // First through the tree alone, then below as a field of a document through the bytes.
    QCOMPARE(describeValue(valueFromCbor(valueToCbor(value))), expected);

    const QByteArray encoded = encodeDocument({{QStringLiteral("v"), value}});
    const QVariantMap decoded = decodeDocument(encoded);
    QCOMPARE(decoded.keys(), QStringList{QStringLiteral("v")});
    QCOMPARE(describeValue(decoded.value(QStringLiteral("v"))), expected);
}

// 0.0 and -0.0 compare equal, so an ordinary comparison would miss a lost sign.
void TestProtocolCodec::doublesKeepTheirSign()
{
    const QVariant decoded = decodeDocument(encodeDocument({{QStringLiteral("z"), -0.0}})).value("z");
    QCOMPARE(decoded.typeId(), QMetaType::Double);
    QVERIFY(std::signbit(decoded.toDouble()));
}

// Large maps are built another way, for speed: the bytes must stay those of a map built key by
// key, and every value must keep its type, tags included.
void TestProtocolCodec::largeMapsEncodeAsSmallOnesDo()
{
    // The nested map is large as well and holds tagged values, so both levels are covered.
    QVariantMap inner;
    for (int i = 0; i < 40; ++i)
        inner.insert(QStringLiteral("k%1").arg(i), QVariant::fromValue(Timestamp::fromMicros(i)));
    QVariantMap data{{QString(), qint64(0)}, {QStringLiteral("inner"), inner}};
    for (int i = 0; i < 5000; ++i) {
        // Odd numbers give integers and even ones tagged points: field f201 holds 201, and f200
        // holds the point 2.0, 1.5.
        data.insert(QStringLiteral("f%1").arg(i),
                    i % 2 ? QVariant(qint64(i)) : QVariant::fromValue(GeoPoint{i / 100.0, 1.5}));
    }
    // The reference: a map filled by one insert after another, in the key order of the
    // QVariantMap.
    const auto byInsertion = [](const QVariantMap &map) {
        QCborMap cbor;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            cbor.insert(it.key(), valueToCbor(it.value()));
        return cbor;
    };
    QCborMap expected = byInsertion(data);
    // byInsertion passes nested values to valueToCbor, which would build the inner map in the way
    // under test. Inserting under an existing key replaces the value and keeps its position.
    expected.insert(QStringLiteral("inner"), byInsertion(inner));

    const QByteArray encoded = encodeDocument(data);
    // The bytes are compared before the decoded content, because two maps with equal content could
    // still differ in key order or in the form of a number.
    QCOMPARE(encoded, expected.toCborValue().toCbor());
    QCOMPARE(valueToCbor(data).toCbor(), encoded);
    const QVariantMap decoded = decodeDocument(encoded);
    QCOMPARE(decoded.keys(), data.keys());
    QCOMPARE(describeValue(decoded), describeValue(data));
}

// Documents are written byte by byte, and the wire form through QCborValue's tree: both must
// give the same bytes, or stored documents would change form with the program version (and
// compare unequal to what a listener was sent). The heads change size at 24, 256, 65536, 2^32.
void TestProtocolCodec::documentBytesAreThoseOfTheValueTree_data()
{
    QTest::addColumn<QVariant>("value");

    // Values on both sides of each change in head size. 23 still fits in the first byte, 24 needs
    // one more byte, 256 two, 65536 four and 4294967296 eight.
    const qint64 sizes[] = {0, 23, 24, 255, 256, 65535, 65536, 4294967295LL, 4294967296LL,
                            std::numeric_limits<qint64>::max()};
    for (const qint64 size : sizes) {
        QTest::addRow("integer %lld", size) << QVariant(size);
        // CBOR stores a negative number n as -1 - n, so -size-1 has the same argument as size: -24
        // is stored with 23. For the largest size this gives the smallest qint64 without overflow.
        QTest::addRow("integer -%lld-1", size) << QVariant(-size - 1);
    }
    QTest::newRow("int") << QVariant(int(-7));
    QTest::newRow("uint") << QVariant(4280391411u);
    QTest::newRow("float") << QVariant(0.1f);
    QTest::newRow("negative zero") << QVariant(-0.0);
    QTest::newRow("nan") << QVariant(std::numeric_limits<double>::quiet_NaN());
    QTest::newRow("infinity") << QVariant(-std::numeric_limits<double>::infinity());
    QTest::newRow("false") << QVariant(false);
    // An invalid QVariant and one that holds nullptr are different types in Qt, so each has its
    // own row.
    QTest::newRow("null") << QVariant();
    QTest::newRow("nullptr") << QVariant::fromValue(nullptr);
    QTest::newRow("empty text") << QVariant(QString());
    // Text has the same head sizes as integers. 23 bytes fit in the first byte, 24 need one more,
    // 300 need two and 70000 need four.
    QTest::newRow("text of 23") << QVariant(QString(23, u'a'));
    QTest::newRow("text of 24") << QVariant(QString(24, u'a'));
    QTest::newRow("text of 300") << QVariant(QString(300, u'b'));
    QTest::newRow("text of 70000") << QVariant(QString(70000, u'c'));
    QTest::newRow("text beyond ascii") << QVariant(QStringLiteral("perché € 😀"));
    // The length in the head counts UTF-8 bytes. These 20 characters take 40 bytes, so a head made
    // from the character count would be both wrong and too short.
    QTest::newRow("latin-1 of 20, 40 bytes") << QVariant(QString(20, QChar(0xe8)));
    // The last character is the first outside ASCII and takes three bytes, so the text has 31
    // characters but 33 bytes. An encoder that starts out assuming ASCII has to correct the length
    // at the very end.
    QTest::newRow("ascii then not") << QVariant(QString(30, u'x') + QChar(0x20ac));
    QTest::newRow("bytes of 300") << QVariant(QByteArray(300, '\x01'));
    // A QByteArray that is null, not just empty.
    QTest::newRow("null bytes") << QVariant(QByteArray());
    QTest::newRow("timestamp") << QVariant::fromValue(Timestamp::fromMicros(1736584200123457));
    QTest::newRow("timestamp before epoch") << QVariant::fromValue(Timestamp::fromMicros(-1));
    QTest::newRow("date time")
        << QVariant(QDateTime(QDate(2025, 1, 11), QTime(8, 30, 0, 123), Qt::UTC));
    QTest::newRow("geopoint") << QVariant::fromValue(GeoPoint{45.4642, -9.0});
    QTest::newRow("server timestamp") << FieldValue::serverTimestamp();
    QTest::newRow("array union") << FieldValue::arrayUnion({qint64(1), QStringLiteral("x")});
    QTest::newRow("increment") << FieldValue::increment(2.5);
    // QStringList is a type of its own and not a QVariantList, so an encoder has to handle it
    // separately.
    QTest::newRow("string list") << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("bè")});
    QStringList paths;
    // 30 elements are more than the 23 that fit in the first byte of the head.
    for (int i = 0; i < 30; ++i)
        paths << QStringLiteral("workSessions/s%1").arg(i);
    QTest::newRow("string list of 30") << QVariant(paths);
    QVariantList many;
    // Every third element is a map, so the elements differ in type and size.
    for (int i = 0; i < 30; ++i)
        many << QVariant(i % 3 ? QVariant(qint64(i)) : QVariant(QVariantMap{{QStringLiteral("i"), i}}));
    QTest::newRow("list of 30") << QVariant(many);
    // Five keys here and thirty below make 35. They include an empty key, one outside ASCII and
    // one of 30 characters, whose own head needs a second byte.
    QVariantMap keyed{{QString(), true}, {QStringLiteral("é"), 1}, {QStringLiteral("Z"), 2},
                      {QStringLiteral("a"), QVariantList{}}, {QString(30, u'k'), QVariantMap{}}};
    for (int i = 0; i < 30; ++i)
        keyed.insert(QStringLiteral("f%1").arg(i), i);
    QTest::newRow("map of 35 keys") << QVariant(keyed);
    // A QVariantHash has no fixed key order, yet both routes must write the same one.
    QVariantHash hash{{QStringLiteral("b"), 1}, {QStringLiteral("a"), QStringLiteral("x")}};
    QTest::newRow("hash") << QVariant(hash);
}

void TestProtocolCodec::documentBytesAreThoseOfTheValueTree()
{
    QFETCH(QVariant, value);
    // The second field follows the value under test, so bytes missing or left over after that
    // value would disturb it too.
    const QVariantMap document{{QStringLiteral("v"), value}, {QStringLiteral("w"), qint64(1)}};
    // As hex, so that a failure shows the bytes in readable form.
    QCOMPARE(encodeDocument(document).toHex(), valueToCbor(document).toCbor().toHex());
    QCOMPARE(encodeValue(value).toHex(), valueToCbor(value).toCbor().toHex());
}

void TestProtocolCodec::wireFormIsStable()
{
    // Stored documents outlive program versions: the tags and their contents must not drift.
    const QCborValue timestamp = valueToCbor(QVariant::fromValue(Timestamp::fromMicros(42)));
    QVERIFY(timestamp.isTag());
    QCOMPARE(quint64(timestamp.tag()), cbor_tags::kTimestamp);
    // The content is the plain count of microseconds.
    QCOMPARE(timestamp.taggedValue(), QCborValue(42));

    const QCborValue point = valueToCbor(QVariant::fromValue(GeoPoint{1.5, -2.0}));
    QCOMPARE(quint64(point.tag()), cbor_tags::kGeoPoint);
    // Two doubles in an array, in the order in which GeoPoint is initialised.
    QCOMPARE(point.taggedValue(), QCborValue(QCborArray{1.5, -2.0}));

    const QCborValue increment = valueToCbor(FieldValue::increment(qint64(7)));
    QCOMPARE(quint64(increment.tag()), cbor_tags::kSentinel);
    // The kind comes first and the operand second. The 4 is written out, so renumbering the kinds
    // makes this fail.
    QCOMPARE(increment.taggedValue(), QCborValue(QCborArray{4, 7}));

    // An empty document is an empty map, a single byte, and not empty input, which decoding
    // refuses.
    QCOMPARE(encodeDocument({}), QByteArray("\xa0", 1));
    QVERIFY(valueToCbor(1500.0).isDouble());
    // An unsigned value above the range of int must neither turn negative nor become a double.
    QVERIFY(valueToCbor(QVariant(4280391411u)).isInteger());
}

// Stored documents are decoded straight from their bytes: whatever the bytes hold must come out
// as from the CBOR tree of the same bytes.
void TestProtocolCodec::storedFormsDecodeAsTheirTree_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // Text may come in pieces, closed by a break byte. Here "ci" and "aoè" must join to "ciaoè".
    // The literal is split after \x62 because the c that follows would count as another hex digit.
    QTest::newRow("text of two pieces")
        << QByteArray("\xa1\x61v\x7f\x62" "ci" "\x64" "ao\xc3\xa8" "\xff", 13);
    QTest::newRow("bytes of two pieces") << QByteArray("\xa1\x61v\x5f\x41\x01\x42\x02\x03\xff", 10);
    // Both the map and the list inside it have no length and end with a break byte of their own,
    // which gives a=1 and b=[2,3].
    QTest::newRow("map of unknown length")
        << QByteArray("\xbf\x61" "a" "\x01\x61" "b" "\x9f\x02\x03\xff\xff", 11);
    // Doesn't fit in qint64, the type in which QCborValue keeps integers, so the direct decoder
    // must give what the tree gives for it.
    QTest::newRow("largest unsigned") << writtenDocument([](QCborStreamWriter &writer) {
        writer.append(std::numeric_limits<quint64>::max());
    });
    // 2^63, the first value that no longer fits.
    QTest::newRow("just past signed") << writtenDocument([](QCborStreamWriter &writer) {
        writer.append(quint64(std::numeric_limits<qint64>::max()) + 1);
    });
    // QCborNegativeInteger takes the absolute value. This is -(2^63 + 1), one below the smallest
    // qint64, while the next row is exactly that smallest value.
    QTest::newRow("just past min int") << writtenDocument([](QCborStreamWriter &writer) {
        writer.append(QCborNegativeInteger(quint64(std::numeric_limits<qint64>::max()) + 2));
    });
    QTest::newRow("min int") << writtenDocument([](QCborStreamWriter &writer) {
        writer.append(QCborNegativeInteger(quint64(std::numeric_limits<qint64>::max()) + 1));
    });
    QTest::newRow("minus one") << writtenDocument([](QCborStreamWriter &writer) {
        writer.append(QCborNegativeInteger(1));
    });
    // The number 5 in the longest form. Another encoder may write it so, and it must still decode
    // as 5.
    QTest::newRow("integer in eight bytes") << QByteArray("\xa1\x61v\x1b\0\0\0\0\0\0\0\x05", 12);
    QTest::newRow("half float") << writtenDocument([](QCborStreamWriter &writer) {
        writer.append(qfloat16(-1.5f));
    });
    // The smallest positive half float, 2^-24. It is subnormal, so the usual formula with an
    // implied leading one doesn't apply.
    QTest::newRow("smallest half float") << QByteArray("\xa1\x61v\xf9\x00\x01", 6);
    QTest::newRow("half float infinity") << QByteArray("\xa1\x61v\xf9\x7c\x00", 6);
    // 0.1f widened to double is not 0.1, and the 17 digits in the description would show a
    // difference.
    QTest::newRow("single float") << writtenDocument([](QCborStreamWriter &writer) {
        writer.append(0.1f);
    });
    // The row doesn't say which of the two values wins, only that both decoders choose the same
    // one.
    QTest::newRow("key given twice") << QByteArray("\xa2\x61" "a" "\x01\x61" "a" "\x02", 7);
    QTest::newRow("text beyond ascii") << documentWith(QStringLiteral("perché € 😀"));
    // The point has an integer coordinate next to a double, which no GeoPoint encoded here would
    // produce.
    QTest::newRow("tags inside lists and maps") << documentWith(QCborArray{
        tagged(cbor_tags::kTimestamp, -7),
        QCborMap{{QStringLiteral("p"), tagged(cbor_tags::kGeoPoint, QCborArray{1, 2.5})}},
        tagged(cbor_tags::kSentinel, QCborArray{1, QCborArray{QStringLiteral("x")}}),
        tagged(cbor_tags::kSentinel, QCborArray{4, 2.5})});
    // Must still decode, whereas 5000 levels are refused in the table of bad input. The limit on
    // depth lies between the two.
    QTest::newRow("lists a thousand deep") << nestedLists(1000);
}

void TestProtocolCodec::storedFormsDecodeAsTheirTree()
{
    QFETCH(QByteArray, bytes);
    // The tree made from the same bytes is the reference, so the rows need no expected value.
    const QVariant tree = valueFromCbor(QCborValue::fromCbor(bytes));
    QCOMPARE(describeValue(decodeDocument(bytes)), describeValue(tree));
}

void TestProtocolCodec::garbageIsDataLoss_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray valid = encodeDocument({{QStringLiteral("a"), QStringLiteral("hello")}});
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("lone break") << QByteArray("\xff", 1);
    // Cuts "hello" to "hel" while its head still announces five bytes.
    QTest::newRow("truncated") << valid.left(valid.size() - 2);
    // The map itself is complete, so the decoder must also check that nothing follows it.
    QTest::newRow("trailing bytes") << valid + QByteArray("\x01", 1);
    QTest::newRow("not a map") << cborOf(QCborValue(1));
    QTest::newRow("array at top") << cborOf(QCborArray{1});
    // Well-formed CBOR, but the keys of a document must be text. The next row checks the same one
    // level down.
    QTest::newRow("integer key") << QCborMap{{1, QStringLiteral("x")}}.toCborValue().toCbor();
    QTest::newRow("nested integer key")
        << documentWith(QCborMap{{QCborValue(true), 1}});
    // Not the same as null, which is a valid value.
    QTest::newRow("undefined") << documentWith(QCborValue(QCborValue::Undefined));
    QTest::newRow("simple value") << documentWith(QCborValue(QCborSimpleType(99)));
    // The clock value doesn't matter, since it is the tag that must be refused. A document keeps
    // its times under kTimestamp instead.
    QTest::newRow("date-time tag") << documentWith(QCborValue(QDateTime::currentDateTimeUtc()));
    QTest::newRow("unknown tag") << documentWith(tagged(12345, 1));
    // From here on the tag is known and its content has the wrong type, length or kind.
    QTest::newRow("timestamp with text") << documentWith(tagged(cbor_tags::kTimestamp, QStringLiteral("x")));
    QTest::newRow("timestamp with double") << documentWith(tagged(cbor_tags::kTimestamp, 1.5));
    QTest::newRow("geopoint of three")
        << documentWith(tagged(cbor_tags::kGeoPoint, QCborArray{1.0, 2.0, 3.0}));
    QTest::newRow("geopoint of text")
        << documentWith(tagged(cbor_tags::kGeoPoint, QCborArray{1.0, QStringLiteral("x")}));
    QTest::newRow("sentinel of unknown kind")
        << documentWith(tagged(cbor_tags::kSentinel, QCborArray{9, QCborValue(nullptr)}));
    // Even a kind without an operand is written with a null in second place, so an array of one
    // element is incomplete.
    QTest::newRow("sentinel without operand")
        << documentWith(tagged(cbor_tags::kSentinel, QCborArray{0}));
    QTest::newRow("increment of text")
        << documentWith(tagged(cbor_tags::kSentinel, QCborArray{4, QStringLiteral("x")}));
    // Kind 1 takes a list, so a bare number is refused.
    QTest::newRow("union of a number")
        << documentWith(tagged(cbor_tags::kSentinel, QCborArray{1, 5}));
    QTest::newRow("lists too deep to follow") << nestedLists(5000);
    QTest::newRow("text cut inside a piece") << QByteArray("\xa1\x61v\x7f\x62" "c", 6);
    // The first byte opens a sequence of two, but the second is not a continuation byte.
    QTest::newRow("invalid text") << QByteArray("\xa1\x61v\x62\xc3\x28", 6);
    QTest::newRow("key of invalid text") << QByteArray("\xa1\x61\xff\x01", 4);
    // A break may only close a container or text of unknown length, and here it stands where a
    // value is due.
    QTest::newRow("break outside a container") << QByteArray("\xa1\x61v\xff", 4);
    QTest::newRow("reserved length") << QByteArray("\xa1\x61v\x1c", 4);
    // Announces 2^63 - 1 bytes of text, and none follow. Trying to reserve that much would end in
    // some other failure than the DataLoss expected here.
    QTest::newRow("length beyond the bytes") << QByteArray("\xa1\x61v\x7b\x7f\xff\xff\xff\xff\xff\xff\xff", 12);
    // The pieces of a text must be text themselves, and this one is a byte string.
    QTest::newRow("piece of another kind") << QByteArray("\xa1\x61v\x7f\x41\x01\xff", 7);
    QTest::newRow("bad value inside list")
        << documentWith(QCborArray{1, QCborValue(QCborValue::Undefined)});
}

void TestProtocolCodec::garbageIsDataLoss()
{
    QFETCH(QByteArray, bytes);
    // Written out instead of using QVERIFY_THROWS_EXCEPTION because the code and the message are
    // checked as well. If nothing is thrown, the failure shows what was decoded.
    try {
        const QVariantMap decoded = decodeDocument(bytes);
        QFAIL(qPrintable(QStringLiteral("decoded: ") + describeValue(decoded)));
    } catch (const BackendError &error) {
        QCOMPARE(error.code(), ErrorCode::DataLoss);
        QVERIFY(!error.message().isEmpty());
    }
}

void TestProtocolCodec::unsupportedValueIsRejected()
{
    // QVariant can hold a QSize, but there is no CBOR form for it here.
    QVERIFY_THROWS_EXCEPTION(BackendError, valueToCbor(QVariant::fromValue(QSize(1, 2))));
}

// Refused wherever the value sits, as the tree refuses it, and not written in part.
void TestProtocolCodec::unsupportedValueInADocumentIsRejected()
{
    // The value sits in a map inside a list, after an integer that can be encoded. By the time it
    // is reached, a byte encoder has already produced part of the output.
    const QVariantMap document{
        {QStringLiteral("a"), QVariantList{qint64(1), QVariantMap{{QStringLiteral("s"), QVariant::fromValue(QSize(1, 2))}}}}};
    QVERIFY_THROWS_EXCEPTION(BackendError, encodeDocument(document));
}

QTEST_GUILESS_MAIN(TestProtocolCodec)
#include "tst_protocol_codec.moc"
