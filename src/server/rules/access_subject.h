#pragma once

#include "server/engine/document_engine.h"
#include "server/rules/studio_membership.h"

#include "protocol/backend_error.h"
#include "protocol/resource_path.h"
#include "protocol/value.h"

#include <QSet>

#include <algorithm>
#include <optional>

// What the access rules judge: the caller as the rules see it, the request, and what the rules of
// every collection share. For the rules' own files only.
namespace tarvio {
class FileStore;
}

namespace tarvio::access {

using namespace Qt::StringLiterals;

enum class Operation { Read, List, Create, Update, Delete };

inline const QString kCompanyId = QStringLiteral("companyId");
inline const QString kUserId = QStringLiteral("userId");
inline const QString kRole = QStringLiteral("role");
inline const QString kRoleId = QStringLiteral("roleId");
inline const QString kGroups = QStringLiteral("groups");
inline const QString kApprovedDeviceId = QStringLiteral("approvedDeviceId");
inline const QString kStatus = QStringLiteral("status");
inline const QString kActive = QStringLiteral("active");
// Car-use receipts are accepted for seven days from the car use, else from the start.
inline constexpr qint64 kReceiptWindowMicros = 7LL * 24 * 60 * 60 * 1000 * 1000;
inline constexpr qint64 kMaxReceiptBytes = 10LL * 1024 * 1024;
inline const QString kQuantity = QStringLiteral("quantity");

inline bool isValidId(const QString &id)
{
    try {
        requireValidId(id);
        return true;
    } catch (const BackendError &) {
        return false;
    }
}

inline QString textOf(const QVariant &value)
{
    return valueKind(value) == ValueKind::String ? value.toString() : QString();
}

inline QString textField(const QVariantMap *data, const QString &field)
{
    return data ? textOf(data->value(field)) : QString();
}

inline bool isTrue(const QVariant &value)
{
    return valueKind(value) == ValueKind::Boolean && value.toBool();
}

inline QString normalizedRole(const QVariant &value)
{
    return textOf(value).trimmed().toLower();
}

inline bool isSuperAdminRole(const QString &role)
{
    return role == u"super_admin" || role == u"superadmin";
}

// The stored role names that make their holders administrators by themselves.
inline QStringList administratorRoles()
{
    return {u"admin"_s, u"administrator"_s, u"amministratore"_s, u"amministratrice"_s,
            u"owner"_s, u"super_admin"_s,   u"superadmin"_s};
}

inline bool isAdminRole(const QString &role)
{
    static const QSet<QString> adminRoles = [] {
        const QStringList names = administratorRoles();
        return QSet<QString>(names.begin(), names.end());
    }();
    return adminRoles.contains(role);
}

inline bool listsText(const QVariant &list, const QString &text)
{
    if (valueKind(list) != ValueKind::Array)
        return false;
    const QVariantList entries = list.toList();
    return std::any_of(entries.begin(), entries.end(),
                       [&](const QVariant &entry) { return textOf(entry) == text; });
}

// Internal collections ("__accounts__", "__files__", ...) belong to the server alone.
inline bool isInternalSegment(const QString &segment)
{
    return segment.startsWith(u"__") && segment.endsWith(u"__");
}

inline bool hasInternalSegment(const QStringList &segments)
{
    return std::any_of(segments.begin(), segments.end(), isInternalSegment);
}

// "{name}" stands for one segment, a final "**" for one or more.
inline bool matchesPattern(QLatin1StringView pattern, const QStringList &segments)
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

void collectConjuncts(const Filter &filter, QList<const Filter *> &conjuncts);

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

std::optional<QString> companyOfWrite(const Request &request);
QSet<QString> changedFields(const QVariantMap *stored, const QVariantMap *written);

// Refuses with PermissionDenied: `what` (an Italian noun: "lettura", ...) of `path`.
[[noreturn]] void deny(const QString &what, const QString &path);

// ---- rules shared by several collections

bool nobody(const Request &);
bool superAdmin(const Request &request);
bool memberReads(const Request &request);
bool memberReadsOrMissing(const Request &request);
bool memberLists(const Request &request);
bool adminReads(const Request &request);
bool adminLists(const Request &request);
bool memberWrites(const Request &request);
bool adminWrites(const Request &request);
bool groupManagerWrites(const Request &request);
bool calendarManagerWrites(const Request &request);
bool meetingManagerWrites(const Request &request);
bool writtenByCaller(const Request &request);

} // namespace tarvio::access
