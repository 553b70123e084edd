#pragma once

#include <QVariantMap>

namespace tarvio {

class FunctionRegistry;
struct FunctionContext;

// Invite links that a manager passes on by hand, and their verification by the person who
// opens one.
//
// - "createInviteLink" {companyName, count, groupLabel, groupId, phoneNumber, recipientName}:
//   for the caller's own company, allowed to its administrators and to holders of
//   "employees.invite" or "employees.manage". With `phoneNumber` it is a link for one person
//   (`recipientName` required, `groupId` optional), used once and valid for
//   `inviteValidDays`; without it a group link into `groupId` that up to `groupMaxUses` people
//   use, each counted, valid for `groupInviteValidDays`. Answers {inviteUrl, message} for one
//   person, {invites: [{inviteUrl}], message, expiresAt} for a group (expiresAt as ISO-8601
//   text in the company's time zone). Counts towards the company's hourly bound.
// - "verifyInviteToken" {token}: callable without sign-in. For an open invitation it answers
//   only what the invite page reads: {companyId, companyName, channel, contact, recipientName,
//   groupIds}; an unknown token is NotFound, an expired or used one FailedPrecondition, so
//   nothing tells one unknown token from another.
class InviteLinkFunctions {
public:
    static void registerIn(FunctionRegistry &registry);

    static QVariantMap createInviteLink(const FunctionContext &context, const QVariantMap &data);
    static QVariantMap verifyInviteToken(const FunctionContext &context, const QVariantMap &data);
};

} // namespace tarvio
