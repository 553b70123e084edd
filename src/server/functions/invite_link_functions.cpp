/*
 * Makes invite links and tells whoever opens one what it stands for. Creating checks the caller's
 * rights, the arguments, the group and the hourly bound in that order, then stores an invites
 * document and returns a link with a fresh token. The document's id is derived from the token, and
 * verification derives it again from the token it receives, so the two functions meet only in that
 * document. Verification writes nothing, so opening a link spends none of its uses.
 */
#include "server/functions/invite_link_functions.h"

#include "server/backend_settings.h"
#include "server/engine/document_engine.h"
#include "server/functions/function_arguments.h"
#include "server/functions/function_registry.h"
#include "server/functions/invitation_checks.h"
#include "server/rules/access_rules.h"
#include "server/rules/invitations.h"

#include "protocol/field_value.h"
#include "protocol/resource_path.h"
#include "protocol/timestamp.h"
#include "protocol/value.h"
#include "protocol/write.h"

#include <QDateTime>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace tarvio {

using namespace arguments;

namespace {

constexpr qsizetype kMaxTokenLength = 512;
constexpr qsizetype kMaxNameLength = 200;

const QString kCompanyId = u"companyId"_s;
const QString kChannel = u"whatsapp"_s;

struct LinkRequest {
    QString companyName;
    QString groupLabel;
    QString groupId;
    QString phoneNumber;
    QString recipientName;

    // An empty number marks a group link. readLinkRequest leaves it empty only when the argument
    // is null, since requirePhoneNumber lets no empty text through.
    bool isGroup() const { return phoneNumber.isEmpty(); }
};

LinkRequest readLinkRequest(const QVariantMap &data)
{
    const QVariant count = data.value(u"count"_s);
    // A missing count passes; a present one must be the integer 1, so the text "1" is refused.
    if (!isNull(count) && (valueKind(count) != ValueKind::Integer || count.toLongLong() != 1))
        refuse(ErrorCode::InvalidArgument, u"Si crea un link alla volta."_s);
    LinkRequest request;
    request.companyName = optionalArgument(data, u"companyName"_s, kMaxNameLength);
    if (request.companyName.isEmpty())
        refuse(ErrorCode::InvalidArgument, u"Inserisci il nome azienda"_s);
    request.groupId = optionalArgument(data, u"groupId"_s);
    if (!request.groupId.isEmpty())
        requireValidId(request.groupId);
    // Only null or absent asks for a group link; an empty text goes on to the phone check and is
    // refused there. The label is read on this branch alone, so a personal link has none.
    if (isNull(data.value(u"phoneNumber"_s))) {
        request.groupLabel = optionalArgument(data, u"groupLabel"_s, kMaxNameLength);
        if (request.groupId.isEmpty())
            refuse(ErrorCode::InvalidArgument, u"Seleziona il gruppo destinazione per il link."_s);
        return request;
    }
    request.phoneNumber = invitations::requirePhoneNumber(data, u"phoneNumber"_s);
    request.recipientName = requiredArgument(data, u"recipientName"_s, u"Compila tutti i campi"_s, kMaxNameLength);
    return request;
}

// The company the caller may make links for: their own, when they administer it or may invite.
StoredDocument requireInvitingCompany(const FunctionContext &context)
{
    if (!context.caller.isSignedIn())
        refuse(ErrorCode::Unauthenticated, u"Accesso richiesto."_s);
    DocumentEngine &documents = context.documents;
    // The company comes from the caller's own user document, not from the request, so no argument
    // can point the link at another company.
    const std::optional<StoredDocument> user = documents.getUnchecked(u"users/"_s % context.caller.uid);
    const QString companyId = user ? user->data.value(kCompanyId).toString() : QString();
    const bool allowed = !companyId.isEmpty()
                         && (callerIsAdminOf(context.caller, documents, companyId)
                             || callerHoldsPermission(context.caller, documents, companyId, u"employees.invite"_s)
                             || callerHoldsPermission(context.caller, documents, companyId, u"employees.manage"_s));
    if (!allowed)
        refuse(ErrorCode::PermissionDenied, u"Non hai i permessi per invitare dipendenti."_s);
    const std::optional<StoredDocument> company = documents.getUnchecked(u"companies/"_s % companyId);
    // A company without a document still yields its id, with empty data: the stored name then
    // falls back to the requested one and the expiry text to UTC.
    return company ? *company : StoredDocument{u"companies/"_s % companyId, {}, {}, {}};
}

void requireGroupOf(const FunctionContext &context, const QString &groupId, const QString &companyId)
{
    const std::optional<StoredDocument> group = context.documents.getUnchecked(u"groups/"_s % groupId);
    // A missing group and another company's group get the same answer, so the caller cannot tell
    // which ids exist elsewhere.
    if (!group || group->data.value(kCompanyId).toString() != companyId)
        refuse(ErrorCode::InvalidArgument, u"Il gruppo scelto non appartiene all'azienda."_s);
}

// Keeps the field in the document as an explicit null where the text is empty.
QVariant nullable(const QString &text)
{
    return text.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(text);
}

// The words that go with the link; the page adds the link itself when it shares them.
QString messageOf(const LinkRequest &request, int validDays)
{
    // The label is optional although the group id is not, so its words drop out when it is empty.
    // QString(...) turns the concatenation into a string, giving both branches one type.
    if (request.isGroup()) {
        const QString group = request.groupLabel.isEmpty() ? QString() : QString(u" nel gruppo \""_s % request.groupLabel % u'"');
        return u"Ciao! "_s % request.companyName % u" ti invita a unirti al team"_s % group
            % u" su Tarvio. Apri il link per registrarti: vale "_s % QString::number(validDays) % u" giorni."_s;
    }
    return u"Ciao "_s % request.recipientName % u", "_s % request.companyName
        % u" ti invita a unirti al team su Tarvio. Il link è personale e vale "_s % QString::number(validDays)
        % u" giorni."_s;
}

// In the company's own time zone, so that the page shows the hour its people read on their clocks.
QString expiryText(const Timestamp &expiresAt, const QVariantMap &company)
{
    // An empty or unknown zone id makes an invalid QTimeZone, and the text then stays in UTC,
    // ending in Z. For Europe/Rome in winter, 22:13:20 UTC becomes 23:13:20+01:00.
    const QTimeZone zone(company.value(u"timezoneId"_s).toString().toUtf8());
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(expiresAt.micros() / 1000, QTimeZone::utc());
    return (zone.isValid() ? instant.toTimeZone(zone) : instant).toString(Qt::ISODate);
}

std::optional<StoredDocument> storedInvitation(const FunctionContext &context, const QVariantMap &data)
{
    const QVariant value = data.value(u"token"_s);
    // Such values count as no invitation and cost no read. The length is taken before trimming, so
    // surrounding blanks count towards the 512.
    if (!isText(value) || value.toString().size() > kMaxTokenLength || value.toString().trimmed().isEmpty())
        return std::nullopt;
    const QString id = invitations::inviteDocumentId(value.toString().trimmed());
    return context.documents.getUnchecked(u"invites/"_s % id);
}

// The names of the invitation's groups of its company, by id: a newcomer signed out reads no
// group document.
QVariantMap groupNamesOf(const FunctionContext &context, const QVariantList &groupIds, const QString &companyId)
{
    constexpr qsizetype kMaxGroups = 30;
    QVariantMap names;
    for (const QVariant &id : groupIds.mid(0, kMaxGroups)) {
        const QString groupId = id.toString().trimmed();
        // The id becomes part of a document path, where a slash would address something else.
        // Skipped ids, like groups that are gone or belong to another company, are left out of the
        // answer rather than failing it.
        if (groupId.isEmpty() || groupId.contains(u'/') || groupId.size() > kMaxNameLength)
            continue;
        const std::optional<StoredDocument> group = context.documents.getUnchecked(u"groups/"_s % groupId);
        if (group && group->data.value(kCompanyId).toString() == companyId && isText(group->data.value(u"name"_s)))
            names.insert(groupId, group->data.value(u"name"_s).toString());
    }
    return names;
}

// The company's certificate types as the profile form offers them, nothing else of the company.
QVariantList certificateCatalogueOf(const FunctionContext &context, const QString &companyId)
{
    constexpr qsizetype kMaxCertificates = 200;
    const std::optional<StoredDocument> company = context.documents.getUnchecked(u"companies/"_s % companyId);
    QVariantList catalogue;
    if (!company)
        return catalogue;
    // The bound counts stored entries, before any are dropped. Keys are copied by name, so a field
    // added to the stored entries stays out of the anonymous answer until it is listed here; an
    // entry that is no map ends up empty and is dropped.
    for (const QVariant &entry : company->data.value(u"certificates"_s).toList().mid(0, kMaxCertificates)) {
        const QVariantMap stored = entry.toMap();
        QVariantMap shown;
        for (const QString &key : {u"id"_s, u"name"_s, u"iconKey"_s, u"colorHex"_s, u"validityYears"_s})
            if (stored.contains(key))
                shown.insert(key, stored.value(key));
        if (!shown.isEmpty())
            catalogue << shown;
    }
    return catalogue;
}

} // namespace

QVariantMap InviteLinkFunctions::createInviteLink(const FunctionContext &context, const QVariantMap &data)
{
    // Rights come first, so a caller without them is turned away before any group is read; the
    // hourly bound comes last, just before the write it limits.
    const StoredDocument company = requireInvitingCompany(context);
    const QString companyId = company.id();
    const LinkRequest request = readLinkRequest(data);
    if (!request.groupId.isEmpty())
        requireGroupOf(context, request.groupId, companyId);
    invitations::requireMakingAllowed(context, companyId);

    const BackendSettings &settings = context.settings;
    const int validDays = request.isGroup() ? settings.groupInviteValidDays : settings.inviteValidDays;
    const Timestamp expiresAt = Timestamp::fromMicros(Timestamp::now().micros() + validDays * invitations::kDayMicros);
    const QString storedName = company.data.value(u"name"_s).toString().trimmed();
    // The token leaves only within the link: no field of the document holds it, so a lost link
    // cannot be rebuilt from the stored fields.
    const QString token = invitations::newToken();
    // requireMakingAllowed filters on companyId and createdAt, so an invite stored without either
    // would escape the hourly bound. A personal link gets a single use, a group link the
    // configured number.
    Write invite = Write::set(u"invites/"_s % invitations::inviteDocumentId(token),
                              {{kCompanyId, companyId},
                               {u"companyName"_s, storedName.isEmpty() ? request.companyName : storedName},
                               {u"kind"_s, request.isGroup() ? u"group"_s : u"single"_s},
                               {u"groupIds"_s, request.groupId.isEmpty() ? QStringList() : QStringList{request.groupId}},
                               {u"groupLabel"_s, nullable(request.groupLabel)},
                               {u"channel"_s, kChannel},
                               {u"contact"_s, nullable(request.phoneNumber)},
                               {u"recipientName"_s, nullable(request.recipientName)},
                               {u"createdBy"_s, context.caller.uid},
                               {u"createdAt"_s, FieldValue::serverTimestamp()},
                               {u"expiresAt"_s, QVariant::fromValue(expiresAt)},
                               {u"maxUses"_s, qint64(request.isGroup() ? settings.groupInviteMaxUses : 1)},
                               {u"useCount"_s, qint64(0)},
                               {u"used"_s, false},
                               {u"usedBy"_s, QVariant::fromValue(nullptr)},
                               {u"usedAt"_s, QVariant::fromValue(nullptr)}});
    // Makes the commit fail if the id is taken, instead of overwriting another invitation.
    invite.precondition = Precondition::missing();
    // The write goes out as the server, not as the caller, so the checks above are what decides
    // who may make it.
    context.documents.commit(Caller::server(), {invite});

    const QString url = invitations::link(settings.inviteLinkBase, token, request.companyName);
    const QString message = messageOf(request, validDays);
    // The two kinds answer in different shapes: a group link sits in a list of one and brings its
    // expiry text.
    if (!request.isGroup())
        return {{u"inviteUrl"_s, url}, {u"message"_s, message}};
    return {{u"invites"_s, QVariantList{QVariantMap{{u"inviteUrl"_s, url}}}},
            {u"message"_s, message},
            {u"expiresAt"_s, expiryText(expiresAt, company.data)}};
}

QVariantMap InviteLinkFunctions::verifyInviteToken(const FunctionContext &context, const QVariantMap &data)
{
    const std::optional<StoredDocument> stored = storedInvitation(context, data);
    // Malformed tokens, unknown ones and invitations without a company share one answer.
    if (!stored || stored->data.value(kCompanyId).toString().isEmpty())
        refuse(ErrorCode::NotFound, u"Invito non valido."_s);
    const InviteState state = invitations::inviteState(stored->data);
    if (state == InviteState::Expired)
        refuse(ErrorCode::FailedPrecondition, u"Invito scaduto."_s);
    if (state == InviteState::UsedUp)
        refuse(ErrorCode::FailedPrecondition, u"Invito gia' utilizzato."_s);
    const QString companyId = stored->data.value(kCompanyId).toString();
    const QVariantList groupIds = stored->data.value(u"groupIds"_s).toList();
    QVariantMap answer{{kCompanyId, companyId},
                       {u"companyName"_s, stored->data.value(u"companyName"_s).toString()},
                       {u"groupIds"_s, groupIds},
                       {u"groupNames"_s, groupNamesOf(context, groupIds, companyId)},
                       {u"certificates"_s, certificateCatalogueOf(context, companyId)}};
    // Empty ones are stored as null and skipped here, so a group link's answer has no contact or
    // recipientName key at all.
    for (const QString &key : {u"channel"_s, u"contact"_s, u"recipientName"_s}) {
        const QVariant value = stored->data.value(key);
        if (isText(value))
            answer.insert(key, value.toString());
    }
    return answer;
}

void InviteLinkFunctions::registerIn(FunctionRegistry &registry)
{
    registry.add(u"createInviteLink"_s, &InviteLinkFunctions::createInviteLink);
    // Whoever opens a link may have no account yet, so verification has to work without sign-in;
    // createInviteLink keeps the default options and also checks the sign-in itself.
    FunctionOptions anonymous;
    anonymous.allowAnonymous = true;
    registry.add(u"verifyInviteToken"_s, &InviteLinkFunctions::verifyInviteToken, anonymous);
}

} // namespace tarvio
