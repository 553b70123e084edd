/*
 * Checks the helpers that turn text into a colour, a colour into text, and an opacity into an
 * alpha value. The first two are tested by table and then chained, which shows what a stored
 * colour loses on the way. Bad input raises no error in these tables: unreadable text gives the
 * fallback colour, and an opacity out of range is brought back into it.
 */
#include "domain/company/app_colors.h"

#include <QTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

class TestAppColors : public QObject {
    Q_OBJECT

private slots:
    void parsesHex_data();
    void parsesHex();
    void formatsHex_data();
    void formatsHex();
    void roundTripsStoredColours();
    void setsOpacity_data();
    void setsOpacity();
};

void TestAppColors::parsesHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("argb");

    const uint fallback = fallbackColorArgb;
    // Values are written as alpha, red, green, blue. Six digits get the alpha FF, while eight
    // digits bring their own in front: 804CAF50 has alpha 80.
    QTest::newRow("six digits, lower case") << u"#4caf50"_s << 0xFF4CAF50u;
    QTest::newRow("eight digits with blanks around") << u"  804CAF50 \t"_s << 0x804CAF50u;
    QTest::newRow("no hash") << u"2196F3"_s << 0xFF2196F3u;
    QTest::newRow("two hashes") << u"##4CAF50"_s << 0xFF4CAF50u;
    // Hashes are dropped wherever they stand, but blanks only at the ends, so "#4C AF50" below is
    // refused.
    QTest::newRow("hash between digits") << u"4C#AF50"_s << 0xFF4CAF50u;
    QTest::newRow("fully transparent") << u"#00000000"_s << 0x00000000u;
    QTest::newRow("white") << u"#ffffffff"_s << 0xFFFFFFFFu;
    QTest::newRow("three digits") << u"#FFF"_s << fallback;
    QTest::newRow("empty") << QString() << fallback;
    QTest::newRow("only hashes and blanks") << u" ## "_s << fallback;
    QTest::newRow("not hex") << u"GGGGGG"_s << fallback;
    QTest::newRow("seven digits") << u"#1234567"_s << fallback;
    QTest::newRow("nine digits") << u"#123456789"_s << fallback;
    QTest::newRow("blank inside") << u"#4C AF50"_s << fallback;
    // This text and "0x123456" are both eight characters long, so a length check alone would let
    // them through, and Qt's own number parsing accepts a sign or a 0x prefix in base 16.
    QTest::newRow("sign") << u"+1234567"_s << fallback;
    QTest::newRow("hex prefix") << u"0x123456"_s << fallback;
    QTest::newRow("colour name") << u"red"_s << fallback;
}

void TestAppColors::parsesHex()
{
    QFETCH(QString, text);
    QFETCH(uint, argb);
    QCOMPARE(parseColorHex(text).rgba(), QRgb(argb));
}

void TestAppColors::formatsHex_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("hex");

    QTest::newRow("half-transparent red drops the alpha") << QColor(255, 0, 0, 128) << u"#FF0000"_s;
    QTest::newRow("leading zeros") << QColor(1, 2, 3) << u"#010203"_s;
    QTest::newRow("upper case") << QColor(0xab, 0xcd, 0xef) << u"#ABCDEF"_s;
    QTest::newRow("black") << QColor(Qt::black) << u"#000000"_s;
    QTest::newRow("white") << QColor(Qt::white) << u"#FFFFFF"_s;
    QTest::newRow("from HSV") << QColor::fromHsv(0, 255, 255) << u"#FF0000"_s;
}

void TestAppColors::formatsHex()
{
    QFETCH(QColor, color);
    QFETCH(QString, hex);
    QCOMPARE(colorToHex(color), hex);
}

void TestAppColors::roundTripsStoredColours()
{
    QCOMPARE(colorToHex(parseColorHex(u"#2196f3"_s)), u"#2196F3"_s);
    // The alpha 80 is read but not written back, so the round trip keeps the colour and loses its
    // transparency.
    QCOMPARE(colorToHex(parseColorHex(u"#80123456"_s)), u"#123456"_s);
    QCOMPARE(colorToHex(parseColorHex(u"nonsense"_s)), u"#2196F3"_s);
}

void TestAppColors::setsOpacity_data()
{
    QTest::addColumn<double>("opacity");
    QTest::addColumn<int>("alpha");

    QTest::newRow("above one") << 1.7 << 255;
    QTest::newRow("below zero") << -0.2 << 0;
    // 0.5 × 255 is 127.5, which rounds to 128; 0.08 × 255 is 20.4, which rounds to 20.
    QTest::newRow("half rounds up") << 0.5 << 128;
    QTest::newRow("eight percent") << 0.08 << 20;
    QTest::newRow("forty percent") << 0.4 << 102;
    QTest::newRow("zero") << 0.0 << 0;
    QTest::newRow("one") << 1.0 << 255;
    // Comparisons with NaN are false, so a plain range check would let it pass; the expected
    // result is 0.
    QTest::newRow("not a number") << qQNaN() << 0;
}

void TestAppColors::setsOpacity()
{
    QFETCH(double, opacity);
    QFETCH(int, alpha);
    // The base has an alpha of its own, 0x40 or 64, to show that the opacity replaces it:
    // multiplying would give 32 for 0.5, not 128.
    const QColor base = QColor::fromRgba(0x404CAF50);
    const QColor result = colorWithOpacity(base, opacity);
    QCOMPARE(result.alpha(), alpha);
    // rgb() reports an opaque colour whatever the alpha, so this compares red, green and blue
    // alone.
    QCOMPARE(result.rgb(), base.rgb());
}

QTEST_GUILESS_MAIN(TestAppColors)

#include "tst_app_colors.moc"
