/*
 * Holds a fixed table of icons and finds entries by key or by search text. The table is built when
 * options() is first called and then kept, and lookups and searches all read that one list. Keys
 * are stored as identifiers, so label() turns them into readable words, which matches() searches
 * along with the keywords.
 */
#include "ui/icon_catalogue.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

namespace tarvio {

namespace {

// A character counts as upper case when upper-casing leaves it as it is, so digits, blanks
// and punctuation do too.
bool isUpperCase(QChar c)
{
    return QString(c).toUpper() == QString(c);
}

FontAwesomeIconOption option(const char *key, FontAwesomeGlyph icon,
                             std::initializer_list<const char *> keywords)
{
    QStringList words;
    // Some keywords have accented letters, such as "identità", so they are read as UTF-8; the keys
    // are plain ASCII, for which Latin-1 is enough.
    for (const char *word : keywords)
        words.append(QString::fromUtf8(word));
    return {QString::fromLatin1(key), icon, words};
}

FontAwesomeIconOption solid(const char *key, char32_t codePoint,
                            std::initializer_list<const char *> keywords)
{
    return option(key, {codePoint, FontAwesomeStyle::Solid}, keywords);
}

// The style belongs to the icon as much as the code point does, since it decides which font file
// draws it.
FontAwesomeIconOption regular(const char *key, char32_t codePoint,
                              std::initializer_list<const char *> keywords)
{
    return option(key, {codePoint, FontAwesomeStyle::Regular}, keywords);
}

// The order of the rows is the order in which options() and search() return them. Keys must stay
// unique, because optionForKey() stops at the first match, and a renamed key is no longer found
// under its old name.
QList<FontAwesomeIconOption> buildCatalogue()
{
    return {
        solid("certificate", 0xF0A3, {"attestato", "premio", "badge"}),
        solid("graduationCap", 0xF19D, {"formazione", "studio"}),
        solid("medal", 0xF5A2, {"riconoscimento", "premio"}),
        solid("shieldHalved", 0xF3ED, {"sicurezza", "protezione", "safety"}),
        solid("userShield", 0xF505, {"sicurezza", "formazione", "privacy"}),
        solid("helmetSafety", 0xF807, {"sicurezza", "cantieri", "dpi"}),
        solid("clipboardCheck", 0xF46C, {"controllo", "verifica"}),
        solid("clipboardList", 0xF46D, {"lista", "checklist"}),
        solid("stethoscope", 0xF0F1, {"sanitario", "medico"}),
        solid("heartPulse", 0xF21E, {"primo soccorso", "blsd"}),
        solid("kitMedical", 0xF479, {"primo soccorso", "medico"}),
        solid("fireExtinguisher", 0xF134, {"antincendio"}),
        solid("idCardClip", 0xF47F, {"identità", "badge"}),
        regular("idBadge", 0xF2C1, {"badge", "identità"}),
        solid("userGear", 0xF4FE, {"tecnico", "configurazione"}),
        solid("userGraduate", 0xF501, {"studio", "formazione"}),
        solid("userNurse", 0xF82F, {"sanitario", "infermiere"}),
        solid("userTie", 0xF508, {"manager", "responsabile"}),
        solid("screwdriverWrench", 0xF7D9, {"manutenzione", "tecnico"}),
        solid("wrench", 0xF0AD, {"manutenzione"}),
        solid("truckMedical", 0xF0F9, {"ambulanza", "soccorso"}),
        solid("boltLightning", 0xE0B7, {"alta tensione", "energia"}),
        solid("flaskVial", 0xE4F3, {"chimica", "laboratorio"}),
        solid("gaugeHigh", 0xF625, {"performance", "abilitazione"}),
        solid("handsHoldingChild", 0xE4FA, {"assistenza", "cura"}),
        solid("peopleGroup", 0xE533, {"team", "gruppo"}),
        solid("plugCircleBolt", 0xE55B, {"elettrico", "impianti"}),
        solid("radiation", 0xF7B9, {"radiazioni", "sicurezza"}),
        solid("shieldVirus", 0xE06C, {"sanitario", "sicurezza"}),
        solid("triangleExclamation", 0xF071, {"attenzione", "rischio"}),
        solid("unlockKeyhole", 0xF13E, {"accesso", "permesso"}),
        solid("userDoctor", 0xF0F0, {"medico"}),
        solid("userInjured", 0xF728, {"primo soccorso"}),
        solid("vest", 0xE085, {"dpi", "sicurezza"}),
        solid("handshakeAngle", 0xF4C4, {"supporto"}),
        regular("lifeRing", 0xF1CD, {"salvataggio", "assistenza"}),
    };
}

} // namespace

QString FontAwesomeIconOption::label() const
{
    QString words;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        if (c == u'_') {
            words += u' ';
            continue;
        }
        // A blank goes in only where a character that is not upper case is followed by one that
        // is, so a run of capitals stays together: "userABC" gives "user ABC". As "_" counts as
        // upper case here, "a_B" gives "a B" with a single blank.
        if (i > 0 && isUpperCase(c) && !isUpperCase(key.at(i - 1)))
            words += u' ';
        words += c;
    }
    const QString trimmed = words.trimmed();
    // A key made up of underscores alone trims to nothing and is then shown as it is.
    return trimmed.isEmpty() ? key : trimmed;
}

bool FontAwesomeIconOption::matches(const QString &query) const
{
    const QString needle = query.toLower().trimmed();
    if (needle.isEmpty())
        return true;
    // The label has blanks where the key has none: "graduation cap" finds graduationCap,
    // "graduationcap" does not.
    if (label().toLower().contains(needle))
        return true;
    // The whole query must occur in one keyword. "soccorso" finds kitMedical through "primo
    // soccorso", but "medico primo" does not, as its words are spread over two keywords.
    return std::any_of(keywords.cbegin(), keywords.cend(),
                       [&needle](const QString &word) { return word.toLower().contains(needle); });
}

const QList<FontAwesomeIconOption> &FontAwesomeIconCatalog::options()
{
    // Built once and never changed, so the reference handed out stays valid and search() can take
    // iterators from separate calls.
    static const QList<FontAwesomeIconOption> catalogue = buildCatalogue();
    return catalogue;
}

// Scans the list from the start and returns a copy of the entry; an unknown key, the empty one
// included, gives nullopt.
std::optional<FontAwesomeIconOption> FontAwesomeIconCatalog::optionForKey(const QString &key)
{
    const QList<FontAwesomeIconOption> &all = options();
    const auto found = std::find_if(all.cbegin(), all.cend(),
                                    [&key](const FontAwesomeIconOption &o) { return o.key == key; });
    if (found == all.cend())
        return std::nullopt;
    return *found;
}

std::optional<FontAwesomeGlyph> FontAwesomeIconCatalog::iconForKey(const QString &key)
{
    const std::optional<FontAwesomeIconOption> option = optionForKey(key);
    // Nothing is put in place of an unknown key; what to show then is up to the caller.
    if (!option)
        return std::nullopt;
    return option->icon;
}

QList<FontAwesomeIconOption> FontAwesomeIconCatalog::search(const QString &text)
{
    // matches() would accept every entry for a blank text anyway; returning early shares the
    // existing list instead of copying it entry by entry.
    if (text.trimmed().isEmpty())
        return options();
    QList<FontAwesomeIconOption> found;
    std::copy_if(options().cbegin(), options().cend(), std::back_inserter(found),
                 [&text](const FontAwesomeIconOption &o) { return o.matches(text); });
    return found;
}

} // namespace tarvio
