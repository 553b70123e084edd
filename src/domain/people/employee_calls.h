#pragma once


#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace tarvio {

class BackendError;

// "assignRoleToUser" {userId, roleId} and "deleteEmployee" {userId}.
QVariantMap assignRoleArguments(const QString &userId, const QString &roleId);
QVariantMap deleteEmployeeArguments(const QString &userId);

// What the add-employee dialog holds, exactly as typed: nothing is trimmed.
struct NewEmployee {
    QString name;
    QString surname;
    QString email;
    QString password;
    // None when no role is chosen: sent as the empty text.
    std::optional<QString> role;
};

// Field ("name", "surname", "email", "password") to the Italian text shown under it; empty when
// the form may be sent. A field of blanks passes.
QMap<QString, QString> newEmployeeErrors(const NewEmployee &employee);
QVariantMap addEmployeeArguments(const QString &companyId, const NewEmployee &employee);
// The role a new employee starts with: "dipendente" when offered, else the first one offered.
std::optional<QString> preselectedRole(const QStringList &roles);

// What the invite dialog holds.
struct InviteForm {
    QString firstName;
    QString surname;
    // "email", "sms" or "whatsapp".
    QString channel;
    QString email;
    QString callingCode;
    QString phone;
    QString customMessage;
    QString groupId;
};

// E-mail: the trimmed address. Phone: the trimmed number as it is when it already starts with
// "+", otherwise the calling code, one blank and the number.
QString inviteContact(const InviteForm &form);
// First name and surname, each trimmed, joined by a blank; none when both are blank.
std::optional<QString> inviteRecipientName(const InviteForm &form);
QVariantMap createInviteArguments(const QString &companyId, const InviteForm &form);

// "Ecco il tuo link di invito Tarvio:", the link, an empty line and the custom message; each part
// only when it is there. Empty when both are.
QString composeShareMessage(const std::optional<QString> &link, const QString &customMessage);

struct InviteResult {
    std::optional<QString> inviteLink;
    // Trimmed; none or empty when the server sent no text.
    std::optional<QString> message;
    // False when the server only created the invitation (SMS, WhatsApp) and the manager passes
    // it on; an answer that does not say counts as sent.
    bool sent = true;
};
// Values that are no text count as missing.
InviteResult readInviteResult(const QVariantMap &answer);

// "Code: <code>, Message: <message>", with "Impossibile inviare l'invito." for a failure without
// words.
QString inviteFailureText(const BackendError &error);

// The fixed list of calling codes the invite dialog offers, ascending.
const QStringList &inviteCallingCodes();

} // namespace tarvio
