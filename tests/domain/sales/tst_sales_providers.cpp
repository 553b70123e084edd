#include "domain/sales/appointments_provider.h"
#include "domain/sales/clients_provider.h"
#include "domain/sales/sample_products_provider.h"
#include "domain/sales/warehouse_provider.h"
#include "support/app_fixture.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

const QString kFirstEmail = u"primo@example.com"_s;
const QString kSecondEmail = u"secondo@example.com"_s;

enum class HolderKind { SampleProducts, Clients, Appointments, Warehouse };

struct HolderCase {
    QString collection;
    // Empty for holders that keep the backend's order.
    QString newestFirstField;
};

HolderCase caseOf(HolderKind kind)
{
    switch (kind) {
    case HolderKind::SampleProducts:
        return {u"sample_products"_s, {}};
    case HolderKind::Clients:
        return {u"clients"_s, {}};
    case HolderKind::Appointments:
        return {u"appointments"_s, u"date"_s};
    case HolderKind::Warehouse:
        return {u"warehouse_entries"_s, u"createdAt"_s};
    }
    return {};
}

std::unique_ptr<CompanyCollectionHolder> makeHolder(HolderKind kind, Backend &backend)
{
    switch (kind) {
    case HolderKind::SampleProducts:
        return std::make_unique<SampleProductsProvider>(backend);
    case HolderKind::Clients:
        return std::make_unique<ClientsProvider>(backend);
    case HolderKind::Appointments:
        return std::make_unique<AppointmentsProvider>(backend);
    case HolderKind::Warehouse:
        return std::make_unique<WarehouseProvider>(backend);
    }
    return nullptr;
}

QStringList idsOf(const QList<DocumentSnapshot> &documents)
{
    QStringList ids;
    for (const DocumentSnapshot &document : documents)
        ids.append(document.id());
    return ids;
}

QStringList sorted(QStringList ids)
{
    ids.sort();
    return ids;
}

QVariant dayOf(int day)
{
    const QDateTime morning(QDate(2024, 3, day), QTime(9, 0), Qt::UTC);
    return QVariant::fromValue(Timestamp::fromDateTime(morning));
}

} // namespace

Q_DECLARE_METATYPE(HolderKind)

class TestSalesProviders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup() { m_app.reset(); }

    void listsOwnCompanyNewestFirst_data() { holderKinds(); }
    void listsOwnCompanyNewestFirst();
    void followsLiveAdd_data() { holderKinds(); }
    void followsLiveAdd();
    void endsLoadingWithoutCompany_data();
    void endsLoadingWithoutCompany();
    void restartsForAnotherCompanyUser_data();
    void restartsForAnotherCompanyUser();
    void signOutEmptiesAtOnce_data() { holderKinds(); }
    void signOutEmptiesAtOnce();
    void signInAfterRestoreLoadsTheCompany();
    void refusedStreamEndsLoadingEmpty();

private:
    void holderKinds();
    // Documents of c1 seeded out of order (day 5, 20, 12) and one of c2 (day 25).
    void seedDocuments(const HolderCase &holderCase);
    QVariantMap documentOf(const HolderCase &holderCase, const QString &companyId, int day) const;
    void waitLoaded(CompanyCollectionHolder &holder);

    std::unique_ptr<AppFixture> m_app;
};

void TestSalesProviders::init()
{
    m_app = std::make_unique<AppFixture>();
    m_app->createMember(u"c1"_s, kFirstEmail);
    m_app->createMember(u"c2"_s, kSecondEmail);
}

void TestSalesProviders::holderKinds()
{
    QTest::addColumn<HolderKind>("kind");
    QTest::newRow("sample_products") << HolderKind::SampleProducts;
    QTest::newRow("clients") << HolderKind::Clients;
    QTest::newRow("appointments") << HolderKind::Appointments;
    QTest::newRow("warehouse_entries") << HolderKind::Warehouse;
}

QVariantMap TestSalesProviders::documentOf(const HolderCase &holderCase, const QString &companyId,
                                           int day) const
{
    QVariantMap data{{u"companyId"_s, companyId}, {u"name"_s, u"Voce %1"_s.arg(day)}};
    if (!holderCase.newestFirstField.isEmpty())
        data.insert(holderCase.newestFirstField, dayOf(day));
    return data;
}

void TestSalesProviders::seedDocuments(const HolderCase &holderCase)
{
    const QString prefix = holderCase.collection % u'/';
    m_app->setAsServer(prefix % u"d05"_s, documentOf(holderCase, u"c1"_s, 5));
    m_app->setAsServer(prefix % u"d20"_s, documentOf(holderCase, u"c1"_s, 20));
    m_app->setAsServer(prefix % u"d12"_s, documentOf(holderCase, u"c1"_s, 12));
    m_app->setAsServer(prefix % u"other25"_s, documentOf(holderCase, u"c2"_s, 25));
}

void TestSalesProviders::waitLoaded(CompanyCollectionHolder &holder)
{
    QTRY_VERIFY(!holder.isLoading());
}

void TestSalesProviders::listsOwnCompanyNewestFirst()
{
    QFETCH(HolderKind, kind);
    const HolderCase holderCase = caseOf(kind);
    seedDocuments(holderCase);
    m_app->signIn(kFirstEmail);

    const auto holder = makeHolder(kind, *m_app->backend);
    QSignalSpy changes(holder.get(), &CompanyCollectionHolder::changed);
    QVERIFY(holder->isLoading());
    waitLoaded(*holder);

    const QStringList ids = idsOf(holder->documents());
    if (holderCase.newestFirstField.isEmpty())
        QCOMPARE(sorted(ids), (QStringList{u"d05"_s, u"d12"_s, u"d20"_s}));
    else
        QCOMPARE(ids, (QStringList{u"d20"_s, u"d12"_s, u"d05"_s}));
    QVERIFY(changes.count() >= 1);
}

void TestSalesProviders::followsLiveAdd()
{
    QFETCH(HolderKind, kind);
    const HolderCase holderCase = caseOf(kind);
    seedDocuments(holderCase);
    m_app->signIn(kFirstEmail);
    const auto holder = makeHolder(kind, *m_app->backend);
    waitLoaded(*holder);

    // Another company's write must not show; the member's own write must, in its place.
    m_app->setAsServer(holderCase.collection % u"/other26"_s, documentOf(holderCase, u"c2"_s, 26));
    const DocumentRef added = await(
        m_app->documents().collection(holderCase.collection).add(documentOf(holderCase, u"c1"_s, 15)));

    QTRY_COMPARE(holder->documents().size(), 4);
    const QStringList ids = idsOf(holder->documents());
    if (holderCase.newestFirstField.isEmpty())
        QCOMPARE(sorted(ids), sorted({u"d05"_s, u"d12"_s, u"d20"_s, added.id()}));
    else
        QCOMPARE(ids, (QStringList{u"d20"_s, added.id(), u"d12"_s, u"d05"_s}));
    QVERIFY(!holder->isLoading());
}

void TestSalesProviders::endsLoadingWithoutCompany_data()
{
    QTest::addColumn<HolderKind>("kind");
    QTest::addColumn<QString>("signedInEmail");
    const QString noProfile = u"senza-profilo@example.com"_s;
    QTest::newRow("signed out") << HolderKind::Appointments << QString();
    QTest::newRow("signed out, clients") << HolderKind::Clients << QString();
    QTest::newRow("no users document") << HolderKind::Warehouse << noProfile;
    QTest::newRow("no users document, samples") << HolderKind::SampleProducts << noProfile;
}

void TestSalesProviders::endsLoadingWithoutCompany()
{
    QFETCH(HolderKind, kind);
    QFETCH(QString, signedInEmail);
    seedDocuments(caseOf(kind));
    if (!signedInEmail.isEmpty()) {
        m_app->createAccount(signedInEmail);
        m_app->signIn(signedInEmail);
    }

    const auto holder = makeHolder(kind, *m_app->backend);
    QSignalSpy changes(holder.get(), &CompanyCollectionHolder::changed);
    QVERIFY(holder->isLoading());
    QTRY_COMPARE(changes.count(), 1);
    QVERIFY(!holder->isLoading());
    QVERIFY(holder->documents().isEmpty());
}

void TestSalesProviders::restartsForAnotherCompanyUser_data()
{
    QTest::addColumn<HolderKind>("kind");
    QTest::addColumn<bool>("waitForFirstCompany");
    QTest::newRow("appointments, loaded") << HolderKind::Appointments << true;
    QTest::newRow("appointments, still loading") << HolderKind::Appointments << false;
    QTest::newRow("clients, loaded") << HolderKind::Clients << true;
    QTest::newRow("warehouse, still loading") << HolderKind::Warehouse << false;
}

void TestSalesProviders::restartsForAnotherCompanyUser()
{
    QFETCH(HolderKind, kind);
    QFETCH(bool, waitForFirstCompany);
    seedDocuments(caseOf(kind));
    m_app->signIn(kFirstEmail);
    const auto holder = makeHolder(kind, *m_app->backend);
    if (waitForFirstCompany) {
        waitLoaded(*holder);
        QCOMPARE(holder->documents().size(), 3);
    }

    m_app->signIn(kSecondEmail);
    QVERIFY(holder->documents().isEmpty());
    QVERIFY(holder->isLoading());
    QStringList seenAfterSwitch;
    connect(holder.get(), &CompanyCollectionHolder::changed, this,
            [&] { seenAfterSwitch += idsOf(holder->documents()); });

    QTRY_COMPARE(idsOf(holder->documents()), QStringList{u"other25"_s});
    QVERIFY(!holder->isLoading());
    const QSet<QString> seen(seenAfterSwitch.cbegin(), seenAfterSwitch.cend());
    QVERIFY2(seen == QSet<QString>{u"other25"_s}, qPrintable(seenAfterSwitch.join(u',')));
}

void TestSalesProviders::signOutEmptiesAtOnce()
{
    QFETCH(HolderKind, kind);
    const HolderCase holderCase = caseOf(kind);
    seedDocuments(holderCase);
    m_app->signIn(kFirstEmail);
    const auto holder = makeHolder(kind, *m_app->backend);
    waitLoaded(*holder);
    QSignalSpy changes(holder.get(), &CompanyCollectionHolder::changed);

    await(m_app->accounts().signOut());
    QVERIFY(holder->documents().isEmpty());
    QVERIFY(!holder->isLoading());
    QCOMPARE(changes.count(), 1);

    // The old company's listener is gone: a new document of c1 reaches nobody, and the next
    // user's company arrives alone.
    m_app->setAsServer(holderCase.collection % u"/late"_s, documentOf(holderCase, u"c1"_s, 28));
    m_app->signIn(kSecondEmail);
    QTRY_COMPARE(idsOf(holder->documents()), QStringList{u"other25"_s});
}

// A holder built before anybody signed in (the program at its start) follows the first sign-in.
void TestSalesProviders::signInAfterRestoreLoadsTheCompany()
{
    seedDocuments(caseOf(HolderKind::Appointments));
    AppointmentsProvider holder(*m_app->backend);
    waitLoaded(holder);
    QVERIFY(holder.documents().isEmpty());

    m_app->signIn(kFirstEmail);
    QTRY_COMPARE(idsOf(holder.documents()), (QStringList{u"d20"_s, u"d12"_s, u"d05"_s}));
}

// The rules judge the users document as it is now: once the member is moved to another company,
// the listener on the old one is refused at its next change.
void TestSalesProviders::refusedStreamEndsLoadingEmpty()
{
    const HolderCase holderCase = caseOf(HolderKind::Clients);
    seedDocuments(holderCase);
    const User user = m_app->signIn(kFirstEmail);
    ClientsProvider holder(*m_app->backend);
    QTRY_COMPARE(holder.documents().size(), 3);

    m_app->mergeAsServer(u"users/"_s % user.uid, {{u"companyId"_s, u"c2"_s}});
    m_app->setAsServer(holderCase.collection % u"/d30"_s, documentOf(holderCase, u"c1"_s, 30));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^Errore nel caricamento di clients: "_s));
    QTRY_VERIFY(holder.documents().isEmpty());
    QVERIFY(!holder.isLoading());
}

QTEST_GUILESS_MAIN(TestSalesProviders)
#include "tst_sales_providers.moc"
