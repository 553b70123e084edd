/*
 * Checks company colours on their way from the stored document to the finished app theme. The
 * colour map is tested on its own first: reading stored integers, writing the six keys, and laying
 * the colours over the light or dark base theme. The later tests run CompanyThemeProvider on the
 * fixture's backend, where users sign in and out, the company document changes and the provider
 * has to follow. Those updates arrive through the event loop, so the tests wait with QTRY macros
 * before comparing. Providers are locals of a test function and are gone before cleanup drops the
 * backend.
 */
#include "domain/company/company_theme_provider.h"
#include "support/app_fixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarvio;
using namespace Qt::Literals::StringLiterals;

// The data tables carry these types in QVariant form from addColumn to QFETCH, so the Qt type
// system has to know them.
Q_DECLARE_METATYPE(std::optional<QColor>)
Q_DECLARE_METATYPE(std::optional<tarvio::CompanyTheme>)
Q_DECLARE_METATYPE(tarvio::AppTheme)

namespace {

const QColor kBlue(33, 150, 243);
// kBlue as one ARGB number: alpha 0xFF, then 33, 150, 243 as 0x21, 0x96, 0xF3, giving 0xFF2196F3 =
// 4280391411. That is beyond the signed 32-bit range, hence qint64.
const qint64 kStoredBlue = 4280391411;

// All six colours differ, so a conversion or overlay that swaps two fields gives an unequal theme.
CompanyTheme fullTheme()
{
    CompanyTheme theme;
    theme.primaryColor = QColor(0x11, 0x22, 0x33);
    theme.secondaryColor = QColor(0x44, 0x55, 0x66);
    theme.backgroundColor = QColor(0x77, 0x88, 0x99);
    theme.surfaceColor = QColor(0xAA, 0xBB, 0xCC);
    theme.onSurfaceColor = QColor(0x01, 0x02, 0x03);
    theme.onPrimaryColor = QColor(0xFE, 0xFD, 0xFC);
    return theme;
}

// The five unset colours show what falls back to the base theme and what is stored for a colour
// nobody chose.
CompanyTheme onlyPrimary()
{
    CompanyTheme theme;
    theme.primaryColor = kBlue;
    return theme;
}

} // namespace

// Qt Test calls the private slots by itself and takes a test's rows from the slot with the same
// name plus _data. init and cleanup run around each row, so no stored document survives from one
// row to the next.
class TestCompanyTheme : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fromMap_data();
    void fromMap();
    void toMapWritesAllKeys();
    void overlay_data();
    void overlay();
    void providerFollowsCompanyDocument();
    void themeOfWrongTypeReadsAsNone();
    void resetOnMissingDocumentFails();
    void changeOfUserReplacesColours();

private:
    void signInMember(const QString &company, const QString &email, const QString &role = u"admin"_s);
    std::unique_ptr<test::AppFixture> m_fixture;
};

void TestCompanyTheme::init()
{
    m_fixture = std::make_unique<test::AppFixture>();
}

void TestCompanyTheme::cleanup()
{
    m_fixture.reset();
}

void TestCompanyTheme::signInMember(const QString &company, const QString &email, const QString &role)
{
    m_fixture->createMember(company, email, QVariantMap{{u"role"_s, role}});
    m_fixture->signIn(email);
}

void TestCompanyTheme::fromMap_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<std::optional<QColor>>("expected");
    QTest::newRow("unsigned ARGB") << QVariant(kStoredBlue) << std::optional<QColor>(kBlue);
    // The same 32 bits read as a signed number: 4280391411 - 4294967296 = -14575885. Both forms
    // must give the same blue.
    QTest::newRow("signed 32-bit form") << QVariant(qint64(qint32(quint32(kStoredBlue))))
                                        << std::optional<QColor>(kBlue);
    // The top byte is the alpha: 0x80 is 128, followed by red 255 and no green or blue.
    QTest::newRow("half transparent") << QVariant(qint64(0x80FF0000))
                                      << std::optional<QColor>(QColor(255, 0, 0, 128));
    // A double holds 4280391411 exactly, so the value is refused for its type and not for lost
    // precision. The text row likewise has the right digits in the wrong type.
    QTest::newRow("real number") << QVariant(double(kStoredBlue)) << std::optional<QColor>();
    QTest::newRow("text") << QVariant(u"4280391411"_s) << std::optional<QColor>();
    QTest::newRow("null") << QVariant() << std::optional<QColor>();
}

void TestCompanyTheme::fromMap()
{
    QFETCH(QVariant, stored);
    QFETCH(std::optional<QColor>, expected);
    const CompanyTheme theme = CompanyTheme::fromMap(QVariantMap{{u"primaryColor"_s, stored}});
    QCOMPARE(theme.primaryColor, expected);
    if (expected)
        QCOMPARE(theme.primaryColor->alpha(), expected->alpha());
    // The map has no such key: a missing entry leaves the colour unset and does not disturb the
    // one that is present.
    QVERIFY(!theme.secondaryColor);
}

void TestCompanyTheme::toMapWritesAllKeys()
{
    const QVariantMap stored = onlyPrimary().toMap();
    // QVariantMap sorts its keys, so the expected list must be alphabetical. This comparison also
    // proves that unset colours get an entry, because value() returns an invalid QVariant for an
    // absent key as well.
    QCOMPARE(stored.keys(), (QStringList{u"backgroundColor"_s, u"onPrimaryColor"_s, u"onSurfaceColor"_s,
                                         u"primaryColor"_s, u"secondaryColor"_s, u"surfaceColor"_s}));
    QCOMPARE(stored.value(u"primaryColor"_s).toLongLong(), kStoredBlue);
    QVERIFY(!stored.value(u"secondaryColor"_s).isValid());
    QCOMPARE(CompanyTheme::fromMap(fullTheme().toMap()), fullTheme());
}

void TestCompanyTheme::overlay_data()
{
    QTest::addColumn<std::optional<CompanyTheme>>("theme");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<AppTheme>("expected");

    QTest::newRow("light without theme") << std::optional<CompanyTheme>() << false << lightBaseTheme();
    QTest::newRow("dark without theme") << std::optional<CompanyTheme>() << true << darkBaseTheme();

    // With no onPrimaryColor from the company, the light app bar gets white text, while
    // colors.onPrimary keeps its base value.
    AppTheme lightPrimary = lightBaseTheme();
    lightPrimary.colors.primary = kBlue;
    lightPrimary.appBarBackground = kBlue;
    lightPrimary.appBarForeground = Qt::white;
    QTest::newRow("light, only primary") << std::optional<CompanyTheme>(onlyPrimary()) << false << lightPrimary;

    // Unlike the light case, the app bar foreground stays that of the base theme here.
    AppTheme darkPrimary = darkBaseTheme();
    darkPrimary.colors.primary = kBlue;
    darkPrimary.appBarBackground = kBlue;
    QTest::newRow("dark, only primary") << std::optional<CompanyTheme>(onlyPrimary()) << true << darkPrimary;

    const CompanyTheme full = fullTheme();
    // The names do not map one to one: the company's backgroundColor fills both background and
    // surface, its surfaceColor goes to surfaceVariant, and onSurfaceColor serves onSurface and
    // onBackground.
    AppTheme lightFull = lightBaseTheme();
    lightFull.colors.primary = *full.primaryColor;
    lightFull.colors.secondary = *full.secondaryColor;
    lightFull.colors.onPrimary = *full.onPrimaryColor;
    lightFull.colors.background = *full.backgroundColor;
    lightFull.colors.surface = *full.backgroundColor;
    lightFull.colors.onSurface = *full.onSurfaceColor;
    lightFull.colors.onBackground = *full.onSurfaceColor;
    lightFull.colors.surfaceVariant = *full.surfaceColor;
    lightFull.appBarBackground = *full.primaryColor;
    lightFull.appBarForeground = *full.onPrimaryColor;
    QTest::newRow("light, every colour") << std::optional<CompanyTheme>(full) << false << lightFull;

    // The dark theme takes over primary and secondary, with primary on the app bar too. The other
    // four company colours have no effect, not even onPrimaryColor on the app bar text.
    AppTheme darkFull = darkBaseTheme();
    darkFull.colors.primary = *full.primaryColor;
    darkFull.colors.secondary = *full.secondaryColor;
    darkFull.appBarBackground = *full.primaryColor;
    QTest::newRow("dark, every colour") << std::optional<CompanyTheme>(full) << true << darkFull;

    CompanyTheme onlyBackground;
    onlyBackground.backgroundColor = kBlue;
    AppTheme lightBackground = lightBaseTheme();
    lightBackground.colors.background = kBlue;
    lightBackground.colors.surface = kBlue;
    QTest::newRow("light, only background") << std::optional<CompanyTheme>(onlyBackground) << false
                                            << lightBackground;
    QTest::newRow("dark, only background") << std::optional<CompanyTheme>(onlyBackground) << true
                                           << darkBaseTheme();
}

void TestCompanyTheme::overlay()
{
    QFETCH(std::optional<CompanyTheme>, theme);
    QFETCH(bool, dark);
    QFETCH(AppTheme, expected);
    const AppTheme base = dark ? darkBaseTheme() : lightBaseTheme();
    const AppTheme result = overlayCompanyTheme(base, theme, dark);
    // These three name the colour that differs when a row fails; the equality at the end covers
    // all remaining fields but reports no values.
    QCOMPARE(result.colors.primary, expected.colors.primary);
    QCOMPARE(result.appBarBackground, expected.appBarBackground);
    QCOMPARE(result.appBarForeground, expected.appBarForeground);
    QVERIFY(result == expected);
}

void TestCompanyTheme::providerFollowsCompanyDocument()
{
    signInMember(u"c1"_s, u"admin@c1.it"_s);
    CompanyThemeProvider provider(*m_fixture->backend);
    // The company becomes known some time after construction. Waiting for it first makes the next
    // check speak of a company without a theme, not of a provider that has yet to learn its
    // company.
    QTRY_COMPARE(provider.companyId(), std::optional<QString>(u"c1"_s));
    QVERIFY(!provider.hasTheme());

    test::await(provider.updateTheme(onlyPrimary()));
    QTRY_VERIFY(provider.hasTheme());
    QCOMPARE(provider.theme()->primaryColor, std::optional<QColor>(kBlue));
    const QVariantMap stored = *m_fixture->readAsServer(u"companies/c1"_s);
    // One colour was set, yet all six keys are written.
    QCOMPARE(stored.value(u"theme"_s).toMap().size(), 6);
    QVERIFY(!stored.contains(u"updatedAt"_s));

    // A change made elsewhere reaches the holder by itself.
    m_fixture->mergeAsServer(u"companies/c1"_s,
                             QVariantMap{{u"theme"_s, QVariantMap{{u"secondaryColor"_s, kStoredBlue}}}});
    QTRY_COMPARE(provider.theme()->secondaryColor, std::optional<QColor>(kBlue));

    test::await(provider.resetTheme());
    QTRY_VERIFY(!provider.hasTheme());
    // Reset takes the theme field away and leaves the document itself in place.
    QVERIFY(!m_fixture->readAsServer(u"companies/c1"_s)->contains(u"theme"_s));
}

void TestCompanyTheme::themeOfWrongTypeReadsAsNone()
{
    m_fixture->createMember(u"c1"_s, u"admin@c1.it"_s, QVariantMap{{u"role"_s, u"admin"_s}});
    m_fixture->mergeAsServer(u"companies/c1"_s,
                             QVariantMap{{u"theme"_s, QVariantMap{{u"primaryColor"_s, kStoredBlue}}}});
    m_fixture->signIn(u"admin@c1.it"_s);
    CompanyThemeProvider provider(*m_fixture->backend);
    // A theme has to be seen first; otherwise the wait after the bad write could succeed before
    // that write arrives.
    QTRY_VERIFY(provider.hasTheme());

    m_fixture->mergeAsServer(u"companies/c1"_s, QVariantMap{{u"theme"_s, u"blu"_s}});
    QTRY_VERIFY(!provider.hasTheme());
}

void TestCompanyTheme::resetOnMissingDocumentFails()
{
    signInMember(u"c1"_s, u"admin@c1.it"_s);
    CompanyThemeProvider provider(*m_fixture->backend);
    QTRY_VERIFY(provider.companyId());
    m_fixture->removeAsServer(u"companies/c1"_s);

    // The document vanished after the provider learned its company. The reset must report an error
    // and must not bring the document back.
    QVERIFY(test::errorOf(provider.resetTheme()));
    QVERIFY(!m_fixture->readAsServer(u"companies/c1"_s));
}

void TestCompanyTheme::changeOfUserReplacesColours()
{
    m_fixture->createMember(u"c1"_s, u"anna@c1.it"_s);
    m_fixture->createMember(u"c2"_s, u"bruno@c2.it"_s);
    m_fixture->mergeAsServer(u"companies/c1"_s,
                             QVariantMap{{u"theme"_s, QVariantMap{{u"primaryColor"_s, kStoredBlue}}}});
    m_fixture->signIn(u"anna@c1.it"_s);
    CompanyThemeProvider provider(*m_fixture->backend);
    QTRY_VERIFY(provider.hasTheme());

    QSignalSpy changes(&provider, &CompanyThemeProvider::changed);
    test::await(m_fixture->accounts().signOut());
    QTRY_VERIFY(!provider.hasTheme());
    // Checked without waiting: once the theme is gone after sign-out, the company must be gone
    // too.
    QVERIFY(!provider.companyId());

    m_fixture->signIn(u"bruno@c2.it"_s);
    QTRY_COMPARE(provider.companyId(), std::optional<QString>(u"c2"_s));
    QVERIFY(!provider.hasTheme());
    m_fixture->mergeAsServer(u"companies/c2"_s,
                             QVariantMap{{u"theme"_s, QVariantMap{{u"onPrimaryColor"_s, kStoredBlue}}}});
    QTRY_VERIFY(provider.hasTheme());
    QCOMPARE(provider.theme()->onPrimaryColor, std::optional<QColor>(kBlue));

    // The first company's watch is gone: its changes no longer reach the holder.
    changes.clear();
    // The c1 write goes first, so the arrival of the later c2 write marks the point at which a
    // leftover watch on c1 would have shown itself. One changed signal then accounts for c2 alone.
    m_fixture->mergeAsServer(u"companies/c1"_s,
                             QVariantMap{{u"theme"_s, QVariantMap{{u"secondaryColor"_s, kStoredBlue}}}});
    m_fixture->mergeAsServer(u"companies/c2"_s,
                             QVariantMap{{u"theme"_s, QVariantMap{{u"backgroundColor"_s, kStoredBlue}}}});
    QTRY_VERIFY(provider.theme() && provider.theme()->backgroundColor);
    QCOMPARE(changes.size(), 1);
    QVERIFY(!provider.theme()->secondaryColor);
}

QTEST_MAIN(TestCompanyTheme)
#include "tst_company_theme.moc"
