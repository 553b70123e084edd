#include "access_rules.h"

#include "document_engine.h"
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
    static const QSet<QString> adminRoles{
        u"admin"_s, u"administrator"_s, u"amministratore"_s, u"amministratrice"_s,
        u"owner"_s, u"super_admin"_s,   u"superadmin"_s,
    };
    return adminRoles.contains(role);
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

    std::optional<QVariantMap> stored(const QString &collection, const QString &id) const
    {
        if (!isValidId(id))
            return std::nullopt;
        const std::optional<StoredDocument> document =
            m_documents.getUnchecked(collection % u'/' % id);
        return document ? std::optional(document->data) : std::nullopt;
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
    if (changed.contains(kGroups) && !request.who.isAdminOf(textField(request.stored, kCompanyId)))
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
    return onlyGroups && adminWrites(request);
}

bool readUser(const Request &request)
{
    return request.id() == request.who.uid() || memberReads(request);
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

bool listOwnOrAll(const Request &request)
{
    return request.who.isSuperAdmin()
        || queryLimits(request, FieldPath::documentId(),
                       [&](const QString &id) { return request.who.isMemberOf(id); });
}

// ---- workSessions and geofenceAlerts

bool ownCreate(const Request &request)
{
    return memberWrites(request) && writtenByCaller(request);
}

bool sessionUpdate(const Request &request)
{
    const bool ownBeforeAndAfter =
        textField(request.stored, kUserId) == request.who.uid() && writtenByCaller(request);
    return adminWrites(request) || (ownBeforeAndAfter && memberWrites(request));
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
    {"companies/{companyId}",            pathMember,   listOwnOrAll, superAdmin,      pathAdmin,       superAdmin},
    {"companies/{companyId}/**",         pathMember,   pathMember,   pathAdmin,       pathAdmin,       pathAdmin},
    {"roles/{id}",                       memberReads,  memberLists,  adminWrites,     adminWrites,     adminWrites},
    {"feature_flags/{companyId}",        pathMember,   listOwnOrAll, superAdmin,      superAdmin,      superAdmin},
    {"workSessions/{id}",                memberReads,  memberLists,  ownCreate,       sessionUpdate,   adminWrites},
    {"geofenceAlerts/{id}",              memberReads,  memberLists,  ownCreate,       adminWrites,     adminWrites},
    {"events/{id}",                      memberReads,  memberLists,  adminWrites,     adminWrites,     adminWrites},
    {"events/{id}/availability/{uid}",   eventMember,  eventMember,  ownAvailability, ownAvailability, ownAvailability},
    {"groups/{id}",                      memberReads,  memberLists,  adminWrites,     adminWrites,     adminWrites},
    {"locations/{id}",                   memberReads,  memberLists,  adminWrites,     adminWrites,     adminWrites},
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

bool adminOfStorageCompany(const Subject &who, const QStringList &segments)
{
    return who.isAdminOf(segments.at(1));
}

bool userOrTheirAdmin(const Subject &who, const QStringList &segments)
{
    if (segments.at(1) == who.uid())
        return true;
    const std::optional<QVariantMap> user = who.stored(u"users"_s, segments.at(1));
    return user && who.isAdminOf(textField(&*user, kCompanyId));
}

bool ownerOfSession(const Subject &who, const QStringList &segments)
{
    const std::optional<QVariantMap> session = who.stored(u"workSessions"_s, segments.at(1));
    return session && textField(&*session, kUserId) == who.uid();
}

bool memberOfAnyCompany(const Subject &who, const QStringList &)
{
    return !who.companyId().isEmpty() || who.isSuperAdmin();
}

struct StorageRule {
    const char *pattern;
    bool (*allows)(const Subject &, const QStringList &);
};

const StorageRule kStorageRules[] = {
    // company logo
    {"companies/{companyId}/**",    adminOfStorageCompany},
    // profile and certificate photos
    {"users/{uid}/**",              userOrTheirAdmin},
    // car receipts of a work session
    {"workSessions/{sessionId}/**", ownerOfSession},
    {"fuel-receipts/**",            memberOfAnyCompany},
    {"toll-receipts/**",            memberOfAnyCompany},
};

bool isFileAllowed(const Subject &who, const QString &path)
{
    const ResourcePath parsed = ResourcePath::parse(path);
    if (!who.isSignedIn() || !parsed.isValid() || parsed.toString() != path
        || hasInternalSegment(parsed.segments()))
        return false;
    for (const StorageRule &rule : kStorageRules) {
        if (matchesPattern(QLatin1StringView(rule.pattern), parsed.segments()))
            return rule.allows(who, parsed.segments());
    }
    return false;
}

} // namespace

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

void AccessRules::authorizeUpload(const Caller &caller, const QString &path, qint64 size,
                                  const QString & /*contentType*/) const
{
    if (caller.isServer())
        return;
    if (size < 0 || size > FileStore::kMaxFileBytes)
        throw BackendError(ErrorCode::PermissionDenied,
                           u"Permesso negato: il file supera la dimensione massima di %1 MiB"_s
                               .arg(FileStore::kMaxFileBytes / (1024 * 1024)));
    if (!isFileAllowed(Subject(caller, m_documents), path))
        deny(u"caricamento del file"_s, path);
}

void AccessRules::authorizeDelete(const Caller &caller, const QString &path) const
{
    if (caller.isServer())
        return;
    if (!isFileAllowed(Subject(caller, m_documents), path))
        deny(u"eliminazione del file"_s, path);
}

} // namespace tarvio
