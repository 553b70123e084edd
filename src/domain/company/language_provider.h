#pragma once

#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>

namespace tarvio {

class AppLocalizations;
class Preferences;

// A language code with the retired codes replaced by their current ones ("iw" reads "he"), as
// locales compare and store them.
QString canonicalLanguageCode(const QString &languageCode);

// Keeps the language of the translated labels chosen on this machine.
class LanguageProvider : public QObject {
    Q_OBJECT
public:
    struct Language {
        QString code;
        QString name;
    };

    // Starts with "en" and reads the stored code from the event loop, then emits changed().
    explicit LanguageProvider(Preferences &prefs, QObject *parent = nullptr);

    // The stored code as it is, also when no labels exist for it.
    QString localeCode() const;
    QLocale locale() const;
    // The translated labels of the current language (English for a code without labels of its
    // own). The reference changes with the language: read it again after changed().
    const AppLocalizations &labels() const;
    // Stores the code under "language_code" and emits changed(), unless it is the current one;
    // throws PreferencesError.
    void setLocale(const QString &languageCode);

    static const QList<Language> &supportedLanguages();
    // "English" for a code outside supportedLanguages().
    static QString getLanguageName(const QString &code);

Q_SIGNALS:
    void changed();

private:
    void load();

    Preferences &m_prefs;
    QString m_code = QStringLiteral("en");
};

} // namespace tarvio
