/*
 * Runs the same checks over four live list providers, to see that each shows only the signed-in
 * member's company and follows new documents, sign-in and sign-out. HolderKind selects collection
 * and expected order through caseOf and the provider through makeHolder, and Holder hides the
 * concrete type behind two functions. Each test seeds documents before anybody signs in, then
 * watches ids and loading state while events arrive. The last two tests use one provider directly.
 * The fixture is built again for every table row, so no session or document carries over.
 */
#include "domain/sales/appointments_provider.h"
#include "domain/sales/sales_records.h"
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

// Expected behaviour of one kind. The tests only ask whether the field name is empty, which
// decides between comparing ids in order and comparing them as a set.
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

// A holder of any kind, seen through what every kind shares.
struct Holder {
    // Owns the provider. The two functions below hold a raw pointer to the same object, so they
    // may be called only while this pointer keeps it alive.
    std::unique_ptr<CompanyLiveListBase> list;
    std::function<QStringList()> ids;
    std::function<bool()> isLoading;

    CompanyLiveListBase *get() const { return list.get(); }
};

template<typename Provider>
Holder holderOf(std::unique_ptr<Provider> provider)
{
    // Taken before the move in the return statement, after which the parameter is empty. The
    // object itself does not move, so the lambdas can go on using this address.
    Provider *raw = provider.get();
    return {std::move(provider),
            [raw] {
                QStringList ids;
                // Works for any provider whose list() gives records with an id, which is what lets
                // one template serve the four kinds.
                for (const auto &record : raw->list())
                    ids.append(record.id);
                return ids;
            },
            [raw] { return raw->isLoading(); }};
}

Holder makeHolder(HolderKind kind, Backend &backend)
{
    switch (kind) {
    case HolderKind::SampleProducts:
        return holderOf(std::make_unique<SampleProductsProvider>(backend));
    case HolderKind::Clients:
        return holderOf(std::make_unique<ClientsProvider>(backend));
    case HolderKind::Appointments:
        return holderOf(std::make_unique<AppointmentsProvider>(backend));
    case HolderKind::Warehouse:
        return holderOf(std::make_unique<WarehouseProvider>(backend));
    }
    return {};
}

// Takes a copy so that the caller's list keeps its order, and serves the kinds for which no order
// is promised.
QStringList sorted(QStringList ids)
{
    ids.sort();
    return ids;
}

// A fixed UTC time makes the day number alone decide which record is newer.
QDateTime morningOf(int day)
{
    return QDateTime(QDate(2024, 3, day), QTime(9, 0), Qt::UTC);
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
    // Fills the table for tests that run once per kind; their _data slots only forward to it.
    void holderKinds();
    // Documents of c1 seeded out of order (day 5, 20, 12) and one of c2 (day 25).
    void seedDocuments(HolderKind kind);
    QVariantMap documentOf(HolderKind kind, const QString &id, const QString &companyId, int day) const;
    void waitLoaded(const Holder &holder);

    std::unique_ptr<AppFixture> m_app;
};

// A member is an account with a company. The tests that need a user without one call createAccount
// instead.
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

QVariantMap TestSalesProviders::documentOf(HolderKind kind, const QString &id, const QString &companyId,
                                           int day) const
{
    // The day is padded to two digits, so day 5 becomes "Voce 05" and sorting by name agrees with
    // sorting by day.
    const QString name = u"Voce %1"_s.arg(day, 2, 10, QChar(u'0'));
    // Used as the record itself for sample products and as the embedded product of a warehouse
    // entry.
    const SampleProduct product{id, name, QString(), 1, companyId, std::nullopt, std::nullopt};
    switch (kind) {
    case HolderKind::SampleProducts:
        return product.toJson();
    case HolderKind::Clients:
        return Client{id, name, QString(), QString(), companyId, {}, {}, {}, {}}.toJson();
    case HolderKind::Appointments:
        // An appointment's date is stored as wall-clock text, so it is handed over in local time.
        // The shift does not change which day is newer.
        return Appointment{id, u"client-"_s % companyId, {}, morningOf(day).toLocalTime(), QString(), {}, companyId, {}, {}}
            .toJson();
    case HolderKind::Warehouse:
        // Both times are set on purpose: an entry without them asks for the server's time when
        // written, and the day could no longer decide the order.
        return WarehouseEntry{id, id, product, 1, WarehouseEntryType::Addition, companyId, {}, {},
                              morningOf(day), morningOf(day)}
            .toJson();
    }
    return {};
}

// The ids follow the day numbers, so newest first is the reverse of id order and also differs from
// the order of writing. The record of c2 is the newest, so if it leaked in it would stand first.
void TestSalesProviders::seedDocuments(HolderKind kind)
{
    const QString prefix = caseOf(kind).collection % u'/';
    m_app->setAsServer(prefix % u"d05"_s, documentOf(kind, u"d05"_s, u"c1"_s, 5));
    m_app->setAsServer(prefix % u"d20"_s, documentOf(kind, u"d20"_s, u"c1"_s, 20));
    m_app->setAsServer(prefix % u"d12"_s, documentOf(kind, u"d12"_s, u"c1"_s, 12));
    m_app->setAsServer(prefix % u"other25"_s, documentOf(kind, u"other25"_s, u"c2"_s, 25));
    // The clients the appointments are joined with.
    for (const QString company : {u"c1"_s, u"c2"_s}) {
        // Other kinds need no joined clients, and for the clients kind these documents would be
        // extra rows that upset the expected counts.
        if (kind != HolderKind::Appointments)
            break;
        const Client client{u"client-"_s % company, u"Cliente"_s, QString(), QString(), company, {}, {}, {}, {}};
        m_app->setAsServer(u"clients/"_s % client.id, client.toJson());
    }
}

void TestSalesProviders::waitLoaded(const Holder &holder)
{
    QTRY_VERIFY(!holder.isLoading());
}

// The plain case: the member is signed in before the holder exists, and the holder has to load by
// itself.
void TestSalesProviders::listsOwnCompanyNewestFirst()
{
    QFETCH(HolderKind, kind);
    const HolderCase holderCase = caseOf(kind);
    seedDocuments(kind);
    m_app->signIn(kFirstEmail);

    const Holder holder = makeHolder(kind, *m_app->backend);
    QSignalSpy changes(holder.get(), &CompanyLiveListBase::changed);
    // A new holder reports loading from the start, before any event has been handled, so an empty
    // list can be told from one not yet read.
    QVERIFY(holder.isLoading());
    waitLoaded(holder);

    const QStringList ids = holder.ids();
    // Without a promised order the ids are sorted first, so the check covers which records are
    // there and not their places.
    if (holderCase.newestFirstField.isEmpty())
        QCOMPARE(sorted(ids), (QStringList{u"d05"_s, u"d12"_s, u"d20"_s}));
    else
        QCOMPARE(ids, (QStringList{u"d20"_s, u"d12"_s, u"d05"_s}));
    // At least one signal is required and no exact number, since a load may be announced in more
    // than one change.
    QVERIFY(changes.count() >= 1);
}

void TestSalesProviders::followsLiveAdd()
{
    QFETCH(HolderKind, kind);
    const HolderCase holderCase = caseOf(kind);
    seedDocuments(kind);
    m_app->signIn(kFirstEmail);
    const Holder holder = makeHolder(kind, *m_app->backend);
    waitLoaded(holder);

    // Another company's write must not show; the member's own write must, in its place.
    m_app->setAsServer(holderCase.collection % u"/other26"_s, documentOf(kind, u"other26"_s, u"c2"_s, 26));
    // Day 15 falls between 20 and 12, so an ordered list has to place the new record in the
    // middle; appending it at either end would fail.
    const QString addedId = u"d15"_s;
    const QVariantMap added = documentOf(kind, addedId, u"c1"_s, 15);
    // A ledger entry comes only with its stock change, which is another test's matter.
    if (kind == HolderKind::Warehouse)
        m_app->setAsServer(holderCase.collection % u'/' % addedId, added);
    else
        await(m_app->documents().collection(holderCase.collection).doc(addedId).set(added));

    // Three seeded records and the new one make four. Had the foreign record got in, the count or
    // the ids compared below would differ.
    QTRY_COMPARE(holder.ids().size(), 4);
    const QStringList ids = holder.ids();
    if (holderCase.newestFirstField.isEmpty())
        QCOMPARE(sorted(ids), sorted({u"d05"_s, u"d12"_s, u"d20"_s, addedId}));
    else
        QCOMPARE(ids, (QStringList{u"d20"_s, addedId, u"d12"_s, u"d05"_s}));
    QVERIFY(!holder.isLoading());
}

// There are two ways to have no company: nobody is signed in, or the account has no users
// document. Each is tried with two kinds.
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
    // Documents exist on purpose, so an empty list can only come from the missing company and not
    // from an empty store.
    seedDocuments(kind);
    if (!signedInEmail.isEmpty()) {
        m_app->createAccount(signedInEmail);
        m_app->signIn(signedInEmail);
    }

    const Holder holder = makeHolder(kind, *m_app->backend);
    QSignalSpy changes(holder.get(), &CompanyLiveListBase::changed);
    // Even with nothing to load the holder starts as loading and settles later, with a single
    // signal, so listeners need no special case for a missing company.
    QVERIFY(holder.isLoading());
    QTRY_COMPARE(changes.count(), 1);
    QVERIFY(!holder.isLoading());
    QVERIFY(holder.ids().isEmpty());
}

// The switch is tried both after the first company has loaded and while its load is still under
// way, when a late answer could arrive for the wrong user.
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
    seedDocuments(kind);
    m_app->signIn(kFirstEmail);
    const Holder holder = makeHolder(kind, *m_app->backend);
    if (waitForFirstCompany) {
        waitLoaded(holder);
        QCOMPARE(holder.ids().size(), 3);
    }

    // The second member signs in without a sign-out in between. The checks that follow do not
    // wait: the old rows must be gone at once and loading must have begun again, or one company's
    // records would show under the other's user.
    m_app->signIn(kSecondEmail);
    QVERIFY(holder.ids().isEmpty());
    QVERIFY(holder.isLoading());
    // Collects the ids shown at each change after the switch, so a record of c1 that appears
    // briefly is caught even if the final list is right.
    QStringList seenAfterSwitch;
    connect(holder.get(), &CompanyLiveListBase::changed, this,
            [&] { seenAfterSwitch += holder.ids(); });

    QTRY_COMPARE(holder.ids(), QStringList{u"other25"_s});
    QVERIFY(!holder.isLoading());
    // Turned into a set because several changes may show the same record. It must hold other25 and
    // nothing else.
    const QSet<QString> seen(seenAfterSwitch.cbegin(), seenAfterSwitch.cend());
    QVERIFY2(seen == QSet<QString>{u"other25"_s}, qPrintable(seenAfterSwitch.join(u',')));
}

// Sign-out must clear the list and leave it idle, not loading, because there is no company to wait
// for.
void TestSalesProviders::signOutEmptiesAtOnce()
{
    QFETCH(HolderKind, kind);
    const HolderCase holderCase = caseOf(kind);
    seedDocuments(kind);
    m_app->signIn(kFirstEmail);
    const Holder holder = makeHolder(kind, *m_app->backend);
    waitLoaded(holder);
    // Attached after loading, so that the sign-out is the only thing it counts.
    QSignalSpy changes(holder.get(), &CompanyLiveListBase::changed);

    await(m_app->accounts().signOut());
    QVERIFY(holder.ids().isEmpty());
    QVERIFY(!holder.isLoading());
    // Emptying the list and ending the session count as one change for listeners, not two.
    QCOMPARE(changes.count(), 1);

    // The old company's listener is gone: a new document of c1 reaches nobody, and the next
    // user's company arrives alone.
    m_app->setAsServer(holderCase.collection % u"/late"_s, documentOf(kind, u"late"_s, u"c1"_s, 28));
    m_app->signIn(kSecondEmail);
    QTRY_COMPARE(holder.ids(), QStringList{u"other25"_s});
}

// A holder built before anybody signed in (the program at its start) follows the first sign-in.
void TestSalesProviders::signInAfterRestoreLoadsTheCompany()
{
    seedDocuments(HolderKind::Appointments);
    AppointmentsProvider holder(*m_app->backend);
    // With nobody signed in loading ends on an empty list, and the holder must still be listening
    // for a later sign-in.
    QTRY_VERIFY(!holder.isLoading());
    QVERIFY(holder.appointments().isEmpty());

    m_app->signIn(kFirstEmail);
    QTRY_COMPARE(holder.appointments().size(), 3);
    // First and last of the three are enough to show the order: day 20 leads and day 5 closes.
    QCOMPARE(holder.appointments().first().id, u"d20"_s);
    QCOMPARE(holder.appointments().last().id, u"d05"_s);
}

// The rules judge the users document as it is now: once the member is moved to another company,
// the listener on the old one is refused at its next change.
void TestSalesProviders::refusedStreamEndsLoadingEmpty()
{
    const HolderCase holderCase = caseOf(HolderKind::Clients);
    seedDocuments(HolderKind::Clients);
    const User user = m_app->signIn(kFirstEmail);
    ClientsProvider holder(*m_app->backend);
    // The stream has to be running before the member is moved, otherwise the refusal would hit the
    // first load and not an open listener.
    QTRY_COMPARE(holder.clients().size(), 3);

    // The order of these two writes matters: the move alone does not end the stream, and the
    // document written to c1 afterwards is the change at which it is refused.
    m_app->mergeAsServer(u"users/"_s % user.uid, {{u"companyId"_s, u"c2"_s}});
    m_app->setAsServer(holderCase.collection % u"/d30"_s, documentOf(HolderKind::Clients, u"d30"_s, u"c1"_s, 30));
    // Has to be registered before the wait below lets the message through. Qt Test also fails the
    // test if no such message comes, so this line checks that the refusal is logged.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^Errore nel caricamento di clients: "_s));
    // A refusal drops the records already shown and ends loading, so the user is left neither with
    // another company's clients nor with an endless wait.
    QTRY_VERIFY(holder.clients().isEmpty());
    QVERIFY(!holder.isLoading());
}

QTEST_GUILESS_MAIN(TestSalesProviders)
#include "tst_sales_providers.moc"
