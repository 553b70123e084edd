#include "server/rules/collection_rules.h"

#include "server/rules/profile_fields.h"

using namespace Qt::StringLiterals;

namespace tarvio::access {

// The rules of users/{uid}; users/{uid}/deviceRequests/{requestId}.

namespace {

// A person writes into their own users document only the fields the program writes there,
// each within its bound: the rest (company, role, permissions, the profile's completion, ...)
// is the server's, and a document grown without bound would slow every decision about them.
bool writesOnlyOwnFields(const Request &request, const QSet<QString> &changed)
{
    return std::all_of(changed.begin(), changed.end(), [&](const QString &name) {
        const profile_fields::Field *field = profile_fields::find(name);
        if (!field)
            return false;
        const auto value = request.written ? request.written->constFind(name) : QVariantMap::const_iterator();
        if (!request.written || value == request.written->cend())
            return true;
        return profile_fields::violation(*field, *value, request.files).isEmpty();
    });
}

// A first device binds freely; changing it needs a request the server approved.
bool mayBindDevice(const Request &request)
{
    if (textField(request.stored, kApprovedDeviceId).isEmpty())
        return true;
    const QString fingerprint = textField(request.written, kApprovedDeviceId);
    const std::optional<QVariantMap> deviceRequest = request.who.stored(
        u"users/"_s % request.who.uid() % u"/deviceRequests"_s, fingerprint);
    return deviceRequest && textField(&*deviceRequest, kStatus) == u"approved";
}

bool writesOwnProfile(const Request &request)
{
    if (request.id() != request.who.uid())
        return false;
    // A deleted account's token, still valid for its hour, makes no document again.
    if (!request.stored && !request.who.stored(u"__accounts__"_s, request.who.uid()))
        return false;
    const QSet<QString> changed = changedFields(request.stored, request.written);
    if (!writesOnlyOwnFields(request, changed))
        return false;
    if (changed.contains(kGroups) && !request.who.managesGroupsOf(textField(request.stored, kCompanyId)))
        return false;
    return !changed.contains(kApprovedDeviceId) || mayBindDevice(request);
}

bool assignsGroups(const Request &request)
{
    if (!request.stored || !request.written)
        return false;
    const QSet<QString> changed = changedFields(request.stored, request.written);
    const bool onlyGroups = std::all_of(changed.begin(), changed.end(), [](const QString &field) {
        return field == kGroups || field == u"updatedAt";
    });
    return onlyGroups && groupManagerWrites(request);
}

} // namespace

bool readUser(const Request &request)
{
    // A member finding that a user is gone (a deleted employee named by old sessions) learns
    // nothing of anybody.
    const bool missing = !request.stored && request.who.isSignedIn() && !request.who.companyId().isEmpty();
    return missing || request.id() == request.who.uid() || memberReads(request);
}

bool listUsers(const Request &request)
{
    return memberLists(request)
        || queryLimits(request, FieldPath::documentId(),
                       [&](const QString &id) { return id == request.who.uid(); });
}

bool writeUser(const Request &request)
{
    return writesOwnProfile(request) || assignsGroups(request);
}

bool ownRequest(const Request &request)
{
    return request.segment(1) == request.who.uid();
}

bool pendingRequest(const Request &request)
{
    return ownRequest(request) && textField(request.written, kStatus) == u"pending";
}

} // namespace tarvio::access
