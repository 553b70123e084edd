/*
 * Holds the label texts of five languages and picks the set that fits a language code or a locale.
 * Both forms of isSupported and of lookupAppLocalizations reduce their argument to a canonical
 * code, so a locale and a plain code are judged alike. The sets have no state; one constant object
 * of each is shared by all callers. The languages are named twice, in the list of isSupported and
 * in the branches of the lookup, and the two must agree.
 */
#include "domain/company/app_localizations.h"

#include "domain/company/language_provider.h"

namespace tarvio {

// The only virtual function of the base class with a body, so compilers that follow the Itanium
// C++ ABI emit the base's vtable in this file.
AppLocalizations::~AppLocalizations() = default;

bool AppLocalizations::isSupported(const QString &languageCode)
{
    // A language added here also needs a class and a branch in lookupAppLocalizations; without the
    // branch it would count as supported and still show English.
    static const QStringList supported = {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("es"),
                                          QStringLiteral("fr"), QStringLiteral("it")};
    // The list holds canonical codes only, so the argument is brought to that form before the
    // comparison, which is case-sensitive.
    return supported.contains(canonicalLanguageCode(languageCode));
}

bool AppLocalizations::isSupported(const QLocale &locale)
{
    // Only the language of the locale counts: de_AT and de_DE both ask for "de".
    return isSupported(QLocale::languageToCode(locale.language()));
}

// The English texts are also what users of a language without its own set see, because the lookup
// falls back to them.
QString AppLocalizationsEn::companySettings() const
{
    return QStringLiteral("Company Settings");
}

QString AppLocalizationsEn::countryCode() const
{
    return QStringLiteral("Country Code");
}

QString AppLocalizationsEn::dark() const
{
    return QStringLiteral("Dark");
}

QString AppLocalizationsEn::employees() const
{
    return QStringLiteral("Employees");
}

QString AppLocalizationsEn::error() const
{
    return QStringLiteral("Error");
}

QString AppLocalizationsEn::language() const
{
    return QStringLiteral("Language");
}

QString AppLocalizationsEn::light() const
{
    return QStringLiteral("Light");
}

QString AppLocalizationsEn::settings() const
{
    return QStringLiteral("Settings");
}

QString AppLocalizationsEn::system() const
{
    return QStringLiteral("System");
}

QString AppLocalizationsEn::theme() const
{
    return QStringLiteral("Theme");
}

QString AppLocalizationsEn::timezone() const
{
    return QStringLiteral("Time Zone");
}

QString AppLocalizationsIt::companySettings() const
{
    return QStringLiteral("Impostazioni Aziendali");
}

QString AppLocalizationsIt::countryCode() const
{
    return QStringLiteral("Prefisso Nazionale");
}

QString AppLocalizationsIt::dark() const
{
    return QStringLiteral("Scuro");
}

QString AppLocalizationsIt::employees() const
{
    return QStringLiteral("Dipendenti");
}

QString AppLocalizationsIt::error() const
{
    return QStringLiteral("Errore");
}

QString AppLocalizationsIt::language() const
{
    return QStringLiteral("Lingua");
}

QString AppLocalizationsIt::light() const
{
    return QStringLiteral("Chiaro");
}

QString AppLocalizationsIt::settings() const
{
    return QStringLiteral("Impostazioni");
}

QString AppLocalizationsIt::system() const
{
    return QStringLiteral("Sistema");
}

QString AppLocalizationsIt::theme() const
{
    return QStringLiteral("Tema");
}

QString AppLocalizationsIt::timezone() const
{
    return QStringLiteral("Fuso orario");
}

// The longest label of all five sets: one word of 25 letters, with no blank at which a narrow
// widget could wrap it.
QString AppLocalizationsDe::companySettings() const
{
    return QStringLiteral("Unternehmenseinstellungen");
}

QString AppLocalizationsDe::countryCode() const
{
    // The umlaut is written directly in the literal, as are the accents in the French and Spanish
    // texts, so the file must stay in the encoding the compiler reads, normally UTF-8.
    return QStringLiteral("Ländervorwahl");
}

QString AppLocalizationsDe::dark() const
{
    return QStringLiteral("Dunkel");
}

QString AppLocalizationsDe::employees() const
{
    return QStringLiteral("Mitarbeiter");
}

QString AppLocalizationsDe::error() const
{
    return QStringLiteral("Fehler");
}

QString AppLocalizationsDe::language() const
{
    return QStringLiteral("Sprache");
}

QString AppLocalizationsDe::light() const
{
    return QStringLiteral("Hell");
}

QString AppLocalizationsDe::settings() const
{
    return QStringLiteral("Einstellungen");
}

// The German word equals the English one; it is still spelled out because the base method is pure
// virtual.
QString AppLocalizationsDe::system() const
{
    return QStringLiteral("System");
}

QString AppLocalizationsDe::theme() const
{
    return QStringLiteral("Thema");
}

QString AppLocalizationsDe::timezone() const
{
    return QStringLiteral("Zeitzone");
}

QString AppLocalizationsFr::companySettings() const
{
    return QStringLiteral("Paramètres d'entreprise");
}

QString AppLocalizationsFr::countryCode() const
{
    return QStringLiteral("Indicatif pays");
}

QString AppLocalizationsFr::dark() const
{
    return QStringLiteral("Sombre");
}

QString AppLocalizationsFr::employees() const
{
    return QStringLiteral("Employés");
}

QString AppLocalizationsFr::error() const
{
    return QStringLiteral("Erreur");
}

QString AppLocalizationsFr::language() const
{
    return QStringLiteral("Langue");
}

QString AppLocalizationsFr::light() const
{
    return QStringLiteral("Clair");
}

QString AppLocalizationsFr::settings() const
{
    return QStringLiteral("Paramètres");
}

QString AppLocalizationsFr::system() const
{
    return QStringLiteral("Système");
}

QString AppLocalizationsFr::theme() const
{
    return QStringLiteral("Thème");
}

QString AppLocalizationsFr::timezone() const
{
    return QStringLiteral("Fuseau horaire");
}

QString AppLocalizationsEs::companySettings() const
{
    return QStringLiteral("Configuración de empresa");
}

QString AppLocalizationsEs::countryCode() const
{
    return QStringLiteral("Código de país");
}

QString AppLocalizationsEs::dark() const
{
    return QStringLiteral("Oscuro");
}

QString AppLocalizationsEs::employees() const
{
    return QStringLiteral("Empleados");
}

// Spanish and English share this word, so seeing it does not tell whether the lookup fell back to
// English.
QString AppLocalizationsEs::error() const
{
    return QStringLiteral("Error");
}

QString AppLocalizationsEs::language() const
{
    return QStringLiteral("Idioma");
}

QString AppLocalizationsEs::light() const
{
    return QStringLiteral("Claro");
}

QString AppLocalizationsEs::settings() const
{
    return QStringLiteral("Configuración");
}

QString AppLocalizationsEs::system() const
{
    return QStringLiteral("Sistema");
}

QString AppLocalizationsEs::theme() const
{
    return QStringLiteral("Tema");
}

QString AppLocalizationsEs::timezone() const
{
    return QStringLiteral("Huso horario");
}

const AppLocalizations &lookupAppLocalizations(const QLocale &locale)
{
    // The code is a QString, so this calls the other overload, which makes the choice; there is no
    // recursion.
    return lookupAppLocalizations(QLocale::languageToCode(locale.language()));
}

const AppLocalizations &lookupAppLocalizations(const QString &languageCode)
{
    // Function-local statics are built once, at the first call, and live until the program ends,
    // so callers may keep the returned reference. The objects are constant and have no fields, so
    // sharing them costs nothing.
    static const AppLocalizationsEn english;
    static const AppLocalizationsDe german;
    static const AppLocalizationsEs spanish;
    static const AppLocalizationsFr french;
    static const AppLocalizationsIt italian;
    const QString code = canonicalLanguageCode(languageCode);
    if (code == u"en")
        return english;
    if (code == u"de")
        return german;
    if (code == u"es")
        return spanish;
    if (code == u"fr")
        return french;
    if (code == u"it")
        return italian;
    // Reached for every other code: "pt" matches no branch and gets the English set, so callers
    // never have to handle a missing result.
    return english;
}

} // namespace tarvio
