#pragma once

#include <QString>

#include <optional>

namespace tarvio {

// The validators of the group and place forms: a value of blanks is as empty as an empty one.
// Each answers the message to show, or none when the value passes.
std::optional<QString> validateGroupName(const QString &value);
std::optional<QString> validateLocationName(const QString &value);
std::optional<QString> validateLocationAddress(const QString &value);

} // namespace tarvio
