// The place writes as they are stored, the form validators and the live lists of the page.
#include "domain/admin/place_validators.h"
#include "domain/places/group.h"
#include "domain/places/location.h"
#include "domain/admin/groups_and_places.h"
#include "support/app_fixture.h"

#include "backend/documents.h"
#include "protocol/backend_error.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

// Coordinates, company and lists are checked through a real service on a fixture backend; the
// validators need no backend. Documents are written and read as the server where the test must not
// depend on the signed-in user's rights.
class TestAdminRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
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
    // There is no cleanup(): the previous fixture is destroyed by this assignment, after the new
    // one has been built.
    m_app = std::make_unique<AppFixture>();
}

DocumentSnapshot TestAdminRecords::stored(const QString &path, const QVariantMap &data)
{
    m_app->setAsServer(path, data);
    return DocumentSnapshot(&m_app->documents(), path, m_app->core().documents().get(Caller::server(), path));
}

// The service takes the company from whoever is signed in, so tests that write places or groups
// call this first. The member belongs to company "A", the id their checks expect.
QString TestAdminRecords::signInManager()
{
    const QString uid = m_app->createMember(u"A"_s, u"capo@alfa.example"_s, {{u"role"_s, u"admin"_s}});
    m_app->signIn(u"capo@alfa.example"_s);
    return uid;
}

void TestAdminRecords::validatorsRefuseBlanks_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("passes");

    QTest::newRow("empty") << QString() << false;
    QTest::newRow("three spaces") << u"   "_s << false;
    QTest::newRow("tab and newline") << u"\t\n"_s << false;
    // Blanks around a text do not make it blank, so this one passes.
    QTest::newRow("text with blanks around") << u"  Squadra  "_s << true;
}

void TestAdminRecords::validatorsRefuseBlanks()
{
    QFETCH(QString, value);
    QFETCH(bool, passes);
    // A validator returns a message, or nothing when the value is accepted, hence the negation.
    QCOMPARE(!validateGroupName(value).has_value(), passes);
    QCOMPARE(!validateLocationName(value).has_value(), passes);
    QCOMPARE(!validateLocationAddress(value).has_value(), passes);
    // The messages are dereferenced only here, where the checks above have shown that each
    // validator returned one.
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
    // Both coordinates are left unknown, as when an address is typed without a position being
    // found.
    await(service.addLocation({u"Magazzino"_s, u"Via Po 3, Torino"_s, std::nullopt, std::nullopt}));
    const QuerySnapshot added = await(m_app->documents().collection(u"locations"_s)
                                          .where(u"companyId"_s, FilterOp::Equal, u"A"_s).get());
    QCOMPARE(added.size(), 1);
    const QVariantMap data = *m_app->readAsServer(added.docs().first().path());
    // The keys must exist while their values are invalid: null is stored, which is not the same as
    // leaving the fields out.
    QVERIFY(data.contains(u"lat"_s) && data.contains(u"lng"_s));
    QVERIFY(!data.value(u"lat"_s).isValid());
    QVERIFY(!data.value(u"lng"_s).isValid());
    QCOMPARE(data.value(u"name"_s).toString(), u"Magazzino"_s);

    await(service.updateLocation(added.docs().first().id(), {u"Magazzino"_s, u"Via Po 3"_s, 45.06, 7.69}));
    const QVariantMap updated = *m_app->readAsServer(added.docs().first().path());
    QCOMPARE(updated.value(u"lat"_s).toDouble(), 45.06);
    // The update is given no company, so this shows that it leaves the stored one in place instead
    // of replacing the whole document.
    QCOMPARE(updated.value(u"companyId"_s).toString(), u"A"_s);
}

void TestAdminRecords::addWithoutCompanyFails()
{
    // An account without a users document has no company to write under.
    m_app->createAccount(u"solo@example.com"_s);
    m_app->signIn(u"solo@example.com"_s);
    const GroupsAndPlacesService service(*m_app->backend);
    const std::exception_ptr group = errorOf(service.addGroup(u"Squadra"_s));
    const std::exception_ptr place = errorOf(service.addLocation({u"Sede"_s, u"Via Roma"_s, {}, {}}));
    // Groups and places must fail alike. The stored exception is thrown again because its text can
    // only be reached by catching it.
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
    // Two documents the list has to leave out: one of another company, and one of this company
    // whose name is a number.
    m_app->setAsServer(u"groups/other"_s, {{u"companyId"_s, u"B"_s}, {u"name"_s, u"Altrui"_s}});
    m_app->setAsServer(u"groups/broken"_s, {{u"companyId"_s, u"A"_s}, {u"name"_s, 7}});
    GroupsAndPlacesLists lists(*m_app->backend);
    await(lists.start());
    QVERIFY(lists.groups().started);
    // The list is also empty before the first answer arrives, so the emptiness check means
    // something only after waiting has ended.
    QTRY_VERIFY(!lists.groups().waiting);
    QVERIFY(lists.groups().records.isEmpty());

    const GroupsAndPlacesService service(*m_app->backend);
    await(service.addGroup(u"Squadra sud"_s));
    // The list is not told about the write; it changes when the live query reports it, so each
    // step waits for the result.
    QTRY_COMPARE(lists.groups().records.size(), 1);
    const QString id = lists.groups().records.first().id;
    await(service.renameGroup(id, u"Squadra centro"_s));
    QTRY_COMPARE(lists.groups().records.first().name, u"Squadra centro"_s);
    await(service.deleteGroup(id));
    QTRY_VERIFY(lists.groups().records.isEmpty());
    QVERIFY(lists.locations().records.isEmpty());
    // The unreadable group was skipped without turning into an error for the whole list.
    QVERIFY(lists.groups().error.isEmpty());
}

QTEST_GUILESS_MAIN(TestAdminRecords)
#include "tst_admin_records.moc"
