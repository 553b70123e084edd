#pragma once

#include <QString>
#include <QVariantMap>

namespace tarvio {

struct FunctionContext;

// What every kind of invitation shares: its random token, the link that carries it and the
// company's hourly bound. An invitation is stored in `invites` under the SHA-256 of its token
// (ProfileFunctions::inviteDocumentId), never under the token itself.
namespace invitations {

inline constexpr qint64 kDayMicros = 24LL * 3600 * 1000 * 1000;

// 256 random bits from the system's generator, URL-safe.
QString newToken();

// `base` followed by the query keys "token" and "company".
QString link(const QString &base, const QString &token, const QString &company);

// The phone number under `key`: digits (blanks between them allowed), an optional leading "+".
QString requirePhoneNumber(const QVariantMap &data, const QString &key);

// Refuses with ResourceExhausted once the company made its hourly number of invitations.
void requireMakingAllowed(const FunctionContext &context, const QString &companyId);

} // namespace invitations

} // namespace tarvio
