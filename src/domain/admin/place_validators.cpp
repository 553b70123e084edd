/*
 * Checks that the required texts of the group and place forms are not blank; the three validators
 * differ only in the message they hand to one shared helper.
 */
#include "domain/admin/place_validators.h"

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

std::optional<QString> requireText(const QString &value, const QString &message)
{
    // Trimming serves the test alone; the caller's value keeps its blanks.
    return value.trimmed().isEmpty() ? std::optional(message) : std::nullopt;
}

} // namespace

std::optional<QString> validateGroupName(const QString &value)
{
    return requireText(value, u"Inserisci il nome del gruppo"_s);
}

std::optional<QString> validateLocationName(const QString &value)
{
    return requireText(value, u"Inserisci il nome del luogo"_s);
}

std::optional<QString> validateLocationAddress(const QString &value)
{
    return requireText(value, u"Inserisci l'indirizzo"_s);
}

} // namespace tarvio
