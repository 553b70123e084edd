/*
 * Checks the label texts of the five languages and the rules that pick a language. Labels are held
 * as pointers to member functions, so one table of keys and texts yields a test row for each pair
 * of label and language. The lookup is reached in two ways that differ: a QLocale is matched by
 * its language alone, a text code has to match whole. In both, an unknown language ends in the
 * English labels while isSupported answers false.
 */
#include "domain/company/app_localizations.h"

#include <QTest>

#include <array>

using tarvio::AppLocalizations;
using tarvio::lookupAppLocalizations;

namespace {

using Label = QString (AppLocalizations::*)() const;

// The key serves just to name the test row; the text is fetched through the member pointer. The
// texts are matched by position with kLanguages, so the two orders have to stay the same.
struct LabelRow {
    const char *key;
    Label label;
    std::array<const char *, 5> texts; // en, it, de, fr, es
};

// Reordering this list, or adding to it, means changing the texts of each LabelRow in the same
// way.
const std::array<const char *, 5> kLanguages = {"en", "it", "de", "fr", "es"};

// The size has to follow the number of rows: too many do not compile, while too few leave empty
// rows at the end whose label pointer is null. Some texts are the same in two languages, such as
// "Error" in English and Spanish or "System" in English and German, so those rows alone could not
// reveal a mix-up of the two.
const std::array<LabelRow, 11> kLabels = {{
        {"companySettings", &AppLocalizations::companySettings, {"Company Settings", "Impostazioni Aziendali", "Unternehmenseinstellungen", "Paramètres d'entreprise", "Configuración de empresa"}},
        {"countryCode", &AppLocalizations::countryCode, {"Country Code", "Prefisso Nazionale", "Ländervorwahl", "Indicatif pays", "Código de país"}},
        {"dark", &AppLocalizations::dark, {"Dark", "Scuro", "Dunkel", "Sombre", "Oscuro"}},
        {"employees", &AppLocalizations::employees, {"Employees", "Dipendenti", "Mitarbeiter", "Employés", "Empleados"}},
        {"error", &AppLocalizations::error, {"Error", "Errore", "Fehler", "Erreur", "Error"}},
        {"language", &AppLocalizations::language, {"Language", "Lingua", "Sprache", "Langue", "Idioma"}},
        {"light", &AppLocalizations::light, {"Light", "Chiaro", "Hell", "Clair", "Claro"}},
        {"settings", &AppLocalizations::settings, {"Settings", "Impostazioni", "Einstellungen", "Paramètres", "Configuración"}},
        {"system", &AppLocalizations::system, {"System", "Sistema", "System", "Système", "Sistema"}},
        {"theme", &AppLocalizations::theme, {"Theme", "Tema", "Thema", "Thème", "Tema"}},
        {"timezone", &AppLocalizations::timezone, {"Time Zone", "Fuso orario", "Zeitzone", "Fuseau horaire", "Huso horario"}},
}};

} // namespace

// Lets a pointer to member function be a column of a test table.
Q_DECLARE_METATYPE(Label)

class TestAppLocalizations : public QObject
{
    Q_OBJECT

private slots:
    void labelsOfEveryLanguage_data();
    void labelsOfEveryLanguage();
    void lookupIgnoresCountryAndFallsBackToEnglish_data();
    void lookupIgnoresCountryAndFallsBackToEnglish();
    void supportedLanguages_data();
    void supportedLanguages();
};

void TestAppLocalizations::labelsOfEveryLanguage_data()
{
    QTest::addColumn<QString>("languageCode");
    QTest::addColumn<Label>("label");
    QTest::addColumn<QString>("expected");
    for (const LabelRow &row : kLabels) {
        for (std::size_t i = 0; i < kLanguages.size(); ++i) {
            // Names the row by language and key, such as "it settings"; 11 labels in 5 languages
            // give 55 rows. The label texts are read as UTF-8 because of accented letters, as in
            // "Paramètres".
            QTest::addRow("%s %s", kLanguages[i], row.key)
                    << QString::fromLatin1(kLanguages[i]) << row.label << QString::fromUtf8(row.texts[i]);
        }
    }
}

void TestAppLocalizations::labelsOfEveryLanguage()
{
    QFETCH(QString, languageCode);
    QFETCH(Label, label);
    QFETCH(QString, expected);
    // The inner parentheses are needed because a call binds more tightly than .* does. The same
    // text is then asked for through a QLocale, so both overloads have to agree.
    QCOMPARE((lookupAppLocalizations(languageCode).*label)(), expected);
    QCOMPARE((lookupAppLocalizations(QLocale(languageCode)).*label)(), expected);
}

void TestAppLocalizations::lookupIgnoresCountryAndFallsBackToEnglish_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("expectedSettings");
    QTest::addColumn<bool>("supported");
    // The country must not matter: Italian of Switzerland and of Italy give the same labels.
    QTest::newRow("it_CH") << QLocale(QLocale::Italian, QLocale::Switzerland) << QStringLiteral("Impostazioni") << true;
    QTest::newRow("it_IT") << QLocale(QLocale::Italian, QLocale::Italy) << QStringLiteral("Impostazioni") << true;
    QTest::newRow("de_AT") << QLocale(QLocale::German, QLocale::Austria) << QStringLiteral("Einstellungen") << true;
    QTest::newRow("fr_CA") << QLocale(QLocale::French, QLocale::Canada) << QStringLiteral("Paramètres") << true;
    QTest::newRow("es_MX") << QLocale(QLocale::Spanish, QLocale::Mexico) << QStringLiteral("Configuración") << true;
    QTest::newRow("sr Latin") << QLocale(QLocale::Serbian, QLocale::LatinScript, QLocale::Serbia)
                              << QStringLiteral("Settings") << false;
    QTest::newRow("pt_BR") << QLocale(QLocale::Portuguese, QLocale::Brazil) << QStringLiteral("Settings") << false;
    // The C locale names no real language and still has to give usable labels.
    QTest::newRow("C") << QLocale::c() << QStringLiteral("Settings") << false;
}

void TestAppLocalizations::lookupIgnoresCountryAndFallsBackToEnglish()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, expectedSettings);
    QFETCH(bool, supported);
    // The lookup can be used without asking isSupported first: for pt_BR it returns the English
    // "Settings", though the second check is false.
    QCOMPARE(lookupAppLocalizations(locale).settings(), expectedSettings);
    QCOMPARE(AppLocalizations::isSupported(locale), supported);
}

void TestAppLocalizations::supportedLanguages_data()
{
    QTest::addColumn<QString>("languageCode");
    QTest::addColumn<bool>("supported");
    QTest::addColumn<QString>("expectedTheme");
    // The theme label suits this table because its English text differs from the other four, so a
    // fall back to English cannot be mistaken for a match. Italian and Spanish share "Tema" and
    // are not told apart here.
    QTest::newRow("en") << QStringLiteral("en") << true << QStringLiteral("Theme");
    QTest::newRow("it") << QStringLiteral("it") << true << QStringLiteral("Tema");
    QTest::newRow("de") << QStringLiteral("de") << true << QStringLiteral("Thema");
    QTest::newRow("fr") << QStringLiteral("fr") << true << QStringLiteral("Thème");
    QTest::newRow("es") << QStringLiteral("es") << true << QStringLiteral("Tema");
    QTest::newRow("pt") << QStringLiteral("pt") << false << QStringLiteral("Theme");
    // "iw" and "mo" are old codes for Hebrew and Romanian, neither of which has labels.
    QTest::newRow("he given as iw") << QStringLiteral("iw") << false << QStringLiteral("Theme");
    QTest::newRow("ro given as mo") << QStringLiteral("mo") << false << QStringLiteral("Theme");
    QTest::newRow("other case") << QStringLiteral("IT") << false << QStringLiteral("Theme");
    // As text this gives English, while the QLocale for it_IT in the table above gives Italian.
    // Code that holds a code with a country has to go through QLocale to get the labels.
    QTest::newRow("with country") << QStringLiteral("it_IT") << false << QStringLiteral("Theme");
    QTest::newRow("empty") << QString() << false << QStringLiteral("Theme");
}

// Codes given as text are compared whole: only the five bare codes have labels of their own.
void TestAppLocalizations::supportedLanguages()
{
    QFETCH(QString, languageCode);
    QFETCH(bool, supported);
    QFETCH(QString, expectedTheme);
    QCOMPARE(AppLocalizations::isSupported(languageCode), supported);
    QCOMPARE(lookupAppLocalizations(languageCode).theme(), expectedTheme);
}

QTEST_MAIN(TestAppLocalizations)
#include "tst_app_localizations.moc"
