#pragma once

#include <QString>
#include <optional>

namespace tarvio::studio_ids {

inline constexpr qsizetype kMaxLength = 128;

// What is wrong with an id typed into a studio page before it becomes part of a document path
// (`label` names the field: "Studio ID", "Company ID", ...): empty, a "/", "." or "..", a
// "__name__" id of the server's own, control characters, more than kMaxLength characters.
// None when the id may be used.
std::optional<QString> problem(const QString &id, const QString &label);

// The first problem of several ids, in their order.
std::optional<QString> firstProblem(std::initializer_list<std::pair<QString, QString>> idsAndLabels);

} // namespace tarvio::studio_ids
