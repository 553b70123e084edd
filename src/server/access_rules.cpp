#include "access_rules.h"

#include "document_engine.h"
#include "studio_membership.h"
#include "profile_fields.h"
#include "profile_functions.h"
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
    const QString &email() const { return m_caller.email; }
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

    bool isStudioMember(const QString &studioId) const
    {
        return studio::isMember(m_caller, m_documents, studioId);
    }

    bool isStudioOwner(const QString &studioId) const
    {
        return studio::isOwner(m_caller, m_documents, studioId);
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
    // Which download addresses are this server's own.
    const FileStore *files = nullptr;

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

// A document that is not there tells nobody anything: its own company reads it as missing.
bool memberReadsOrMissing(const Request &request)
{
    return !request.stored || memberReads(request);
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

// Writes of the company's administrators and of its members who hold `key`.
bool managerWrites(const Request &request, const QString &key)
{
    const std::optional<QString> company = companyOfWrite(request);
    return company && (request.who.isAdminOf(*company) || request.who.holdsPermission(*company, key));
}

bool calendarManagerWrites(const Request &request)
{
    return managerWrites(request, u"calendar.manage"_s);
}

bool meetingManagerWrites(const Request &request)
{
    return managerWrites(request, u"meeting_organization.manage"_s);
}

bool writtenByCaller(const Request &request)
{
    return textField(request.written, kUserId) == request.who.uid();
}

// ---- users/{uid}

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
    // The answer is one of the two the calendar reads.
    const QString status = textField(request.written, kStatus);
    const bool knownAnswer = status == u"available" || status == u"unavailable";
    return knownAnswer && request.id() == request.who.uid() && request.who.belongsTo(company)
        && !namesOtherCompany(request.stored) && !namesOtherCompany(request.written);
}

// ---- companies/{companyId}/fuel_entries, fuel_cards

bool fuelManager(const Request &request)
{
    const QString &company = request.segments.at(1);
    return request.who.isAdminOf(company) || request.who.holdsPermission(company, u"fuel.manage"_s);
}

// An entry names its author, who is the caller; a later write keeps the author or names the caller.
bool writesFuelEntry(const Request &request)
{
    const QString author = textField(request.written, u"createdBy"_s);
    const bool ownAuthor = author == request.who.uid()
                        || (request.stored && author == textField(request.stored, u"createdBy"_s));
    return fuelManager(request) && ownAuthor;
}

// ---- studios/{studioId}/..., the company's studio links and exportTemplates

bool memberOfStudio(const Request &request, const QString &studioId)
{
    return request.who.isStudioMember(studioId);
}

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

// exportTemplates/{id}: a global template (studioId null) is read by every studio and written by
// none; a studio's own templates by its members.
bool isGlobalTemplate(const QVariantMap *data)
{
    return data && valueKind(data->value(u"studioId"_s)) == ValueKind::Null;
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

// ---- assignedAreas/{id}

const QString kEmployeeId = u"employeeId"_s;
const QString kCreatedAt = u"createdAt"_s;
// The employee's page removes an area a year after its assignment, judged by this clock.
constexpr qint64 kAreaRetentionMicros = 365LL * 24 * 60 * 60 * 1000 * 1000;

// Work areas are drawn and assigned by the company's administrators and by those who manage
// its employees.
bool managesEmployees(const Request &request, const QString &company)
{
    return request.who.isAdminOf(company) || request.who.holdsPermission(company, u"employees.manage"_s);
}

bool assignedToCaller(const Request &request, const QVariantMap *area)
{
    return request.who.isSignedIn() && textField(area, kEmployeeId) == request.who.uid()
        && request.who.belongsTo(textField(area, kCompanyId));
}

bool readArea(const Request &request)
{
    return assignedToCaller(request, request.stored)
        || managesEmployees(request, textField(request.stored, kCompanyId));
}

// The employee's own areas, or a company's for those who assign them.
bool listAreas(const Request &request)
{
    const bool ownOnly = request.who.isSignedIn()
                      && queryLimits(request, FieldPath({kEmployeeId}),
                                     [&](const QString &employee) { return employee == request.who.uid(); });
    return ownOnly || queryLimits(request, FieldPath({kCompanyId}), [&](const QString &company) {
               return managesEmployees(request, company);
           });
}

// The caller's own company, name and e-mail, an employee of that company, and the server's time.
bool createArea(const Request &request)
{
    const QVariantMap *area = request.written;
    const QString company = textField(area, kCompanyId);
    if (!request.who.isSignedIn() || !request.who.isMemberOf(company) || !managesEmployees(request, company))
        return false;
    if (textField(area, u"createdBy"_s) != request.who.uid())
        return false;
    const QVariant email = area->value(u"createdByEmail"_s);
    const bool ownEmail = request.who.email().isEmpty() ? valueKind(email) == ValueKind::Null
                                                        : textOf(email) == request.who.email();
    if (!ownEmail || valueKind(area->value(kCreatedAt)) != ValueKind::Timestamp
        || area->contains(u"streetStatuses"_s))
        return false;
    const std::optional<QVariantMap> employee = request.who.stored(u"users"_s, textField(area, kEmployeeId));
    return employee && textField(&*employee, kCompanyId) == company;
}

// The assigned employee records statuses; nothing else of an area ever changes.
bool recordsStreetStatuses(const Request &request)
{
    if (!assignedToCaller(request, request.stored))
        return false;
    const QSet<QString> changed = changedFields(request.stored, request.written);
    const QVariant statuses = request.written->value(u"streetStatuses"_s);
    return changed == QSet<QString>{u"streetStatuses"_s} && valueKind(statuses) == ValueKind::Map;
}

// Only a year after the assignment by the server's clock, so a device whose clock runs ahead
// removes nothing early; an area without its time stays.
bool removeExpiredArea(const Request &request)
{
    const QVariant created = request.stored ? request.stored->value(kCreatedAt) : QVariant();
    if (!assignedToCaller(request, request.stored) || valueKind(created) != ValueKind::Timestamp)
        return false;
    return created.value<Timestamp>().micros() < Timestamp::now().micros() - kAreaRetentionMicros;
}

// ---- field sales

const QString kQuantity = u"quantity"_s;

std::optional<qint64> integerField(const QVariantMap *data, const QString &field)
{
    if (!data || valueKind(data->value(field)) != ValueKind::Integer)
        return std::nullopt;
    return data->value(field).toLongLong();
}

// A product's stock is a whole number of pieces, never below zero.
bool productWrites(const Request &request)
{
    if (!memberWrites(request))
        return false;
    if (!request.written)
        return true;
    const std::optional<qint64> quantity = integerField(request.written, kQuantity);
    return quantity && *quantity >= 0;
}

// A ledger entry records one movement: an addition of n > 0 pieces (type 0) or a delivery of n
// (type 1, stored as -n). authorizeCommit checks that the stock moves with it.
bool ledgerEntryCreates(const Request &request)
{
    if (!memberWrites(request) || !request.written)
        return false;
    const std::optional<qint64> quantity = integerField(request.written, kQuantity);
    const std::optional<qint64> type = integerField(request.written, u"type"_s);
    if (!quantity || !type || textField(request.written, u"productId"_s).isEmpty())
        return false;
    return (*type == 0 && *quantity > 0) || (*type == 1 && *quantity < 0);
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
    {"companies/{companyId}/fuel_entries/{id}", pathMember, pathMember, writesFuelEntry, writesFuelEntry, fuelManager},
    {"companies/{companyId}/fuel_cards/{id}",   pathMember, pathMember, fuelManager,     fuelManager,     fuelManager},
    {"companies/{companyId}/studioLinks/{studioId}", companySideLinkReader, pathMember, pathAdmin, pathAdmin, companySideLinkRemover},
    {"companies/{companyId}/**",         pathMember,   pathMember,   pathAdmin,       pathAdmin,       pathAdmin},
    {"roles/{id}",                       memberReads,  memberLists,  nobody,          changesRolePermissions, nobody},
    {"feature_flags/{companyId}",        pathMember,   listOwnOrAll, superAdmin,      superAdmin,      superAdmin},
    {"workSessions/{id}",                readSession,  listSessions, startSession,    updateSession,   adminWrites},
    {"geofenceAlerts/{id}",              adminReads,   adminLists,   raiseAlert,      adminWrites,     adminWrites},
    {"events/{id}",                      memberReads,  memberLists,  calendarManagerWrites, calendarManagerWrites, calendarManagerWrites},
    // An answer is changed, never withdrawn.
    {"events/{id}/availability/{uid}",   eventMember,  eventMember,  ownAvailability, ownAvailability, nobody},
    {"groups/{id}",                      memberReads,  memberLists,  groupManagerWrites, groupManagerWrites, groupManagerWrites},
    {"locations/{id}",                   memberReads,  memberLists,  groupManagerWrites, groupManagerWrites, groupManagerWrites},
    {"meeting_organizations/{id}",       memberReads,  memberLists,  meetingManagerWrites, meetingManagerWrites, meetingManagerWrites},
    {"assignedAreas/{id}",               readArea,     listAreas,    createArea,      recordsStreetStatuses, removeExpiredArea},
    {"sample_products/{id}",             memberReadsOrMissing, memberLists,  productWrites,   productWrites,   memberWrites},
    {"clients/{id}",                     memberReadsOrMissing, memberLists,  memberWrites,    memberWrites,    memberWrites},
    {"appointments/{id}",                memberReadsOrMissing, memberLists,  memberWrites,    memberWrites,    memberWrites},
    // The ledger is written once per movement and kept.
    {"warehouse_entries/{id}",           memberReadsOrMissing, memberLists,  ledgerEntryCreates, nobody,       nobody},
    {"exportTemplates/{id}",             readTemplate, listTemplates, writeOwnTemplate, writeOwnTemplate, writeOwnTemplate},
    {"studios/{studioId}",               studioMember, nobody,       nobody,          nobody,          nobody},
    {"studios/{studioId}/members/{memberId}", studioMember, studioMember, studioOwner, studioOwner,    studioOwner},
    {"studios/{studioId}/companyLinks/{companyId}", studioSideLinkReader, studioMember, studioSideLinkWriter, studioSideLinkWriter, studioSideLinkWriter},
    {"studios/{studioId}/mappings/{companyId}", studioMember, studioMember, studioMember, studioMember,   studioMember},
    // Written by "studioExport" alone.
    {"studios/{studioId}/exportLogs/{logId}", studioMember, studioMember, nobody,     nobody,          nobody},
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
    QString inviteToken;
    const FileStore *files = nullptr;
};

using FileRule = bool (*)(const FileRequest &);

[[noreturn]] void refuseFile(const QString &why)
{
    throw BackendError(ErrorCode::PermissionDenied, u"Permesso negato: "_s % why);
}

// A picture only: a page that showed another kind of file from our download address could run
// scripts there (SVG, HTML).
bool isImage(const QString &contentType)
{
    const QString type = contentType.section(u';', 0, 0).trimmed().toLower();
    return type.startsWith(u"image/") && type != u"image/svg+xml";
}

bool isImageOrPdf(const QString &contentType)
{
    return isImage(contentType) || contentType.section(u';', 0, 0).trimmed().toLower() == u"application/pdf";
}

// The company of the folder, for the folder rules that name one.
const QString &folderCompany(const FileRequest &request)
{
    return request.segments.at(1);
}

bool adminOfStorageCompany(const FileRequest &request)
{
    return request.who.isAdminOf(folderCompany(request));
}

bool userOrTheirAdmin(const FileRequest &request)
{
    const Subject &who = request.who;
    if (request.segments.at(1) == who.uid())
        return true;
    const std::optional<QVariantMap> user = who.stored(u"users"_s, request.segments.at(1));
    return user && who.isAdminOf(textField(&*user, kCompanyId));
}

// Refuses with the reason the owner can act on; false when the session takes no receipts at all.
bool acceptsReceipt(const QVariantMap &session, const FileRequest &request)
{
    const std::optional<Timestamp> deadline = receiptDeadline(session);
    if (!deadline)
        return false;
    if (Timestamp::now() >= *deadline)
        refuseFile(u"il termine per caricare le ricevute di questa sessione è scaduto"_s);
    if (request.size > kMaxReceiptBytes)
        refuseFile(u"la ricevuta supera la dimensione massima di %1 MiB"_s.arg(kMaxReceiptBytes / (1024 * 1024)));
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
    return sessionReceipt(request, request.segments.at(3), folderCompany(request));
}

// workSessions/{sessionId}/..., where older versions of the program put receipts.
bool sessionFile(const FileRequest &request)
{
    return sessionReceipt(request, request.segments.at(1), QString());
}

// A newcomer without a company registering through an open invitation of `company`, which the
// upload names.
bool registersWith(const FileRequest &request, const QString &company)
{
    const QString &token = request.inviteToken;
    if (!request.isUpload || token.isEmpty() || token.size() > 512 || !request.who.companyId().isEmpty())
        return false;
    const std::optional<QVariantMap> invite =
        request.who.stored(u"invites"_s, ProfileFunctions::inviteDocumentId(token));
    return invite && textField(&*invite, kCompanyId) == company
        && ProfileFunctions::inviteState(*invite) == InviteState::Open;
}

// companies/{companyId}/profiles/{uid}/{file}, companies/{companyId}/certificate_files/{uid}/{file}:
// the person's own images, or their company's administrators. A newcomer registering through an
// invitation has no company yet and uploads their photos before the profile is saved.
bool companyPersonPhoto(const FileRequest &request)
{
    const Subject &who = request.who;
    const QString &company = folderCompany(request);
    if (who.isAdminOf(company))
        return true;
    if (request.segments.at(3) != who.uid())
        return false;
    return who.isMemberOf(company) || registersWith(request, company);
}

// fuel-receipts/{companyId}/{file}, toll-receipts/{companyId}/{file}: the company's members only,
// a receipt of at most 10 MiB.
bool companyFuelReceipt(const FileRequest &request)
{
    if (!request.who.isMemberOf(folderCompany(request)))
        return false;
    if (request.isUpload && request.size > kMaxReceiptBytes)
        refuseFile(u"la ricevuta supera la dimensione massima di %1 MiB"_s.arg(kMaxReceiptBytes / (1024 * 1024)));
    return true;
}

// What a person's folder holds at most: every save that changes a photo stores a new one.
constexpr qint64 kMaxPersonFolderBytes = 100LL * 1024 * 1024;

void requirePersonFolderRoom(const FileRequest &request)
{
    const QStringList folder = request.segments.mid(0, request.segments.size() - 1);
    if (!request.files || request.files->folderBytes(folder.join(u'/')) + request.size <= kMaxPersonFolderBytes)
        return;
    refuseFile(u"la cartella delle foto di questa persona ha raggiunto %1 MiB"_s.arg(kMaxPersonFolderBytes / (1024 * 1024)));
}

// What an upload into a folder must be, and how much of it the folder holds.
enum class Content { Image, ImageOrPdf, Any };
enum class Room { Unbounded, PerPerson };

struct StorageRule {
    const char *pattern;
    FileRule allows;
    Content content;
    Room room;
};

// The first pattern matching the object path decides; a path matching none is refused. A folder
// of a company names it as its second segment ("companies/{companyId}/...",
// "<kind>/{companyId}/...").
const StorageRule kStorageRules[] = {
    // pattern                                                who may write and delete   uploads         room
    {"companies/{companyId}/workSessions/{sessionId}/{file}", companySessionReceipt,     Content::Image, Room::Unbounded},
    {"companies/{companyId}/profiles/{uid}/{file}",          companyPersonPhoto,        Content::Image, Room::PerPerson},
    {"companies/{companyId}/certificate_files/{uid}/{file}", companyPersonPhoto,        Content::Image, Room::PerPerson},
    // the company logo
    {"companies/{companyId}/**",                             adminOfStorageCompany,     Content::Image, Room::Unbounded},
    // profile and certificate photos of older versions of the program
    {"users/{uid}/**",                                       userOrTheirAdmin,          Content::Image, Room::Unbounded},
    {"workSessions/{sessionId}/**",                          sessionFile,               Content::Image, Room::Unbounded},
    {"fuel-receipts/{companyId}/{file}",                     companyFuelReceipt,        Content::ImageOrPdf, Room::Unbounded},
    {"toll-receipts/{companyId}/{file}",                     companyFuelReceipt,        Content::ImageOrPdf, Room::Unbounded},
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
        if (!matchesPattern(QLatin1StringView(rule.pattern), located.segments))
            continue;
        if (!rule.allows(located))
            return false;
        if (located.isUpload && rule.content == Content::Image && !isImage(located.contentType))
            refuseFile(u"il file deve essere un'immagine"_s);
        if (located.isUpload && rule.content == Content::ImageOrPdf && !isImageOrPdf(located.contentType))
            refuseFile(u"la ricevuta deve essere un'immagine o un PDF"_s);
        if (located.isUpload && rule.room == Room::PerPerson)
            requirePersonFolderRoom(located);
        return true;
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

QString callerCompanyId(const Caller &caller, DocumentEngine &documents)
{
    return caller.isSignedIn() ? Subject(caller, documents).companyId() : QString();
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

AccessRules::AccessRules(DocumentEngine &documents, const FileStore *files)
    : m_documents(documents), m_files(files)
{
}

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
                          after ? &*after : nullptr, nullptr, m_files};
    if (!isAllowed(operation, request))
        deny(operationName(operation), write.path);
}

namespace {

// What the commit changes of each product's stock, and what its new ledger entries say it
// changes, both by product path.
void requireStockMatchesLedger(const QList<AccessPolicy::Change> &changes)
{
    QHash<QString, qint64> stock;
    QHash<QString, qint64> ledger;
    for (const AccessPolicy::Change &change : changes) {
        const QVariantMap *before = change.before ? &change.before->data : nullptr;
        const QVariantMap *after = change.after ? &change.after->data : nullptr;
        if (change.path.startsWith(u"sample_products/") && before && after) {
            const qint64 was = integerField(before, kQuantity).value_or(0);
            const qint64 is = integerField(after, kQuantity).value_or(0);
            if (was != is)
                stock[change.path] += is - was;
        } else if (change.path.startsWith(u"warehouse_entries/") && !before && after) {
            ledger[u"sample_products/"_s + textField(after, u"productId"_s)] += integerField(after, kQuantity).value_or(0);
        }
    }
    // A delivery and its return in one commit leave the stock as it was.
    ledger.removeIf([](const auto &sum) { return sum.value() == 0; });
    if (stock != ledger)
        throw BackendError(ErrorCode::PermissionDenied,
                           u"Permesso negato: il magazzino cambia solo insieme alla sua registrazione"_s);
}

} // namespace

// A commit may start at most one session per user: each start alone saw no active session. A
// product's stock and the ledger change together.
void AccessRules::authorizeCommit(const Caller &caller, const QList<Change> &changes) const
{
    if (caller.isServer())
        return;
    requireStockMatchesLedger(changes);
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
                                  const QString &contentType, const QString &inviteToken) const
{
    if (caller.isServer())
        return;
    if (size < 0 || size > FileStore::kMaxFileBytes)
        throw BackendError(ErrorCode::PermissionDenied,
                           u"Permesso negato: il file supera la dimensione massima di %1 MiB"_s
                               .arg(FileStore::kMaxFileBytes / (1024 * 1024)));
    const Subject who(caller, m_documents);
    if (!isFileAllowed(FileRequest{who, {}, true, size, contentType, inviteToken, m_files}, path))
        deny(u"caricamento del file"_s, path);
}

void AccessRules::authorizeDelete(const Caller &caller, const QString &path) const
{
    if (caller.isServer())
        return;
    const Subject who(caller, m_documents);
    if (!isFileAllowed(FileRequest{who, {}, false, 0, {}, {}, m_files}, path))
        deny(u"eliminazione del file"_s, path);
}

} // namespace tarvio
