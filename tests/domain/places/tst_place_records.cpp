// Group and work-place records as every subsystem reads them.
#include "domain/company/record_fields.h"
#include "domain/places/group.h"
#include "domain/places/location.h"
#include "support/app_fixture.h"

#include "backend/documents.h"
#include "protocol/backend_error.h"

#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

using OptionalDouble = std::optional<double>;
Q_DECLARE_METATYPE(OptionalDouble)

class TestPlaceRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs init() and cleanup() around each data row, so no row sees documents stored by
    // another.
    void init() { m_app = std::make_unique<AppFixture>(); }
    void cleanup() { m_app.reset(); }
    void groupReader_data();
    void groupReader();
    void shownGroup();
    void locationCoordinates_data();
    void locationCoordinates();
    void wrongKindsAreRefused_data();
    void wrongKindsAreRefused();

private:
    // Writes the data and reads it back as the server, so the readers get values that went through
    // the document store, not the map built by the test. The snapshot is given the address of the
    // fixture's documents; use it only within the same test, before cleanup() resets m_app.
    DocumentSnapshot stored(const QString &path, const QVariantMap &data)
    {
        m_app->setAsServer(path, data);
        return DocumentSnapshot(&m_app->documents(), path, m_app->core().documents().get(Caller::server(), path));
    }

    std::unique_ptr<AppFixture> m_app;
};

void TestPlaceRecords::groupReader_data()
{
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<QString>("name");

    QTest::newRow("name and company") << QVariantMap{{u"companyId"_s, u"A"_s}, {u"name"_s, u"Squadra nord"_s}}
                                      << u"Squadra nord"_s;
    // The plain reader does not trim: three spaces come back as three spaces. Trimming belongs to
    // shownFromSnapshot().
    QTest::newRow("blank name kept as stored") << QVariantMap{{u"name"_s, u"   "_s}} << u"   "_s;
    QTest::newRow("missing name") << QVariantMap{{u"companyId"_s, u"A"_s}} << QString();
    // A stored null reads like a missing name and is not refused as a wrong type.
    QTest::newRow("null name") << QVariantMap{{u"name"_s, QVariant()}} << QString();
}

void TestPlaceRecords::groupReader()
{
    QFETCH(QVariantMap, data);
    QFETCH(QString, name);
    const Group group = Group::fromSnapshot(stored(u"groups/g1"_s, data));
    // The id comes from the last part of the path, "groups/g1", not from the data.
    QCOMPARE(group.id, u"g1"_s);
    QCOMPARE(group.name, name);
}

// Choices and labels never refuse a group: a name of another type reads as none.
void TestPlaceRecords::shownGroup()
{
    QCOMPARE(Group::shownFromSnapshot(stored(u"groups/g1"_s, {{u"name"_s, u"  Nord "_s}})).name, u"Nord"_s);
    QCOMPARE(Group::shownFromSnapshot(stored(u"groups/g2"_s, {{u"name"_s, 7}})).name, QString());
    // A document without fields still gives a group with its id.
    QCOMPARE(Group::shownFromSnapshot(stored(u"groups/g3"_s, {})).id, u"g3"_s);
}

void TestPlaceRecords::locationCoordinates_data()
{
    QTest::addColumn<QVariant>("lat");
    QTest::addColumn<OptionalDouble>("expected");

    QTest::newRow("double") << QVariant(45.07) << OptionalDouble(45.07);
    QTest::newRow("integer") << QVariant(qint64(45)) << OptionalDouble(45.0);
    // Zero is a known coordinate and must not be mixed up with an unknown one: the optional holds
    // 0.0 and is not empty.
    QTest::newRow("stored 0.0 of older documents") << QVariant(0.0) << OptionalDouble(0.0);
    QTest::newRow("null stays unknown") << QVariant() << OptionalDouble();
}

void TestPlaceRecords::locationCoordinates()
{
    QFETCH(QVariant, lat);
    QFETCH(OptionalDouble, expected);
    // The same value goes into both coordinates, so one column covers lat and lng.
    const Location location = Location::fromSnapshot(stored(
        u"locations/l1"_s,
        {{u"companyId"_s, u"A"_s}, {u"name"_s, u"Sede"_s}, {u"address"_s, u"Via Roma 1"_s}, {u"lat"_s, lat}, {u"lng"_s, lat}}));
    QCOMPARE(location.name, u"Sede"_s);
    QCOMPARE(location.address, u"Via Roma 1"_s);
    QCOMPARE(location.lat, expected);
    QCOMPARE(location.lng, expected);

    // Only the company is stored here: the texts read as empty and both coordinates as unknown.
    const Location bare = Location::fromSnapshot(stored(u"locations/l2"_s, {{u"companyId"_s, u"A"_s}}));
    QCOMPARE(bare.name, QString());
    QCOMPARE(bare.address, QString());
    QVERIFY(!bare.lat && !bare.lng);
}

void TestPlaceRecords::wrongKindsAreRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QVariantMap>("data");

    QTest::newRow("group name a number") << u"groups/g"_s << QVariantMap{{u"name"_s, 3}};
    // The company id is checked too, although the tests above compare only id and name.
    QTest::newRow("group company a list") << u"groups/g"_s << QVariantMap{{u"companyId"_s, QVariantList{u"A"_s}}};
    QTest::newRow("place name a flag") << u"locations/l"_s << QVariantMap{{u"name"_s, true}};
    // A stored record is read more strictly than a place reply: latitude as text is refused here,
    // while PlaceAutocompleteService::readDetailsReply() parses it.
    QTest::newRow("place latitude a text") << u"locations/l"_s << QVariantMap{{u"lat"_s, u"45.1"_s}};
    QTest::newRow("place address a number") << u"locations/l"_s << QVariantMap{{u"address"_s, 12}};
}

void TestPlaceRecords::wrongKindsAreRefused()
{
    QFETCH(QString, path);
    QFETCH(QVariantMap, data);
    // The snapshot is made outside the macros, so an error from storing or fetching cannot pass
    // for the reader's refusal.
    const DocumentSnapshot snapshot = stored(path, data);
    // The start of the path decides which reader has to refuse the data; a new row needs a path
    // that begins with the right collection.
    if (path.startsWith(u"groups"))
        QVERIFY_THROWS_EXCEPTION(BackendError, Group::fromSnapshot(snapshot));
    else
        QVERIFY_THROWS_EXCEPTION(BackendError, Location::fromSnapshot(snapshot));
}

QTEST_GUILESS_MAIN(TestPlaceRecords)
#include "tst_place_records.moc"
