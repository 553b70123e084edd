/*
 * Decides whether a caller belongs to a studio, and with which role, from the token's claims and
 * the stored member documents together. memberDocument does the lookup; isMember asks only whether
 * it found something, while isOwner also reads the role. The server itself passes both checks
 * without a lookup.
 */
#include "server/rules/studio_membership.h"

#include "server/engine/document_engine.h"

#include "protocol/backend_error.h"
#include "protocol/resource_path.h"
#include "protocol/value.h"

using namespace Qt::StringLiterals;

namespace tarvio::studio {

namespace {

QString claimText(const Caller &caller, const QString &claim)
{
    // A claim that is missing or not text reads as an empty string, which isUsableId refuses
    // later.
    const QVariant value = caller.claims.value(claim);
    return valueKind(value) == ValueKind::String ? value.toString() : QString();
}

bool isValidSegment(const QString &id)
{
    // requireValidId reports a bad id by throwing; here that becomes a plain false, while
    // exceptions of other types still pass through.
    try {
        requireValidId(id);
        return true;
    } catch (const BackendError &) {
        return false;
    }
}

} // namespace

bool isUsableId(const QString &id)
{
    return !id.isEmpty() && id.size() <= kMaxIdLength && !isReservedId(id) && isValidSegment(id);
}

QString membersPath(const QString &studioId)
{
    return u"studios/"_s % studioId % u"/members"_s;
}

QString normalizedRole(const QVariant &storedRole)
{
    // Case and outer spaces do not count, so " Owner " is an owner; a missing role or a number is
    // a collaborator.
    const bool isText = valueKind(storedRole) == ValueKind::String;
    return isText && storedRole.toString().trimmed().toLower() == kOwnerRole ? kOwnerRole : kCollaboratorRole;
}

std::optional<QVariantMap> memberDocument(const Caller &caller, DocumentEngine &documents,
                                          const QString &studioId)
{
    // The id is checked before it is compared, so an empty studioId never matches an absent claim.
    if (!caller.isSignedIn() || !isUsableId(studioId) || claimText(caller, kStudioIdClaim) != studioId)
        return std::nullopt;
    // The order decides: the first document found wins, so the role under the claimed member id
    // prevails over one under the account id.
    QStringList candidates{claimText(caller, kStudioMemberClaim), caller.uid, caller.email};
    candidates.removeDuplicates();
    for (const QString &memberId : std::as_const(candidates)) {
        // An account without an e-mail address leaves an empty candidate, which must not end up in
        // a path.
        if (!isUsableId(memberId))
            continue;
        const std::optional<StoredDocument> member =
            documents.getUnchecked(membersPath(studioId) % u'/' % memberId);
        if (member)
            return member->data;
    }
    return std::nullopt;
}

bool isMember(const Caller &caller, DocumentEngine &documents, const QString &studioId)
{
    return caller.isServer() || memberDocument(caller, documents, studioId).has_value();
}

bool isOwner(const Caller &caller, DocumentEngine &documents, const QString &studioId)
{
    if (caller.isServer())
        return true;
    const std::optional<QVariantMap> member = memberDocument(caller, documents, studioId);
    return member && normalizedRole(member->value(u"role"_s)) == kOwnerRole;
}

} // namespace tarvio::studio
