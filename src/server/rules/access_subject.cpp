/*
 * Shared building blocks of the access rules: predicates that take a Request and answer yes or no,
 * and the helpers they lean on. Read rules take the company from the stored document, list rules
 * from the query's filter and most write rules from companyOfWrite, then ask the Subject in
 * request.who about it. The Subject refuses an empty company, so missing data ends in a denial. No
 * state is kept here, and a refusal becomes an exception only in deny.
 */
#include "server/rules/access_subject.h"

#include "protocol/field_value.h"
#include "server/logging.h"

namespace tarvio::access {

// The conditions of a query that every result must satisfy: those joined by the top-level AND.
void collectConjuncts(const Filter &filter, QList<const Filter *> &conjuncts)
{
    // An OR with one child means the same as that child, so it is descended into. An OR of several
    // adds nothing, because a result may satisfy just one branch: "companyId == a OR companyId ==
    // b" yields no conjunct. The collected pointers lead into the filter, which must outlive the
    // list.
    const bool isSingleAlternative =
        filter.kind() == Filter::Kind::Or && filter.children().size() == 1;
    if (filter.kind() == Filter::Kind::Field)
        conjuncts.append(&filter);
    else if (filter.kind() == Filter::Kind::And || isSingleAlternative)
        for (const Filter &child : filter.children())
            collectConjuncts(child, conjuncts);
}

// The company both the stored and the written document name: a write never moves a document
// to another company.
std::optional<QString> companyOfWrite(const Request &request)
{
    // A create has no stored document and a delete no written one, so whichever exists supplies
    // the company.
    const QVariantMap *either = request.stored ? request.stored : request.written;
    const QString company = textField(either, kCompanyId);
    if (company.isEmpty())
        return std::nullopt;
    // An update that drops companyId reads as empty text here and is refused like a move.
    if (request.written && textField(request.written, kCompanyId) != company)
        return std::nullopt;
    return company;
}

bool setsServerTime(const Request &request, const QString &field)
{
    const auto isServerTime = [](const QVariant &value) {
        const FieldValue *sentinel = FieldValue::get(value);
        return sentinel && sentinel->kind() == FieldValue::Kind::ServerTimestamp;
    };
    if (!request.write)
        return false;
    // An update carries path and value pairs, the other kinds a map of fields, so the sentinel is
    // looked up differently.
    if (request.write->kind != Write::Kind::Update)
        return isServerTime(request.write->data.value(field));
    // The path has one segment, so an entry for something nested below the field does not match.
    const FieldPath path({field});
    return std::any_of(request.write->fields.cbegin(), request.write->fields.cend(),
                       [&](const auto &entry) { return entry.first == path && isServerTime(entry.second); });
}

// Compares top-level fields: a change deep inside a map reports the map's own key. With {a: 1, b:
// 2} before and {b: 3, c: 4} after, the result is a, b and c. A null side counts as empty, so a
// create reports all its fields.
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

// Never returns, so callers need no path after it; "lettura" gives the caller "Permesso negato
// (lettura)."
[[noreturn]] void deny(const QString &what, const QString &path)
{
    // The path is for the operator's log only: a person reads what was refused, not where.
    qCDebug(lcServer).noquote() << u"Permesso negato: "_s % what % u" di "_s % path;
    throw BackendError(ErrorCode::PermissionDenied, u"Permesso negato ("_s % what % u")."_s);
}

// ---- rules shared by several collections

namespace {

// Writes of the company's administrators and of its members who hold `key`.
bool managerWrites(const Request &request, const QString &key)
{
    const std::optional<QString> company = companyOfWrite(request);
    // holdsPermission demands membership, so a super administrator from outside the company passes
    // through isAdminOf.
    return company && (request.who.isAdminOf(*company) || request.who.holdsPermission(*company, key));
}

} // namespace

bool nobody(const Request &) { return false; }

bool superAdmin(const Request &request) { return request.who.isSuperAdmin(); }

bool memberReads(const Request &request)
{
    return request.who.belongsTo(textField(request.stored, kCompanyId));
}


// The filter must pin companyId. For an In condition every listed company has to be accepted, so
// [a, b] is refused to an ordinary member of a.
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

} // namespace tarvio::access
