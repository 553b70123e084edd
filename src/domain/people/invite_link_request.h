#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace tarvio {

// What the invite links page holds when its main button is pressed.
struct InviteLinkForm {
    QString companyName;
    bool groupMode = false;
    QString groupLabel;
    // The choice of the group link and the separate one of the link for one person.
    std::optional<QString> groupId;
    std::optional<QString> singleGroupId;
    QString phone;
    QString recipientName;
    // The company's calling code; "+39" when none is known.
    std::optional<QString> countryCode;
};

// The calling code the page shows and puts in front of a phone typed without one.
QString inviteCallingCode(const std::optional<QString> &countryCode);

// The message that stops the creation before anything is sent, or an empty text. A company
// name of blanks is refused like an empty one, since the invitation would carry no name.
QString inviteLinkRefusal(const InviteLinkForm &form, bool groupsLoading);

// The argument of "createInviteLink".
QVariantMap createInviteLinkArguments(const InviteLinkForm &form);

// The reply of "createInviteLink": a group link when it holds a list "invites", else a link for
// one person.
struct InviteLinkResult {
    std::optional<QString> inviteUrl;
    std::optional<QString> message;
    std::optional<QStringList> links;
    std::optional<QString> expiresAt;

    bool hasLinks() const { return links && !links->isEmpty(); }
};

InviteLinkResult readInviteLinkResult(const QVariantMap &reply);

// What "Copia Link" and "Copia tutti" put on the clipboard; empty when there is nothing to copy.
QString copiedInviteText(const InviteLinkResult &result);

// What "Condividi" and "Condividi elenco" hand on; empty when there is no link to share.
QString sharedInviteText(const InviteLinkResult &result);

// "Validi fino al " and the first 16 characters of the expiry (all of a shorter one).
QString inviteExpiryNote(const QString &expiresAt);

} // namespace tarvio
