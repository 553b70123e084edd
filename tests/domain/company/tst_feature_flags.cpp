/*
 * Checks how stored feature flags become the values the program answers with, first through
 * FeatureFlagsService alone and then through FeatureFlagsProvider following a signed-in user.
 * Tests write documents with the fixture's server-side calls, sign an account in, and then read
 * through the service or provider under that account's rights. Fetching, updating, listing and
 * watching all run against the backend of one AppFixture, which is the only state the test
 * functions share through the class. Expected maps start from the defaults plus the few keys a
 * test changes. Live updates arrive through the event loop, so the tests wait with the QTRY macros
 * before they compare the rest.
 */
#include "domain/company/feature_flags_provider.h"
#include "domain/company/feature_flags_service.h"
#include "protocol/value.h"
#include "support/app_fixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// init() puts kMemberEmail in company c1 and kOtherEmail in c2. The admin and super admin accounts
// are created by the tests that need them, because an extra member of a company would alter its
// count.
const QString kMemberEmail = u"dipendente@example.com"_s;
const QString kOtherEmail = u"altro@example.com"_s;
const QString kAdminEmail = u"admin@example.com"_s;
const QString kSuperEmail = u"super@example.com"_s;

using FlagMap = QMap<QString, bool>;

// A key given twice keeps its last value, since insert() overwrites.
QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap result;
    for (const auto &[key, value] : entries)
        result.insert(key, value);
    return result;
}

// Builds an expected map from the defaults, so a test names just what differs. A known key is
// overwritten and an unknown one is added: withDefaults({{"betaReports", true}}) has 17 entries,
// the 16 defaults and the new one.
FlagMap withDefaults(std::initializer_list<std::pair<QString, bool>> changes)
{
    FlagMap flags = FeatureFlagsService::defaultFlags();
    for (const auto &[key, value] : changes)
        flags.insert(key, value);
    return flags;
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so no stored
// document or signed-in account carries over from one to the next.
class TestFeatureFlags : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    // The locals of a test are destroyed before this runs, so a provider or service built on
    // m_app->backend is gone before the fixture is.
    void cleanup() { m_app.reset(); }

    void defaultsAreTheSixteenKeys();
    void normalization_data();
    void normalization();
    void notifyUsersNormalization_data();
    void notifyUsersNormalization();

    void fetchOfMissingDocumentGivesDefaults();
    void updateMergesAndOnlySuperAdminWrites();
    void companiesWithCountsNeedSuperAdmin();
    void superAdminListsEveryCompanyWithCounts();
    void countsNeverGoBackToAnOlderList();

    void providerWithoutDocumentUsesDefaults();
    void providerFollowsLiveChanges();
    void providerAnswersStoredUnknownKeys();
    void providerStreamErrorFallsBackToDefaults();
    void providerWithoutCompanyUsesDefaults();
    void providerStartsAgainForAnotherUser();
    void refreshMovesToTheNewCompany();

private:
    // Writes the flags one level down, under the field "flags" of feature_flags/<companyId>. The
    // values go in unchecked, so a test can store keys the service has no default for.
    void storeFlags(const QString &companyId, const QVariantMap &flags);

    std::unique_ptr<AppFixture> m_app;
};

void TestFeatureFlags::init()
{
    m_app = std::make_unique<AppFixture>();
    m_app->createMember(u"c1"_s, kMemberEmail);
    m_app->createMember(u"c2"_s, kOtherEmail);
}

void TestFeatureFlags::storeFlags(const QString &companyId, const QVariantMap &flags)
{
    m_app->setAsServer(u"feature_flags/"_s + companyId, map({{u"flags"_s, flags}}));
}

void TestFeatureFlags::defaultsAreTheSixteenKeys()
{
    const FlagMap defaults = FeatureFlagsService::defaultFlags();
    QCOMPARE(FeatureFlagsService::featureKeys().size(), 16);
    QCOMPARE(FeatureFlagsService::featureKeys().first(), u"rappresentanza"_s);
    QCOMPARE(FeatureFlagsService::featureKeys().last(), u"sampleProducts"_s);
    QCOMPARE(defaults.size(), 16);
    // Eight keys are on, which means the other eight must be off. value() also answers false for
    // an absent key, so the size comparison above is needed to notice a map that lacks one of the
    // off keys.
    const QStringList on{u"employees"_s,   u"groupsLocations"_s, u"calendar"_s,
                         u"meetingOrganization"_s, u"weeklyReport"_s, u"whatsappInvite"_s,
                         u"carMeeting"_s, u"importContacts"_s};
    for (const QString &key : FeatureFlagsService::featureKeys())
        QVERIFY2(defaults.value(key) == on.contains(key), qPrintable(key));
}

void TestFeatureFlags::normalization_data()
{
    // The column is a QVariant and not a map because the field may be absent or hold another type.
    // Whatever is not a map counts as no flags at all and gives the plain defaults.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<FlagMap>("expected");

    QTest::newRow("no flags field") << QVariant() << withDefaults({});
    QTest::newRow("flags not a map") << QVariant(u"employees"_s) << withDefaults({});
    QTest::newRow("flags a list") << QVariant(QVariantList{true}) << withDefaults({});
    QTest::newRow("stored true over default off")
        << QVariant(map({{u"fuelManagement"_s, true}})) << withDefaults({{u"fuelManagement"_s, true}});
    QTest::newRow("stored false over default on")
        << QVariant(map({{u"employees"_s, false}})) << withDefaults({{u"employees"_s, false}});
    // Only real booleans count and nothing is converted. The text "true" leaves fuelManagement
    // off, while the number 0 and the null leave employees and calendar on, so the result equals
    // the defaults.
    QTest::newRow("text and number are ignored")
        << QVariant(map({{u"fuelManagement"_s, u"true"_s}, {u"employees"_s, qint64(0)},
                         {u"calendar"_s, QVariant::fromValue(nullptr)}}))
        << withDefaults({});
    // rappresentanza takes the value of sampleProducts when it has no boolean of its own. One
    // stored key therefore changes two entries of the result.
    QTest::newRow("old key stands in for the new one")
        << QVariant(map({{u"sampleProducts"_s, true}}))
        << withDefaults({{u"sampleProducts"_s, true}, {u"rappresentanza"_s, true}});
    QTest::newRow("old key stands in for a null new one")
        << QVariant(map({{u"sampleProducts"_s, true}, {u"rappresentanza"_s, QVariant::fromValue(nullptr)}}))
        << withDefaults({{u"sampleProducts"_s, true}, {u"rappresentanza"_s, true}});
    // A stored false is an answer and not a gap, so the old key must not replace it.
    // rappresentanza ends as false, which is also its default, and the expected map lists
    // sampleProducts alone.
    QTest::newRow("stored new key wins over the old one")
        << QVariant(map({{u"sampleProducts"_s, true}, {u"rappresentanza"_s, false}}))
        << withDefaults({{u"sampleProducts"_s, true}});
    QTest::newRow("new key does not set the old one")
        << QVariant(map({{u"rappresentanza"_s, true}})) << withDefaults({{u"rappresentanza"_s, true}});
    QTest::newRow("old key as text is no stand-in")
        << QVariant(map({{u"sampleProducts"_s, u"true"_s}})) << withDefaults({});
    // A key without a default survives if its value is a boolean. Here betaReports is kept and
    // betaMaps is dropped, giving 17 entries and not 18.
    QTest::newRow("unknown boolean key kept, unknown text dropped")
        << QVariant(map({{u"betaReports"_s, true}, {u"betaMaps"_s, u"yes"_s}}))
        << withDefaults({{u"betaReports"_s, true}});
}

void TestFeatureFlags::normalization()
{
    QFETCH(QVariant, stored);
    QFETCH(FlagMap, expected);
    QCOMPARE(FeatureFlagsService::normalizeFlags(stored), expected);
}

void TestFeatureFlags::notifyUsersNormalization_data()
{
    // Same strictness as for the flags, with false as the default: neither the text "true" nor the
    // number 1 switches notifyUsers on.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("expected");
    QTest::newRow("true") << QVariant(true) << true;
    QTest::newRow("false") << QVariant(false) << false;
    QTest::newRow("missing") << QVariant() << false;
    QTest::newRow("text") << QVariant(u"true"_s) << false;
    QTest::newRow("number") << QVariant(qint64(1)) << false;
}

void TestFeatureFlags::notifyUsersNormalization()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, expected);
    QCOMPARE(FeatureFlagsService::normalizeNotifyUsers(stored), expected);
}

void TestFeatureFlags::fetchOfMissingDocumentGivesDefaults()
{
    m_app->signIn(kMemberEmail);
    // The temporary service lives until the end of the full expression, so it outlasts the task
    // that await() is waiting for.
    const CompanyFlags fetched = await(FeatureFlagsService(*m_app->backend).fetchCompanyFlags(u"c1"_s));
    QCOMPARE(fetched.flags, FeatureFlagsService::defaultFlags());
    QVERIFY(!fetched.notifyUsers);
    // An invalid updatedAt is how a caller can tell that these defaults were never stored.
    QVERIFY(!fetched.updatedAt.isValid());
}

void TestFeatureFlags::updateMergesAndOnlySuperAdminWrites()
{
    storeFlags(u"c1"_s, map({{u"betaReports"_s, true}, {u"employees"_s, false}}));
    m_app->createMember(u"c1"_s, kAdminEmail, map({{u"role"_s, u"admin"_s}}));
    m_app->signIn(kAdminEmail);
    FeatureFlagsService service(*m_app->backend);
    // Being admin of the company is not enough to write its flags, even though the company is the
    // account's own.
    expectError(service.updateFlags(u"c1"_s, withDefaults({}), true), ErrorCode::PermissionDenied);

    const QString superUid = m_app->createAccount(kSuperEmail);
    // The claims are set before the sign-in below, so the session starts with them.
    m_app->core().accounts().setCustomClaims(superUid, map({{u"isSuperAdmin"_s, true}}));
    m_app->signIn(kSuperEmail);
    // A partial map on purpose. Stored are betaReports true and employees false; after the update
    // employees is true and fuelManagement is added, while betaReports remains because the keys
    // left out are not removed. employees is then back at its default, so the expected map does
    // not name it.
    FlagMap written{{u"employees"_s, true}, {u"fuelManagement"_s, true}};
    await(service.updateFlags(u"c1"_s, written, true));

    const CompanyFlags fetched = await(service.fetchCompanyFlags(u"c1"_s));
    QCOMPARE(fetched.flags, withDefaults({{u"fuelManagement"_s, true}, {u"betaReports"_s, true}}));
    QVERIFY(fetched.notifyUsers);
    const std::optional<QVariantMap> stored = m_app->readAsServer(u"feature_flags/c1"_s);
    QVERIFY(stored);
    // The raw document is read because the field must be stored as a timestamp, not as text or a
    // number that the service would have to convert.
    QCOMPARE(valueKind(stored->value(u"updatedAt"_s)), ValueKind::Timestamp);
}

void TestFeatureFlags::companiesWithCountsNeedSuperAdmin()
{
    m_app->createMember(u"c1"_s, kAdminEmail, map({{u"role"_s, u"admin"_s}}));
    m_app->signIn(kAdminEmail);
    QObject context;
    std::optional<BackendError> failure;
    int rowEvents = 0;
    // The service is a temporary that dies at the end of this statement, yet the error must still
    // arrive. A watch may depend on the context object and the backend, but not on the service
    // that started it.
    FeatureFlagsService(*m_app->backend)
        .watchCompaniesWithCounts(
            &context, [&](const QList<CompanyFeatureFlags> &) { ++rowEvents; },
            [&](const BackendError &error) { failure = error; });
    QTRY_VERIFY(failure.has_value());
    QCOMPARE(failure->code(), ErrorCode::PermissionDenied);
    QCOMPARE(rowEvents, 0);
}

void TestFeatureFlags::superAdminListsEveryCompanyWithCounts()
{
    m_app->createMember(u"c1"_s, kAdminEmail);
    // c3 has a name of blanks and c4 has none; both must show the placeholder name. The name of c2
    // gets blanks around it, which must be trimmed away.
    m_app->setAsServer(u"companies/c3"_s, map({{u"name"_s, u"   "_s}}));
    m_app->setAsServer(u"companies/c4"_s, map({{u"address"_s, u"Via Roma 1"_s}}));
    m_app->mergeAsServer(u"companies/c2"_s, map({{u"name"_s, u"  Beta Srl "_s}}));
    const QString superUid = m_app->createAccount(kSuperEmail);
    // The right comes from a role claim here, while the other super admin tests use the
    // isSuperAdmin claim. Listing has to work with either.
    m_app->core().accounts().setCustomClaims(superUid, map({{u"role"_s, u"super_admin"_s}}));
    m_app->signIn(kSuperEmail);

    QObject context;
    QList<QList<CompanyFeatureFlags>> events;
    std::optional<BackendError> failure;
    FeatureFlagsService(*m_app->backend)
        .watchCompaniesWithCounts(
            &context, [&](const QList<CompanyFeatureFlags> &rows) { events << rows; },
            [&](const BackendError &error) { failure = error; });
    QTRY_COMPARE(events.size(), 1);
    // c1 counts two members, the one from init() and the admin added above. The super admin's
    // account belongs to no company and is counted nowhere. Rows follow the company id and not the
    // name, as Beta Srl comes before Azienda senza nome.
    const QList<CompanyFeatureFlags> expected{
        {u"c1"_s, u"Azienda c1"_s, 2},
        {u"c2"_s, u"Beta Srl"_s, 1},
        {u"c3"_s, u"Azienda senza nome"_s, 0},
        {u"c4"_s, u"Azienda senza nome"_s, 0},
    };
    QCOMPARE(events.first(), expected);

    m_app->setAsServer(u"companies/c5"_s, map({{u"name"_s, u"Gamma"_s}}));
    QTRY_COMPARE(events.size(), 2);
    QCOMPARE(events.last().size(), 5);
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    QCOMPARE(events.last().last(), (CompanyFeatureFlags{u"c5"_s, u"Gamma"_s, 0}));
    QVERIFY(!failure);
}

void TestFeatureFlags::countsNeverGoBackToAnOlderList()
{
    const QString superUid = m_app->createAccount(kSuperEmail);
    m_app->core().accounts().setCustomClaims(superUid, map({{u"isSuperAdmin"_s, true}}));
    m_app->signIn(kSuperEmail);
    QObject context;
    QList<qsizetype> sizes;
    FeatureFlagsService(*m_app->backend)
        .watchCompaniesWithCounts(&context, [&](const QList<CompanyFeatureFlags> &rows) { sizes << rows.size(); });
    QTRY_COMPARE(sizes.size(), 1);
    // Two companies exist at this point, c1 and c2 from init(), so the wait below ends when a list
    // of eight arrives.
    const qsizetype before = sizes.first();
    // A burst of new companies while the counts of the first lists are still being made.
    for (int index = 0; index < 6; ++index)
        m_app->setAsServer(u"companies/n"_s + QString::number(index), map({{u"name"_s, u"Nuova"_s}}));
    QTRY_COMPARE(sizes.last(), before + 6);
    // Lists may be skipped but not delivered out of order: sizes such as 2, 5, 8 pass, while 2, 5,
    // 4, 8 would mean that slow counts for an older list replaced a newer one.
    QVERIFY(std::is_sorted(sizes.cbegin(), sizes.cend()));
}

void TestFeatureFlags::providerWithoutDocumentUsesDefaults()
{
    m_app->signIn(kMemberEmail);
    FeatureFlagsProvider provider(*m_app->backend);
    // Right after construction no answer has arrived yet. Callers must be able to tell this state
    // from defaults that are final.
    QVERIFY(provider.isLoading());
    QTRY_VERIFY(!provider.isLoading());
    QCOMPARE(provider.flags(), FeatureFlagsService::defaultFlags());
    QVERIFY(provider.isFeatureEnabled(u"employees"_s));
    QVERIFY(!provider.isFeatureEnabled(u"fuelManagement"_s));
    QVERIFY(!provider.mapSelectionEnabled());
}

void TestFeatureFlags::providerFollowsLiveChanges()
{
    storeFlags(u"c1"_s, map({{u"mapSelection"_s, true}}));
    m_app->signIn(kMemberEmail);
    FeatureFlagsProvider provider(*m_app->backend);
    QTRY_VERIFY(!provider.isLoading());
    QVERIFY(provider.mapSelectionEnabled());

    // The spy starts after the first load, so it counts only what the next write causes. That
    // write turns two flags off and must give one signal, not one for each flag.
    QSignalSpy changes(&provider, &FeatureFlagsProvider::changed);
    storeFlags(u"c1"_s, map({{u"mapSelection"_s, false}, {u"employees"_s, false}}));
    QTRY_VERIFY(!provider.isFeatureEnabled(u"employees"_s));
    QVERIFY(!provider.mapSelectionEnabled());
    QCOMPARE(changes.count(), 1);

    // Removing the document is a live change too: the stored false values must go and the defaults
    // return, without the watch ending.
    m_app->removeAsServer(u"feature_flags/c1"_s);
    QTRY_VERIFY(provider.isFeatureEnabled(u"employees"_s));
    QCOMPARE(provider.flags(), FeatureFlagsService::defaultFlags());
}

void TestFeatureFlags::providerAnswersStoredUnknownKeys()
{
    storeFlags(u"c1"_s, map({{u"betaReports"_s, true}}));
    m_app->signIn(kMemberEmail);
    FeatureFlagsProvider provider(*m_app->backend);
    QTRY_VERIFY(!provider.isLoading());
    QVERIFY(provider.isFeatureEnabled(u"betaReports"_s));
    QVERIFY(!provider.isFeatureEnabled(u"neverStored"_s));
}

// The rules refuse the flags of a company once its member has been moved elsewhere.
void TestFeatureFlags::providerStreamErrorFallsBackToDefaults()
{
    storeFlags(u"c1"_s, map({{u"employees"_s, false}, {u"fuelManagement"_s, true}}));
    const QString uid = m_app->signIn(kMemberEmail).uid;
    FeatureFlagsProvider provider(*m_app->backend);
    QTRY_VERIFY(!provider.isLoading());
    QVERIFY(provider.isFeatureEnabled(u"fuelManagement"_s));

    m_app->mergeAsServer(u"users/"_s + uid, map({{u"companyId"_s, u"c2"_s}}));
    // All three stored values are the opposite of their defaults, so a provider that still took
    // this document could not equal defaultFlags(). Equality therefore shows that the old values
    // were dropped along with the watch.
    storeFlags(u"c1"_s, map({{u"employees"_s, false}, {u"fuelManagement"_s, true}, {u"calendar"_s, false}}));
    QTRY_COMPARE(provider.flags(), FeatureFlagsService::defaultFlags());
    QVERIFY(!provider.isLoading());
}

void TestFeatureFlags::providerWithoutCompanyUsesDefaults()
{
    FeatureFlagsProvider provider(*m_app->backend);
    // Nobody is signed in, so there is no document to wait for, and loading has to end without
    // one.
    QTRY_VERIFY(!provider.isLoading());
    QCOMPARE(provider.flags(), FeatureFlagsService::defaultFlags());
}

void TestFeatureFlags::providerStartsAgainForAnotherUser()
{
    storeFlags(u"c1"_s, map({{u"fuelManagement"_s, true}}));
    storeFlags(u"c2"_s, map({{u"employees"_s, false}}));
    m_app->signIn(kMemberEmail);
    FeatureFlagsProvider provider(*m_app->backend);
    QTRY_VERIFY(provider.isFeatureEnabled(u"fuelManagement"_s));

    await(m_app->accounts().signOut());
    // Signing out must clear the values of c1 at once rather than keep them until the next user
    // arrives.
    QTRY_VERIFY(!provider.isFeatureEnabled(u"fuelManagement"_s));
    QVERIFY(!provider.isLoading());
    QCOMPARE(provider.flags(), FeatureFlagsService::defaultFlags());

    m_app->signIn(kOtherEmail);
    QTRY_VERIFY(!provider.isFeatureEnabled(u"employees"_s));
    // fuelManagement was stored for c1 only. If it were still on, the flags of the two companies
    // would have been mixed.
    QVERIFY(!provider.isFeatureEnabled(u"fuelManagement"_s));

    // The first company's watch is gone: its changes no longer reach the provider.
    storeFlags(u"c1"_s, map({{u"calendar"_s, false}}));
    // A missing update cannot be waited for, so this later write to c2 gives the test something to
    // wait on. Once weeklyReport is off, calendar must still be on.
    storeFlags(u"c2"_s, map({{u"employees"_s, false}, {u"weeklyReport"_s, false}}));
    QTRY_VERIFY(!provider.isFeatureEnabled(u"weeklyReport"_s));
    QVERIFY(provider.isFeatureEnabled(u"calendar"_s));
}

void TestFeatureFlags::refreshMovesToTheNewCompany()
{
    storeFlags(u"c1"_s, map({{u"fuelManagement"_s, true}}));
    storeFlags(u"c2"_s, map({{u"assignedArea"_s, true}}));
    const QString uid = m_app->signIn(kMemberEmail).uid;
    FeatureFlagsProvider provider(*m_app->backend);
    QTRY_VERIFY(provider.isFeatureEnabled(u"fuelManagement"_s));

    m_app->mergeAsServer(u"users/"_s + uid, map({{u"companyId"_s, u"c2"_s}}));
    // refresh() is what makes the provider take up the changed companyId, and the flags of c2 then
    // replace those of c1 as a whole.
    await(provider.refresh());
    QTRY_VERIFY(provider.isFeatureEnabled(u"assignedArea"_s));
    QVERIFY(!provider.isFeatureEnabled(u"fuelManagement"_s));
    QVERIFY(!provider.isLoading());

    // Shows that refresh() left a running watch on c2 and did not just read its document once.
    storeFlags(u"c2"_s, map({{u"assignedArea"_s, false}}));
    QTRY_VERIFY(!provider.isFeatureEnabled(u"assignedArea"_s));

    // A listener of its own tells when the next write has been delivered to every listener.
    QObject context;
    int snapshots = 0;
    Subscription witness = m_app->documents().doc(u"feature_flags/c2"_s).listen(
        &context, [&](const DocumentSnapshot &) { ++snapshots; });
    // The first snapshot must be in before the write below, so that the second one can only stem
    // from that write.
    QTRY_COMPARE(snapshots, 1);
    // After dispose() the provider keeps answering with its last values. assignedArea was false by
    // then and stays false although true is stored next.
    provider.dispose();
    storeFlags(u"c2"_s, map({{u"assignedArea"_s, true}}));
    QTRY_COMPARE(snapshots, 2);
    QVERIFY(!provider.isFeatureEnabled(u"assignedArea"_s));
}

// Starts a QCoreApplication without any GUI, which is enough for the event loop the waits need.
// The moc file is included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestFeatureFlags)
#include "tst_feature_flags.moc"
