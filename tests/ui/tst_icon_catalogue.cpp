/*
 * Checks the icon catalogue both as data and as drawn pictures. Each slot ending in _data fills a
 * table, and the slot of the same name without that ending runs once per row, so a new case is
 * just a new row. Labels are tested on options built by hand, while queries and searches run
 * against the real catalogue and therefore depend on its keys, keywords and order. The last test
 * renders the icons with the fonts and looks at the resulting pixels.
 */
#include "ui/font_awesome.h"
#include "ui/icon_catalogue.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <algorithm>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

QStringList keysOf(const QList<FontAwesomeIconOption> &options)
{
    QStringList keys;
    for (const FontAwesomeIconOption &option : options)
        keys.append(option.key);
    return keys;
}

// Builds an option outside the catalogue, so that label() can be tried on keys the catalogue does
// not hold, such as the empty one. The glyph is the same for each key, so only the key can make
// the labels differ.
FontAwesomeIconOption optionWithKey(const QString &key)
{
    return {key, {0xF0A3, FontAwesomeStyle::Solid}, {}};
}

// Counts the pixels the glyph inks; a font without the code point draws nothing (or a box,
// which the second check tells apart from a real icon by comparing two different glyphs).
int inkedPixels(const QImage &image)
{
    // An alpha of 1 is enough to count, so the faint pixels of smoothed edges are included.
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return inked;
}

} // namespace

class TestIconCatalogue : public QObject {
    Q_OBJECT

private slots:
    void holdsTheCatalogueInOrder();
    void labelsSplitKeys_data();
    void labelsSplitKeys();
    void matchesQueries_data();
    void matchesQueries();
    void searches_data();
    void searches();
    void findsKeysExactly();
    void fontsDrawEveryCatalogueIcon();
};

void TestIconCatalogue::holdsTheCatalogueInOrder()
{
    const QList<FontAwesomeIconOption> &all = FontAwesomeIconCatalog::options();
    QCOMPARE(all.size(), 36);
    QCOMPARE(all.first().key, u"certificate"_s);
    QCOMPARE(all.last().key, u"lifeRing"_s);
    const QStringList keys = keysOf(all);
    // A set drops duplicates, so 36 entries left out of 36 mean that no key occurs twice.
    QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()).size(), 36);

    const auto regular = std::count_if(all.cbegin(), all.cend(), [](const FontAwesomeIconOption &o) {
        return o.icon.style == FontAwesomeStyle::Regular;
    });
    QCOMPARE(regular, 2);
    QCOMPARE(FontAwesomeIconCatalog::iconForKey(u"idBadge"_s),
             std::optional(FontAwesomeGlyph{0xF2C1, FontAwesomeStyle::Regular}));
}

void TestIconCatalogue::labelsSplitKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("label");

    QTest::newRow("one word") << u"certificate"_s << u"certificate"_s;
    QTest::newRow("two words") << u"graduationCap"_s << u"graduation Cap"_s;
    QTest::newRow("three words") << u"idCardClip"_s << u"id Card Clip"_s;
    QTest::newRow("four words") << u"handsHoldingChild"_s << u"hands Holding Child"_s;
    QTest::newRow("underscore") << u"life_ring"_s << u"life ring"_s;
    // The underscore already yields the blank; the capital after it must not add a second one.
    QTest::newRow("underscore before capital") << u"life_Ring"_s << u"life Ring"_s;
    QTest::newRow("capital first") << u"IdBadge"_s << u"Id Badge"_s;
    QTest::newRow("capitals in a row") << u"userABC"_s << u"user ABC"_s;
    // The break falls before the 2 only: the x after it is lower case and stays attached.
    QTest::newRow("digit counts as upper case") << u"icon2x"_s << u"icon 2x"_s;
    QTest::newRow("blanks trimmed") << u"_vest_"_s << u"vest"_s;
    // Both underscores become blanks and trimming leaves nothing, so the label falls back to the
    // key itself.
    QTest::newRow("only underscores keeps the key") << u"__"_s << u"__"_s;
    QTest::newRow("accented capital") << u"perÉtà"_s << u"per Étà"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestIconCatalogue::labelsSplitKeys()
{
    QFETCH(QString, key);
    QFETCH(QString, label);
    QCOMPARE(optionWithKey(key).label(), label);
}

void TestIconCatalogue::matchesQueries_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("matches");

    QTest::newRow("empty query") << u"medal"_s << QString() << true;
    QTest::newRow("blank query") << u"medal"_s << u"  "_s << true;
    QTest::newRow("label across the blank") << u"graduationCap"_s << u"tion c"_s << true;
    // Lower-cased, the key contains "ncap", but the label has a blank between the n and the C. A
    // hit here would mean that the raw key is searched as well.
    QTest::newRow("key without blank is not the label") << u"graduationCap"_s << u"ncap"_s << false;
    // The blanks around the query are dropped while the one inside it counts, and a part of a
    // keyword is enough.
    QTest::newRow("keyword, upper case, blanks") << u"heartPulse"_s << u"  PRIMO SOC "_s << true;
    QTest::newRow("accented keyword") << u"idBadge"_s << u"IDENTITÀ"_s << true;
    QTest::newRow("nothing") << u"medal"_s << u"xyz"_s << false;
}

void TestIconCatalogue::matchesQueries()
{
    QFETCH(QString, key);
    QFETCH(QString, query);
    QFETCH(bool, matches);
    const std::optional<FontAwesomeIconOption> option = FontAwesomeIconCatalog::optionForKey(key);
    // Ends the row when the key is missing, because the next line dereferences the optional.
    QVERIFY(option);
    QCOMPARE(option->matches(query), matches);
}

void TestIconCatalogue::searches_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("keys");

    // The key lists are compared element by element, so a row also fails when the right icons come
    // back in another order.
    QTest::newRow("keyword shared by six") << u"sicurezza"_s
                                           << QStringList{u"shieldHalved"_s, u"userShield"_s,
                                                          u"helmetSafety"_s, u"radiation"_s,
                                                          u"shieldVirus"_s, u"vest"_s};
    QTest::newRow("through the label") << u"CAP"_s << QStringList{u"graduationCap"_s};
    QTest::newRow("label and keywords mixed")
        << u"medic"_s
        << QStringList{u"stethoscope"_s, u"kitMedical"_s, u"truckMedical"_s, u"userDoctor"_s};
    QTest::newRow("nothing") << u"xyz"_s << QStringList();
}

void TestIconCatalogue::searches()
{
    QFETCH(QString, text);
    QFETCH(QStringList, keys);
    QCOMPARE(keysOf(FontAwesomeIconCatalog::search(text)), keys);
}

void TestIconCatalogue::findsKeysExactly()
{
    QCOMPARE(FontAwesomeIconCatalog::search(u"   "_s).size(), 36);
    QCOMPARE(FontAwesomeIconCatalog::search(QString()).size(), 36);

    QVERIFY(!FontAwesomeIconCatalog::optionForKey(u"Medal"_s));
    QVERIFY(!FontAwesomeIconCatalog::optionForKey(u"medal "_s));
    QVERIFY(!FontAwesomeIconCatalog::iconForKey(QString()));
    const std::optional<FontAwesomeIconOption> medal = FontAwesomeIconCatalog::optionForKey(u"medal"_s);
    QVERIFY(medal);
    QCOMPARE(FontAwesomeIconCatalog::options().indexOf(*medal), 2);
    QCOMPARE(medal->keywords, (QStringList{u"riconoscimento"_s, u"premio"_s}));
    QCOMPARE(FontAwesomeIconCatalog::iconForKey(u"medal"_s),
             std::optional(FontAwesomeGlyph{0xF5A2, FontAwesomeStyle::Solid}));
}

void TestIconCatalogue::fontsDrawEveryCatalogueIcon()
{
    // Starts as a null image, so the first icon passes the comparison below. From then on each
    // icon is compared with the one just before it, not with all the others.
    QImage previous;
    for (const FontAwesomeIconOption &option : FontAwesomeIconCatalog::options()) {
        QVERIFY2(fontAwesomeHasGlyph(option.icon), qPrintable(option.key));
        const QImage image = fontAwesomePixmap(option.icon, 32, Qt::black).toImage();
        QVERIFY2(inkedPixels(image) > 20, qPrintable(option.key));
        QVERIFY2(image != previous, qPrintable(option.key));
        previous = image;
    }
    // The regular face is a different font: it lacks solid-only icons.
    QVERIFY(!fontAwesomeHasGlyph({0xF5A2, FontAwesomeStyle::Regular}));
}

// The pixmaps drawn above need a GUI application object, which this macro creates before the tests
// run.
QTEST_MAIN(TestIconCatalogue)

#include "tst_icon_catalogue.moc"
