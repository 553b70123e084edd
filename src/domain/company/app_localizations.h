/*
 * Declares one abstract set of labels and a final subclass for each of five languages. A caller
 * asks lookupAppLocalizations for a language and reads the labels through the base type. The
 * returned reference points to a shared constant object that the caller does not own and must not
 * delete. No object remembers a chosen language, so after a change of language the caller has to
 * look up the set again and fetch its texts anew.
 */
#pragma once

#include <QLocale>
#include <QString>

namespace tarvio {

// The few labels that follow the language chosen by the user; every other text is Italian.
class AppLocalizations {
public:
    // Virtual, so that deleting a set through a base pointer would run the right destructor.
    virtual ~AppLocalizations();

    // Each label is pure virtual: a new one stops the build until every language class defines it,
    // since lookupAppLocalizations creates an object of each.
    virtual QString companySettings() const = 0;
    // The Italian, German and French texts name the telephone prefix, so the label does not suit a
    // field for a country's letter code such as "IT".
    virtual QString countryCode() const = 0;
    virtual QString dark() const = 0;
    virtual QString employees() const = 0;
    virtual QString error() const = 0;
    virtual QString language() const = 0;
    virtual QString light() const = 0;
    virtual QString settings() const = 0;
    virtual QString system() const = 0;
    virtual QString theme() const = 0;
    virtual QString timezone() const = 0;

    // Whether the labels exist in that language: "en", "de", "es", "fr" or "it".
    static bool isSupported(const QString &languageCode);
    // Looks at the language of the locale alone, then asks the overload above.
    static bool isSupported(const QLocale &locale);
};

// Doubles as the fallback set, so a change to these texts also reaches users whose language has no
// set.
class AppLocalizationsEn final : public AppLocalizations {
public:
    QString companySettings() const override;
    QString countryCode() const override;
    QString dark() const override;
    QString employees() const override;
    QString error() const override;
    QString language() const override;
    QString light() const override;
    QString settings() const override;
    QString system() const override;
    QString theme() const override;
    QString timezone() const override;
};

class AppLocalizationsIt final : public AppLocalizations {
public:
    QString companySettings() const override;
    QString countryCode() const override;
    QString dark() const override;
    QString employees() const override;
    QString error() const override;
    QString language() const override;
    QString light() const override;
    QString settings() const override;
    QString system() const override;
    QString theme() const override;
    QString timezone() const override;
};

class AppLocalizationsDe final : public AppLocalizations {
public:
    QString companySettings() const override;
    QString countryCode() const override;
    QString dark() const override;
    QString employees() const override;
    QString error() const override;
    QString language() const override;
    QString light() const override;
    QString settings() const override;
    QString system() const override;
    QString theme() const override;
    QString timezone() const override;
};

class AppLocalizationsFr final : public AppLocalizations {
public:
    QString companySettings() const override;
    QString countryCode() const override;
    QString dark() const override;
    QString employees() const override;
    QString error() const override;
    QString language() const override;
    QString light() const override;
    QString settings() const override;
    QString system() const override;
    QString theme() const override;
    QString timezone() const override;
};

class AppLocalizationsEs final : public AppLocalizations {
public:
    QString companySettings() const override;
    QString countryCode() const override;
    QString dark() const override;
    QString employees() const override;
    QString error() const override;
    QString language() const override;
    QString light() const override;
    QString settings() const override;
    QString system() const override;
    QString theme() const override;
    QString timezone() const override;
};

// The labels of a language, by its code only (country and script do not matter); English for
// any language without labels of its own.
const AppLocalizations &lookupAppLocalizations(const QLocale &locale);
// The code is made canonical before it is compared; an unknown one is no error.
const AppLocalizations &lookupAppLocalizations(const QString &languageCode);

} // namespace tarvio
