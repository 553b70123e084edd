/*
 * Exercises a polygon drawn by taps, by a stroke or from a found address, and the thinning of a
 * long outline. Each builder test drives a fresh PolygonBuilder and reads its state back. While
 * open the polygon grows; once closed it refuses taps, and a stroke or an address replaces it. In
 * a stroke, beginStroke sets the pixel origin, sampleStroke decides in pixels whether a move
 * counts, addStrokeVertex takes map coordinates and endStroke tries to close. thinnedPolygon is a
 * free function that needs no builder.
 */
#include "domain/territory/polygon_builder.h"

#include <QTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(QList<QPointF>)

namespace {

MapCoordinate at(double latitude, double longitude)
{
    return MapCoordinate{latitude, longitude};
}

} // namespace

class TestPolygonBuilder : public QObject {
    Q_OBJECT

private slots:
    void tapsAddVerticesUntilClosed();
    void closingNeedsThreeVertices();
    void strokeSamplesEveryTenPixels_data();
    void strokeSamplesEveryTenPixels();
    void strokeReplacesTheDrawing();
    void foundAddressStartsOverOnlyWhenClosed();
    void everyNewPolygonBumpsTheGeneration();
    void boundsArePlainMinimumAndMaximum();
    void thinningKeepsEndsAndBound_data();
    void thinningKeepsEndsAndBound();
};

void TestPolygonBuilder::tapsAddVerticesUntilClosed()
{
    PolygonBuilder polygon;
    QVERIFY(!polygon.canReset());
    QVERIFY(polygon.addTap(at(45.0, 9.0)));
    QVERIFY(polygon.canReset());
    QVERIFY(!polygon.canFit());
    QVERIFY(polygon.addTap(at(45.1, 9.0)));
    // Two vertices: the line and the flat polygon, "Fit area", but no closing yet.
    QVERIFY(polygon.canFit());
    QVERIFY(!polygon.canClose());
    QVERIFY(polygon.addTap(at(45.1, 9.1)));
    QVERIFY(polygon.close());
    QVERIFY(!polygon.canClose());
    // A closed polygon refuses the tap, and the comparison below shows that the refused vertex was
    // not stored.
    QVERIFY(!polygon.addTap(at(46.0, 10.0)));
    QCOMPARE(polygon.vertices(), (QList<MapCoordinate>{at(45.0, 9.0), at(45.1, 9.0), at(45.1, 9.1)}));
}

void TestPolygonBuilder::closingNeedsThreeVertices()
{
    PolygonBuilder polygon;
    polygon.addTap(at(1, 1));
    polygon.addTap(at(2, 2));
    // A refused close must leave the polygon open, so that further taps can still complete it.
    QVERIFY(!polygon.close());
    QVERIFY(!polygon.isClosed());
}

void TestPolygonBuilder::strokeSamplesEveryTenPixels_data()
{
    QTest::addColumn<QList<QPointF>>("moves");
    QTest::addColumn<int>("sampled");

    QTest::newRow("small steps add nothing") << QList<QPointF>{{3, 0}, {6, 0}, {9.9, 0}} << 0;
    QTest::newRow("exactly ten pixels is far enough") << QList<QPointF>{{10, 0}} << 1;
    // Distance counts from the last point taken, not from the previous move: 6 is too near 0, 12
    // is taken, 18 is only 6 away from 12, and 24 is taken, which makes two.
    QTest::newRow("measured from the last sampled point")
        << QList<QPointF>{{6, 0}, {12, 0}, {18, 0}, {24, 0}} << 2;
    // (7, 7) lies about 9.9 pixels from the origin and is skipped, while (8, 6) lies exactly 10
    // away and counts, though neither coordinate reaches ten.
    QTest::newRow("diagonal distance") << QList<QPointF>{{7, 7}, {8, 6}} << 1;
}

void TestPolygonBuilder::strokeSamplesEveryTenPixels()
{
    QFETCH(QList<QPointF>, moves);
    QFETCH(int, sampled);
    PolygonBuilder polygon;
    polygon.beginStroke(QPointF(0, 0));
    int taken = 0;
    for (const QPointF &point : moves)
        taken += polygon.sampleStroke(point) ? 1 : 0;
    QCOMPARE(taken, sampled);
}

void TestPolygonBuilder::strokeReplacesTheDrawing()
{
    PolygonBuilder polygon;
    for (int i = 0; i < 3; ++i)
        polygon.addTap(at(i, i));
    polygon.close();
    // Starting a stroke drops the closed triangle at once, before any stroke vertex arrives.
    polygon.beginStroke(QPointF(5, 5));
    QVERIFY(polygon.vertices().isEmpty());
    QVERIFY(!polygon.isClosed());
    QVERIFY(polygon.isStroking());
    polygon.addStrokeVertex(at(1, 1));
    polygon.addStrokeVertex(at(1, 2));
    // Fewer than three positions: the polygon stays open with what it has.
    QVERIFY(!polygon.endStroke());
    QVERIFY(!polygon.isStroking());
    QCOMPARE(polygon.vertices().size(), 2);
    QVERIFY(!polygon.isClosed());
}

void TestPolygonBuilder::foundAddressStartsOverOnlyWhenClosed()
{
    PolygonBuilder polygon;
    polygon.addTap(at(1, 1));
    polygon.addFoundAddress(at(2, 2));
    QCOMPARE(polygon.vertices().size(), 2);
    polygon.addTap(at(3, 3));
    polygon.close();
    // The closed triangle gives way to a new open polygon with this address as its only vertex;
    // the earlier address joined the open one as a second vertex.
    polygon.addFoundAddress(at(9, 9));
    QCOMPARE(polygon.vertices(), QList<MapCoordinate>{at(9, 9)});
    QVERIFY(!polygon.isClosed());
}

void TestPolygonBuilder::everyNewPolygonBumpsTheGeneration()
{
    PolygonBuilder polygon;
    quint64 seen = polygon.generation();
    // Tells whether the generation changed since the previous call, then moves the baseline, so
    // each check covers only the steps just before it.
    const auto bumped = [&] {
        const bool moved = polygon.generation() != seen;
        seen = polygon.generation();
        return moved;
    };
    for (int i = 0; i < 3; ++i)
        polygon.addTap(at(i, i));
    // Neither the first vertex, later ones nor closing count as a new polygon.
    QVERIFY(!bumped());
    polygon.close();
    QVERIFY(!bumped());
    polygon.addFoundAddress(at(5, 5));
    QVERIFY(bumped());
    // The previous address left an open polygon, so this one extends it and the generation stays.
    polygon.addFoundAddress(at(6, 6));
    QVERIFY(!bumped());
    polygon.beginStroke(QPointF());
    QVERIFY(bumped());
    polygon.reset();
    QVERIFY(bumped());
}

void TestPolygonBuilder::boundsArePlainMinimumAndMaximum()
{
    PolygonBuilder polygon;
    QVERIFY(!polygon.bounds());
    // The north-east corner mixes two taps, latitude 45.6 from the third and longitude 9.3 from
    // the first, so it matches no single vertex.
    polygon.addTap(at(45.5, 9.3));
    polygon.addTap(at(45.4, 9.1));
    polygon.addTap(at(45.6, 9.2));
    const std::optional<PolygonBuilder::Bounds> box = polygon.bounds();
    QVERIFY(box);
    QCOMPARE(box->southWest, at(45.4, 9.1));
    QCOMPARE(box->northEast, at(45.6, 9.3));
}

void TestPolygonBuilder::thinningKeepsEndsAndBound_data()
{
    QTest::addColumn<int>("vertices");
    QTest::addColumn<int>("bound");
    QTest::addColumn<int>("expected");

    QTest::newRow("within the bound stays whole") << 200 << 200 << 200;
    QTest::newRow("a long stroke") << 1234 << 200 << 200;
    // Going from 201 to 200 leaves out a single vertex, which must be neither the first nor the
    // last.
    QTest::newRow("one over") << 201 << 200 << 200;
    QTest::newRow("small bound") << 10 << 3 << 3;
}

void TestPolygonBuilder::thinningKeepsEndsAndBound()
{
    QFETCH(int, vertices);
    QFETCH(int, bound);
    QFETCH(int, expected);
    QList<MapCoordinate> drawn;
    // Latitude rises with each vertex, so the strict comparison at the end detects both a wrong
    // order and a repeated vertex.
    for (int i = 0; i < vertices; ++i)
        drawn.append(at(45.0 + i * 1e-4, 9.0));
    const QList<MapCoordinate> thinned = thinnedPolygon(drawn, bound);
    QCOMPARE(thinned.size(), expected);
    QCOMPARE(thinned.first(), drawn.first());
    QCOMPARE(thinned.last(), drawn.last());
    // In drawing order, each vertex one of the drawn ones, none twice.
    for (qsizetype i = 1; i < thinned.size(); ++i)
        QVERIFY(thinned.at(i).latitude > thinned.at(i - 1).latitude);
}

QTEST_GUILESS_MAIN(TestPolygonBuilder)
#include "tst_polygon_builder.moc"
