#pragma once

#include <QString>
#include <QVariantMap>

namespace tarvio {

// Whether an invitation still lets somebody register: a link for one person is used once, a
// group link until its `maxUses`; both run out at `expiresAt`.
enum class InviteState { Open, Expired, UsedUp };

// What every kind of invitation shares: its random token, the link that carries it, the document
// it is stored in and whether it still holds. An invitation is stored in `invites` under the
// SHA-256 of its token (inviteDocumentId), never under the token itself.
namespace invitations {

inline constexpr qint64 kDayMicros = 24LL * 3600 * 1000 * 1000;

// 256 random bits from the system's generator, URL-safe.
QString newToken();

// `base` followed by the query keys "token" and "company".
QString link(const QString &base, const QString &token, const QString &company);

// The document id under which an invitation token is stored: the token itself never is.
QString inviteDocumentId(const QString &token);

InviteState inviteState(const QVariantMap &invite);

} // namespace invitations

} // namespace tarvio
