/*
 * Tests how variant values are compared, turned into byte keys and normalized, and how timestamps
 * and field paths behave. compareValues and indexKey are held to one contract: equal values give
 * equal keys, and a smaller value never gets a larger key. Hand-written rows fix the order of
 * chosen pairs, then a shared pool of awkward values is run pair against pair, bare and nested.
 * Slots ending in _data fill a table, and Qt Test calls the slot they are named after once for
 * each row. No state passes between the tests.
 */
#include "protocol/field_path.h"
#include "protocol/index_key.h"
#include "protocol/value.h"
#include "value_description.h"

#include <QTest>
#include <QUrl>
#include <cmath>
#include <limits>

using namespace tarvio;

namespace {

QVariant ts(qint64 micros)
{
    return QVariant::fromValue(Timestamp::fromMicros(micros));
}

QVariant geo(double latitude, double longitude)
{
    return QVariant::fromValue(GeoPoint{latitude, longitude});
}

// The qint64 parameter fixes the variant's type, so a plain literal such as i64(5) holds a 64-bit
// integer and not an int.
QVariant i64(qint64 value)
{
    return QVariant(value);
}

// The size is passed explicitly because the samples contain zero bytes, at which a length taken
// from the C string would stop.
QVariant bytes(const char *data, int size)
{
    return QVariant(QByteArray(data, size));
}

// The comparison rows also use -kNan, which flips the sign bit, so that NaNs with different bits
// are still expected to be one value.
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const qint64 kMaxInt = std::numeric_limits<qint64>::max();
const qint64 kMinInt = std::numeric_limits<qint64>::min();

// U+FFFF sorts after the surrogates of U+1F600 in UTF-16 but before its UTF-8 bytes.
const QString kLastBmp = QStringLiteral("\uFFFF");
// Stored in UTF-16 as the pair D83D DE00, which sorts below U+E000 and U+FFFF by code unit. Its
// UTF-8 form starts with F0, above their EE and EF, so the two orders disagree.
const QString kEmoji = QStringLiteral("\U0001F600");
// The first code point after the surrogate range, so the lowest one that a UTF-16 comparison would
// put on the wrong side of an emoji.
const QString kPrivateUse = QStringLiteral("\uE000");
// A string with a zero character inside or at its end tests how keys mark the end of a string. By
// bytes the order is "a", then this one, then kANulB, then "ab".
const QString kANul = QStringLiteral("a") + QChar(0);
const QString kANulB = QStringLiteral("a") + QChar(0) + QStringLiteral("b");

QString hex(const QByteArray &key)
{
    return QString::fromLatin1(key.toHex(' '));
}

// The sequence of the list carries no meaning, since the tests compare each pair or look at each
// value alone. It deliberately holds equal values of different types, such as 1 and 1.0 or 0 and
// -0.0, and near neighbours such as 2^53 and 2^53+1. New kinds of value should be added here so
// that both key tests pick them up.
QList<QVariant> valuePool()
{
    return {
        QVariant(), QVariant(false), QVariant(true),
        QVariant(kNan), QVariant(-kInf), i64(kMinInt), QVariant(-1e20), i64(-5), QVariant(-0.5),
        QVariant(-0.0), i64(0), QVariant(0.25), i64(1), QVariant(1.0),
        QVariant(9007199254740992.0), i64(9007199254740993LL), i64(kMaxInt), QVariant(kInf),
        ts(-1), ts(0), ts(1736584200123456),
        QVariant(QString()), QVariant(QStringLiteral("a")), QVariant(kANul),
        QVariant(kANulB), QVariant(QStringLiteral("ab")),
        QVariant(QStringLiteral("B")), QVariant(kPrivateUse), QVariant(kLastBmp), QVariant(kEmoji),
        bytes("", 0), bytes("\x00", 1), bytes("\x00\x01", 2), bytes("\x01", 1), bytes("\xff", 1),
        geo(-10, 5), geo(45.46, 9.19), geo(45.46, 10),
        QVariant(QVariantList{}), QVariant(QVariantList{QVariant()}),
        QVariant(QVariantList{i64(1)}), QVariant(QVariantList{QVariant(1.0), i64(2)}),
        QVariant(QVariantList{QStringLiteral("a")}),
        QVariant(QVariantList{QStringLiteral("a"), i64(0)}),
        QVariant(QVariantList{kANul}),
        QVariant(QVariantList{QVariantMap{}, i64(5)}),
        QVariant(QVariantList{QVariantMap{{QString(), i64(1)}}}),
        QVariant(QVariantList{QVariantList{}, QVariantList{}}),
        QVariant(QVariantList{QVariant(QVariantList{i64(1)})}),
        QVariant(QVariantMap{}), QVariant(QVariantMap{{QString(), QVariant()}}),
        QVariant(QVariantMap{{QStringLiteral("a"), i64(1)}}),
        QVariant(QVariantMap{{QStringLiteral("a"), QVariant(1.0)}, {QStringLiteral("b"), i64(0)}}),
        QVariant(QVariantMap{{QStringLiteral("a"), i64(2)}}),
        QVariant(QVariantMap{{QStringLiteral("b"), QVariant()}}),
        QVariant(QVariantMap{{kLastBmp, i64(2)}, {kEmoji, i64(0)}}),
        QVariant(QVariantMap{{kLastBmp, i64(1)}, {kEmoji, i64(5)}}),
    };
}

} // namespace

class TestProtocolValues : public QObject
{
    Q_OBJECT

private slots:
    void compareValues_data();
    void compareValues();
    void indexKeysNeverInvertOrder();
    void indexKeysStayInsideRankBounds();
    void normalizeValue_data();
    void normalizeValue();
    void valueAtWalksNestedMaps();
    void timestampParts_data();
    void timestampParts();
    void timestampConvertsDateTimes();
    void timestampNowIsCurrent();
    void customTypesCompareInsideVariants();
    void fieldPathForms();
};

// Each row gives the expected sign for one order of the operands; the test swaps them itself, so
// no mirrored row is needed. Rows between kinds pit a large value of the lower kind against a
// small one of the higher, which shows that kind decides before content: null, bool, number,
// timestamp, string, bytes, geopoint, array, map.
void TestProtocolValues::compareValues_data()
{
    QTest::addColumn<QVariant>("a");
    QTest::addColumn<QVariant>("b");
    QTest::addColumn<int>("expected");

    QTest::newRow("null < false") << QVariant() << QVariant(false) << -1;
    QTest::newRow("nullptr is null") << QVariant::fromValue(nullptr) << QVariant() << 0;
    QTest::newRow("false < true") << QVariant(false) << QVariant(true) << -1;
    QTest::newRow("bool < number") << QVariant(true) << i64(-100) << -1;
    QTest::newRow("1 == 1.0") << i64(1) << QVariant(1.0) << 0;
    QTest::newRow("int == qint64") << QVariant(7) << i64(7) << 0;
    // Converting the integer to double would round 9007199254740993 to 9007199254740992 and make
    // the two equal, so mixed numbers have to be compared exactly.
    QTest::newRow("2^53+1 > 2^53 double") << i64(9007199254740993LL) << QVariant(9007199254740992.0) << 1;
    QTest::newRow("2^53 double < 2^53+1") << QVariant(9007199254740992.0) << i64(9007199254740993LL) << -1;
    // As a double, 2^63-1 rounds up to 2^63 and would compare equal, while 2^63 itself does not
    // fit a qint64. Neither plain conversion gives the right answer here.
    QTest::newRow("max int < 2^63 double") << i64(kMaxInt) << QVariant(9223372036854775808.0) << -1;
    // Unlike the maximum, -2^63 is exactly representable in both types, so equality is correct.
    QTest::newRow("min int == -2^63 double") << i64(kMinInt) << QVariant(-9223372036854775808.0) << 0;
    QTest::newRow("min int > -inf") << i64(kMinInt) << QVariant(-kInf) << 1;
    QTest::newRow("-1 < -0.5") << i64(-1) << QVariant(-0.5) << -1;
    QTest::newRow("2 > 1.5") << i64(2) << QVariant(1.5) << 1;
    QTest::newRow("-2 < -1.5") << i64(-2) << QVariant(-1.5) << -1;
    QTest::newRow("0 == -0.0") << i64(0) << QVariant(-0.0) << 0;
    QTest::newRow("-0.0 == 0.0") << QVariant(-0.0) << QVariant(0.0) << 0;
    // The C++ operators call NaN unequal to itself and unordered. Sorting needs a total order, so
    // NaN equals NaN and sits below every other number, including -infinity.
    QTest::newRow("NaN == NaN") << QVariant(kNan) << QVariant(-kNan) << 0;
    QTest::newRow("NaN < -inf") << QVariant(kNan) << QVariant(-kInf) << -1;
    QTest::newRow("NaN < min int") << QVariant(kNan) << i64(kMinInt) << -1;
    QTest::newRow("float is double") << QVariant(1.5f) << QVariant(1.5) << 0;
    QTest::newRow("number < timestamp") << QVariant(1e300) << ts(kMinInt) << -1;
    QTest::newRow("timestamps by micros") << ts(1) << ts(2) << -1;
    // 1500 milliseconds are 1500000 microseconds; a date-time compares as the timestamp it
    // converts to.
    QTest::newRow("datetime equals its timestamp")
        << QVariant(QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC)) << ts(1500000) << 0;
    QTest::newRow("timestamp < string") << ts(kMaxInt) << QVariant(QString()) << -1;
    QTest::newRow("empty < a") << QVariant(QString()) << QVariant(QStringLiteral("a")) << -1;
    // B is 0x42 and a is 0x61. A locale-aware or case-insensitive comparison would give the
    // opposite result.
    QTest::newRow("B < a by bytes") << QVariant(QStringLiteral("B")) << QVariant(QStringLiteral("a")) << -1;
    QTest::newRow("prefix first") << QVariant(QStringLiteral("ab")) << QVariant(QStringLiteral("abc")) << -1;
    QTest::newRow("e-acute > z") << QVariant(QStringLiteral("é")) << QVariant(QStringLiteral("z")) << 1;
    QTest::newRow("U+FFFF < U+1F600") << QVariant(kLastBmp) << QVariant(kEmoji) << -1;
    // U+10000 is D800 DC00 in UTF-16, the lowest surrogate pair, so this is the tightest case
    // around the surrogate range.
    QTest::newRow("U+E000 < U+10000") << QVariant(kPrivateUse) << QVariant(QStringLiteral("\U00010000")) << -1;
    QTest::newRow("string < bytes") << QVariant(QStringLiteral("zzz")) << bytes("\x00", 1) << -1;
    // With signed char, 0xff would be -1 and sort before 0x01.
    QTest::newRow("bytes unsigned") << bytes("\x01", 1) << bytes("\xff", 1) << -1;
    QTest::newRow("bytes prefix first") << bytes("a", 1) << bytes("ab", 2) << -1;
    QTest::newRow("bytes < geopoint") << bytes("\xff\xff", 2) << geo(-90, -180) << -1;
    QTest::newRow("geo by latitude") << geo(1, 50) << geo(2, 0) << -1;
    QTest::newRow("geo then longitude") << geo(1, 5) << geo(1, 6) << -1;
    QTest::newRow("geo equal") << geo(45.5, 9.2) << geo(45.5, 9.2) << 0;
    QTest::newRow("geopoint < array") << geo(90, 180) << QVariant(QVariantList{}) << -1;
    QTest::newRow("empty array first") << QVariant(QVariantList{}) << QVariant(QVariantList{QVariant()}) << -1;
    QTest::newRow("array by element")
        << QVariant(QVariantList{i64(1), i64(2)}) << QVariant(QVariantList{i64(1), i64(3)}) << -1;
    // The first elements, 2 and 1, settle the order although the second array is longer. Length
    // counts only when one array is a prefix of the other.
    QTest::newRow("array element before length")
        << QVariant(QVariantList{i64(2)}) << QVariant(QVariantList{i64(1), i64(5)}) << 1;
    QTest::newRow("array numbers across types")
        << QVariant(QVariantList{i64(1)}) << QVariant(QVariantList{QVariant(1.0)}) << 0;
    QTest::newRow("string list is an array")
        << QVariant(QStringList{QStringLiteral("a")}) << QVariant(QVariantList{QStringLiteral("a")}) << 0;
    QTest::newRow("array < map") << QVariant(QVariantList{i64(kMaxInt)}) << QVariant(QVariantMap{}) << -1;
    QTest::newRow("empty map first")
        << QVariant(QVariantMap{}) << QVariant(QVariantMap{{QStringLiteral("a"), i64(1)}}) << -1;
    // Key a sorts before key b, and the values 2 and 1 are not reached.
    QTest::newRow("map key before value")
        << QVariant(QVariantMap{{QStringLiteral("a"), i64(2)}})
        << QVariant(QVariantMap{{QStringLiteral("b"), i64(1)}}) << -1;
    // The first entries are equal, so the second keys decide: b before c, whatever their values.
    QTest::newRow("map second key")
        << QVariant(QVariantMap{{QStringLiteral("a"), i64(1)}, {QStringLiteral("b"), i64(2)}})
        << QVariant(QVariantMap{{QStringLiteral("a"), i64(1)}, {QStringLiteral("c"), i64(0)}}) << -1;
    QTest::newRow("map size last")
        << QVariant(QVariantMap{{QStringLiteral("a"), i64(1)}})
        << QVariant(QVariantMap{{QStringLiteral("a"), i64(1)}, {QStringLiteral("b"), i64(0)}}) << -1;
    // QVariantMap iterates in UTF-16 order and would meet the emoji entry first, where 0 against 5
    // gives -1. In UTF-8 order U+FFFF comes first, and 2 against 1 gives 1.
    QTest::newRow("map keys in utf-8 order")
        << QVariant(QVariantMap{{kLastBmp, i64(2)}, {kEmoji, i64(0)}})
        << QVariant(QVariantMap{{kLastBmp, i64(1)}, {kEmoji, i64(5)}}) << 1;
    QTest::newRow("hash is a map")
        << QVariant(QVariantHash{{QStringLiteral("a"), i64(1)}})
        << QVariant(QVariantMap{{QStringLiteral("a"), QVariant(1.0)}}) << 0;
}

// Checks a row in both directions, which also requires results of exactly -1, 0 or 1 and not just
// the right sign. Equal values must share a key. For a smaller value the key may be smaller or the
// same, so key equality alone is not taken as proof that values are equal.
void TestProtocolValues::compareValues()
{
    QFETCH(QVariant, a);
    QFETCH(QVariant, b);
    QFETCH(int, expected);

    // The tarvio:: prefix is needed because this slot has the same name and hides the free
    // function.
    QCOMPARE(tarvio::compareValues(a, b), expected);
    QCOMPARE(tarvio::compareValues(b, a), -expected);
    QCOMPARE(valuesEqual(a, b), expected == 0);
    if (expected == 0)
        QCOMPARE(hex(indexKey(a)), hex(indexKey(b)));
    else if (expected < 0)
        QVERIFY2(indexKey(a) <= indexKey(b), qPrintable(hex(indexKey(a)) + " / " + hex(indexKey(b))));
}

// Compares each pool entry with each other one and with itself. Only orders of 0 and below need a
// check, because a pair that yields 1 comes round again with its operands swapped.
void TestProtocolValues::indexKeysNeverInvertOrder()
{
    // Nested forms put every value next to other key bytes, where a missing terminator or
    // escape would show.
    QList<QVariant> pool = valuePool();
    // The loop walks this copy because appending to the list being iterated would invalidate its
    // iterators.
    const QList<QVariant> plain = pool;
    for (const QVariant &value : plain) {
        pool.append(QVariant(QVariantList{value, QStringLiteral("after")}));
        pool.append(QVariant(QVariantMap{{QStringLiteral("k"), value}, {QStringLiteral("z"), i64(0)}}));
    }
    for (const QVariant &a : pool) {
        for (const QVariant &b : pool) {
            const int order = tarvio::compareValues(a, b);
            const QByteArray keyA = indexKey(a);
            const QByteArray keyB = indexKey(b);
            // Kept in a named byte array because QVERIFY2 takes a bare char pointer, which must
            // stay valid while the check runs.
            const QByteArray context = (describeValue(a) + QStringLiteral(" vs ") + describeValue(b)
                                        + QStringLiteral(": ") + hex(keyA) + QStringLiteral(" / ")
                                        + hex(keyB)).toUtf8();
            if (order == 0)
                QVERIFY2(keyA == keyB, context.constData());
            else if (order < 0)
                QVERIFY2(keyA <= keyB, context.constData());
        }
    }
}

// Keys of one rank must lie in a half-open range, lower bound included and upper bound excluded,
// and that range must end no later than the next one begins. The second check asks for the bound
// at rank + 1 even for the highest rank in the pool, so lowerBoundOfRank must accept that
// argument.
void TestProtocolValues::indexKeysStayInsideRankBounds()
{
    for (const QVariant &value : valuePool()) {
        const int rank = typeRank(valueKind(value));
        const QByteArray key = indexKey(value);
        QVERIFY2(lowerBoundOfRank(rank) <= key && key < upperBoundOfRank(rank),
                 qPrintable(describeValue(value)));
        QVERIFY(upperBoundOfRank(rank) <= lowerBoundOfRank(rank + 1));
    }
}

// Expected results are written in describeValue notation, where the prefix shows the stored type:
// i for integers, d for doubles, ts for microseconds, s for strings.
void TestProtocolValues::normalizeValue_data()
{
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<QString>("expected"); // empty: no stored form

    QTest::newRow("invalid") << QVariant() << "null";
    QTest::newRow("nullptr") << QVariant::fromValue(nullptr) << "null";
    QTest::newRow("int") << QVariant(5) << "i:5";
    // This value is above the signed 32-bit maximum, so going through int would turn it negative.
    QTest::newRow("uint") << QVariant(4280391411u) << "i:4280391411";
    QTest::newRow("long") << QVariant::fromValue(long(-7)) << "i:-7";
    QTest::newRow("short") << QVariant::fromValue(short(3)) << "i:3";
    // A char is stored as the number 65, not as the text A.
    QTest::newRow("char") << QVariant::fromValue(char(65)) << "i:65";
    QTest::newRow("small ulonglong") << QVariant(quint64(kMaxInt)) << "i:9223372036854775807";
    // One past the signed maximum has no stored form; a plain cast would wrap it to the smallest
    // integer.
    QTest::newRow("ulonglong beyond int64") << QVariant(quint64(kMaxInt) + 1) << "";
    QTest::newRow("float") << QVariant(1.5f) << "d:1.5";
    // A whole-number double stays a double, even though it compares equal to the integer 1500.
    QTest::newRow("integral double") << QVariant(1500.0) << "d:1500";
    QTest::newRow("datetime") << QVariant(QDateTime::fromMSecsSinceEpoch(1234, Qt::UTC)) << "ts:1234000";
    // A variant holding an invalid date-time is refused, whereas an invalid variant becomes null.
    QTest::newRow("invalid datetime") << QVariant(QDateTime()) << "";
    QTest::newRow("string list") << QVariant(QStringList{QStringLiteral("a")}) << "[s:a]";
    QTest::newRow("hash")
        << QVariant(QVariantHash{{QStringLiteral("k"), QVariant(2)}}) << "{k=i:2}";
    QTest::newRow("nested")
        << QVariant(QVariantMap{{QStringLiteral("l"), QVariantList{QVariant(1), QVariant(2.0f)}}})
        << "{l=[i:1,d:2]}";
    QTest::newRow("url") << QVariant(QUrl(QStringLiteral("https://example.org"))) << "";
    // A single unsupported leaf makes the whole value fail, however deep it lies.
    QTest::newRow("url deep inside")
        << QVariant(QVariantMap{{QStringLiteral("a"), QVariantList{QVariant(QUrl())}}}) << "";
    QTest::newRow("sentinel kept") << FieldValue::increment(2) << "sentinel:4(i:2)";
    // Normalization lets a sentinel in an array through; Write::validate() is what refuses it.
    QTest::newRow("sentinel inside array kept")
        << QVariant(QVariantList{FieldValue::serverTimestamp()}) << "[sentinel:0(null)]";
}

void TestProtocolValues::normalizeValue()
{
    QFETCH(QVariant, input);
    QFETCH(QString, expected);

    const std::optional<QVariant> normalized = tarvio::normalizeValue(input);
    if (expected.isEmpty()) {
        QVERIFY2(!normalized, qPrintable(describeValue(normalized.value_or(QVariant()))));
        return;
    }
    // On failure QVERIFY returns from the slot, so the dereference below is not reached with an
    // empty optional.
    QVERIFY(normalized);
    QCOMPARE(describeValue(*normalized), expected);
}

// Separates a missing field from a field that is present and null. Key n yields a null variant,
// and the fallback text would show up if the lookup had found nothing.
void TestProtocolValues::valueAtWalksNestedMaps()
{
    const QVariantMap data{
        {QStringLiteral("a"), QVariantMap{{QStringLiteral("b"), QVariantMap{{QStringLiteral("c"), 3}}}}},
        {QStringLiteral("x.y"), 1},
        {QStringLiteral("n"), QVariant()},
        {QStringLiteral("s"), QStringLiteral("text")},
    };
    const QVariant absent = QStringLiteral("absent");
    QCOMPARE(valueAt(data, FieldPath::fromDotted(QStringLiteral("a.b.c"))).value_or(absent), QVariant(3));
    // A path built from a segment list may hold a dot inside a segment and so finds the key x.y.
    // The dotted form further down splits into x and y and finds nothing.
    QCOMPARE(valueAt(data, FieldPath({QStringLiteral("x.y")})).value_or(absent), QVariant(1));
    QCOMPARE(valueAt(data, FieldPath::fromDotted(QStringLiteral("n"))).value_or(absent), QVariant());
    QVERIFY(!valueAt(data, FieldPath::fromDotted(QStringLiteral("x.y"))));
    QVERIFY(!valueAt(data, FieldPath::fromDotted(QStringLiteral("a.b.d"))));
    // The walk cannot go below a value that is not a map, so it ends without a result.
    QVERIFY(!valueAt(data, FieldPath::fromDotted(QStringLiteral("s.length"))));
    // An empty path yields nothing, not the whole map.
    QVERIFY(!valueAt(data, FieldPath()));
}

void TestProtocolValues::timestampParts_data()
{
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<int>("nanoseconds");
    QTest::addColumn<QString>("iso");

    QTest::newRow("epoch") << qint64(0) << qint64(0) << 0 << "1970-01-01T00:00:00.000000Z";
    QTest::newRow("with micros")
        << qint64(1736584200123456) << qint64(1736584200) << 123456000 << "2025-01-11T08:30:00.123456Z";
    // Seconds round down, so the fraction is never negative: -1 s plus 999999000 ns is -0.000001
    // s. Truncating division would give 0 seconds and a negative remainder.
    QTest::newRow("one micro before epoch")
        << qint64(-1) << qint64(-1) << 999999000 << "1969-12-31T23:59:59.999999Z";
    // An exact multiple must not be rounded down a second time: -1000000 gives -1 and 0, not -2.
    QTest::newRow("whole second before epoch")
        << qint64(-1000000) << qint64(-1) << 0 << "1969-12-31T23:59:59.000000Z";
}

void TestProtocolValues::timestampParts()
{
    QFETCH(qint64, micros);
    QFETCH(qint64, seconds);
    QFETCH(int, nanoseconds);
    QFETCH(QString, iso);

    const Timestamp time = Timestamp::fromMicros(micros);
    QCOMPARE(time.seconds(), seconds);
    QCOMPARE(time.nanoseconds(), nanoseconds);
    QCOMPARE(time.toIsoString(), iso);
}

// 09:30 at an offset of 3600 seconds is 08:30 UTC. Comparing QDateTime objects compares instants,
// so the returned time equals the local one despite the different offset, and the time spec has to
// be checked separately.
void TestProtocolValues::timestampConvertsDateTimes()
{
    const QDateTime local = QDateTime(QDate(2025, 1, 11), QTime(9, 30, 0, 123),
                                      Qt::OffsetFromUTC, 3600);
    const Timestamp time = Timestamp::fromDateTime(local);
    QCOMPARE(time.toIsoString(), QStringLiteral("2025-01-11T08:30:00.123000Z"));
    QCOMPARE(time.toDateTime(), local);
    QCOMPARE(time.toDateTime().timeSpec(), Qt::UTC);
    // Going to milliseconds also rounds down: -1 microsecond becomes -1 ms, where truncation would
    // give 0.
    QCOMPARE(Timestamp::fromMicros(-1).toDateTime().toMSecsSinceEpoch(), -1);
}

void TestProtocolValues::timestampNowIsCurrent()
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch() * 1000;
    const qint64 now = Timestamp::now().micros();
    // The millisecond clock drops up to 999 microseconds, so one extra millisecond is added. If
    // now is 12345678, a reading in the same millisecond gives 12345000, which is too low, and
    // 12346000 after the addition.
    const qint64 after = QDateTime::currentMSecsSinceEpoch() * 1000 + 1000;
    QVERIFY(before <= now && now <= after);
}

// Variants can compare custom types by content only if the meta-type system knows their equality.
// These checks cover that, and also that a sentinel's equality includes both its kind and its
// operand.
void TestProtocolValues::customTypesCompareInsideVariants()
{
    QCOMPARE(QVariant::fromValue(Timestamp::fromMicros(5)), QVariant::fromValue(Timestamp::fromMicros(5)));
    QVERIFY(QVariant::fromValue(Timestamp::fromMicros(5)) != QVariant::fromValue(Timestamp::fromMicros(6)));
    QCOMPARE(geo(1, 2), geo(1, 2));
    QVERIFY(geo(1, 2) != geo(2, 1));
    QCOMPARE(FieldValue::arrayUnion({1, 2}), FieldValue::arrayUnion({1, 2}));
    QVERIFY(FieldValue::arrayUnion({1}) != FieldValue::arrayRemove({1}));
    QVERIFY(FieldValue::increment(1) != FieldValue::increment(2));
    QVERIFY(FieldValue::isSentinel(FieldValue::deleteField()));
    QVERIFY(!FieldValue::isSentinel(QVariant(1)));
    QVERIFY(!FieldValue::get(QVariant(1)));
    QCOMPARE(FieldValue::get(FieldValue::increment(2.5))->operand(), QVariant(2.5));
    QCOMPARE(FieldValue::get(FieldValue::deleteField())->kind(), FieldValue::Kind::Delete);
    // Union operands are stored values already, so the engine can merge them as they are.
    QCOMPARE(describeValue(FieldValue::get(FieldValue::arrayUnion({1, QStringList{"a"}}))->operand()),
             QStringLiteral("[i:1,[s:a]]"));
    // fromName finds only registered types, so this fails if the registration or the qualified
    // name is lost.
    QVERIFY(QMetaType::fromName("tarvio::Timestamp").isValid());
    QVERIFY(QMetaType::fromName("tarvio::FieldValue").isValid());
}

void TestProtocolValues::fieldPathForms()
{
    const FieldPath dotted = FieldPath::fromDotted(QStringLiteral("indirizzo.via"));
    QCOMPARE(dotted.segments(), QStringList({"indirizzo", "via"}));
    QVERIFY(dotted.isValid());
    // Empty segments are kept and make the path invalid; they are not silently dropped.
    QVERIFY(!FieldPath::fromDotted(QStringLiteral("a..b")).isValid());
    QVERIFY(!FieldPath::fromDotted(QStringLiteral(".a")).isValid());
    QVERIFY(!FieldPath::fromDotted(QString()).isValid());
    QVERIFY(FieldPath::fromDotted(QString()).isEmpty());

    const FieldPath street({QStringLiteral("Via G. Verdi"), QStringLiteral("civico")});
    // The first segment contains a dot, so the canonical form has to preserve segment boundaries.
    // The display string loses them, and parsing it again leads to a different path.
    QCOMPARE(FieldPath::fromCanonical(street.canonical()), street);
    QVERIFY(street.canonical() != FieldPath::fromDotted(street.toDisplayString()).canonical());

    QVERIFY(FieldPath::documentId().isDocumentId());
    QVERIFY(FieldPath::fromDotted(QStringLiteral("__name__")).isDocumentId());
    // The reserved name counts only as the whole path, not as the last segment of a deeper one.
    QVERIFY(!FieldPath::fromDotted(QStringLiteral("a.__name__")).isDocumentId());

    QVERIFY(FieldPath::fromDotted("a").isPrefixOf(FieldPath::fromDotted("a.b")));
    // A path is a prefix of itself. Matching goes by whole segments, which is why a is not a
    // prefix of ab below.
    QVERIFY(FieldPath::fromDotted("a").isPrefixOf(FieldPath::fromDotted("a")));
    QVERIFY(!FieldPath::fromDotted("a.b").isPrefixOf(FieldPath::fromDotted("a")));
    QVERIFY(!FieldPath::fromDotted("a").isPrefixOf(FieldPath::fromDotted("ab")));
}

// Runs the tests without a GUI application. The .moc file is included after it because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestProtocolValues)
#include "tst_protocol_values.moc"
