/*
 * Checks the company settings from two sides: the values CompanySettingsProvider shows and the
 * company document read back as the server. Most cases sign a member in, shape the document as the
 * server, await a load or an update and compare both sides. An administrator's writes are expected
 * to go through, while those of the role "dipendente" are refused and must leave the shown values
 * as they were. The time zone table, the offset format, the reading of one certificate and the
 * merging of a catalogue change are also tested directly, without a provider.
 */
#include "domain/company/company_settings_provider.h"
#include "domain/company/timezone_options.h"
#include "support/app_fixture.h"

#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace tarvio;
using namespace Qt::Literals::StringLiterals;

// Lets std::optional<int> serve as a column type in the data tables. The macro specialises a Qt
// template and therefore has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

const QString kCompany = u"c1"_s;
const QString kCompanyPath = u"companies/c1"_s;

// Handlers are tried in order, so the one for BackendError stands first and gives its toString
// text; other exceptions give what(). A missing error gets a phrase of its own, because rethrowing
// a null pointer is undefined behaviour.
QString messageOf(const std::exception_ptr &error)
{
    if (!error)
        return u"(nessun errore)"_s;
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &backendError) {
        return backendError.toString();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    }
    return {};
}

// Builds a catalogue entry as the document stores it. The validity is a QVariant so that tests can
// store text or a real number; left out, its key is still present with an invalid value.
QVariantMap certificateMap(const QString &id, const QString &name, const QVariant &validity = {})
{
    return QVariantMap{{u"id"_s, id}, {u"name"_s, name}, {u"iconKey"_s, u"badge"_s},
                       {u"colorHex"_s, u"#FF0000"_s}, {u"validityYears"_s, validity}};
}

} // namespace

class TestCompanySettings : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void timezoneTable();
    void formatOffset_data();
    void formatOffset();
    void load_data();
    void load();
    void loadReadsCertificateCatalogue();
    void certificateFromMap_data();
    void certificateFromMap();
    void countryCodeWriteLeavesTimezoneAlone();
    void timezoneWrite_data();
    void timezoneWrite();
    void writesOfNonAdminAreRefused();
    void upsertCertificateAddsAndEditsInPlace();
    void upsertCertificateChecksInput_data();
    void upsertCertificateChecksInput();
    void failedCertificateSaveRollsBack();
    void deleteCertificate();
    void certificateChange_data();
    void certificateChange();
    void catalogueChangesKeepEditsMadeMeanwhile();
    void drawerOrderWrite();
    void signOutDropsValues();

private:
    // The caller owns the provider and, holding it in a local variable, destroys it at the end of
    // the test function, before cleanup takes away the fixture whose backend it uses.
    std::unique_ptr<CompanySettingsProvider> signedInProvider(const QString &role = u"admin"_s);

    std::unique_ptr<test::AppFixture> m_fixture;
};

void TestCompanySettings::init()
{
    m_fixture = std::make_unique<test::AppFixture>();
}

void TestCompanySettings::cleanup()
{
    m_fixture.reset();
}

// Creates the member, signs in and then builds the provider, without loading anything: its values
// stay unset until the test calls a load or an update.
std::unique_ptr<CompanySettingsProvider> TestCompanySettings::signedInProvider(const QString &role)
{
    const QString email = role + u"@c1.it"_s;
    m_fixture->createMember(kCompany, email, QVariantMap{{u"role"_s, role}});
    m_fixture->signIn(email);
    return std::make_unique<CompanySettingsProvider>(*m_fixture->backend);
}

void TestCompanySettings::timezoneTable()
{
    const QList<TimezoneOption> &options = timezoneOptions();
    QCOMPARE(options.size(), 11);
    QCOMPARE(options.first().timezoneId, u"Europe/Rome"_s);
    QCOMPARE(options.last().timezoneId, u"Australia/Sydney"_s);
    // Compares addresses, not contents: the lookup must return the element of this very list. A
    // duplicate id would fail here, because the lookup could not return both copies.
    for (const TimezoneOption &option : options)
        QCOMPARE(findTimezoneOption(option.timezoneId), &option);
    QCOMPARE(findTimezoneOption(u"America/Sao_Paulo"_s)->label, u"America (San Paolo)"_s);
    QCOMPARE(findTimezoneOption(u"America/Sao_Paulo"_s)->offsetMinutes, -180);
    // An unknown zone gives null from the plain lookup, so callers must check it; the variant with
    // a default falls back to Rome, the first entry.
    QVERIFY(!findTimezoneOption(u"Europe/Paris"_s));
    QCOMPARE(timezoneOptionOrDefault(u"Europe/Paris"_s).timezoneId, u"Europe/Rome"_s);
}

void TestCompanySettings::formatOffset_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << 0 << u"UTC+00:00"_s;
    QTest::newRow("west") << -300 << u"UTC-05:00"_s;
    // 330 minutes are 5 x 60 + 30, so the remainder has to be shown and not rounded away.
    QTest::newRow("half hour") << 330 << u"UTC+05:30"_s;
    // -30 / 60 is 0 in integer division, so the sign cannot be taken from the hours; it has to
    // come from the minutes.
    QTest::newRow("negative under an hour") << -30 << u"UTC-00:30"_s;
    QTest::newRow("ten hours") << 600 << u"UTC+10:00"_s;
}

void TestCompanySettings::formatOffset()
{
    QFETCH(int, minutes);
    QFETCH(QString, expected);
    QCOMPARE(CompanySettingsProvider::formatOffset(minutes), expected);
}

// Each row pairs a stored document with all the values expected after the load, so a row about one
// field also pins down what happens to the others.
void TestCompanySettings::load_data()
{
    QTest::addColumn<bool>("documentExists");
    QTest::addColumn<QVariantMap>("document");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("countryCode");
    QTest::addColumn<QString>("timezoneId");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("drawerOrder");

    const QString rome = u"Europa (Roma) (UTC+01:00)"_s;
    QTest::newRow("missing document") << false << QVariantMap() << u"Tarvio"_s << u"+39"_s
                                      << u"Europe/Rome"_s << 60 << rome << QStringList();
    QTest::newRow("empty document") << true << QVariantMap() << u"Tarvio"_s << u"+39"_s
                                    << u"Europe/Rome"_s << 60 << rome << QStringList();
    // The number in the drawer order is skipped, while the texts around it keep their order.
    QTest::newRow("stored values")
        << true
        << QVariantMap{{u"name"_s, u"Acme"_s}, {u"countryCode"_s, u"+1"_s},
                       {u"timezoneId"_s, u"America/New_York"_s},
                       {u"drawerOrder"_s, QVariantList{u"/dashboard"_s, qint64(3), u"/sessions"_s}}}
        << u"Acme"_s << u"+1"_s << u"America/New_York"_s << -300 << u"America (New York) (UTC-05:00)"_s
        << QStringList{u"/dashboard"_s, u"/sessions"_s};
    // The id is kept as stored although the table does not know it; just the offset and the label
    // fall back to Rome's.
    QTest::newRow("unknown zone keeps its id")
        << true << QVariantMap{{u"timezoneId"_s, u"Mars/Base"_s}} << u"Tarvio"_s << u"+39"_s
        << u"Mars/Base"_s << 60 << rome << QStringList();
    // A default replaces a missing name, not an empty one.
    QTest::newRow("empty name stays empty")
        << true << QVariantMap{{u"name"_s, QString()}} << QString() << u"+39"_s << u"Europe/Rome"_s
        << 60 << rome << QStringList();
    // One field of the wrong type discards the whole document: the valid +44, Asia/Tokyo and
    // drawer order are dropped as well, instead of being mixed with defaults.
    QTest::newRow("name of the wrong type gives the defaults")
        << true
        << QVariantMap{{u"name"_s, qint64(5)}, {u"countryCode"_s, u"+44"_s},
                       {u"timezoneId"_s, u"Asia/Tokyo"_s}, {u"drawerOrder"_s, QVariantList{u"/a"_s}}}
        << u"Tarvio"_s << u"+39"_s << u"Europe/Rome"_s << 60 << rome << QStringList();
    QTest::newRow("zone of the wrong type gives the defaults")
        << true << QVariantMap{{u"name"_s, u"Acme"_s}, {u"timezoneId"_s, qint64(60)}} << u"Tarvio"_s
        << u"+39"_s << u"Europe/Rome"_s << 60 << rome << QStringList();
    // Unlike a name or zone of the wrong type, this is checked alone: the document holds no other
    // field, so the row just shows that the order becomes empty.
    QTest::newRow("drawer order that is not a list")
        << true << QVariantMap{{u"drawerOrder"_s, u"/dashboard"_s}} << u"Tarvio"_s << u"+39"_s
        << u"Europe/Rome"_s << 60 << rome << QStringList();
}

void TestCompanySettings::load()
{
    QFETCH(bool, documentExists);
    QFETCH(QVariantMap, document);
    std::unique_ptr<CompanySettingsProvider> provider = signedInProvider(u"dipendente"_s);
    // createMember leaves a company document with a name in it. Setting replaces that document as
    // a whole, where a merge would let the name show up in the "empty document" row.
    if (documentExists)
        m_fixture->setAsServer(kCompanyPath, document);
    else
        m_fixture->removeAsServer(kCompanyPath);
    QVERIFY(!provider->companyName());

    // Created after the sign-in and before the load, so that it counts what the load causes.
    QSignalSpy changes(provider.get(), &CompanySettingsProvider::changed);
    test::await(provider->loadCompanySettings());

    QTEST(*provider->companyName(), "name");
    QTEST(*provider->countryCode(), "countryCode");
    QTEST(*provider->timezoneId(), "timezoneId");
    QTEST(provider->timezoneOffsetMinutes(), "offset");
    QTEST(provider->timezoneLabel(), "label");
    QTEST(provider->drawerOrder(), "drawerOrder");
    QVERIFY(!provider->isLoading());
    // A lower bound, so that additional notifications do not fail the test.
    QVERIFY(changes.size() >= 2);
}

void TestCompanySettings::loadReadsCertificateCatalogue()
{
    std::unique_ptr<CompanySettingsProvider> provider = signedInProvider(u"dipendente"_s);
    QVariantMap keyedByNumber;
    // Of five entries two survive, in their order: the plain text, the blank name and the blank id
    // are skipped without failing the load.
    m_fixture->setAsServer(
        kCompanyPath,
        QVariantMap{{u"certificates"_s,
                     QVariantList{certificateMap(u"a"_s, u" Primo soccorso "_s, u"3"_s), u"not a map"_s,
                                  certificateMap(u"b"_s, u"   "_s), certificateMap(u" "_s, u"Senza id"_s),
                                  certificateMap(u"c"_s, u"Antincendio"_s, 2.9)}}});
    test::await(provider->loadCompanySettings());

    const QList<CompanyCertificate> certificates = provider->certificates();
    QCOMPARE(certificates.size(), 2);
    QCOMPARE(certificates.at(0).id, u"a"_s);
    // Spaces around a name are kept on reading; they matter just for deciding whether the name is
    // blank.
    QCOMPARE(certificates.at(0).name, u" Primo soccorso "_s);
    QCOMPARE(certificates.at(0).validityYears, std::optional<int>(3));
    QCOMPARE(certificates.at(1).id, u"c"_s);
    // The real number 2.9 is cut to 2, not rounded to 3.
    QCOMPARE(certificates.at(1).validityYears, std::optional<int>(2));
}

// Covers the forms in which a validity may be stored: a whole number, a real number, text or
// nothing.
void TestCompanySettings::certificateFromMap_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("colorHex");
    QTest::addColumn<std::optional<int>>("validityYears");

    QTest::newRow("empty map") << QVariantMap() << QString() << u"#2196F3"_s << std::optional<int>();
    QTest::newRow("integer") << QVariantMap{{u"validityYears"_s, qint64(5)}} << QString() << u"#2196F3"_s
                             << std::optional<int>(5);
    QTest::newRow("real number") << QVariantMap{{u"validityYears"_s, 2.9}} << QString() << u"#2196F3"_s
                                 << std::optional<int>(2);
    // Text is read after trimming, so " 3 " counts as 3.
    QTest::newRow("text number") << QVariantMap{{u"validityYears"_s, u" 3 "_s}} << QString()
                                 << u"#2196F3"_s << std::optional<int>(3);
    // Text must be a whole number: "2.5" gives no validity at all, whereas the real number 2.9
    // above is cut to 2.
    QTest::newRow("text that is no whole number")
        << QVariantMap{{u"validityYears"_s, u"2.5"_s}} << QString() << u"#2196F3"_s << std::optional<int>();
    // A number stored as the id is read as its text, 17 becoming "17", so the entry can still be
    // addressed.
    QTest::newRow("numbers as text forms")
        << QVariantMap{{u"id"_s, qint64(17)}, {u"colorHex"_s, u"#00FF00"_s}} << u"17"_s << u"#00FF00"_s
        << std::optional<int>();
}

void TestCompanySettings::certificateFromMap()
{
    QFETCH(QVariantMap, stored);
    const CompanyCertificate certificate = CompanyCertificate::fromMap(stored);
    QTEST(certificate.id, "id");
    QTEST(certificate.colorHex, "colorHex");
    QTEST(certificate.validityYears, "validityYears");
    // What was read must survive a write and a second read unchanged, or saving the catalogue
    // would alter entries nobody edited.
    QCOMPARE(CompanyCertificate::fromMap(certificate.toMap()), certificate);
    // The key is written even when there is no validity.
    QVERIFY(certificate.toMap().contains(u"validityYears"_s));
}

void TestCompanySettings::countryCodeWriteLeavesTimezoneAlone()
{
    std::unique_ptr<CompanySettingsProvider> provider = signedInProvider();
    // Values other than the defaults, so that a write which wrongly included Rome and 60 would be
    // noticed; 540 is 9 x 60.
    m_fixture->mergeAsServer(kCompanyPath, QVariantMap{{u"timezoneId"_s, u"Asia/Tokyo"_s},
                                                       {u"timezoneOffsetMinutes"_s, qint64(540)}});

    // Before any load the provider knows no zone: the write must not put its default in.
    test::await(provider->updateCountryCode(u"+44"_s));

    const QVariantMap stored = *m_fixture->readAsServer(kCompanyPath);
    QCOMPARE(stored.value(u"countryCode"_s).toString(), u"+44"_s);
    QCOMPARE(stored.value(u"timezoneId"_s).toString(), u"Asia/Tokyo"_s);
    QCOMPARE(stored.value(u"timezoneOffsetMinutes"_s).toLongLong(), 540);
    QVERIFY(stored.value(u"updatedAt"_s).isValid());
    // The name set up with the company is still there, which shows that the update merges its
    // fields into the document instead of replacing it.
    QCOMPARE(stored.value(u"name"_s).toString(), u"Azienda c1"_s);
    QCOMPARE(provider->countryCode(), std::optional<QString>(u"+44"_s));
    // The update fills in the one value it wrote; the zone stays unset locally until a load,
    // though the document has one.
    QVERIFY(!provider->timezoneId());
    QVERIFY(!provider->isLoading());
}

// Writing is stricter than loading: an unknown id is replaced by Rome's together with its offset,
// while a load shows an unknown id as it is stored.
void TestCompanySettings::timezoneWrite_data()
{
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("storedId");
    QTest::addColumn<int>("storedOffset");
    QTest::newRow("known zone") << u"Asia/Tokyo"_s << u"Asia/Tokyo"_s << 540;
    QTest::newRow("unknown zone") << u"Europe/Paris"_s << u"Europe/Rome"_s << 60;
}

void TestCompanySettings::timezoneWrite()
{
    QFETCH(QString, requested);
    QFETCH(QString, storedId);
    QFETCH(int, storedOffset);
    std::unique_ptr<CompanySettingsProvider> provider = signedInProvider();
    // +41 differs from the default +39, so a time zone write that also sent the country code would
    // show up.
    m_fixture->mergeAsServer(kCompanyPath, QVariantMap{{u"countryCode"_s, u"+41"_s}});

    test::await(provider->updateTimezone(requested));

    const QVariantMap stored = *m_fixture->readAsServer(kCompanyPath);
    QCOMPARE(stored.value(u"timezoneId"_s).toString(), storedId);
    QCOMPARE(stored.value(u"timezoneOffsetMinutes"_s).toLongLong(), storedOffset);
    QCOMPARE(stored.value(u"countryCode"_s).toString(), u"+41"_s);
    QCOMPARE(provider->timezoneId(), std::optional<QString>(storedId));
    QCOMPARE(provider->timezoneOffsetMinutes(), storedOffset);
}

void TestCompanySettings::writesOfNonAdminAreRefused()
{
    std::unique_ptr<CompanySettingsProvider> provider = signedInProvider(u"dipendente"_s);
    // Loaded first, so that the checks after the refusals have known values to compare with. The
    // document holds no country code or zone, hence +39 and Rome.
    test::await(provider->loadCompanySettings());

    test::expectError(provider->updateCountryCode(u"+44"_s), ErrorCode::PermissionDenied);
    test::expectError(provider->updateTimezone(u"Asia/Tokyo"_s), ErrorCode::PermissionDenied);
    test::expectError(provider->updateDrawerOrder(QStringList{u"/a"_s}), ErrorCode::PermissionDenied);

    QCOMPARE(provider->countryCode(), std::optional<QString>(u"+39"_s));
    QCOMPARE(provider->timezoneId(), std::optional<QString>(u"Europe/Rome"_s));
    QVERIFY(provider->drawerOrder().isEmpty());
    // The loading flag must come down after a refused write too.
    QVERIFY(!provider->isLoading());
}

// Follows one catalogue through adding without an id, adding with a given id and editing,
// comparing the provider's list with the stored one. The order matters as much as the contents: an
// edit keeps its place and a new entry goes last.
void TestCompanySettings::upsertCertificateAddsAndEditsInPlace()
{
    std::unique_ptr<CompanySettingsProvider> provider = signedInProvider();
    test::await(provider->upsertCertificate(u" Primo soccorso "_s, u" medical "_s, u"  "_s));
    // The id is passed with spaces around it and is expected as "fire-1" further down, so it is
    // trimmed before use.
    test::await(provider->upsertCertificate(u"Antincendio"_s, u"fire"_s, u"#FF0000"_s, u" fire-1 "_s, 5));
    const QString firstId = provider->certificates().at(0).id;
    // Random rather than the clock: two administrators adding at the same moment never collide.
    QVERIFY(!QUuid::fromString(firstId).isNull());
    // An id that already exists makes this an edit: the list keeps two entries and the renamed one
    // stays in first place.
    test::await(provider->upsertCertificate(u"Primo soccorso BLS"_s, u"medical"_s, u"#00FF00"_s, firstId, 2));

    const QList<CompanyCertificate> local = provider->certificates();
    QCOMPARE(local.size(), 2);
    QCOMPARE(local.at(0), (CompanyCertificate{firstId, u"Primo soccorso BLS"_s, u"medical"_s, u"#00FF00"_s, 2}));
    QCOMPARE(local.at(1), (CompanyCertificate{u"fire-1"_s, u"Antincendio"_s, u"fire"_s, u"#FF0000"_s, 5}));
    QVERIFY(!provider->isSavingCertificates());

    const QVariantList stored = m_fixture->readAsServer(kCompanyPath)->value(u"certificates"_s).toList();
    QCOMPARE(stored.size(), 2);
    QCOMPARE(CompanyCertificate::fromMap(stored.at(0).toMap()), local.at(0));
    QCOMPARE(CompanyCertificate::fromMap(stored.at(1).toMap()), local.at(1));

    // An empty colour is replaced by the default one, and the new entry goes last, which is why it
    // is read at index 2.
    test::await(provider->upsertCertificate(u"Senza scadenza"_s, u"badge"_s, QString(), u"x"_s));
    const QVariantMap third = m_fixture->readAsServer(kCompanyPath)->value(u"certificates"_s).toList().at(2).toMap();
    QCOMPARE(third.value(u"colorHex"_s).toString(), u"#2196F3"_s);
    // A certificate without expiry is stored with the key present and a null value, so both halves
    // are checked: that the key exists and that its value is invalid.
    QVERIFY(third.contains(u"validityYears"_s));
    QVERIFY(!third.value(u"validityYears"_s).isValid());
}

// Each row breaks one rule and is otherwise acceptable, so the expected message belongs to that
// rule alone.
void TestCompanySettings::upsertCertificateChecksInput_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("iconKey");
    QTest::addColumn<std::optional<int>>("validityYears");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("message");
    QTest::newRow("blank name") << u"  "_s << u"badge"_s << std::optional<int>() << true
                                << u"Il nome dell'attestato non può essere vuoto."_s;
    QTest::newRow("blank icon") << u"Corso"_s << u" "_s << std::optional<int>() << true
                                << u"Seleziona un'icona valida per l'attestato."_s;
    // Zero does not mean "no expiry"; an absent value does, as the other rows show.
    QTest::newRow("zero years") << u"Corso"_s << u"badge"_s << std::optional<int>(0) << true
                                << u"La validità deve essere un numero positivo."_s;
    QTest::newRow("no company") << u"Corso"_s << u"badge"_s << std::optional<int>() << false
                                << u"Company ID non disponibile."_s;
}

void TestCompanySettings::upsertCertificateChecksInput()
{
    QFETCH(QString, name);
    QFETCH(QString, iconKey);
    QFETCH(std::optional<int>, validityYears);
    QFETCH(bool, signedIn);
    // The row without a sign-in builds its provider directly, so there is no company for it to
    // write to.
    std::unique_ptr<CompanySettingsProvider> provider =
        signedIn ? signedInProvider() : std::make_unique<CompanySettingsProvider>(*m_fixture->backend);

    const std::exception_ptr error = test::errorOf(
        provider->upsertCertificate(name, iconKey, u"#000000"_s, std::nullopt, validityYears));
    QTEST(messageOf(error), "message");
    // A rejected input must not leave a provisional entry in the shown list.
    QVERIFY(provider->certificates().isEmpty());
}

void TestCompanySettings::failedCertificateSaveRollsBack()
{
    std::unique_ptr<CompanySettingsProvider> provider = signedInProvider(u"dipendente"_s);
    // Placed by the server, because this role may read the catalogue but not change it.
    m_fixture->mergeAsServer(kCompanyPath,
                             QVariantMap{{u"certificates"_s, QVariantList{certificateMap(u"a"_s, u"Primo"_s)}}});
    test::await(provider->loadCompanySettings());
    const QList<CompanyCertificate> before = provider->certificates();

    // Connected after the load, so the first size recorded belongs to the upsert: 1 stored entry +
    // 1 new one = 2. Reading it with value(0) gives 0 instead of an assertion if no notification
    // came.
    QList<int> sizesSeen;
    connect(provider.get(), &CompanySettingsProvider::changed, this,
            [&] { sizesSeen << int(provider->certificates().size()); });
    test::expectError(provider->upsertCertificate(u"Nuovo"_s, u"badge"_s, QString()), ErrorCode::PermissionDenied);

    // The new type shows at once and disappears again when the write is refused.
    QCOMPARE(sizesSeen.value(0), 2);
    // Compares the whole list with the copy taken before the attempt, not just its size, so a
    // wrong entry left behind would be noticed.
    QCOMPARE(provider->certificates(), before);
    QVERIFY(!provider->isSavingCertificates());
}

void TestCompanySettings::deleteCertificate()
{
    std::unique_ptr<CompanySettingsProvider> provider = signedInProvider();
    m_fixture->mergeAsServer(kCompanyPath,
                             QVariantMap{{u"certificates"_s, QVariantList{certificateMap(u"a"_s, u"Primo"_s),
                                                                          certificateMap(u"b"_s, u"Secondo"_s)}}});
    test::await(provider->loadCompanySettings());

    QSignalSpy changes(provider.get(), &CompanySettingsProvider::changed);
    // Removing an unknown id succeeds without doing anything: no notification, and no updatedAt in
    // the document, a field that a write would have set.
    test::await(provider->deleteCertificate(u"missing"_s));
    QCOMPARE(changes.size(), 0);
    QVERIFY(!m_fixture->readAsServer(kCompanyPath)->contains(u"updatedAt"_s));

    test::await(provider->deleteCertificate(u"a"_s));
    QCOMPARE(provider->certificates().size(), 1);
    const QVariantList stored = m_fixture->readAsServer(kCompanyPath)->value(u"certificates"_s).toList();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.at(0).toMap().value(u"id"_s).toString(), u"b"_s);

    test::await(m_fixture->accounts().signOut());
    // The company is checked before the id is looked up: the same unknown id that was ignored
    // above gives an error once nobody is signed in.
    QCOMPARE(messageOf(test::errorOf(provider->deleteCertificate(u"missing"_s))), u"Company ID non disponibile."_s);
}

// Rows for merging one change into a stored list. The ids are compared in order, and the changed
// flag tells whether there is anything to write.
void TestCompanySettings::certificateChange_data()
{
    QTest::addColumn<QVariantList>("stored");
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("expectedIds");
    QTest::addColumn<bool>("changed");
    const QVariantList ab{certificateMap(u"a"_s, u"A"_s), certificateMap(u"b"_s, u"B"_s)};
    QTest::newRow("replace keeps the place") << ab << false << u"a"_s << QStringList{u"a"_s, u"b"_s} << true;
    QTest::newRow("new goes last") << ab << false << u"n"_s << QStringList{u"a"_s, u"b"_s, u"n"_s} << true;
    QTest::newRow("into nothing") << QVariantList() << false << u"n"_s << QStringList{u"n"_s} << true;
    QTest::newRow("remove one") << ab << true << u"a"_s << QStringList{u"b"_s} << true;
    // The one row where the list stays as it was, and so the one that expects the flag to be
    // false.
    QTest::newRow("remove unknown") << ab << true << u"x"_s << QStringList{u"a"_s, u"b"_s} << false;
    // Ids may occur twice in a stored list. Removing takes out both copies of "a", otherwise the
    // second would reappear after the first was deleted.
    QTest::newRow("remove every copy")
        << QVariantList{certificateMap(u"a"_s, u"A"_s), certificateMap(u"b"_s, u"B"_s), certificateMap(u"a"_s, u"A2"_s)}
        << true << u"a"_s << QStringList{u"b"_s} << true;
    // What this version cannot read is somebody else's and stays as it is.
    QTest::newRow("unreadable entries stay")
        << QVariantList{u"testo"_s, certificateMap(u"a"_s, u"A"_s), certificateMap(u"b"_s, u"  "_s)} << false << u"a"_s
        << QStringList{QString(), u"a"_s, u"b"_s} << true;
}

// Applies the change to a plain list, with no provider or backend involved, which makes the merge
// rules testable apart from the saving.
void TestCompanySettings::certificateChange()
{
    QFETCH(QVariantList, stored);
    QFETCH(bool, remove);
    QFETCH(QString, id);
    const CompanyCertificate edited{id, u"Nuovo nome"_s, u"badge"_s, u"#00FF00"_s, 4};
    const CertificateChange change = remove ? CertificateChange::remove(id) : CertificateChange::upsert(edited);
    bool changed = false;
    const QVariantList result = change.applyTo(stored, &changed);
    QStringList ids;
    // An entry that is not a map turns into an empty map here and so contributes an empty id, as
    // the row with unreadable entries expects.
    for (const QVariant &entry : result)
        ids << entry.toMap().value(u"id"_s).toString();
    QTEST(ids, "expectedIds");
    QTEST(changed, "changed");
    // Finds the edited entry by its position in the id list, which runs parallel to the result,
    // and checks that all its fields were replaced.
    if (!remove)
        QCOMPARE(CompanyCertificate::fromMap(result.at(ids.indexOf(id)).toMap()), edited);
    // Applies to the row that starts with plain text. Its id is empty whatever the text says, so
    // the entry itself has to be compared to show it was left untouched.
    if (!stored.isEmpty() && stored.first().metaType().id() == QMetaType::QString)
        QCOMPARE(result.first(), stored.first());
}

// Lets the stored catalogue and the provider's copy drift apart twice, once before adding and once
// before deleting. The expected results are reached just when a change is applied to the stored
// list rather than to the copy loaded earlier.
void TestCompanySettings::catalogueChangesKeepEditsMadeMeanwhile()
{
    std::unique_ptr<CompanySettingsProvider> provider = signedInProvider();
    m_fixture->mergeAsServer(kCompanyPath,
                             QVariantMap{{u"certificates"_s, QVariantList{certificateMap(u"a"_s, u"Primo"_s)}}});
    test::await(provider->loadCompanySettings());
    QCOMPARE(provider->certificates().size(), 1);

    // Another administrator adds a type after this one loaded the catalogue.
    m_fixture->mergeAsServer(kCompanyPath,
                             QVariantMap{{u"certificates"_s, QVariantList{certificateMap(u"a"_s, u"Primo"_s),
                                                                          certificateMap(u"b"_s, u"Secondo"_s)}}});
    // The provider still knows one entry here, the document two. Writing back the local list would
    // erase "b".
    test::await(provider->upsertCertificate(u"Primo BLS"_s, u"badge"_s, u"#000000"_s, u"a"_s));
    test::await(provider->upsertCertificate(u"Terzo"_s, u"badge"_s, u"#000000"_s));
    QVariantList stored = m_fixture->readAsServer(kCompanyPath)->value(u"certificates"_s).toList();
    // 2 stored entries + 1 new one = 3; the edit of "a" replaces an entry and adds none.
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored.at(0).toMap().value(u"name"_s).toString(), u"Primo BLS"_s);
    QCOMPARE(stored.at(1).toMap().value(u"id"_s).toString(), u"b"_s);
    QCOMPARE(stored.at(2).toMap().value(u"name"_s).toString(), u"Terzo"_s);
    // The holder now shows the catalogue as stored, the other administrator's type included.
    QCOMPARE(provider->certificates().size(), 3);
    QCOMPARE(provider->certificates().at(1).name, u"Secondo"_s);

    // The other administrator removes "Primo BLS" meanwhile; removing "Secondo" here keeps that.
    stored.removeFirst();
    // Merging works per field, so the shortened list replaces the stored one as a whole. The
    // provider is not reloaded and still has "Primo BLS" when it deletes "b".
    m_fixture->mergeAsServer(kCompanyPath, QVariantMap{{u"certificates"_s, stored}});
    test::await(provider->deleteCertificate(u"b"_s));
    stored = m_fixture->readAsServer(kCompanyPath)->value(u"certificates"_s).toList();
    // Of 3 entries the other administrator removed one and this deletion another, which leaves
    // "Terzo". A list written from the local copy would have brought "Primo BLS" back.
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.at(0).toMap().value(u"name"_s).toString(), u"Terzo"_s);
    QCOMPARE(provider->certificates().size(), 1);
}

void TestCompanySettings::drawerOrderWrite()
{
    std::unique_ptr<CompanySettingsProvider> provider = signedInProvider();
    // "/sessions" appears twice on purpose: the order is stored as given, with duplicates neither
    // removed nor refused.
    const QStringList routes{u"/sessions"_s, u"/dashboard"_s, u"/sessions"_s};
    test::await(provider->updateDrawerOrder(routes));
    QCOMPARE(provider->drawerOrder(), routes);
    QCOMPARE(m_fixture->readAsServer(kCompanyPath)->value(u"drawerOrder"_s).toStringList(), routes);

    // A second provider has nothing but the document to go by, so this shows that the order
    // survives storing and loading, not just that the first one remembers it.
    CompanySettingsProvider reader(*m_fixture->backend);
    test::await(reader.loadCompanySettings());
    QCOMPARE(reader.drawerOrder(), routes);
}

void TestCompanySettings::signOutDropsValues()
{
    std::unique_ptr<CompanySettingsProvider> provider = signedInProvider();
    m_fixture->mergeAsServer(kCompanyPath, QVariantMap{{u"certificates"_s, QVariantList{certificateMap(u"a"_s, u"P"_s)}}});
    test::await(provider->loadCompanySettings());
    // Makes sure there was something to drop; without it the checks after the sign-out would also
    // pass if the load had done nothing.
    QCOMPARE(provider->companyName(), std::optional<QString>(u"Azienda c1"_s));

    test::await(m_fixture->accounts().signOut());
    // Waits, because the provider may learn of the sign-out a little later than the awaited call
    // returns. The other values are checked at once, so they have to be dropped together with the
    // name.
    QTRY_VERIFY(!provider->companyName());
    QVERIFY(provider->certificates().isEmpty());
    QVERIFY(!provider->countryCode());

    // Without a company the load keeps what there is.
    test::await(provider->loadCompanySettings());
    // The load ends without an error and does not fill in the default name, which a signed-in
    // member gets for a missing document.
    QVERIFY(!provider->companyName());
}

// Provides main and runs the private slots as tests. The moc file comes after it because the
// Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestCompanySettings)
#include "tst_company_settings.moc"
