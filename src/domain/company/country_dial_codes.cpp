/*
 * Holds the fixed list of calling codes and converts between a stored phone text and its code and
 * number. Splitting tries the listed codes first, then a pattern for unlisted ones, and otherwise
 * returns the whole text as the number.
 */
#include "domain/company/country_dial_codes.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace tarvio {

// The list is built on the first call and lives until the program ends, so references and pointers
// into it stay valid.
const QList<CountryDialCode> &countryDialCodes()
{
    static const QList<CountryDialCode> codes{
        {u"+39"_s, u"Italia"_s},          {u"+1"_s, u"Stati Uniti"_s},
        {u"+44"_s, u"Regno Unito"_s},     {u"+49"_s, u"Germania"_s},
        {u"+33"_s, u"Francia"_s},         {u"+34"_s, u"Spagna"_s},
        {u"+31"_s, u"Paesi Bassi"_s},     {u"+41"_s, u"Svizzera"_s},
        {u"+43"_s, u"Austria"_s},         {u"+32"_s, u"Belgio"_s},
        {u"+46"_s, u"Svezia"_s},          {u"+47"_s, u"Norvegia"_s},
        {u"+45"_s, u"Danimarca"_s},       {u"+48"_s, u"Polonia"_s},
        {u"+420"_s, u"Repubblica Ceca"_s}, {u"+36"_s, u"Ungheria"_s},
        {u"+30"_s, u"Grecia"_s},          {u"+351"_s, u"Portogallo"_s},
        {u"+353"_s, u"Irlanda"_s},        {u"+372"_s, u"Estonia"_s},
        {u"+371"_s, u"Lettonia"_s},       {u"+370"_s, u"Lituania"_s},
        {u"+385"_s, u"Croazia"_s},        {u"+386"_s, u"Slovenia"_s},
        {u"+421"_s, u"Slovacchia"_s},     {u"+423"_s, u"Liechtenstein"_s},
        {u"+377"_s, u"Monaco"_s},         {u"+378"_s, u"San Marino"_s},
        {u"+379"_s, u"Citta del Vaticano"_s},
    };
    return codes;
}

namespace {

// Drops the code and any run of blanks and hyphens after it: "+39 - 333" with length 3 gives
// "333". Hyphens further on are kept.
QString restAfter(const QString &text, qsizetype length)
{
    QString rest = text.mid(length);
    while (!rest.isEmpty() && (rest.front().isSpace() || rest.front() == u'-'))
        rest.remove(0, 1);
    return rest.trimmed();
}

} // namespace

PhoneParts splitPhoneNumber(const QString &phone)
{
    const QString text = phone.trimmed();
    if (text.isEmpty())
        return {};
    const CountryDialCode *longest = nullptr;
    // The list is in display order, not by length, so the loop goes through all of it instead of
    // stopping at the first match.
    for (const CountryDialCode &entry : countryDialCodes())
        if (text.startsWith(entry.code) && (!longest || entry.code.size() > longest->code.size()))
            longest = &entry;
    if (longest)
        return {longest->code, restAfter(text, longest->code.size())};
    // "+7 912" gives "+7" and "912", but "+7912" does not match, as nothing shows where the code
    // ends.
    static const QRegularExpression unknownCode(u"^(\\+\\d{1,4})[\\s-]+(.*)$"_s);
    const QRegularExpressionMatch match = unknownCode.match(text);
    if (match.hasMatch())
        return {match.captured(1), match.captured(2).trimmed()};
    return {std::nullopt, text};
}

QString combinePhoneNumber(const QString &code, const QString &number)
{
    const QString trimmed = number.trimmed();
    // A code without a number gives an empty text, so a lone "+39" is never returned.
    return trimmed.isEmpty() ? QString() : code % u' ' % trimmed;
}

} // namespace tarvio
