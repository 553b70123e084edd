#pragma once

#include "domain/company/company_certificate.h"
#include "domain/people/profile_group_choices.h"

#include <QCoroTask>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace tarvio {

class Functions;

// The argument of the invite page, taken from the link by the route table: the token, and the
// company name the link names (absent when it names none).
struct InvitePageArgs {
    QString token;
    std::optional<QString> company;
};

// A reply of "verifyInviteToken" with a value of the wrong type.
class InviteReplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the invitation tells the page and the profile form it shows.
struct InviteDetails {
    std::optional<QString> companyId;
    std::optional<QString> companyName;
    std::optional<QString> channel;
    std::optional<QString> emailPrefill;
    std::optional<QString> phonePrefill;
    std::optional<QString> firstName;
    std::optional<QString> surname;
    QStringList groupIds;
    // What a newcomer signed out cannot read: the names of the invitation's groups (by id) and
    // the company's certificate types.
    QMap<QString, QString> groupNames;
    QList<CompanyCertificate> certificates;

    std::optional<QString> lockedGroupId() const;
    QList<GroupOption> groupChoices() const;
};

// The group ids of a reply, in first-seen order without repeats: the lists under "groupIds",
// "group_ids" and "groups", then the single values under "groupId", "group_id" and "group";
// texts are trimmed, blank ones and values of other types dropped.
QStringList inviteGroupIds(const QVariantMap &reply);

// A full name as (first word, the other words joined by one blank); none for blanks.
DisplayNameParts splitRecipientName(const std::optional<QString> &name);

// Throws InviteReplyError when "contact", "channel", "recipientName", "companyId" or
// "companyName" holds something other than text or null. `companyInput` is the name the link
// carries, used when the reply names none.
InviteDetails readInviteVerification(const QVariantMap &reply, const std::optional<QString> &companyInput);

// The blue notice above the form; empty without a channel.
QString inviteHeaderMessage(const InviteDetails &details);

// Asks the backend about `args.token` (also an empty one: the backend's answer decides).
QCoro::Task<InviteDetails> verifyInvite(Functions &functions, InvitePageArgs args);

} // namespace tarvio

Q_DECLARE_METATYPE(tarvio::InvitePageArgs)
