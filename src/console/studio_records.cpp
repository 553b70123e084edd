/*
 * Writes a studio and its members straight through the server core, with the server itself as
 * caller. createStudio() stores the studio document, then hands the owner to addMember(), which
 * stores the member document and after it the account's claims. Each step is committed on its own,
 * so an exception leaves the earlier ones in place.
 */
#include "console/studio_records.h"

#include "protocol/backend_error.h"
#include "protocol/field_value.h"
#include "protocol/write.h"
#include "server/accounts/account_service.h"
#include "server/server_core.h"
#include "server/rules/studio_membership.h"

namespace tarvio {

using namespace Qt::StringLiterals;

void StudioRecords::createStudio(ServerCore &server, const QString &studioId, const QString &name,
                                 const AccountInfo &owner)
{
    // Tested before the id is joined into a path, where a "/" would address another document.
    if (!studio::isUsableId(studioId))
        throw BackendError(ErrorCode::InvalidArgument,
                           u"ID dello studio non valido: "_s % studioId
                               % u" (niente \"/\", \".\" o \"..\", al più 128 caratteri)"_s);
    Write document = Write::set(u"studios/"_s + studioId,
                                {{u"name"_s, name}, {u"createdAt"_s, FieldValue::serverTimestamp()}});
    // Makes the existence test part of the write itself, so a studio already there is refused and
    // not overwritten.
    document.precondition = Precondition::missing();
    try {
        server.documents().commit(Caller::server(), {document});
    } catch (const BackendError &error) {
        if (error.code() != ErrorCode::AlreadyExists)
            throw;
        throw BackendError(ErrorCode::AlreadyExists, u"Lo studio "_s % studioId % u" esiste già"_s);
    }
    addMember(server, studioId, owner, studio::kOwnerRole);
}

void StudioRecords::addMember(ServerCore &server, const QString &studioId, const AccountInfo &member,
                              const QString &role)
{
    server.documents().commit(Caller::server(), {Write::set(studio::membersPath(studioId) % u'/' % member.uid,
                                                            {{u"uid"_s, member.uid},
                                                             {u"email"_s, member.email},
                                                             {u"role"_s, role},
                                                             {u"joinedAt"_s, FieldValue::serverTimestamp()}})});
    // Starts from the claims in `member`, so unrelated ones survive and the three studio claims
    // are replaced. An outdated `member` would bring old claims back.
    QVariantMap claims = member.customClaims;
    claims.insert(studio::kStudioIdClaim, studioId);
    claims.insert(studio::kStudioRoleClaim, role);
    claims.insert(studio::kStudioMemberClaim, member.uid);
    server.accounts().setCustomClaims(member.uid, claims);
}

} // namespace tarvio
