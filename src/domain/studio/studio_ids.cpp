/*
 * Checks ids before they become segments of a document path and words the refusal for the user,
 * starting with the field's label. The checks run in a fixed order and the first failure is the
 * one reported.
 */
#include "domain/studio/studio_ids.h"

#include "protocol/resource_path.h"

#include <algorithm>

namespace tarvio::studio_ids {

using namespace Qt::StringLiterals;

std::optional<QString> problem(const QString &id, const QString &label)
{
    if (id.isEmpty())
        return label % u" mancante."_s;
    // Exactly 128 passes and 129 fails, counted in UTF-16 units, so a character outside the basic
    // plane counts twice.
    if (id.size() > kMaxLength)
        return label % u" troppo lungo: al più %1 caratteri."_s.arg(kMaxLength);
    if (id.contains(u'/'))
        return label % u" non valido: non può contenere \"/\"."_s;
    if (id == u"." || id == u"..")
        return label % u" non valido: \".\" e \"..\" non sono ammessi."_s;
    if (isReservedId(id))
        return label % u" non valido: gli ID nella forma __nome__ sono riservati."_s;
    // Callers' trimming removes tabs and line breaks only at the ends; this finds those left
    // inside the id.
    const bool control = std::any_of(id.begin(), id.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
    if (control)
        return label % u" non valido: contiene caratteri di controllo."_s;
    return std::nullopt;
}

std::optional<QString> firstProblem(std::initializer_list<std::pair<QString, QString>> idsAndLabels)
{
    for (const auto &[id, label] : idsAndLabels) {
        if (std::optional<QString> found = problem(id, label))
            return found;
    }
    return std::nullopt;
}

} // namespace tarvio::studio_ids
