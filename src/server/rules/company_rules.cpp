#include "server/rules/collection_rules.h"

using namespace Qt::StringLiterals;

namespace tarvio::access {

// The rules of companies/{companyId}, its subcollections and feature_flags/{companyId}; roles/{roleId}.

bool pathMember(const Request &request)
{
    return request.who.belongsTo(request.segment(1));
}

bool pathAdmin(const Request &request)
{
    return request.who.isAdminOf(request.segment(1));
}

bool companyManager(const Request &request)
{
    return request.who.managesCompany(request.segment(1));
}

bool listOwnOrAll(const Request &request)
{
    return request.who.isSuperAdmin()
        || queryLimits(request, FieldPath::documentId(),
                       [&](const QString &id) { return request.who.isMemberOf(id); });
}

// The privileges editor changes a role's permissions and nothing else; roles are made and
// removed by the server's tools.
bool changesRolePermissions(const Request &request)
{
    if (!request.stored || !request.written || !adminWrites(request))
        return false;
    const QSet<QString> changed = changedFields(request.stored, request.written);
    return std::all_of(changed.begin(), changed.end(), [](const QString &field) {
        return field == u"permissions" || field == u"updatedAt";
    });
}

} // namespace tarvio::access
