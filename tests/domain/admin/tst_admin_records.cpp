// Group and work-place records as the page reads them, the place writes as they are stored,
// and the form validators.
#include "domain/admin/admin_records.h"
#include "domain/admin/groups_and_places.h"
#include "support/app_fixture.h"

#include "backend/documents.h"
#include "protocol/backend_error.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

using OptionalDouble = std::optional<double>;
Q_DECLARE_METATYPE(OptionalDouble)

class TestAdminRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void groupReader_data();
    void groupReader();
    void locationCoordinates_data();
    void locationCoordinates();
    void wrongKindsAreRefused_data();
    void wrongKindsAreRefused();
    void validatorsRefuseBlanks_data();
    void validatorsRefuseBlanks();
    void unknownCoordinatesAreStoredAsNull();
    void addWithoutCompanyFails();
    void listsFollowTheCompanyLive();

private:
    DocumentSnapshot stored(const QString &path, const QVariantMap &data);
    QString signInManager();

    std::unique_ptr<AppFixture> m_app;
};

void TestAdminRecords::init()
{
    m_app = std::make_unique<AppFixture>();
}

DocumentSnapshot TestAdminRecords::stored(const QString &path, const QVariantMap &data)
{
    m_app->setAsServer(path, data);
    return DocumentSnapshot(&m_app->documents(), path, m_app->core().documents().get(Caller::server(), path));
}

QString TestAdminRecords::signInManager()
{
    const QString uid = m_app->createMember(u"A"_s, u"capo@alfa.example"_s, {{u"role"_s, u"admin"_s}});
    m_app->signIn(u"capo@alfa.example"_s);
    return uid;
}

void TestAdminRecords::groupReader_data()
{
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<QString>("name");

    QTest::newRow("name and company") << QVariantMap{{u"companyId"_s, u"A"_s}, {u"name"_s, u"Squadra nord"_s}}
                                      << u"Squadra nord"_s;
    QTest::newRow("blank name kept as stored") << QVariantMap{{u"name"_s, u"   "_s}} << u"   "_s;
    QTest::newRow("missing name") << QVariantMap{{u"companyId"_s, u"A"_s}} << QString();
    QTest::newRow("null name") << QVariantMap{{u"name"_s, QVariant()}} << QString();
}

void TestAdminRecords::groupReader()
{
    QFETCH(QVariantMap, data);
    QFETCH(QString, name);
    const Group group = Group::fromSnapshot(stored(u"groups/g1"_s, data));
    QCOMPARE(group.id, u"g1"_s);
    QCOMPARE(group.name, name);
}

void TestAdminRecords::locationCoordinates_data()
{
    QTest::addColumn<QVariant>("lat");
    QTest::addColumn<OptionalDouble>("expected");

    QTest::newRow("double") << QVariant(45.07) << OptionalDouble(45.07);
    QTest::newRow("integer") << QVariant(qint64(45)) << OptionalDouble(45.0);
    QTest::newRow("stored 0.0 of older documents") << QVariant(0.0) << OptionalDouble(0.0);
    QTest::newRow("null stays unknown") << QVariant() << OptionalDouble();
}

void TestAdminRecords::locationCoordinates()
{
    QFETCH(QVariant, lat);
    QFETCH(OptionalDouble, expected);
    const Location location = Location::fromSnapshot(stored(
        u"locations/l1"_s,
        {{u"companyId"_s, u"A"_s}, {u"name"_s, u"Sede"_s}, {u"address"_s, u"Via Roma 1"_s}, {u"lat"_s, lat}, {u"lng"_s, lat}}));
    QCOMPARE(location.name, u"Sede"_s);
    QCOMPARE(location.address, u"Via Roma 1"_s);
    QCOMPARE(location.lat, expected);
    QCOMPARE(location.lng, expected);

    const Location bare = Location::fromSnapshot(stored(u"locations/l2"_s, {{u"companyId"_s, u"A"_s}}));
    QCOMPARE(bare.name, QString());
    QCOMPARE(bare.address, QString());
    QVERIFY(!bare.lat && !bare.lng);
}

void TestAdminRecords::wrongKindsAreRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QVariantMap>("data");

    QTest::newRow("group name a number") << u"groups/g"_s << QVariantMap{{u"name"_s, 3}};
    QTest::newRow("group company a list") << u"groups/g"_s << QVariantMap{{u"companyId"_s, QVariantList{u"A"_s}}};
    QTest::newRow("place name a flag") << u"locations/l"_s << QVariantMap{{u"name"_s, true}};
    QTest::newRow("place latitude a text") << u"locations/l"_s << QVariantMap{{u"lat"_s, u"45.1"_s}};
    QTest::newRow("place address a number") << u"locations/l"_s << QVariantMap{{u"address"_s, 12}};
}

void TestAdminRecords::wrongKindsAreRefused()
{
    QFETCH(QString, path);
    QFETCH(QVariantMap, data);
    const DocumentSnapshot snapshot = stored(path, data);
    if (path.startsWith(u"groups"))
        QVERIFY_THROWS_EXCEPTION(BackendError, Group::fromSnapshot(snapshot));
    else
        QVERIFY_THROWS_EXCEPTION(BackendError, Location::fromSnapshot(snapshot));
}

void TestAdminRecords::validatorsRefuseBlanks_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("passes");

    QTest::newRow("empty") << QString() << false;
    QTest::newRow("three spaces") << u"   "_s << false;
    QTest::newRow("tab and newline") << u"\t\n"_s << false;
    QTest::newRow("text with blanks around") << u"  Squadra  "_s << true;
}

void TestAdminRecords::validatorsRefuseBlanks()
{
    QFETCH(QString, value);
    QFETCH(bool, passes);
    QCOMPARE(!validateGroupName(value).has_value(), passes);
    QCOMPARE(!validateLocationName(value).has_value(), passes);
    QCOMPARE(!validateLocationAddress(value).has_value(), passes);
    if (!passes) {
        QCOMPARE(*validateGroupName(value), u"Inserisci il nome del gruppo"_s);
        QCOMPARE(*validateLocationName(value), u"Inserisci il nome del luogo"_s);
        QCOMPARE(*validateLocationAddress(value), u"Inserisci l'indirizzo"_s);
    }
}

void TestAdminRecords::unknownCoordinatesAreStoredAsNull()
{
    signInManager();
    const GroupsAndPlacesService service(*m_app->backend);
    await(service.addLocation({u"Magazzino"_s, u"Via Po 3, Torino"_s, std::nullopt, std::nullopt}));
    const QuerySnapshot added = await(m_app->documents().collection(u"locations"_s)
                                          .where(u"companyId"_s, FilterOp::Equal, u"A"_s).get());
    QCOMPARE(added.size(), 1);
    const QVariantMap data = *m_app->readAsServer(added.docs().first().path());
    QVERIFY(data.contains(u"lat"_s) && data.contains(u"lng"_s));
    QVERIFY(!data.value(u"lat"_s).isValid());
    QVERIFY(!data.value(u"lng"_s).isValid());
    QCOMPARE(data.value(u"name"_s).toString(), u"Magazzino"_s);

    await(service.updateLocation(added.docs().first().id(), {u"Magazzino"_s, u"Via Po 3"_s, 45.06, 7.69}));
    const QVariantMap updated = *m_app->readAsServer(added.docs().first().path());
    QCOMPARE(updated.value(u"lat"_s).toDouble(), 45.06);
    QCOMPARE(updated.value(u"companyId"_s).toString(), u"A"_s);
}

void TestAdminRecords::addWithoutCompanyFails()
{
    m_app->createAccount(u"solo@example.com"_s);
    m_app->signIn(u"solo@example.com"_s);
    const GroupsAndPlacesService service(*m_app->backend);
    const std::exception_ptr group = errorOf(service.addGroup(u"Squadra"_s));
    const std::exception_ptr place = errorOf(service.addLocation({u"Sede"_s, u"Via Roma"_s, {}, {}}));
    for (const std::exception_ptr &error : {group, place}) {
        QVERIFY(error);
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &thrown) {
            QCOMPARE(QString::fromUtf8(thrown.what()), u"Company ID not found"_s);
        }
    }
}

void TestAdminRecords::listsFollowTheCompanyLive()
{
    signInManager();
    m_app->setAsServer(u"groups/other"_s, {{u"companyId"_s, u"B"_s}, {u"name"_s, u"Altrui"_s}});
    m_app->setAsServer(u"groups/broken"_s, {{u"companyId"_s, u"A"_s}, {u"name"_s, 7}});
    GroupsAndPlacesLists lists(*m_app->backend);
    await(lists.start());
    QVERIFY(lists.groups().started);
    QTRY_VERIFY(!lists.groups().waiting);
    QVERIFY(lists.groups().records.isEmpty());

    const GroupsAndPlacesService service(*m_app->backend);
    await(service.addGroup(u"Squadra sud"_s));
    QTRY_COMPARE(lists.groups().records.size(), 1);
    const QString id = lists.groups().records.first().id;
    await(service.renameGroup(id, u"Squadra centro"_s));
    QTRY_COMPARE(lists.groups().records.first().name, u"Squadra centro"_s);
    await(service.deleteGroup(id));
    QTRY_VERIFY(lists.groups().records.isEmpty());
    QVERIFY(lists.locations().records.isEmpty());
    QVERIFY(lists.groups().error.isEmpty());
}

QTEST_GUILESS_MAIN(TestAdminRecords)
#include "tst_admin_records.moc"
