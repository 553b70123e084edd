#pragma once

#include <QVariantMap>

namespace tarvio {

class FunctionRegistry;
struct FunctionContext;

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

    static QVariantMap updateUserProfile(const FunctionContext &context, const QVariantMap &data);
};

} // namespace tarvio
