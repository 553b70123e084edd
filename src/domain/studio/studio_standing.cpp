/*
 * Works out who the signed-in user is from their claims and from their member document in their
 * own studio. The load fills one object step by step and returns early when there is no user or no
 * studio, leaving the remaining fields at their defaults, which grant nothing. Later questions
 * about a company and a studio are answered from that object without another read, so a role
 * changed afterwards shows only after a new load.
 */
#include "domain/studio/studio_standing.h"

#include "backend/backend.h"
#include "backend/documents.h"
#include "domain/company/auth_service.h"
#include "domain/studio/logging.h"

#include <QStringBuilder>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

QString textClaim(const QVariantMap &claims, const QString &key)
{
    // The type is checked because QVariant would turn a number into text, and that text would then
    // pass for an id.
    const QVariant value = claims.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

QCoro::Task<StudioStanding> StudioStanding::load(Backend &backend)
{
    StudioStanding standing;
    const AuthService auth(backend);
    const std::optional<User> user = auth.currentUser();
    if (!user)
        co_return standing;
    standing.m_uid = user->uid;
    standing.m_companyId = (co_await auth.companyId()).value_or(QString());
    standing.m_companyAdmin = co_await auth.isCompanyAdmin();
    standing.m_superAdmin = co_await auth.isSuperAdmin();
    const QVariantMap claims = (co_await auth.customClaims()).value_or(QVariantMap());
    standing.m_studioId = textClaim(claims, u"studioId"_s);
    // The company fields are already set at this point, so a user without a studio keeps their
    // company and super admin standing.
    if (standing.m_studioId.isEmpty())
        co_return standing;
    // Where the back end looks: the id the owner typed, else the account id, else the e-mail.
    QStringList candidates{textClaim(claims, u"studioMemberId"_s), user->uid, user->email};
    // The first document that exists decides, even when its role is not owner; later candidates
    // are not asked. With no studioMemberId claim and the account id u1, the first read is
    // members/u1.
    for (const QString &id : std::as_const(candidates)) {
        // An empty id would leave the path ending in "/members/", which names no document.
        if (id.isEmpty())
            continue;
        try {
            const DocumentSnapshot member =
                co_await backend.documents().doc(u"studios/"_s % standing.m_studioId % u"/members/"_s % id).get();
            if (!member.exists())
                continue;
            standing.m_memberId = id;
            const QVariant role = member.data().value(u"role"_s);
            standing.m_studioOwner = role.typeId() == QMetaType::QString && studio_access::isOwnerRole(role.toString());
            break;
        } catch (const std::exception &error) {
            // A failed read ends the search instead of moving to the next id, so the user stays
            // without a member id and is not counted as owner.
            qCDebug(lcStudio) << "member document not read:" << error.what();
            break;
        }
    }
    co_return standing;
}

studio_access::Standing StudioStanding::toward(const QString &companyId, const QString &studioId) const
{
    studio_access::Standing who;
    // The checks for empty ids matter because a user without a company or studio has "" stored,
    // and two empty ids would compare equal.
    who.companyAdmin = m_superAdmin || (m_companyAdmin && !companyId.isEmpty() && companyId == m_companyId);
    who.studioOwner = m_studioOwner && !studioId.isEmpty() && studioId == m_studioId;
    return who;
}

} // namespace tarvio
