#pragma once

#include "backend/documents.h"
#include "domain/company/company_live_list.h"

#include <QCoroTask>
#include <QPointer>

namespace tarvio {

class Functions;

// The studio's team: studios/{studioId}/members/{memberId}, the member id being what the owner
// typed (an account id or an e-mail address).
class StudioTeamService {
public:
    explicit StudioTeamService(Documents &documents);

    // A merge of uid, email (null when none), role and joinedAt (server time, on every save).
    QCoro::Task<void> addOrUpdateMember(std::optional<QString> email, QString memberId, QString role,
                                        QString studioId, QString uid) const;
    QCoro::Task<void> deleteMember(QString studioId, QString memberId) const;
    // The latest saved first.
    Query membersQuery(const QString &studioId) const;
    // The same, for a CompanyLiveList of the user's studio.
    static LiveListSource membersSource();

private:
    CollectionRef members(const QString &studioId) const;

    QPointer<Documents> m_documents;
};

// Asks the back end to give a member the studio's claims, or to take them away once the member
// document is gone ("setClaims").
class ClaimsService {
public:
    explicit ClaimsService(Functions &functions);

    static QVariantMap setClaimsArguments(const QString &studioId, const QString &userId);
    QCoro::Task<void> setClaims(QString studioId, QString userId) const;

private:
    QPointer<Functions> m_functions;
};

} // namespace tarvio
