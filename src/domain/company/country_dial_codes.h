#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tarvio {

// A telephone calling code and the Italian name of its country.
struct CountryDialCode {
    QString code;
    QString country;
};

// The calling codes the profile form and the invite pages offer, in the order they are shown.
const QList<CountryDialCode> &countryDialCodes();

struct PhoneParts {
    std::optional<QString> code;
    QString number;
};

// Splits a stored phone number into its calling code and the rest. A leading known code wins,
// the longest one first, so "+393331234567" reads as "+39" and "3331234567" even without a
// blank after the code. An unknown code counts only when a blank or a hyphen ends it; without
// any code the whole trimmed text is the number.
PhoneParts splitPhoneNumber(const QString &phone);

// Calling code, one blank and the trimmed number; empty when the number is blank.
QString combinePhoneNumber(const QString &code, const QString &number);

} // namespace tarvio
