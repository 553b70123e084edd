/*
 * Reads and writes the member documents of a studio, and separately asks the back end to renew a
 * member's claims. The two are independent: writing or deleting a member does not touch the
 * claims, so the caller has to make the second request after the first has succeeded. Both classes
 * only point to connection objects owned elsewhere, and their coroutines take strings by value, so
 * the arguments outlive the caller's variables while a call is pending.
 */
#include "domain/studio/studio_team_service.h"

#include "backend/functions.h"
#include "domain/studio/studio_link_service.h"
#include "protocol/backend_error.h"

namespace tarvio {

using namespace Qt::StringLiterals;

StudioTeamService::StudioTeamService(Documents &documents) : m_documents(&documents) {}

CollectionRef StudioTeamService::members(const QString &studioId) const
{
    return m_documents->collection(u"studios/"_s % studioId % u"/members"_s);
}

QCoro::Task<void> StudioTeamService::addOrUpdateMember(std::optional<QString> email, QString memberId, QString role,
                                                       QString studioId, QString uid) const
{
    // The ids are checked before they become parts of a document path.
    requireStudioIds({{studioId, u"Studio ID"_s}, {memberId, u"ID membro"_s}});
    const DocumentRef member = members(studioId).doc(memberId);
    // A missing e-mail is written as null rather than left out: in a merge an absent field would
    // keep the old address.
    QVariantMap data{{u"uid"_s, uid},
                     {u"email"_s, email ? QVariant(*email) : QVariant::fromValue(nullptr)},
                     {u"role"_s, role},
                     {u"joinedAt"_s, FieldValue::serverTimestamp()}};
    co_await member.set(std::move(data), SetOptions::merge());
}

QCoro::Task<void> StudioTeamService::deleteMember(QString studioId, QString memberId) const
{
    requireStudioIds({{studioId, u"Studio ID"_s}, {memberId, u"ID membro"_s}});
    const DocumentRef member = members(studioId).doc(memberId);
    co_await member.remove();
}

Query StudioTeamService::membersQuery(const QString &studioId) const
{
    // Because joinedAt is renewed on every save, editing an old member moves it to the top.
    return members(studioId).orderBy(u"joinedAt"_s, true);
}

LiveListSource StudioTeamService::membersSource()
{
    // The service is a temporary that only builds the query, which is returned by value.
    return LiveListSource::studioQuery(u"members"_s, [](Documents &documents, const QString &studioId) {
        return StudioTeamService(documents).membersQuery(studioId);
    });
}

ClaimsService::ClaimsService(Functions &functions) : m_functions(&functions) {}

QVariantMap ClaimsService::setClaimsArguments(const QString &studioId, const QString &userId)
{
    // The role sent is the fixed "studio", not the member's own role such as "owner".
    return {{u"userId"_s, userId}, {u"role"_s, u"studio"_s}, {u"studioId"_s, studioId},
            {u"companyId"_s, QVariant::fromValue(nullptr)}};
}

QCoro::Task<void> ClaimsService::setClaims(QString studioId, QString userId) const
{
    // The functions object may have been destroyed since construction; the QPointer is then null
    // and the call ends as cancelled.
    if (!m_functions)
        throw BackendError(ErrorCode::Cancelled, u"Connessione chiusa"_s);
    QCoro::Task<QVariantMap> call = m_functions->call(u"setClaims"_s, setClaimsArguments(studioId, userId));
    co_await std::move(call);
}

} // namespace tarvio
