/*
 * Runs LanguageProvider against a Preferences store on a file in a temporary directory, from the
 * first load to a change of language. A provider starts in English and takes over the stored code
 * later, from the event loop, with one changed signal. So a test either spies on that signal
 * itself or calls loadedProvider(), which waits for it. After that the tests call setLocale() and
 * compare the provider, the signal and the stored language_code. The tests at the end cover the
 * fixed table of languages, which needs no store.
 */
#include "platform/preferences.h"
#include "domain/company/app_localizations.h"
#include "domain/company/language_provider.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using tarvio::LanguageProvider;
using tarvio::Preferences;
using tarvio::PreferencesError;

class TestLanguageProvider : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void loadsStoredCodeAsItIs_data();
    void loadsStoredCodeAsItIs();
    void sameLanguageWritesNothingAndNotifiesNobody();
    void newLanguageIsStoredBeforeNotifying();
    void labelsFollowTheLanguage_data();
    void labelsFollowTheLanguage();
    void unreadableStoreKeepsEnglish();
    void unwritableStoreMakesSetterThrow();
    void supportedLanguagesInOrder();
    void languageNames_data();
    void languageNames();

private:
    static void runQueuedWork();
    std::unique_ptr<LanguageProvider> loadedProvider();
    QString fileName() const { return m_dir->filePath(QStringLiteral("prefs.ini")); }

    QTemporaryDir *m_dir = nullptr;
    Preferences *m_prefs = nullptr;
};

// Qt Test calls this before each test function and again before each data row, so a code stored by
// one case is not there for the next.
void TestLanguageProvider::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_prefs = new Preferences(fileName());
}

void TestLanguageProvider::cleanup()
{
    // The store goes first, while the directory with its file still exists: destroying a
    // QTemporaryDir removes the directory.
    delete m_prefs;
    delete m_dir;
}

// Work queued before this call has run once a marker queued after it has.
void TestLanguageProvider::runQueuedWork()
{
    bool reached = false;
    QTimer::singleShot(0, [&reached] { reached = true; });
    // The macro runs the event loop until the marker is reached, and that is what lets the queued
    // work run.
    QTRY_VERIFY(reached);
}

std::unique_ptr<LanguageProvider> TestLanguageProvider::loadedProvider()
{
    auto provider = std::make_unique<LanguageProvider>(*m_prefs);
    // The spy comes after the constructor and still sees the load, because the provider announces
    // it from the event loop and not while it is being built.
    QSignalSpy changed(provider.get(), &LanguageProvider::changed);
    // QVERIFY returns without a value and cannot be used in a function that returns one, so a
    // timeout only warns and the caller's own checks decide.
    if (!changed.wait(2000))
        qWarning("the language holder never announced its load");
    return provider;
}

void TestLanguageProvider::loadsStoredCodeAsItIs_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expectedCode");
    QTest::addColumn<QLocale::Language>("expectedLanguage");
    // A null stored value means that the test writes no key, so this row covers a store without a
    // language.
    QTest::newRow("absent") << QString() << QStringLiteral("en") << QLocale::English;
    QTest::newRow("italian") << QStringLiteral("it") << QStringLiteral("it") << QLocale::Italian;
    // The load does not check the code against supportedLanguages(): pt is not in that table and
    // is still kept, with Portuguese as its locale.
    QTest::newRow("outside the table") << QStringLiteral("pt") << QStringLiteral("pt") << QLocale::Portuguese;
    // The one row whose code comes back different: iw is stored, and the provider reports he.
    QTest::newRow("retired code") << QStringLiteral("iw") << QStringLiteral("he") << QLocale::Hebrew;
}

void TestLanguageProvider::loadsStoredCodeAsItIs()
{
    QFETCH(QString, stored);
    QFETCH(QString, expectedCode);
    QFETCH(QLocale::Language, expectedLanguage);
    if (!stored.isNull())
        m_prefs->setText(QStringLiteral("language_code"), stored);

    LanguageProvider provider(*m_prefs);
    QSignalSpy changed(&provider, &LanguageProvider::changed);
    // Until the event loop runs the provider says en, even in the rows where another code is
    // already stored.
    QCOMPARE(provider.localeCode(), QStringLiteral("en"));
    QVERIFY(changed.wait(2000));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(provider.localeCode(), expectedCode);
    QCOMPARE(provider.locale().language(), expectedLanguage);
}

void TestLanguageProvider::sameLanguageWritesNothingAndNotifiesNobody()
{
    const auto provider = loadedProvider();
    QSignalSpy changed(provider.get(), &LanguageProvider::changed);
    // With nothing stored en is already current, so choosing it is no change, and the key stays
    // absent instead of gaining an explicit en.
    provider->setLocale(QStringLiteral("en"));
    QCOMPARE(changed.count(), 0);
    // A second Preferences on the same file shows what was written there, apart from the state of
    // m_prefs.
    QCOMPARE(Preferences(fileName()).text(QStringLiteral("language_code")), std::nullopt);

    // The store is not even touched: a failing one would have thrown.
    m_prefs->setFailing(true);
    provider->setLocale(QStringLiteral("en"));
    QCOMPARE(changed.count(), 0);
}

void TestLanguageProvider::newLanguageIsStoredBeforeNotifying()
{
    m_prefs->setText(QStringLiteral("language_code"), QStringLiteral("it"));
    const auto provider = loadedProvider();
    std::optional<QString> storedWhenNotified;
    // Reads the store while the signal is being delivered. A provider that notified before writing
    // would leave "it" here instead of "de". The connection is made after the load, so the load's
    // own signal cannot fill the variable.
    connect(provider.get(), &LanguageProvider::changed, this,
            [&] { storedWhenNotified = m_prefs->text(QStringLiteral("language_code")); });
    provider->setLocale(QStringLiteral("de"));
    QCOMPARE(storedWhenNotified, QStringLiteral("de"));
    QCOMPARE(provider->localeCode(), QStringLiteral("de"));
    QCOMPARE(Preferences(fileName()).text(QStringLiteral("language_code")), QStringLiteral("de"));
}

void TestLanguageProvider::labelsFollowTheLanguage_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("chosenSettings");
    QTest::addColumn<QString>("chosenDark");
    QTest::newRow("nothing stored, then German") << QString() << QStringLiteral("Settings") << QStringLiteral("de")
                                                 << QStringLiteral("Einstellungen") << QStringLiteral("Dunkel");
    QTest::newRow("Italian, then French") << QStringLiteral("it") << QStringLiteral("Impostazioni")
                                          << QStringLiteral("fr") << QStringLiteral("Paramètres")
                                          << QStringLiteral("Sombre");
    // Languages without labels of their own show the English ones: pt gives Settings after the
    // load, and ja in the next row gives Settings and Dark after the change.
    QTest::newRow("outside the table, then Spanish") << QStringLiteral("pt") << QStringLiteral("Settings")
                                                     << QStringLiteral("es") << QStringLiteral("Configuración")
                                                     << QStringLiteral("Oscuro");
    QTest::newRow("Spanish, then outside the table") << QStringLiteral("es") << QStringLiteral("Configuración")
                                                     << QStringLiteral("ja") << QStringLiteral("Settings")
                                                     << QStringLiteral("Dark");
}

// Whoever listens reads the labels of the new language inside the notification itself.
void TestLanguageProvider::labelsFollowTheLanguage()
{
    QFETCH(QString, stored);
    QFETCH(QString, settings);
    QFETCH(QString, chosen);
    QFETCH(QString, chosenSettings);
    QFETCH(QString, chosenDark);
    if (!stored.isNull())
        m_prefs->setText(QStringLiteral("language_code"), stored);
    const auto provider = loadedProvider();
    QCOMPARE(provider->labels().settings(), settings);
    QString seen;
    // Connected after the load, so only setLocale() can fill seen; an empty string at the
    // comparison would mean that no signal came.
    connect(provider.get(), &LanguageProvider::changed, this, [&] { seen = provider->labels().settings(); });
    provider->setLocale(chosen);
    QCOMPARE(seen, chosenSettings);
    QCOMPARE(provider->labels().dark(), chosenDark);
}

void TestLanguageProvider::unreadableStoreKeepsEnglish()
{
    // With fr stored, ending in English shows that the read failed, not that the key was absent.
    m_prefs->setText(QStringLiteral("language_code"), QStringLiteral("fr"));
    m_prefs->setFailing(true);
    LanguageProvider provider(*m_prefs);
    QSignalSpy changed(&provider, &LanguageProvider::changed);
    // An expected message that never arrives fails the test, so this also checks that the failure
    // is logged. It has to be set before the event loop runs the load.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("preferenze non leggibili")));
    // No signal is expected, so there is none to wait for. The provider queued its load when it
    // was built, before the marker, and the load has been tried once the marker is reached.
    runQueuedWork();
    QCOMPARE(changed.count(), 0);
    QCOMPARE(provider.localeCode(), QStringLiteral("en"));
}

void TestLanguageProvider::unwritableStoreMakesSetterThrow()
{
    const auto provider = loadedProvider();
    QSignalSpy changed(provider.get(), &LanguageProvider::changed);
    m_prefs->setFailing(true);
    // The code must differ from the current en: the same language would return before touching the
    // store and nothing would be thrown.
    QVERIFY_THROWS_EXCEPTION(PreferencesError, provider->setLocale(QStringLiteral("es")));
    QCOMPARE(changed.count(), 0);
}

void TestLanguageProvider::supportedLanguagesInOrder()
{
    QStringList codes;
    QStringList names;
    for (const LanguageProvider::Language &language : LanguageProvider::supportedLanguages()) {
        codes << language.code;
        names << language.name;
    }
    // Lists are compared by position, so a new language or another order in the table has to be
    // repeated here.
    QCOMPARE(codes, QStringList({"en", "it", "de", "fr", "es"}));
    QCOMPARE(names, QStringList({"English", "Italiano", "Deutsch", "Français", "Español"}));
}

void TestLanguageProvider::languageNames_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("fr") << QStringLiteral("fr") << QStringLiteral("Français");
    QTest::newRow("es") << QStringLiteral("es") << QStringLiteral("Español");
    // A code without an exact match is named English. The lookup respects case, so IT does not
    // find the entry for it.
    QTest::newRow("outside the table") << QStringLiteral("pt") << QStringLiteral("English");
    QTest::newRow("other case") << QStringLiteral("IT") << QStringLiteral("English");
    QTest::newRow("empty") << QString() << QStringLiteral("English");
}

void TestLanguageProvider::languageNames()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    QCOMPARE(LanguageProvider::getLanguageName(code), name);
}

QTEST_MAIN(TestLanguageProvider)
#include "tst_language_provider.moc"
