/*
 * Decides whether a caller may read, list or write a document and refuses the request otherwise.
 * authorizeGet, authorizeQuery and authorizeWrite each gather the caller, the path and the data
 * into a Request, and isAllowed hands it to the rule of the first table row whose pattern fits.
 * authorizeCommit adds what no single write can show: that stock and ledger agree, and that nobody
 * starts two sessions at once. The server itself passes all four unchecked. The free functions
 * answer questions about a caller's role, company and permissions from the same Subject the rules
 * use.
 */
#include "server/rules/access_rules.h"

#include "server/rules/collection_rules.h"

#include <QtNumeric>

using namespace Qt::StringLiterals;

namespace tarvio {

using namespace access;

namespace {

// One row of the table below. The rows are filled in by position and all five rules have the same
// type, so the order of these fields must match the table's columns; a swap would compile and
// quietly exchange two permissions.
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
    {"companies/{companyId}/studioLinks/{studioId}", companySideLinkReader, pathMember, companySideLinkWriter, companySideLinkWriter, companySideLinkRemover},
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
    // A missing record reads as another company's: nobody learns which ids exist.
    {"sample_products/{id}",             memberReads,  memberLists,  productWrites,   productWrites,   memberWrites},
    {"clients/{id}",                     memberReads,  memberLists,  memberWrites,    memberWrites,    memberWrites},
    {"appointments/{id}",                memberReads,  memberLists,  memberWrites,    memberWrites,    memberWrites},
    // The ledger is written once per movement and kept.
    {"warehouse_entries/{id}",           memberReads,  memberLists,  ledgerEntryCreates, nobody,       nobody},
    {"exportTemplates/{id}",             readTemplate, listTemplates, writeOwnTemplate, writeOwnTemplate, writeOwnTemplate},
    {"studios/{studioId}",               studioMember, nobody,       nobody,          nobody,          nobody},
    {"studios/{studioId}/members/{memberId}", studioMember, studioMember, studioTeamWriter, studioTeamWriter, studioTeamWriter},
    {"studios/{studioId}/companyLinks/{companyId}", studioSideLinkReader, studioMember, studioSideLinkCreator, studioSideLinkWriter, studioSideLinkRemover},
    {"studios/{studioId}/mappings/{companyId}", studioMember, studioMember, writesBoundedMapping, writesBoundedMapping, studioMember},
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
    // Reached only by a value outside the enum, which is refused like an unknown path.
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

// Yields no segments for anything that is not a document path, which isAllowed then refuses:
// "clients/7" gives two segments, "clients" gives none.
QStringList documentSegments(const QString &path)
{
    const ResourcePath parsed = ResourcePath::parse(path);
    return parsed.isDocument() ? parsed.segments() : QStringList();
}

bool isAllowed(Operation operation, const Request &request)
{
    // Checked before any rule runs, so the rules in the table only see signed-in callers and
    // non-empty paths without internal segments.
    if (!request.who.isSignedIn() || request.segments.isEmpty()
        || hasInternalSegment(request.segments))
        return false;
    for (const CollectionRules &rules : kCollectionRules) {
        if (matchesPattern(QLatin1StringView(rules.pattern), request.segments))
            return ruleFor(rules, operation)(request);
    }
    return false;
}

} // namespace

// The server counts as an administrator of every company.
bool callerIsAdminOf(const Caller &caller, DocumentEngine &documents, const QString &companyId)
{
    return caller.isServer() || (caller.isSignedIn() && Subject(caller, documents).isAdminOf(companyId));
}

bool callerIsSuperAdmin(const Caller &caller, DocumentEngine &documents)
{
    return caller.isServer() || Subject(caller, documents).isSuperAdmin();
}

// Empty for a caller who is not signed in.
QString callerCompanyId(const Caller &caller, DocumentEngine &documents)
{
    return caller.isSignedIn() ? Subject(caller, documents).companyId() : QString();
}

// The name is compared without outer spaces and in lower case, while permissions must match
// exactly. Either of the two permissions is enough, whatever the role is called.
bool roleMakesAdministrator(const QString &roleName, const QStringList &permissions)
{
    return isAdminRole(roleName.trimmed().toLower()) || permissions.contains(u"settings.manage"_s)
        || permissions.contains(u"company_details.manage"_s);
}

QStringList administratorRoleNames()
{
    return administratorRoles();
}

// Unlike callerIsAdminOf, this has no shortcut for the server: the answer rests on being signed in
// and on the permission itself.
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
    // A missing document is not settled here: it reaches the rule as a null pointer, and the rule
    // decides how to answer.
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
    // A document path cannot be listed and is refused before the table is consulted.
    if (!collection.isCollection())
        deny(operationName(Operation::List), query.collectionPath);
    const Subject who(caller, m_documents);
    QStringList segments = collection.segments();
    // The table's patterns describe documents, so an empty segment takes the place of the id:
    // "clients" becomes "clients" plus "" and has the length of "clients/{id}".
    segments.append(QString());
    // There is no document to judge yet, so a list rule gets the query itself and has to decide
    // from its conditions.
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
    // The operation follows from the states before and after, not from what the write calls
    // itself. Without an after it is a deletion, even if nothing was stored; with both states it
    // is an update, and with only an after a creation.
    const Operation operation = !after ? Operation::Delete
                                : before ? Operation::Update
                                         : Operation::Create;
    const Subject who(caller, m_documents);
    // The rule gets both states and can compare them. The pointers lead into this method's
    // arguments and hold only during the call.
    const Request request{who, documentSegments(write.path), before ? &before->data : nullptr,
                          after ? &*after : nullptr, nullptr, m_files, &write};
    if (!isAllowed(operation, request))
        deny(operationName(operation), write.path);
}

namespace {

[[noreturn]] void refuseLedger()
{
    throw BackendError(ErrorCode::PermissionDenied,
                       u"Permesso negato: il magazzino cambia solo insieme alla sua registrazione"_s);
}

// What the commit changes of each product's stock, and what its new ledger entries say it
// changes, both by product path. Every entry stands for a change of its own product, which the
// commit writes; the sums are checked for overflow, whatever the quantities stored before.
void requireStockMatchesLedger(const QList<AccessPolicy::Change> &changes)
{
    // A product going from 10 to 7 puts -3 into `stock`, and the new entries for it must add up to
    // the same in `ledger`, for example -5 and +2.
    QHash<QString, qint64> stock;
    QHash<QString, QString> writtenProducts; // path to company
    QHash<QString, qint64> ledger;
    QHash<QString, QString> ledgerCompanies;
    for (const AccessPolicy::Change &change : changes) {
        const QVariantMap *before = change.before ? &change.before->data : nullptr;
        const QVariantMap *after = change.after ? &change.after->data : nullptr;
        // Only updates of existing products are compared. A product created or deleted in this
        // commit is not recorded, so a new entry that names it is refused further down.
        if (change.path.startsWith(u"sample_products/") && before && after) {
            // Recorded even when the quantity stays the same, so that entries which cancel each
            // other out still find their product.
            writtenProducts.insert(change.path, textField(after, kCompanyId));
            // A missing quantity counts as 0 on both sides.
            const qint64 was = integerField(before, kQuantity).value_or(0);
            const qint64 is = integerField(after, kQuantity).value_or(0);
            qint64 difference = 0;
            if (qSubOverflow(is, was, &difference))
                refuseLedger();
            // Zero differences are left out, as zero sums are removed from the ledger below;
            // otherwise the final comparison would fail over them.
            if (difference != 0)
                stock.insert(change.path, difference);
        } else if (change.path.startsWith(u"warehouse_entries/") && !before && after) {
            // The product comes from the entry's own data, not from its path. Several entries for
            // one product add up, the first starting from 0.
            const QString product = u"sample_products/"_s + textField(after, u"productId"_s);
            qint64 sum = 0;
            if (qAddOverflow(ledger.value(product), integerField(after, kQuantity).value_or(0), &sum))
                refuseLedger();
            ledger.insert(product, sum);
            ledgerCompanies.insert(product, textField(after, kCompanyId));
        }
    }
    // This runs before the zero sums are removed, so a product whose entries cancel out must still
    // be updated in this commit, under the company its entry names.
    for (auto it = ledgerCompanies.cbegin(); it != ledgerCompanies.cend(); ++it) {
        const auto product = writtenProducts.constFind(it.key());
        if (product == writtenProducts.cend() || *product != it.value())
            refuseLedger();
    }
    // A delivery and its return in one commit leave the stock as it was.
    ledger.removeIf([](const auto &sum) { return sum.value() == 0; });
    // Comparing the whole maps works in both directions: a stock change without an entry is
    // refused, and so is an entry without its stock change.
    if (stock != ledger)
        refuseLedger();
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
        // Only a change into the active state is a start. Editing a session that was already
        // active does not count, while setting an existing inactive one to active does.
        if (textField(&change.after->data, kStatus) != kActive || textField(before, kStatus) == kActive)
            continue;
        const QString user = textField(&change.after->data, kUserId);
        // Two new active sessions for one user stop at the second; for two different users both
        // pass. The error is a failed precondition and not a denied permission, since each start
        // would be allowed alone.
        if (starting.contains(user))
            throw BackendError(ErrorCode::FailedPrecondition, u"Hai già una sessione di lavoro attiva."_s);
        starting.insert(user);
    }
}

} // namespace tarvio
