#pragma once

#include "protocol/backend_error.h"

#include <QString>
#include <QVariantMap>

// How server functions read their arguments: every value bounded and type-checked before any
// work is done with it, and refused with InvalidArgument and an Italian message.
namespace tarvio::arguments {

inline constexpr qsizetype kMaxTextLength = 500;

[[noreturn]] void refuse(ErrorCode code, const QString &message);

bool isText(const QVariant &value);
// Absent, invalid or null.
bool isNull(const QVariant &value);

// The text itself, untrimmed; refuses a value that is not text or is longer than `maxLength`.
QString boundedText(const QVariant &value, const QString &key, qsizetype maxLength = kMaxTextLength);
// Trimmed text; empty text for an absent or null value.
QString optionalArgument(const QVariantMap &data, const QString &key, qsizetype maxLength = kMaxTextLength);
// Trimmed text that must not be empty: refused with `missing` otherwise.
QString requiredArgument(const QVariantMap &data, const QString &key, const QString &missing,
                         qsizetype maxLength = kMaxTextLength);

} // namespace tarvio::arguments
