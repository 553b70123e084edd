/*
 * Holds the current language code, keeps it in Preferences and looks up the labels for it.
 * Construction schedules load(), which replaces the initial "en" with the stored code, and
 * setLocale() later takes and stores a new one. Both go through canonicalLanguageCode, so m_code
 * never holds one of the retired codes in its table, and both emit changed() to tell readers to
 * fetch labels() again.
 */
#include "domain/company/language_provider.h"
#include "domain/company/app_localizations.h"
#include "domain/company/logging.h"

#include "platform/preferences.h"

#include <QTimer>

namespace tarvio {

namespace {

const QString kLanguageKey = QStringLiteral("language_code");

} // namespace

QString canonicalLanguageCode(const QString &languageCode)
{
    static const QList<std::pair<QString, QString>> replacements = {
        {QStringLiteral("iw"), QStringLiteral("he")}, {QStringLiteral("in"), QStringLiteral("id")},
        {QStringLiteral("ji"), QStringLiteral("yi")}, {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")},
    };
    // Matches the whole code exactly, so "iw_IL" comes back unchanged.
    for (const auto &[retired, current] : replacements) {
        if (languageCode == retired)
            return current;
    }
    return languageCode;
}

LanguageProvider::LanguageProvider(Preferences &prefs, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
{
    // The delay gives the creator time to connect to changed() before the first load.
    QTimer::singleShot(0, this, &LanguageProvider::load);
}

QString LanguageProvider::localeCode() const
{
    return m_code;
}

QLocale LanguageProvider::locale() const
{
    return QLocale(m_code);
}

const AppLocalizations &LanguageProvider::labels() const
{
    return lookupAppLocalizations(m_code);
}

void LanguageProvider::setLocale(const QString &languageCode)
{
    const QString code = canonicalLanguageCode(languageCode);
    // Compared after replacement: "iw" while "he" is current neither writes nor emits.
    if (code == m_code)
        return;
    m_code = code;
    m_prefs.setText(kLanguageKey, code);
    Q_EMIT changed();
}

const QList<LanguageProvider::Language> &LanguageProvider::supportedLanguages()
{
    static const QList<Language> languages = {
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("it"), QStringLiteral("Italiano")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("es"), QStringLiteral("Español")},
    };
    return languages;
}

QString LanguageProvider::getLanguageName(const QString &code)
{
    for (const Language &language : supportedLanguages()) {
        if (language.code == code)
            return language.name;
    }
    return QStringLiteral("English");
}

// Runs from the event loop, where an escaping exception would end the program: a store that
// cannot be read leaves "en".
void LanguageProvider::load()
{
    try {
        // With nothing stored the code is "en". A retired code is replaced in memory only; the
        // store keeps it until setLocale() writes.
        m_code = canonicalLanguageCode(m_prefs.text(kLanguageKey).value_or(QStringLiteral("en")));
    } catch (const PreferencesError &error) {
        qCDebug(lcCompany) << "Lingua: preferenze non leggibili:" << error.message();
        return;
    }
    Q_EMIT changed();
}

} // namespace tarvio
