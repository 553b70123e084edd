/*
 * Checks the invite links form, builds the argument of the call, reads its reply and words the
 * texts to copy or share. The form's groupMode chooses the rules and the fields sent, while the
 * shape of the reply alone decides which kind of result is read. createInviteLinkArguments()
 * refuses nothing itself, so inviteLinkRefusal() has to be asked first.
 */
#include "invite_link_request.h"

using namespace Qt::StringLiterals;

namespace tarvio {

namespace {

std::optional<QString> textOf(const QVariant &value)
{
    if (value.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

bool isChosen(const std::optional<QString> &id)
{
    return id && !id->isEmpty();
}

} // namespace

QString inviteCallingCode(const std::optional<QString> &countryCode)
{
    const QString code = countryCode.value_or(QString()).trimmed();
    return code.isEmpty() ? u"+39"_s : code;
}

QString inviteLinkRefusal(const InviteLinkForm &form, bool groupsLoading)
{
    if (form.companyName.trimmed().isEmpty())
        return u"Inserisci il nome azienda"_s;
    if (!form.groupMode && (form.phone.trimmed().isEmpty() || form.recipientName.trimmed().isEmpty()))
        return u"Compila tutti i campi"_s;
    // Tested before the choice, since while the groups load there may be nothing to choose from
    // yet.
    if (form.groupMode && groupsLoading)
        return u"Attendi il caricamento dei gruppi"_s;
    if (form.groupMode && !isChosen(form.groupId))
        return u"Seleziona il gruppo destinazione per il link."_s;
    return {};
}

QVariantMap createInviteLinkArguments(const InviteLinkForm &form)
{
    QVariantMap arguments{{u"companyName"_s, form.companyName.trimmed()}, {u"count"_s, 1}};
    if (form.groupMode) {
        if (!form.groupLabel.trimmed().isEmpty())
            arguments.insert(u"groupLabel"_s, form.groupLabel.trimmed());
        if (isChosen(form.groupId))
            arguments.insert(u"groupId"_s, *form.groupId);
        return arguments;
    }
    const QString phone = form.phone.trimmed();
    // A phone typed with "+" keeps its own code. Otherwise " 333 123 " without a country code
    // becomes "+39333 123": the outer blanks go, the inner one stays.
    arguments.insert(u"phoneNumber"_s, phone.startsWith(u'+') ? phone : inviteCallingCode(form.countryCode) + phone);
    arguments.insert(u"recipientName"_s, form.recipientName.trimmed());
    if (isChosen(form.singleGroupId))
        arguments.insert(u"groupId"_s, *form.singleGroupId);
    return arguments;
}

InviteLinkResult readInviteLinkResult(const QVariantMap &reply)
{
    InviteLinkResult result;
    result.message = textOf(reply.value(u"message"_s));
    const QVariant invites = reply.value(u"invites"_s);
    // The type decides, not the content: an empty list still counts as a group reply, so links is
    // set but empty, hasLinks() is false and inviteUrl is not read.
    if (invites.metaType().id() != QMetaType::QVariantList) {
        result.inviteUrl = textOf(reply.value(u"inviteUrl"_s));
        return result;
    }
    QStringList links;
    for (const QVariant &entry : invites.toList()) {
        if (entry.metaType().id() != QMetaType::QVariantMap)
            continue;
        // Entries without a text address are passed over, so there may be fewer links than
        // invites.
        if (const std::optional<QString> url = textOf(entry.toMap().value(u"inviteUrl"_s)))
            links << *url;
    }
    result.links = links;
    result.expiresAt = textOf(reply.value(u"expiresAt"_s));
    return result;
}

QString copiedInviteText(const InviteLinkResult &result)
{
    if (result.hasLinks()) {
        QString text;
        for (const QString &link : *result.links)
            text += link + u'\n';
        return text.trimmed();
    }
    return result.inviteUrl.value_or(QString()).trimmed();
}

QString sharedInviteText(const InviteLinkResult &result)
{
    QString text;
    const QString message = result.message.value_or(QString()).trimmed();
    if (!message.isEmpty())
        text += message + u'\n';
    if (result.hasLinks()) {
        // Leaves an empty line between message and links; without a message the final trimmed()
        // removes it.
        text += u'\n';
        for (const QString &link : *result.links)
            text += link + u'\n';
    } else if (result.inviteUrl) {
        text += u"Ti invito a registrarti su Tarvio: "_s + *result.inviteUrl + u'\n';
    } else {
        // A message alone is not shared, even though it is already in text.
        return {};
    }
    return text.trimmed();
}

QString inviteExpiryNote(const QString &expiresAt)
{
    // The text is cut, not parsed, so no time zone is converted. In an ISO 8601 text, 16
    // characters reach the minutes: ten for the date, one for the T and five for the time.
    return u"Validi fino al "_s + expiresAt.left(16);
}

} // namespace tarvio
