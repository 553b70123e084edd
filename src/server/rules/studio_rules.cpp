#include "server/rules/collection_rules.h"

using namespace Qt::StringLiterals;

namespace tarvio::access {

// The rules of studios/{studioId}/..., the company's studio links and exportTemplates.

namespace {

bool memberOfStudio(const Request &request, const QString &studioId)
{
    return request.who.isStudioMember(studioId);
}

// exportTemplates/{id}: a global template (studioId null) is read by every studio and written by
// none; a studio's own templates by its members.
bool isGlobalTemplate(const QVariantMap *data)
{
    return data && valueKind(data->value(u"studioId"_s)) == ValueKind::Null;
}

} // namespace

// studios/{studioId}/...: the studio's members.
bool studioMember(const Request &request)
{
    return memberOfStudio(request, request.segment(1));
}

// The team: read by the members, changed by the owners.
bool studioOwner(const Request &request)
{
    return request.who.isStudioOwner(request.segment(1));
}

// studios/{studioId}/companyLinks/{companyId}: the studio's owners, or the company's
// administrators; read also by the members.
bool studioSideLinkWriter(const Request &request)
{
    return studioOwner(request) || request.who.isAdminOf(request.segment(3));
}

bool studioSideLinkReader(const Request &request)
{
    return studioMember(request) || (!request.segment(3).isEmpty() && request.who.isAdminOf(request.segment(3)));
}

// companies/{companyId}/studioLinks/{studioId}: the company's grant to a studio, so given and
// changed by the company's administrators only; a studio may still read its own link and end it.
bool companySideLinkReader(const Request &request)
{
    return pathMember(request) || memberOfStudio(request, request.segment(3));
}

bool companySideLinkRemover(const Request &request)
{
    return pathAdmin(request) || request.who.isStudioOwner(request.segment(3));
}

bool readTemplate(const Request &request)
{
    if (isGlobalTemplate(request.stored))
        return memberOfStudio(request, request.who.claimText(studio::kStudioIdClaim));
    return memberOfStudio(request, textField(request.stored, u"studioId"_s));
}

bool listTemplates(const Request &request)
{
    const QString own = request.who.claimText(studio::kStudioIdClaim);
    if (!memberOfStudio(request, own) || !request.query || !request.query->filter)
        return false;
    QList<const Filter *> conjuncts;
    collectConjuncts(*request.query->filter, conjuncts);
    const auto ownOrGlobal = [&](const QVariant &value) {
        return valueKind(value) == ValueKind::Null || textOf(value) == own;
    };
    return std::any_of(conjuncts.begin(), conjuncts.end(), [&](const Filter *filter) {
        if (filter->path() != FieldPath({u"studioId"_s}))
            return false;
        if (filter->op() == FilterOp::Equal)
            return ownOrGlobal(filter->value());
        const QVariantList values = filter->value().toList();
        return filter->op() == FilterOp::In && !values.isEmpty()
            && std::all_of(values.begin(), values.end(), ownOrGlobal);
    });
}

bool writeOwnTemplate(const Request &request)
{
    const auto ownedByMember = [&](const QVariantMap *data) {
        return !data || memberOfStudio(request, textField(data, u"studioId"_s));
    };
    const bool namesStudio = request.stored || request.written;
    return namesStudio && ownedByMember(request.stored) && ownedByMember(request.written);
}

} // namespace tarvio::access
