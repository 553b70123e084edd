#pragma once

#include "protocol/caller.h"

#include <QString>
#include <QVariantMap>
#include <optional>

namespace tarvio {

class DocumentEngine;

// Who belongs to a consultant's studio, as the rules and the studio functions decide it. The
// token's "studioId" claim names the caller's studio; the studio's member document, written by
// its owners, must still be there, so that a member who was removed loses access at once and
// not only when their token runs out. The member document is found under the id in the
// "studioMemberId" claim (the id the owner typed: an account id or an e-mail address), else
// under the caller's account id or e-mail address.
namespace studio {

inline constexpr qsizetype kMaxIdLength = 128;

inline const QString kStudioIdClaim = QStringLiteral("studioId");
inline const QString kStudioRoleClaim = QStringLiteral("studioRole");
inline const QString kStudioMemberClaim = QStringLiteral("studioMemberId");
inline const QString kOwnerRole = QStringLiteral("owner");
inline const QString kCollaboratorRole = QStringLiteral("collaborator");

// An id a client may name as a studio, company, member or template: a single path segment of
// at most kMaxIdLength characters that is not one of the server's own "__name__" ids.
bool isUsableId(const QString &id);

QString membersPath(const QString &studioId);
// "owner" or "collaborator": a stored role that is not "owner" counts as a collaborator.
QString normalizedRole(const QVariant &storedRole);

// The caller's member document of the studio, when the caller's token names that studio.
std::optional<QVariantMap> memberDocument(const Caller &caller, DocumentEngine &documents,
                                          const QString &studioId);
bool isMember(const Caller &caller, DocumentEngine &documents, const QString &studioId);
bool isOwner(const Caller &caller, DocumentEngine &documents, const QString &studioId);

} // namespace studio
} // namespace tarvio
