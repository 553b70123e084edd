/*
 * Turns an invitation token into the details the invite page and its form start from.
 * verifyInvite() sends the token and passes the reply to readInviteVerification(), which throws on
 * a main text field of the wrong type but skips groups, group names and certificates whose type
 * does not fit. The channel decides whether the contact prefills the e-mail or the phone, and
 * inviteHeaderMessage() words its notice from those prefills.
 */
#include "invite_acceptance.h"

#include "backend/functions.h"

using namespace Qt::StringLiterals;

namespace tarvio {

namespace {

bool isText(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QString;
}

bool isNullish(const QVariant &value)
{
    // A key absent from the reply gives an invalid QVariant, so strictText() treats it like an
    // explicit null: no value, and no exception.
    return !value.isValid() || value.isNull() || value.metaType().id() == QMetaType::Nullptr;
}

std::optional<QString> strictText(const QVariantMap &reply, const QString &key)
{
    const QVariant value = reply.value(key);
    if (isNullish(value))
        return std::nullopt;
    if (!isText(value))
        throw InviteReplyError(QString(u"Risposta non valida: il campo "_s + key + u" non e' un testo."_s).toStdString());
    return value.toString();
}

void offer(const QVariant &value, QStringList &ids)
{
    if (!isText(value))
        return;
    const QString id = value.toString().trimmed();
    if (!id.isEmpty() && !ids.contains(id))
        ids << id;
}

} // namespace

std::optional<QString> InviteDetails::lockedGroupId() const
{
    // The first id follows the key order of inviteGroupIds(), so changing that order can change
    // which group is locked.
    return groupIds.isEmpty() ? std::nullopt : std::optional(groupIds.first());
}

QStringList inviteGroupIds(const QVariantMap &reply)
{
    QStringList ids;
    for (const QString &key : {u"groupIds"_s, u"group_ids"_s, u"groups"_s}) {
        const QVariant value = reply.value(key);
        if (value.metaType().id() == QMetaType::QVariantList || value.metaType().id() == QMetaType::QStringList)
            for (const QVariant &entry : value.toList())
                offer(entry, ids);
    }
    // Single values come after the lists, so a listed group stays first: "groupIds" holding "b"
    // and " a " with "groupId" holding "a" gives b, a.
    for (const QString &key : {u"groupId"_s, u"group_id"_s, u"group"_s})
        offer(reply.value(key), ids);
    return ids;
}

DisplayNameParts splitRecipientName(const std::optional<QString> &name)
{
    return name ? splitDisplayName(*name) : DisplayNameParts{};
}

InviteDetails readInviteVerification(const QVariantMap &reply, const std::optional<QString> &companyInput)
{
    const std::optional<QString> contact = strictText(reply, u"contact"_s);
    InviteDetails details;
    details.channel = strictText(reply, u"channel"_s);
    const DisplayNameParts name = splitRecipientName(strictText(reply, u"recipientName"_s));
    details.companyId = strictText(reply, u"companyId"_s);
    details.companyName = strictText(reply, u"companyName"_s);
    // The link's name replaces an absent or null one; an empty text in the reply counts as given
    // and stays.
    if (!details.companyName)
        details.companyName = companyInput;
    details.groupIds = inviteGroupIds(reply);
    const QVariantMap names = reply.value(u"groupNames"_s).toMap();
    // A blank name is not stored, which makes groupChoices() leave that group out.
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        if (it.value().typeId() == QMetaType::QString && !it.value().toString().trimmed().isEmpty())
            details.groupNames.insert(it.key(), it.value().toString().trimmed());
    for (const QVariant &entry : reply.value(u"certificates"_s).toList())
        if (entry.typeId() == QMetaType::QVariantMap)
            details.certificates << CompanyCertificate::fromMap(entry.toMap());
    // The comparison is exact and an absent channel equals none of these, so with any other
    // channel the contact prefills nothing.
    if (details.channel == u"email")
        details.emailPrefill = contact;
    else if (details.channel == u"sms" || details.channel == u"whatsapp")
        details.phonePrefill = contact;
    details.firstName = name.first;
    details.surname = name.rest;
    return details;
}

QList<GroupOption> InviteDetails::groupChoices() const
{
    QList<GroupOption> choices;
    // Walks the ids rather than the map, because a QMap would give the groups sorted by id instead
    // of in the invitation's order.
    for (const QString &id : groupIds)
        if (groupNames.contains(id))
            choices << GroupOption{id, groupNames.value(id)};
    return choices;
}

QString inviteHeaderMessage(const InviteDetails &details)
{
    if (!details.channel)
        return {};
    QString text = u"Invito ricevuto via "_s + details.channel->toUpper() + u'.';
    if (details.emailPrefill)
        text += u" Userai l'email "_s + *details.emailPrefill + u" per registrarti."_s;
    else if (details.phonePrefill)
        text += u" Userai il numero "_s + *details.phonePrefill + u" per completare i dati."_s;
    return text;
}

// The arguments are taken by value because args.company is still needed after the await.
QCoro::Task<InviteDetails> verifyInvite(Functions &functions, InvitePageArgs args)
{
    QVariantMap argument{{u"token"_s, args.token}};
    const QVariantMap reply = co_await functions.call(u"verifyInviteToken"_s, argument);
    co_return readInviteVerification(reply, args.company);
}

} // namespace tarvio
