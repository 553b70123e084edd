#include "server/rules/collection_rules.h"

#include "protocol/backend_error.h"
#include "protocol/studio_access.h"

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

bool isOwner(const QVariantMap *member)
{
    return member && studio::normalizedRole(member->value(u"role"_s)) == studio::kOwnerRole;
}

// The owners the studio's member documents name, counted up to `enough`.
int studioOwners(const Request &request, int enough)
{
    QuerySpec members;
    members.collectionPath = studio::membersPath(request.segment(1));
    int owners = 0;
    for (const StoredDocument &member : request.who.matching(members)) {
        if (isOwner(&member.data) && ++owners >= enough)
            break;
    }
    return owners;
}

// A link names a studio that exists, under a bounded name. Asked only once the caller may
// write the link.
bool namesExistingStudio(const Request &request, const QString &studioId)
{
    if (!request.who.stored(u"studios"_s, studioId))
        throw BackendError(ErrorCode::FailedPrecondition, studio_access::unknownStudio(studioId));
    const QVariant name = request.written ? request.written->value(u"studioName"_s) : QVariant();
    if (valueKind(name) == ValueKind::String && name.toString().size() > studio_access::kMaxStudioNameLength)
        throw BackendError(ErrorCode::InvalidArgument, studio_access::kStudioNameTooLong);
    return true;
}

studio_access::Standing standingOf(const Request &request, const QString &companyId, const QString &studioId)
{
    studio_access::Standing who;
    who.companyAdmin = !companyId.isEmpty() && request.who.isAdminOf(companyId);
    who.studioOwner = !studioId.isEmpty() && request.who.isStudioOwner(studioId);
    return who;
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

// studios/{studioId}/members/{memberId}: changed by the owners (protocol/studio_access), and
// never the studio's last owner away, removed or given another role: nobody could name an owner
// again.
bool studioTeamWriter(const Request &request)
{
    if (!studio_access::mayKeepTeam(standingOf(request, QString(), request.segment(1))))
        return false;
    const bool takesAnOwnerAway = isOwner(request.stored) && !isOwner(request.written);
    if (takesAnOwnerAway && !studio_access::keepsAnOwner(studioOwners(request, 2), true))
        throw BackendError(ErrorCode::FailedPrecondition, studio_access::kLastOwnerRefusal);
    return true;
}

// studios/{studioId}/companyLinks/{companyId}: made by the company's administrators alone, with
// the company's side, for a studio that exists; the studio's owners change or end the side of a
// company that linked them. Read also by the members.
bool studioSideLinkCreator(const Request &request)
{
    return request.who.isAdminOf(request.segment(3)) && namesExistingStudio(request, request.segment(1));
}

bool studioSideLinkWriter(const Request &request)
{
    const QString companyLinks = u"companies/"_s % request.segment(3) % u"/studioLinks"_s;
    const bool linked = request.who.stored(companyLinks, request.segment(1)).has_value();
    return studioSideLinkCreator(request)
        || (linked && studioOwner(request) && namesExistingStudio(request, request.segment(1)));
}

bool studioSideLinkRemover(const Request &request)
{
    return studio_access::mayEndLink(standingOf(request, request.segment(3), request.segment(1)));
}

// studios/{studioId}/mappings/{companyId}: the members' internal codes and the payroll software's
// short codes, which the export writes into every row.
bool writesBoundedMapping(const Request &request)
{
    constexpr qsizetype kMaxEntries = 1000;
    if (!studioMember(request) || !request.written || !request.written->contains(u"mapping"_s))
        return studioMember(request);
    const QVariant mapping = request.written->value(u"mapping"_s);
    if (valueKind(mapping) != ValueKind::Map || mapping.toMap().size() > kMaxEntries)
        return false;
    const QVariantMap entries = mapping.toMap();
    return std::all_of(entries.keyValueBegin(), entries.keyValueEnd(), [](const auto &entry) {
        const ValueKind kind = valueKind(entry.second);
        const bool code = kind == ValueKind::Null
                       || (kind == ValueKind::String && entry.second.toString().size() <= studio::kMaxPayrollCodeLength);
        return code && entry.first.size() <= studio::kMaxInternalCodeLength;
    });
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

bool companySideLinkWriter(const Request &request)
{
    return studio_access::mayGrantLink(standingOf(request, request.segment(1), QString()))
        && namesExistingStudio(request, request.segment(3));
}

bool companySideLinkRemover(const Request &request)
{
    return studio_access::mayEndLink(standingOf(request, request.segment(1), request.segment(3)));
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
