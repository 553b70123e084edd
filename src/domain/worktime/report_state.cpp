/*
 * Collects what a report on completed work sessions needs from the backend and keeps it between
 * requests. decideAccess stores the access level that loadFilters and loadSessions read before
 * their first wait, so it has to finish before either is started. loadSessions turns the filters
 * into a base query, splits it by user id and groups the documents found into the report.
 * resolveRow fills a table of rows keyed by document version, and csvRowResolver takes its
 * finished rows from there. The object may be destroyed during a wait, so its coroutines check a
 * guarded pointer to it before they store results.
 */
#include "domain/worktime/report_state.h"

#include "backend/backend.h"
#include "domain/company/auth_service.h"
#include "domain/company/collection_names.h"
#include "domain/company/query_parts.h"
#include "domain/places/group.h"
#include "domain/company/permission_service.h"
#include "domain/company/user_message.h"
#include "domain/people/user_profile.h"
#include "domain/worktime/logging.h"
#include "domain/worktime/session_location_resolver.h"
#include "protocol/timestamp.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace tarvio {

namespace {

// Ids in both lists, in the order of the first; no limit when a list is absent.
std::optional<QStringList> intersect(const std::optional<QStringList> &limit, const QStringList &ids)
{
    // Without an earlier limit the ids themselves become the limit. This differs from an empty
    // list, which lets nobody through.
    if (!limit)
        return ids;
    QStringList both;
    // Walking the limit rather than the ids fixes the order: limit a, b, c with ids c, a gives a,
    // c.
    for (const QString &id : *limit) {
        if (ids.contains(id))
            both.append(id);
    }
    return both;
}

// Falls back to the user id when the backend is gone, the document does not exist or the read
// throws, so a missing name does not make the whole row fail. The parameters are values because
// the coroutine goes on after the caller's arguments are gone.
QCoro::Task<QString> userNameOf(QPointer<Documents> documents, QString userId)
{
    try {
        if (!documents)
            co_return QString(userId);
        const DocumentSnapshot user = co_await documents->collection(collections::kUsers).doc(userId).get();
        co_return user.exists() ? UserProfile::displayName(user.data(), UserNameStyle::Trimmed) : QString(userId);
    } catch (const std::exception &error) {
        qCDebug(lcWorktime).noquote() << "Error getting user name:" << userMessage(error);
    }
    co_return QString(userId);
}

// Whatever was resolved for the session before; else the user's name and both places.
QCoro::Task<SessionRowData> rowDataOf(std::optional<SessionRowData> known, QPointer<Documents> documents,
                                      QPointer<SessionLocationResolver> resolver, WorkSession session)
{
    // Known data is handed back without touching the backend or the resolver.
    if (known)
        co_return SessionRowData(*known);
    SessionRowData data;
    data.userName = co_await userNameOf(documents, session.userId);
    // Each wait gives the resolver a chance to disappear, so it is checked again right before each
    // use. Throwing lets resolveRow mark the row as failed instead of keeping one with a place
    // left blank.
    if (!resolver)
        throw std::runtime_error("address lookup no longer available");
    data.startAddress = co_await resolver->resolveStartAddress(session);
    if (!resolver)
        throw std::runtime_error("address lookup no longer available");
    data.endAddress = co_await resolver->resolveEndAddress(session);
    co_return SessionRowData(data);
}

QList<ReportOption> optionsOf(const QList<DocumentSnapshot> &documents,
                              const std::function<QString(const DocumentSnapshot &)> &labelOf)
{
    QList<ReportOption> options;
    for (const DocumentSnapshot &document : documents)
        options.append({document.id(), labelOf(document)});
    return ReportState::sortedOptions(options);
}

QString groupLabel(const DocumentSnapshot &group)
{
    const QString name = Group::shownFromSnapshot(group).name;
    return name.isEmpty() ? QStringLiteral("Gruppo") : name;
}

// A user without a name is listed under the id, so the choice can still be told apart from others.
QString userLabel(const DocumentSnapshot &user)
{
    const QString name = UserProfile::displayName(user.data(), UserNameStyle::Trimmed);
    return name.isEmpty() ? user.id() : name;
}

// The session documents of `base` for the users allowed, in chunks the backend accepts.
QCoro::Task<QList<DocumentSnapshot>> sessionDocuments(Query base, std::optional<QStringList> userIds)
{
    // The parts are read one after the other and simply appended, so the result follows the order
    // of the user chunks and not the time of the sessions. An empty user list gives no query and
    // therefore an empty result without a request.
    const QList<Query> queries = ReportState::userQueries(base, userIds);
    QList<DocumentSnapshot> documents;
    for (const Query &query : queries) {
        const QuerySnapshot part = co_await query.get();
        documents.append(part.docs());
    }
    co_return QList<DocumentSnapshot>(documents);
}

QCoro::Task<QStringList> groupMemberIds(QPointer<Documents> documents, QString companyId, QString groupId)
{
    // A group without members yields an empty list, which allowedUserIds takes as a limit that
    // nobody passes, not as a missing filter.
    const Query members = documents->collection(collections::kUsers)
                              .where(QStringLiteral("companyId"), Op::Equal, companyId)
                              .where(QStringLiteral("groups"), Op::ArrayContains, groupId);
    const QuerySnapshot snapshot = co_await members.get();
    QStringList ids;
    for (const DocumentSnapshot &user : snapshot.docs())
        ids.append(user.id());
    co_return QStringList(ids);
}

} // namespace

ReportState::ReportState(Backend &backend, SessionLocationResolver *resolver, QObject *parent)
    : QObject(parent), m_backend(backend), m_resolver(resolver)
{
}

ReportState::~ReportState() = default;

ReportState::Access ReportState::accessOf(bool admin, bool mayViewReports)
{
    if (admin)
        return Access::Everybody;
    return mayViewReports ? Access::OwnSessions : Access::None;
}

QList<ReportOption> ReportState::sortedOptions(QList<ReportOption> options)
{
    // The stable sort keeps the incoming order of equal labels, such as several groups that all
    // show as "Gruppo". Capitals come before small letters: "Zeta" sorts ahead of "alba".
    std::stable_sort(options.begin(), options.end(),
                     [](const ReportOption &a, const ReportOption &b) { return a.label < b.label; });
    return options;
}

std::optional<QStringList> ReportState::allowedUserIds(bool ownOnly, const QString &ownId, const QString &userFilter,
                                                       const std::optional<QStringList> &groupMembers)
{
    // Starts without a limit, and each step below can only narrow it. For a reader u1 limited to
    // their own sessions, the filter u2 turns the list u1 into an empty one, so nothing is
    // queried. For an administrator, filter u2 and group members u2, u3 leave u2.
    std::optional<QStringList> userIds;
    if (ownOnly)
        userIds = QStringList{ownId};
    if (!userFilter.isEmpty())
        userIds = intersect(userIds, {userFilter});
    if (groupMembers)
        userIds = intersect(userIds, *groupMembers);
    return userIds;
}

Query ReportState::sessionsQuery(Documents &documents, const QString &companyId, const ReportFilters &filters)
{
    Query query = documents.collection(collections::kWorkSessions)
                      .where(QStringLiteral("companyId"), Op::Equal, companyId)
                      .where(QStringLiteral("status"), Op::Equal, QStringLiteral("completed"));
    // Both dates are compared with the start of the session, in local time and inclusive. A
    // session that starts on the last day and runs past midnight therefore still belongs to the
    // range.
    if (filters.startDate)
        query = query.where(QStringLiteral("startTimestamp"), Op::GreaterOrEqual,
                            QVariant::fromValue(Timestamp::fromDateTime(filters.startDate->startOfDay())));
    if (filters.endDate)
        query = query.where(QStringLiteral("startTimestamp"), Op::LessOrEqual,
                            QVariant::fromValue(Timestamp::fromDateTime(filters.endDate->endOfDay())));
    return query;
}

QList<Query> ReportState::userQueries(const Query &base, const std::optional<QStringList> &userIds)
{
    // No limit means one query over the whole company, while an empty list skips the loop below
    // and gives no query at all.
    if (!userIds)
        return {base};
    QList<Query> queries;
    for (const QStringList &chunk : disjunctionParts(*userIds, kUserIdsPerQuery)) {
        // A chunk with a single id is asked with a plain equality, which selects the same
        // documents as a list of one. With 30 ids per query, 65 users need at least three queries.
        queries.append(chunk.size() == 1 ? base.where(QStringLiteral("userId"), Op::Equal, chunk.first())
                                         : base.where(QStringLiteral("userId"), Op::In, QVariant(chunk)));
    }
    return queries;
}

// A changed document gets a new update time and so a new key. Rows resolved for the former content
// are then no longer found, and the row is resolved again.
QString ReportState::versionOf(const DocumentSnapshot &snapshot)
{
    return snapshot.id() + u'@' + QString::number(snapshot.updateTime().micros());
}

QCoro::Task<void> ReportState::decideAccess()
{
    const QPointer<ReportState> self(this);
    const PermissionService permissions(m_backend);
    const bool admin = co_await permissions.isAdmin();
    bool mayView = admin;
    // The permission is asked just for those who are not administrators, which spares a request.
    // An exception from either question goes to the caller and leaves the stored access as it was.
    if (!admin)
        mayView = co_await permissions.hasPermission(QStringLiteral("reports.view"));
    if (self)
        m_access = accessOf(admin, mayView);
}

QCoro::Task<bool> ReportState::loadFilters()
{
    const QPointer<ReportState> self(this);
    const QPointer<Documents> documents(&m_backend.documents());
    const std::optional<User> user = m_backend.accounts().currentUser();
    // Read before the first wait, so the whole load works with one access level even if the member
    // changes meanwhile.
    const bool everybody = m_access == Access::Everybody;
    try {
        const std::optional<QString> companyId = co_await AuthService(m_backend).companyId();
        if (!companyId || !documents || !user)
            co_return false;
        const Query groupsQuery = companyGroups(*documents, *companyId);
        const QuerySnapshot groups = co_await groupsQuery.get();
        QList<DocumentSnapshot> users;
        if (everybody) {
            const Query usersQuery = documents->collection(collections::kUsers)
                                         .where(QStringLiteral("companyId"), Op::Equal, *companyId);
            users = (co_await usersQuery.get()).docs();
        } else if (documents) {
            // Whoever is not an administrator gets their own document alone, so the user filter
            // does not offer colleagues.
            users.append(co_await documents->collection(collections::kUsers).doc(user->uid).get());
        }
        if (!self)
            co_return false;
        // Both lists are set after both reads have succeeded. A failure in between leaves the
        // former choices of the two filters in place.
        m_groupOptions = optionsOf(groups.docs(), groupLabel);
        m_userOptions = optionsOf(users, userLabel);
        co_return true;
    } catch (const std::exception &error) {
        qCDebug(lcWorktime).noquote() << "Error loading filters:" << userMessage(error);
    }
    co_return false;
}

QCoro::Task<void> ReportState::loadSessions(ReportFilters filters)
{
    const QPointer<ReportState> self(this);
    const QPointer<Documents> documents(&m_backend.documents());
    const std::optional<User> user = m_backend.accounts().currentUser();
    // Every level other than Everybody, including Unknown, limits the query to the reader's own
    // id.
    const bool ownOnly = m_access != Access::Everybody;
    try {
        const std::optional<QString> companyId = co_await AuthService(m_backend).companyId();
        if (companyId && documents && user) {
            // Stays absent when no group is chosen. An empty list here would shut out everybody.
            std::optional<QStringList> members;
            if (!filters.groupId.isEmpty())
                members = co_await groupMemberIds(documents, *companyId, filters.groupId);
            const std::optional<QStringList> userIds = allowedUserIds(ownOnly, user->uid, filters.userId, members);
            const Query query = sessionsQuery(*documents, *companyId, filters);
            const QList<DocumentSnapshot> found = co_await sessionDocuments(query, userIds);
            if (self) {
                QList<ReportEntry> entries;
                for (const DocumentSnapshot &document : found)
                    entries.append({WorkSession::fromSnapshot(document), versionOf(document)});
                // The report is replaced in one step once all chunks have arrived, so a failure in
                // a later chunk does not leave a partial one.
                m_report = ReportPageModel::group(entries);
            }
        }
    } catch (const std::exception &error) {
        qCDebug(lcWorktime).noquote() << "Error loading sessions:" << userMessage(error);
    }
    // Also emitted after a failure or without a company or user, so the signal means that loading
    // has ended, not that the report differs.
    if (self)
        Q_EMIT reportChanged();
}

// The pointer leads into the hash and may become invalid with the next insertion, so it must not
// be kept across a call to resolveRow or a wait.
const ReportState::RowState *ReportState::rowState(const QString &version) const
{
    const auto known = m_rows.constFind(version);
    return known == m_rows.cend() ? nullptr : &*known;
}

QCoro::Task<void> ReportState::resolveRow(ReportEntry entry)
{
    // An entry of whatever kind ends the call here. A pending row is not looked up twice, and a
    // failed one is not tried again until the document has a new version.
    if (m_rows.contains(entry.version))
        co_return;
    const QPointer<ReportState> self(this);
    // The pending entry must be in place before the first wait, otherwise a second call for the
    // same version would start its own lookup.
    m_rows.insert(entry.version, RowState());
    const QPointer<Documents> documents(&m_backend.documents());
    const QPointer<SessionLocationResolver> resolver = m_resolver;
    // The result is built in a local value because a reference into the hash might not survive
    // insertions made by other rows during the wait.
    RowState state;
    try {
        state.data = co_await rowDataOf(std::nullopt, documents, resolver, entry.session);
        state.kind = RowState::Kind::Resolved;
    } catch (const std::exception &error) {
        state.kind = RowState::Kind::Failed;
        state.error = userMessage(error);
    }
    if (!self)
        co_return;
    // Replaces the pending entry before the signal goes out, so a listener that calls rowState
    // finds the final state.
    m_rows.insert(entry.version, state);
    Q_EMIT rowResolved(entry.version);
}

SessionRowResolver ReportState::csvRowResolver() const
{
    QHash<QString, SessionRowData> known;
    // The finished rows are copied under the session id, since the resolver returned below
    // receives a session and no version. Pending and failed rows are left out and get resolved
    // anew, and rows finished after this call are not seen.
    for (const ReportEntry &entry : m_report.allEntries()) {
        const RowState *state = rowState(entry.version);
        if (state && state->kind == RowState::Kind::Resolved)
            known.insert(entry.session.id, state->data);
    }
    const QPointer<Documents> documents(&m_backend.documents());
    const QPointer<SessionLocationResolver> resolver = m_resolver;
    // Captures copies and guarded pointers instead of this object, so the function may outlive it.
    // The lambda is no coroutine itself: it passes its captures by value to rowDataOf, whose task
    // then does not depend on the lambda staying alive.
    return [known, documents, resolver](WorkSession session) {
        const auto cached = known.constFind(session.id);
        return rowDataOf(cached == known.cend() ? std::nullopt : std::optional<SessionRowData>(*cached), documents,
                         resolver, std::move(session));
    };
}

} // namespace tarvio
