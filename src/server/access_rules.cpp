#include "access_rules.h"

#include "document_engine.h"
#include "protocol/profile_fields.h"
#include "protocol/backend_error.h"
#include "protocol/resource_path.h"
#include "protocol/value.h"

#include <QSet>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

enum class Operation { Read, List, Create, Update, Delete };

const QString kCompanyId = u"companyId"_s;
const QString kUserId = u"userId"_s;
const QString kRole = u"role"_s;
const QString kRoleId = u"roleId"_s;
const QString kGroups = u"groups"_s;
const QString kApprovedDeviceId = u"approvedDeviceId"_s;
const QString kStatus = u"status"_s;
const QString kActive = u"active"_s;
// Car-use receipts are accepted for seven days from the car use, else from the start.
constexpr qint64 kReceiptWindowMicros = 7LL * 24 * 60 * 60 * 1000 * 1000;
constexpr qint64 kMaxReceiptBytes = 10LL * 1024 * 1024;

bool isValidId(const QString &id)
{
    try {
        requireValidId(id);
        return true;
    } catch (const BackendError &) {
        return false;
    }
}

QString textOf(const QVariant &value)
{
    return valueKind(value) == ValueKind::String ? value.toString() : QString();
}

QString textField(const QVariantMap *data, const QString &field)
{
    return data ? textOf(data->value(field)) : QString();
}

bool isTrue(const QVariant &value)
{
    return valueKind(value) == ValueKind::Boolean && value.toBool();
}

QString normalizedRole(const QVariant &value)
{
    return textOf(value).trimmed().toLower();
}

bool isSuperAdminRole(const QString &role)
{
    return role == u"super_admin" || role == u"superadmin";
}

bool isAdminRole(const QString &role)
{
    static const QSet<QString> adminRoles = [] {
        const QStringList names = administratorRoleNames();
        return QSet<QString>(names.begin(), names.end());
    }();
    return adminRoles.contains(role);
}

bool listsText(const QVariant &list, const QString &text)
{
    if (valueKind(list) != ValueKind::Array)
        return false;
    const QVariantList entries = list.toList();
    return std::any_of(entries.begin(), entries.end(),
                       [&](const QVariant &entry) { return textOf(entry) == text; });
}

// Internal collections ("__accounts__", "__files__", ...) belong to the server alone.
bool isInternalSegment(const QString &segment)
{
    return segment.startsWith(u"__") && segment.endsWith(u"__");
}

bool hasInternalSegment(const QStringList &segments)
{
    return std::any_of(segments.begin(), segments.end(), isInternalSegment);
}

// "{name}" stands for one segment, a final "**" for one or more.
bool matchesPattern(QLatin1StringView pattern, const QStringList &segments)
{
    qsizetype index = 0;
    for (const QLatin1StringView part : pattern.tokenize(u'/')) {
        if (part == "**"_L1)
            return segments.size() > index;
        if (index >= segments.size())
            return false;
        if (!part.startsWith(u'{') && part != segments.at(index))
            return false;
        ++index;
    }
    return index == segments.size();
}

// The caller as the rules see it: what its verified token says, and its stored users document
// for company and role, read at most once per decision.
class Subject {
public:
    Subject(const Caller &caller, DocumentEngine &documents)
        : m_caller(caller), m_documents(documents)
    {
    }

    bool isSignedIn() const { return m_caller.isSignedIn() && isValidId(m_caller.uid); }
    const QString &uid() const { return m_caller.uid; }
    QString claimText(const QString &claim) const { return textOf(m_caller.claims.value(claim)); }

    bool isSuperAdmin() const
    {
        return isTrue(m_caller.claims.value(u"isSuperAdmin"_s))
            || isSuperAdminRole(normalizedRole(m_caller.claims.value(kRole)));
    }

    QString companyId() const { return textField(&profile(), kCompanyId); }

    bool isMemberOf(const QString &companyId) const
    {
        return !companyId.isEmpty() && companyId == this->companyId();
    }

    // Whatever a member of the company may do, a super administrator may do as well.
    bool belongsTo(const QString &companyId) const
    {
        return isMemberOf(companyId) || (!companyId.isEmpty() && isSuperAdmin());
    }

    bool isAdminOf(const QString &companyId) const
    {
        if (companyId.isEmpty())
            return false;
        if (isSuperAdmin())
            return true;
        if (!isMemberOf(companyId))
            return false;
        return isAdminRole(normalizedRole(profile().value(kRole)))
            || isTrue(m_caller.claims.value(u"isAdmin"_s)) || roleManagesCompany(companyId);
    }

    // Groups and work places: the company's administrators, and its members whose own
    // permissions or role grant "groups_locations.manage".
    bool managesGroupsOf(const QString &companyId) const
    {
        if (isAdminOf(companyId))
            return true;
        return holdsPermission(companyId, u"groups_locations.manage"_s);
    }

    bool holdsPermission(const QString &companyId, const QString &key) const
    {
        if (!isMemberOf(companyId))
            return false;
        const std::optional<QVariantMap> role = stored(u"roles"_s, textField(&profile(), kRoleId));
        const bool roleGrants = role && textField(&*role, kCompanyId) == companyId
                             && listsText(role->value(u"permissions"_s), key);
        return roleGrants || listsText(profile().value(u"permissions"_s), key);
    }

    // The company document: its administrators, and its members who hold "company_details.manage"
    // or "settings.manage" in their role, their own permissions or their token.
    bool managesCompany(const QString &companyId) const
    {
        if (isAdminOf(companyId))
            return true;
        if (!isMemberOf(companyId))
            return false;
        const auto grants = [](const QVariant &permissions) {
            return listsText(permissions, u"company_details.manage"_s) || listsText(permissions, u"settings.manage"_s);
        };
        return grants(profile().value(u"permissions"_s)) || grants(m_caller.claims.value(u"permissions"_s));
    }

    std::optional<QVariantMap> stored(const QString &collection, const QString &id) const
    {
        if (!isValidId(id))
            return std::nullopt;
        const std::optional<StoredDocument> document =
            m_documents.getUnchecked(collection % u'/' % id);
        return document ? std::optional(document->data) : std::nullopt;
    }

    QList<StoredDocument> matching(const QuerySpec &query) const
    {
        return m_documents.queryUnchecked(query);
    }

private:
    const QVariantMap &profile() const
    {
        if (!m_profile)
            m_profile = stored(u"users"_s, m_caller.uid).value_or(QVariantMap());
        return *m_profile;
    }

    bool roleManagesCompany(const QString &companyId) const
    {
        const std::optional<QVariantMap> role = stored(u"roles"_s, textField(&profile(), kRoleId));
        if (!role || textField(&*role, kCompanyId) != companyId)
            return false;
        const QVariantList permissions = role->value(u"permissions"_s).toList();
        return std::any_of(permissions.begin(), permissions.end(), [](const QVariant &permission) {
            const QString name = textOf(permission);
            return name == u"settings.manage" || name == u"company_details.manage";
        });
    }

    const Caller &m_caller;
    DocumentEngine &m_documents;
    mutable std::optional<QVariantMap> m_profile;
};

// One operation on one document, or a query of one collection: then `segments` are the
// collection's followed by an empty document id.
struct Request {
    const Subject &who;
    QStringList segments;
    // The document as stored (read, or before the write), and the data a write leaves.
    const QVariantMap *stored = nullptr;
    const QVariantMap *written = nullptr;
    const QuerySpec *query = nullptr;

    QString segment(qsizetype index) const { return segments.value(index); }
    QString id() const { return segments.last(); }
};

using Rule = bool (*)(const Request &);

// The conditions of a query that every result must satisfy: those joined by the top-level AND.
void collectConjuncts(const Filter &filter, QList<const Filter *> &conjuncts)
{
    const bool isSingleAlternative =
        filter.kind() == Filter::Kind::Or && filter.children().size() == 1;
    if (filter.kind() == Filter::Kind::Field)
        conjuncts.append(&filter);
    else if (filter.kind() == Filter::Kind::And || isSingleAlternative)
        for (const Filter &child : filter.children())
            collectConjuncts(child, conjuncts);
}

// Whether the query can only return documents whose `field` holds a value `accepts` takes.
template<typename Accepts>
bool queryLimits(const Request &request, const FieldPath &field, Accepts accepts)
{
    if (!request.query || !request.query->filter)
        return false;
    QList<const Filter *> conjuncts;
    collectConjuncts(*request.query->filter, conjuncts);
    return std::any_of(conjuncts.begin(), conjuncts.end(), [&](const Filter *filter) {
        if (filter->path() != field)
            return false;
        if (filter->op() == FilterOp::Equal)
            return accepts(textOf(filter->value()));
        if (filter->op() != FilterOp::In)
            return false;
        const QVariantList values = filter->value().toList();
        const auto acceptsValue = [&](const QVariant &value) { return accepts(textOf(value)); };
        return !values.isEmpty() && std::all_of(values.begin(), values.end(), acceptsValue);
    });
}

// The company both the stored and the written document name: a write never moves a document
// to another company.
std::optional<QString> companyOfWrite(const Request &request)
{
    const QVariantMap *either = request.stored ? request.stored : request.written;
    const QString company = textField(either, kCompanyId);
    if (company.isEmpty())
        return std::nullopt;
    if (request.written && textField(request.written, kCompanyId) != company)
        return std::nullopt;
    return company;
}

QSet<QString> changedFields(const QVariantMap *stored, const QVariantMap *written)
{
    const QVariantMap none;
    const QVariantMap &before = stored ? *stored : none;
    const QVariantMap &after = written ? *written : none;
    QSet<QString> changed;
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!after.contains(it.key()) || !valuesEqual(it.value(), after.value(it.key())))
            changed.insert(it.key());
    }
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (!before.contains(it.key()))
            changed.insert(it.key());
    }
    return changed;
}

// ---- rules shared by several collections

bool nobody(const Request &) { return false; }

bool superAdmin(const Request &request) { return request.who.isSuperAdmin(); }

bool memberReads(const Request &request)
{
    return request.who.belongsTo(textField(request.stored, kCompanyId));
}

bool memberLists(const Request &request)
{
    return queryLimits(request, FieldPath({kCompanyId}),
                       [&](const QString &company) { return request.who.belongsTo(company); });
}

bool adminReads(const Request &request)
{
    return request.who.isAdminOf(textField(request.stored, kCompanyId));
}

bool adminLists(const Request &request)
{
    return queryLimits(request, FieldPath({kCompanyId}),
                       [&](const QString &company) { return request.who.isAdminOf(company); });
}

bool memberWrites(const Request &request)
{
    const std::optional<QString> company = companyOfWrite(request);
    return company && request.who.belongsTo(*company);
}

bool adminWrites(const Request &request)
{
    const std::optional<QString> company = companyOfWrite(request);
    return company && request.who.isAdminOf(*company);
}

bool groupManagerWrites(const Request &request)
{
    const std::optional<QString> company = companyOfWrite(request);
    return company && request.who.managesGroupsOf(*company);
}

bool writtenByCaller(const Request &request)
{
    return textField(request.written, kUserId) == request.who.uid();
}

// ---- users/{uid}

// Changed only by the server (accounts and invitations): they decide what the user may do.
bool touchesPrivilegedFields(const QSet<QString> &changed)
{
    static const QSet<QString> privileged{kCompanyId, kRole, kRoleId, u"permissions"_s,
                                          u"isAdmin"_s, u"isSuperAdmin"_s};
    return changed.intersects(privileged);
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
    const QSet<QString> changed = changedFields(request.stored, request.written);
    if (touchesPrivilegedFields(changed))
        return false;
    // The bounds of the profile's texts hold on this road as on "updateUserProfile".
    for (const QString &field : changed) {
        const std::optional<profile_fields::TextField> bounded = profile_fields::textField(field);
        if (bounded && textField(request.written, field).trimmed().size() > bounded->maxLength)
            return false;
    }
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

// ---- users/{uid}/deviceRequests/{requestId}

bool ownRequest(const Request &request)
{
    return request.segment(1) == request.who.uid();
}

bool pendingRequest(const Request &request)
{
    return ownRequest(request) && textField(request.written, kStatus) == u"pending";
}

// ---- companies/{companyId}, its subcollections and feature_flags/{companyId}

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

// ---- roles/{roleId}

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

// ---- workSessions

bool ownCreate(const Request &request)
{
    return memberWrites(request) && writtenByCaller(request);
}

bool storedByCaller(const Request &request)
{
    return !request.who.uid().isEmpty() && textField(request.stored, kUserId) == request.who.uid();
}

bool readSession(const Request &request)
{
    return storedByCaller(request) || adminReads(request);
}

// Everyone lists their own sessions, administrators their company's.
bool listSessions(const Request &request)
{
    const bool ownOnly = queryLimits(request, FieldPath({kUserId}),
                                     [&](const QString &user) { return user == request.who.uid(); });
    return ownOnly || adminLists(request);
}

// Read inside the commit's transaction, so a start racing another start of the same user sees it
// once that one is written.
bool hasActiveSession(const Subject &who)
{
    QuerySpec query;
    query.collectionPath = u"workSessions"_s;
    query.filter = Filter::andOf({Filter::field(FieldPath({kUserId}), FilterOp::Equal, who.uid()),
                                  Filter::field(FieldPath({kStatus}), FilterOp::Equal, kActive)});
    query.limit = 1;
    return !who.matching(query).isEmpty();
}

bool startSession(const Request &request)
{
    if (!ownCreate(request))
        return false;
    if (textField(request.written, kStatus) == kActive && hasActiveSession(request.who))
        throw BackendError(ErrorCode::FailedPrecondition, u"Hai già una sessione di lavoro attiva."_s);
    return true;
}

// When the car-use receipts of a session may no longer be added, by the server's clock.
std::optional<Timestamp> receiptDeadline(const QVariantMap &session)
{
    for (const QString &field : {u"carUsedAt"_s, u"startTimestampUtc"_s, u"startTimestamp"_s}) {
        const QVariant value = session.value(field);
        if (valueKind(value) == ValueKind::Timestamp)
            return Timestamp::fromMicros(value.value<Timestamp>().micros() + kReceiptWindowMicros);
    }
    return std::nullopt;
}

bool mayStillAddReceipts(const QVariantMap &session)
{
    const std::optional<Timestamp> deadline = receiptDeadline(session);
    return deadline && Timestamp::now() < *deadline;
}

// A completed session keeps its times, positions and people: later come only the addresses looked
// up for its places and, until the deadline, the car-use receipts.
bool patchesCompletedSession(const Request &request)
{
    static const QSet<QString> patchFields{
        u"startLocation"_s, u"startAddress"_s, u"endLocation"_s, u"endAddress"_s,
        u"eventLocationWarning"_s, u"hasCarProvider"_s, u"updatedAt"_s,
    };
    static const QSet<QString> receiptFields{u"carUsed"_s, u"carUsedAt"_s, u"carReceiptUrls"_s};
    const QSet<QString> changed = changedFields(request.stored, request.written);
    const bool onlyAllowed = std::all_of(changed.begin(), changed.end(), [](const QString &field) {
        return patchFields.contains(field) || receiptFields.contains(field);
    });
    if (!onlyAllowed || !changed.intersects(receiptFields))
        return onlyAllowed;
    const bool keepsCarUsedAt = valueKind(request.stored->value(u"carUsedAt"_s)) == ValueKind::Null
                             || !changed.contains(u"carUsedAt"_s);
    return keepsCarUsedAt && mayStillAddReceipts(*request.stored);
}

bool updateSession(const Request &request)
{
    if (adminWrites(request))
        return true;
    const bool ownBeforeAndAfter = storedByCaller(request) && writtenByCaller(request);
    if (!ownBeforeAndAfter || !memberWrites(request))
        return false;
    return textField(request.stored, kStatus) != u"completed" || patchesCompletedSession(request);
}

// ---- geofenceAlerts

// Raised by the user concerned, for their company or for none when they have none.
bool raiseAlert(const Request &request)
{
    const QVariant company = request.written->value(kCompanyId);
    const bool noCompany = valueKind(company) == ValueKind::Null;
    return writtenByCaller(request) && (noCompany || request.who.belongsTo(textOf(company)));
}

// ---- events/{eventId}/availability/{uid}

QString eventCompany(const Request &request)
{
    const std::optional<QVariantMap> event = request.who.stored(u"events"_s, request.segment(1));
    return event ? textField(&*event, kCompanyId) : QString();
}

bool eventMember(const Request &request)
{
    return request.who.belongsTo(eventCompany(request));
}

bool ownAvailability(const Request &request)
{
    const QString company = eventCompany(request);
    const auto namesOtherCompany = [&](const QVariantMap *data) {
        return data && data->contains(kCompanyId) && textField(data, kCompanyId) != company;
    };
    return request.id() == request.who.uid() && request.who.belongsTo(company)
        && !namesOtherCompany(request.stored) && !namesOtherCompany(request.written);
}

// ---- studios/{studioId}/...

bool studioMember(const Request &request)
{
    const QString studio = request.who.claimText(u"studioId"_s);
    return !studio.isEmpty() && studio == request.segment(1);
}

struct CollectionRules {
    const char *pattern;
    Rule read;
    Rule list;
    Rule create;
    Rule update;
    Rule remove;
};

// The first pattern matching the document path decides; a path matching none is refused.
const CollectionRules kCollectionRules[] = {
    // pattern                           read          list          create           update           delete
    {"users/{uid}",                      readUser,     listUsers,    writeUser,       writeUser,       nobody},
    {"users/{uid}/deviceRequests/{id}",  ownRequest,   ownRequest,   pendingRequest,  nobody,          ownRequest},
    {"companies/{companyId}",            pathMember,   listOwnOrAll, superAdmin,      companyManager,  superAdmin},
    {"companies/{companyId}/**",         pathMember,   pathMember,   pathAdmin,       pathAdmin,       pathAdmin},
    {"roles/{id}",                       memberReads,  memberLists,  nobody,          changesRolePermissions, nobody},
    {"feature_flags/{companyId}",        pathMember,   listOwnOrAll, superAdmin,      superAdmin,      superAdmin},
    {"workSessions/{id}",                readSession,  listSessions, startSession,    updateSession,   adminWrites},
    {"geofenceAlerts/{id}",              adminReads,   adminLists,   raiseAlert,      adminWrites,     adminWrites},
    {"events/{id}",                      memberReads,  memberLists,  adminWrites,     adminWrites,     adminWrites},
    {"events/{id}/availability/{uid}",   eventMember,  eventMember,  ownAvailability, ownAvailability, ownAvailability},
    {"groups/{id}",                      memberReads,  memberLists,  groupManagerWrites, groupManagerWrites, groupManagerWrites},
    {"locations/{id}",                   memberReads,  memberLists,  groupManagerWrites, groupManagerWrites, groupManagerWrites},
    {"meeting_organizations/{id}",       memberReads,  memberLists,  adminWrites,     adminWrites,     adminWrites},
    {"assignedAreas/{id}",               memberReads,  memberLists,  memberWrites,    memberWrites,    memberWrites},
    {"sample_products/{id}",             memberReads,  memberLists,  memberWrites,    memberWrites,    memberWrites},
    {"clients/{id}",                     memberReads,  memberLists,  memberWrites,    memberWrites,    memberWrites},
    {"appointments/{id}",                memberReads,  memberLists,  memberWrites,    memberWrites,    memberWrites},
    {"warehouse_entries/{id}",           memberReads,  memberLists,  memberWrites,    memberWrites,    memberWrites},
    {"exportTemplates/{id}",             memberReads,  memberLists,  memberWrites,    memberWrites,    memberWrites},
    {"studios/{studioId}",               studioMember, studioMember, studioMember,    studioMember,    studioMember},
    {"studios/{studioId}/**",            studioMember, studioMember, studioMember,    studioMember,    studioMember},
};

Rule ruleFor(const CollectionRules &rules, Operation operation)
{
    switch (operation) {
    case Operation::Read: return rules.read;
    case Operation::List: return rules.list;
    case Operation::Create: return rules.create;
    case Operation::Update: return rules.update;
    case Operation::Delete: return rules.remove;
    }
    return nobody;
}

QString operationName(Operation operation)
{
    switch (operation) {
    case Operation::Read: return u"lettura"_s;
    case Operation::List: return u"elenco"_s;
    case Operation::Create: return u"creazione"_s;
    case Operation::Update: return u"modifica"_s;
    case Operation::Delete: return u"eliminazione"_s;
    }
    return {};
}

[[noreturn]] void deny(const QString &what, const QString &path)
{
    throw BackendError(ErrorCode::PermissionDenied,
                       u"Permesso negato: "_s % what % u" di "_s % path);
}

QStringList documentSegments(const QString &path)
{
    const ResourcePath parsed = ResourcePath::parse(path);
    return parsed.isDocument() ? parsed.segments() : QStringList();
}

bool isAllowed(Operation operation, const Request &request)
{
    if (!request.who.isSignedIn() || request.segments.isEmpty()
        || hasInternalSegment(request.segments))
        return false;
    for (const CollectionRules &rules : kCollectionRules) {
        if (matchesPattern(QLatin1StringView(rules.pattern), request.segments))
            return ruleFor(rules, operation)(request);
    }
    return false;
}

// ---- storage

// One upload or deletion of a stored file.
struct FileRequest {
    const Subject &who;
    QStringList segments;
    bool isUpload = false;
    qint64 size = 0;
    QString contentType;
};

using FileRule = bool (*)(const FileRequest &);

bool adminOfStorageCompany(const FileRequest &request)
{
    return request.who.isAdminOf(request.segments.at(1));
}

bool userOrTheirAdmin(const FileRequest &request)
{
    const Subject &who = request.who;
    if (request.segments.at(1) == who.uid())
        return true;
    const std::optional<QVariantMap> user = who.stored(u"users"_s, request.segments.at(1));
    return user && who.isAdminOf(textField(&*user, kCompanyId));
}

bool memberOfAnyCompany(const FileRequest &request)
{
    return !request.who.companyId().isEmpty() || request.who.isSuperAdmin();
}

[[noreturn]] void refuseReceipt(const QString &why)
{
    throw BackendError(ErrorCode::PermissionDenied, u"Permesso negato: "_s % why);
}

// A picture only: a page that showed another kind of file from our download address could run
// scripts there (SVG, HTML).
bool isReceiptImage(const QString &contentType)
{
    const QString type = contentType.section(u';', 0, 0).trimmed().toLower();
    return type.startsWith(u"image/") && type != u"image/svg+xml";
}

// Refuses with the reason the owner can act on; false when the session takes no receipts at all.
bool acceptsReceipt(const QVariantMap &session, const FileRequest &request)
{
    const std::optional<Timestamp> deadline = receiptDeadline(session);
    if (!deadline)
        return false;
    if (Timestamp::now() >= *deadline)
        refuseReceipt(u"il termine per caricare le ricevute di questa sessione è scaduto"_s);
    if (!isReceiptImage(request.contentType))
        refuseReceipt(u"la ricevuta deve essere un'immagine"_s);
    if (request.size > kMaxReceiptBytes)
        refuseReceipt(u"la ricevuta supera la dimensione massima di %1 MiB"_s
                          .arg(kMaxReceiptBytes / (1024 * 1024)));
    return true;
}

// The owner adds receipts to a session of their company until its deadline; the owner and the
// company's administrators may remove them.
bool sessionReceipt(const FileRequest &request, const QString &sessionId, const QString &pathCompany)
{
    const Subject &who = request.who;
    const std::optional<QVariantMap> session = who.stored(u"workSessions"_s, sessionId);
    if (!session)
        return false;
    const QString company = textField(&*session, kCompanyId);
    if (!pathCompany.isNull() && company != pathCompany)
        return false;
    const bool owner = textField(&*session, kUserId) == who.uid() && who.belongsTo(company);
    if (!request.isUpload)
        return owner || who.isAdminOf(company);
    return owner && acceptsReceipt(*session, request);
}

// companies/{companyId}/workSessions/{sessionId}/{file}
bool companySessionReceipt(const FileRequest &request)
{
    return sessionReceipt(request, request.segments.at(3), request.segments.at(1));
}

// workSessions/{sessionId}/..., where older versions of the program put receipts.
bool sessionFile(const FileRequest &request)
{
    return sessionReceipt(request, request.segments.at(1), QString());
}

// companies/{companyId}/profiles/{uid}/{file}, companies/{companyId}/certificate_files/{uid}/{file}:
// the person's own images, or their company's administrators. A newcomer registering through an
// invitation has no company yet and still uploads their photos before the profile is saved.
bool companyPersonPhoto(const FileRequest &request)
{
    const Subject &who = request.who;
    const QString &company = request.segments.at(1);
    if (who.isAdminOf(company))
        return true;
    if (request.segments.at(3) != who.uid() || !(who.isMemberOf(company) || who.companyId().isEmpty()))
        return false;
    return !request.isUpload || isReceiptImage(request.contentType);
}

struct StorageRule {
    const char *pattern;
    FileRule allows;
};

// The first pattern matching the object path decides; a path matching none is refused.
const StorageRule kStorageRules[] = {
    // car receipts of a work session
    {"companies/{companyId}/workSessions/{sessionId}/{file}", companySessionReceipt},
    {"companies/{companyId}/profiles/{uid}/{file}",          companyPersonPhoto},
    {"companies/{companyId}/certificate_files/{uid}/{file}", companyPersonPhoto},
    // company logo
    {"companies/{companyId}/**",    adminOfStorageCompany},
    // profile and certificate photos
    {"users/{uid}/**",              userOrTheirAdmin},
    {"workSessions/{sessionId}/**", sessionFile},
    {"fuel-receipts/**",            memberOfAnyCompany},
    {"toll-receipts/**",            memberOfAnyCompany},
};

bool isFileAllowed(const FileRequest &request, const QString &path)
{
    const ResourcePath parsed = ResourcePath::parse(path);
    if (!request.who.isSignedIn() || !parsed.isValid() || parsed.toString() != path
        || hasInternalSegment(parsed.segments()))
        return false;
    FileRequest located = request;
    located.segments = parsed.segments();
    for (const StorageRule &rule : kStorageRules) {
        if (matchesPattern(QLatin1StringView(rule.pattern), located.segments))
            return rule.allows(located);
    }
    return false;
}

} // namespace

bool callerIsAdminOf(const Caller &caller, DocumentEngine &documents, const QString &companyId)
{
    return caller.isServer() || (caller.isSignedIn() && Subject(caller, documents).isAdminOf(companyId));
}

bool callerIsSuperAdmin(const Caller &caller, DocumentEngine &documents)
{
    return caller.isServer() || Subject(caller, documents).isSuperAdmin();
}

bool roleMakesAdministrator(const QString &roleName, const QStringList &permissions)
{
    return isAdminRole(roleName.trimmed().toLower()) || permissions.contains(u"settings.manage"_s)
        || permissions.contains(u"company_details.manage"_s);
}

QStringList administratorRoleNames()
{
    return {u"admin"_s, u"administrator"_s, u"amministratore"_s, u"amministratrice"_s,
            u"owner"_s, u"super_admin"_s,   u"superadmin"_s};
}

bool callerHoldsPermission(const Caller &caller, DocumentEngine &documents, const QString &companyId,
                           const QString &key)
{
    return caller.isSignedIn() && Subject(caller, documents).holdsPermission(companyId, key);
}

AccessRules::AccessRules(DocumentEngine &documents) : m_documents(documents) {}

AccessRules::~AccessRules() = default;

void AccessRules::authorizeGet(const Caller &caller, const QString &path,
                               const std::optional<StoredDocument> &document) const
{
    if (caller.isServer())
        return;
    const Subject who(caller, m_documents);
    const Request request{who, documentSegments(path), document ? &document->data : nullptr,
                          nullptr, nullptr};
    if (!isAllowed(Operation::Read, request))
        deny(operationName(Operation::Read), path);
}

void AccessRules::authorizeQuery(const Caller &caller, const QuerySpec &query) const
{
    if (caller.isServer())
        return;
    const ResourcePath collection = ResourcePath::parse(query.collectionPath);
    if (!collection.isCollection())
        deny(operationName(Operation::List), query.collectionPath);
    const Subject who(caller, m_documents);
    QStringList segments = collection.segments();
    segments.append(QString());
    const Request request{who, segments, nullptr, nullptr, &query};
    if (!isAllowed(Operation::List, request))
        deny(operationName(Operation::List), collection.toString());
}

void AccessRules::authorizeWrite(const Caller &caller, const Write &write,
                                 const std::optional<StoredDocument> &before,
                                 const std::optional<QVariantMap> &after) const
{
    if (caller.isServer())
        return;
    const Operation operation = !after ? Operation::Delete
                                : before ? Operation::Update
                                         : Operation::Create;
    const Subject who(caller, m_documents);
    const Request request{who, documentSegments(write.path), before ? &before->data : nullptr,
                          after ? &*after : nullptr, nullptr};
    if (!isAllowed(operation, request))
        deny(operationName(operation), write.path);
}

// A commit may start at most one session per user: each start alone saw no active session.
void AccessRules::authorizeCommit(const Caller &caller, const QList<Change> &changes) const
{
    if (caller.isServer())
        return;
    QSet<QString> starting;
    for (const Change &change : changes) {
        if (!change.after || !change.path.startsWith(u"workSessions/"))
            continue;
        const QVariantMap *before = change.before ? &change.before->data : nullptr;
        if (textField(&change.after->data, kStatus) != kActive || textField(before, kStatus) == kActive)
            continue;
        const QString user = textField(&change.after->data, kUserId);
        if (starting.contains(user))
            throw BackendError(ErrorCode::FailedPrecondition, u"Hai già una sessione di lavoro attiva."_s);
        starting.insert(user);
    }
}

void AccessRules::authorizeUpload(const Caller &caller, const QString &path, qint64 size,
                                  const QString &contentType) const
{
    if (caller.isServer())
        return;
    if (size < 0 || size > FileStore::kMaxFileBytes)
        throw BackendError(ErrorCode::PermissionDenied,
                           u"Permesso negato: il file supera la dimensione massima di %1 MiB"_s
                               .arg(FileStore::kMaxFileBytes / (1024 * 1024)));
    const Subject who(caller, m_documents);
    if (!isFileAllowed(FileRequest{who, {}, true, size, contentType}, path))
        deny(u"caricamento del file"_s, path);
}

void AccessRules::authorizeDelete(const Caller &caller, const QString &path) const
{
    if (caller.isServer())
        return;
    const Subject who(caller, m_documents);
    if (!isFileAllowed(FileRequest{who, {}, false, 0, {}}, path))
        deny(u"eliminazione del file"_s, path);
}

} // namespace tarvio
