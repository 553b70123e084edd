#pragma once

#include <QVariantMap>

namespace tarvio {

class FunctionRegistry;
struct FunctionContext;

// Whether an invitation still lets somebody register: a link for one person is used once, a
// group link until its `maxUses`; both run out at `expiresAt`.
enum class InviteState { Open, Expired, UsedUp };

// "updateUserProfile": writes a person's profile into users/{uid} and answers which required
// fields are still missing ({"missingFields", "profileCompleted"}).
//
// The target is `userId`, else the caller; the caller must be the target or an administrator
// of the target's company. Role and groups are taken only from such an administrator. With a
// non-empty `inviteToken` the caller registers through an invitation (invites/{sha256 of the
// token}): the company, the groups and the role come from the invitation, never from the
// arguments, and the invitation is marked used (a group link: counted) in the same commit as
// the profile. An account that already belongs to a company is never moved into another.
class ProfileFunctions {
public:
    static void registerIn(FunctionRegistry &registry);

    // The document id under which an invitation token is stored: the token itself never is.
    static QString inviteDocumentId(const QString &token);

    static InviteState inviteState(const QVariantMap &invite);

    // The names of the fields a complete profile holds and `profile` lacks.
    static QStringList missingProfileFields(const QVariantMap &profile);

    static QVariantMap updateUserProfile(const FunctionContext &context, const QVariantMap &data);
};

} // namespace tarvio
