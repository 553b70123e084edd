/*
 * Keeps the completed sessions a user may see, grouped by the day they ended on, and fills in user
 * names and addresses row by row. start() looks up company and role, shows the newest whole days
 * from one limited read, then subscribes to the full query, whose snapshots replace the list. Both
 * steps store decoded sessions in m_entries with their document version, so an unchanged document
 * is not decoded twice. Row data live apart in m_rowData, tied to the same version and resolved
 * when a row first asks. Coroutines that use members after a wait first test a QPointer to the
 * state.
 */
#include "domain/worktime/all_sessions_state.h"

#include "backend/backend.h"
#include "domain/company/auth_service.h"
#include "domain/company/collection_names.h"
#include "domain/company/user_message.h"
#include "domain/people/user_profile.h"
#include "domain/worktime/logging.h"
#include "domain/worktime/session_location_resolver.h"

#include <QSet>

#include <vector>

namespace tarvio {

namespace {

using UserNames = QHash<QString, QString>;

// Answers from the shared map if it can, otherwise reads the user document. The map is filled
// after the read, so two overlapping calls for one user both read the document.
QCoro::Task<QString> userNameOf(Documents *documents, std::shared_ptr<UserNames> names, QString userId)
{
    if (const auto hit = names->constFind(userId); hit != names->cend())
        co_return QString(*hit);
    const DocumentSnapshot user = co_await documents->collection(collections::kUsers).doc(userId).get();
    // The id stands in for the name of a user without a document. It is not put into the map, so
    // the next call looks for the document again.
    if (!user.exists())
        co_return userId;
    const QString name = UserProfile::displayName(user.data(), UserNameStyle::AsStored);
    names->insert(userId, name);
    co_return name;
}

// Needs nothing of the state, so that a resolution it started can finish without it.
QCoro::Task<SessionRowData> resolveTileData(Documents *documents, std::shared_ptr<UserNames> names,
                                            QPointer<SessionLocationResolver> resolver, WorkSession session)
{
    SessionRowData data;
    data.userName = co_await userNameOf(documents, std::move(names), session.userId);
    // The resolver may be destroyed while the name is being read, which leaves the QPointer null.
    // The same test is repeated after the first address, because that wait gives it another chance
    // to go.
    if (!resolver)
        throw BackendError(ErrorCode::Cancelled, QStringLiteral("Programma in chiusura"));
    data.startAddress = co_await resolver->resolveStartAddress(session);
    if (!resolver)
        throw BackendError(ErrorCode::Cancelled, QStringLiteral("Programma in chiusura"));
    data.endAddress = co_await resolver->resolveEndAddress(session);
    co_return data;
}

// Takes the map by value, so the coroutine owns its copy across the wait. The lookup goes by
// session id alone: a hit is the row as it was when the map was taken.
QCoro::Task<SessionRowData> knownOrResolved(QHash<QString, SessionRowData> known, Documents *documents,
                                            std::shared_ptr<UserNames> names,
                                            QPointer<SessionLocationResolver> resolver, WorkSession session)
{
    if (const auto hit = known.constFind(session.id); hit != known.cend())
        co_return SessionRowData(*hit);
    co_return co_await resolveTileData(documents, std::move(names), resolver, std::move(session));
}

// A session without an end gives a null date, which the grouping code recognises with isValid()
// and leaves out.
QDate endDayOf(const WorkSession &session)
{
    return session.endTime ? session.endTime->date() : QDate();
}

} // namespace

AllSessionsState::AllSessionsState(Backend &backend, SessionLocationResolver *resolver, QObject *parent)
    : QObject(parent), m_backend(backend), m_resolver(resolver), m_userNames(std::make_shared<UserNames>())
{
}

AllSessionsState::~AllSessionsState() = default;

std::optional<Query> AllSessionsState::sessionsQuery(Documents &documents, const std::optional<QString> &companyId,
                                                     const std::optional<QString> &role,
                                                     const std::optional<QString> &userId)
{
    // An empty company id counts as none; start() then sets up no subscription.
    if (!companyId || companyId->isEmpty())
        return std::nullopt;
    Query query = documents.collection(collections::kWorkSessions)
                      .where(QStringLiteral("companyId"), Op::Equal, *companyId)
                      .where(QStringLiteral("status"), Op::Equal, QStringLiteral("completed"));
    // The comparison is exact and case-sensitive, and an absent role does not count as
    // administrator.
    const bool administrator = role && *role == u"admin";
    if (!administrator && userId)
        query = query.where(QStringLiteral("userId"), Op::Equal, *userId);
    return query;
}

AllSessionsState::Days AllSessionsState::groupByEndDay(const QList<AllSessionsItem> &sessions)
{
    Days days;
    for (const AllSessionsItem &item : sessions) {
        const QDate day = endDayOf(item.session);
        // Appending keeps the incoming order within a day, so a list sorted by end stays sorted
        // inside each group.
        if (day.isValid())
            days[day].append(item);
    }
    return days;
}

// With a limit of 800, a read of 799 sessions was not cut and keeps its days. A read of 800 with
// days 10, 9, 8 and 7 March has 7 as its oldest: 7 and 8 are erased, 10 and 9 stay. The rule
// counts calendar days, not groups: with 10, 8 and 5 March just the 5th goes, since the 6th has no
// sessions.
AllSessionsState::Days AllSessionsState::wholeDays(Days days, qsizetype sessions, qint64 limit)
{
    if (sessions < limit || days.empty())
        return days;
    // The map is sorted newest first, so its last element is the oldest day.
    const QDate oldest = days.rbegin()->first;
    for (auto it = days.begin(); it != days.end();) {
        if (it->first <= oldest.addDays(1))
            it = days.erase(it);
        else
            ++it;
    }
    return days;
}

QCoro::Task<void> AllSessionsState::start()
{
    QPointer<AllSessionsState> self(this);
    const AuthService auth(m_backend);
    std::optional<QString> companyId;
    std::optional<QString> role;
    try {
        companyId = co_await auth.reachableCompanyId();
        role = co_await auth.currentUserRole();
    } catch (const BackendError &error) {
        // No company is known while the server cannot be reached: the page says so, and looks
        // again once the server is back.
        if (!self)
            co_return;
        // Cleared before applyError(), which emits changed(): whoever reads isStarting() in
        // response must already find it false.
        m_starting = false;
        applyError(error);
        startAgainOnReconnection();
        co_return;
    }
    if (!self)
        co_return;
    m_starting = false;
    const std::optional<User> user = auth.currentUser();
    const std::optional<Query> query = sessionsQuery(m_backend.documents(), companyId, role,
                                                     user ? std::optional<QString>(user->uid) : std::nullopt);
    if (!query) {
        Q_EMIT changed();
        co_return;
    }
    m_state = ListState::Waiting;
    Q_EMIT changed();
    // Awaited before listening, so that the entries it remembers are in place when the first full
    // snapshot arrives. It catches a failed read itself, so the subscription follows either way.
    co_await showNewest(*query);
    if (!self)
        co_return;
    listen(*query);
}

// The full list of a long history takes a while to read and decode; the newest days do not.
QCoro::Task<void> AllSessionsState::showNewest(Query query)
{
    QPointer<AllSessionsState> self(this);
    try {
        const QuerySnapshot newest = co_await query.orderBy(QStringLiteral("endTimestampLocal"), true)
                                         .limit(kFirstScreenSessions)
                                         .get();
        // A read that comes back after a full list or a failure has been recorded is dropped
        // whole, entries included.
        if (!self || m_complete)
            co_return;
        // The size passed is that of the snapshot, not of the grouped sessions: the limit cut
        // documents, including those without an end that grouping leaves out. m_order is not
        // filled here, so on a first start sessions() and isEmpty() still report nothing while
        // days() already has content.
        m_days = wholeDays(groupByEndDay(rememberNewest(newest)), newest.size(), kFirstScreenSessions);
        if (!m_days.empty())
            Q_EMIT changed();
    } catch (const std::exception &error) {
        // The full list follows all the same and reports its own failure.
        qCDebug(lcWorktime).noquote() << "Newest completed sessions not read:" << userMessage(error);
    }
}

// Every snapshot is taken as the complete list: applySnapshot() forgets whatever is not in it.
void AllSessionsState::listen(const Query &query)
{
    m_subscription = query.listen(
        this, [this](const QuerySnapshot &snapshot) { applySnapshot(snapshot); },
        [this](const BackendError &error) { applyError(error); });
}

QList<AllSessionsItem> AllSessionsState::rememberNewest(const QuerySnapshot &snapshot)
{
    QList<AllSessionsItem> items;
    items.reserve(snapshot.size());
    for (const DocumentSnapshot &document : snapshot.docs()) {
        WorkSession session = WorkSession::fromSnapshot(document);
        // The day has to be worked out, and the session copied into the item, before the session
        // is moved into its entry below.
        const QDate day = endDayOf(session);
        items.append(AllSessionsItem{session, document.updateTime()});
        // Kept for the full list, which then neither decodes these again nor drops their rows' data.
        m_entries.insert(document.id(), Entry{std::move(session), document.updateTime(), day});
    }
    return items;
}

// Builds the new entries beside the old ones, so unchanged documents can be copied over from
// m_entries, and then swaps. Documents no longer in the snapshot disappear with the old hash.
void AllSessionsState::applySnapshot(const QuerySnapshot &snapshot)
{
    QHash<QString, Entry> entries;
    entries.reserve(snapshot.size());
    QStringList order;
    order.reserve(snapshot.size());
    for (const DocumentSnapshot &document : snapshot.docs()) {
        QString id = document.id();
        const auto known = m_entries.constFind(id);
        // A document read before and not changed since is not read again.
        if (known != m_entries.cend() && known->version == document.updateTime()) {
            entries.emplace(id, *known);
        } else {
            WorkSession session = WorkSession::fromSnapshot(document);
            const QDate day = endDayOf(session);
            entries.emplace(id, Entry{std::move(session), document.updateTime(), day});
        }
        // Moved last, because the entry above still needs the id as its key.
        order.append(std::move(id));
    }
    m_entries.swap(entries);
    m_order.swap(order);
    // Drops row data whose session left the list or changed version, so that the next rowData()
    // call resolves it anew. A resolution still under way for such a row finds its mark gone and
    // discards its result.
    for (auto it = m_rowData.begin(); it != m_rowData.end();) {
        const auto entry = m_entries.constFind(it.key());
        if (entry == m_entries.cend() || entry->version != it->version)
            it = m_rowData.erase(it);
        else
            ++it;
    }
    m_complete = true;
    m_state = ListState::Ready;
    m_error.clear();
    // Needs m_entries and m_order already swapped, since it reads both.
    regroup();
    Q_EMIT changed();
}

void AllSessionsState::startAgainOnReconnection()
{
    // A live connection means a restart is already waiting; a second one would run start() twice
    // on one reconnection.
    if (m_restart)
        return;
    m_restart = m_backend.onReconnected(this, [this] {
        // Emptied before start() runs, so that another failure in there can register a new wait.
        QObject::disconnect(std::exchange(m_restart, {}));
        start();
    });
}

// Changes the state and the message but clears neither days nor entries, so what was listed before
// remains readable after a failure.
void AllSessionsState::applyError(const BackendError &error)
{
    qCDebug(lcWorktime).noquote() << "Completed sessions not read:" << error.toString();
    m_complete = true;
    m_state = ListState::Failed;
    m_error = userMessage(error);
    Q_EMIT changed();
}

void AllSessionsState::regroup()
{
    m_days.clear();
    for (const QString &id : std::as_const(m_order)) {
        // Used without a test against the end: applySnapshot() fills m_order and m_entries in the
        // same loop, so each id in the order has its entry.
        const auto entry = m_entries.constFind(id);
        if (entry->endDay.isValid())
            m_days[entry->endDay].append(AllSessionsItem{entry->session, entry->version});
    }
}

QList<WorkSession> AllSessionsState::sessions() const
{
    QList<WorkSession> all;
    all.reserve(m_order.size());
    for (const QString &id : m_order)
        all.append(m_entries.value(id).session);
    return all;
}

// The reference points into m_rowData and is good only until that hash changes. A row that failed
// counts as known too: its error is returned for that version without another attempt.
const AllSessionsState::RowData &AllSessionsState::rowData(const AllSessionsItem &item)
{
    const auto known = m_rowData.constFind(item.session.id);
    if (known != m_rowData.cend() && known->version == item.version)
        return *known;
    // Marks the version as under way, so that rows asking meanwhile wait for this one.
    const auto marked = m_rowData.insert(item.session.id, RowData{item.version, std::nullopt, std::nullopt});
    // Not awaited: the caller gets the marked row at once, and rowDataChanged() tells when its
    // data or error has arrived.
    resolveRow(item);
    return *marked;
}

const AllSessionsState::RowData *AllSessionsState::knownRowData(const QString &sessionId) const
{
    const auto known = m_rowData.constFind(sessionId);
    return known == m_rowData.cend() ? nullptr : &*known;
}

// Takes the item by value, because the caller's item may be gone before the addresses are known.
// The outcome is gathered in a local and written to the hash in one step at the end.
QCoro::Task<void> AllSessionsState::resolveRow(AllSessionsItem item)
{
    const QString id = item.session.id;
    QPointer<AllSessionsState> self(this);
    RowData resolved{item.version, std::nullopt, std::nullopt};
    try {
        resolved.data = co_await resolveTileData(&m_backend.documents(), m_userNames, m_resolver, item.session);
    } catch (const std::exception &error) {
        resolved.error = userMessage(error);
    }
    if (!self)
        co_return;
    // Looked up again after the wait, since the hash may have been changed meanwhile and an older
    // iterator would no longer hold.
    const auto current = m_rowData.find(id);
    // A newer version of the document took over meanwhile, or it left the list.
    if (current == m_rowData.end() || current->version != item.version)
        co_return;
    *current = resolved;
    Q_EMIT rowDataChanged(id);
}

// Rows under way or failed are left out, so rowResolver() resolves those again.
QHash<QString, SessionRowData> AllSessionsState::resolvedRows() const
{
    QHash<QString, SessionRowData> resolved;
    for (auto it = m_rowData.cbegin(); it != m_rowData.cend(); ++it) {
        if (it->data)
            resolved.insert(it.key(), *it->data);
    }
    return resolved;
}

// The returned function captures copies and shared pointers instead of this, so it can be called
// after the state is gone. It does hold a plain pointer to the backend's documents, so the backend
// must outlive it.
SessionRowResolver AllSessionsState::rowResolver() const
{
    const QHash<QString, SessionRowData> known = resolvedRows();
    Documents *documents = &m_backend.documents();
    const std::shared_ptr<UserNames> names = m_userNames;
    const QPointer<SessionLocationResolver> resolver = m_resolver;
    return [known, documents, names, resolver](WorkSession session) {
        return knownOrResolved(known, documents, names, resolver, std::move(session));
    };
}

KnownSessionRow AllSessionsState::knownRows() const
{
    const QHash<QString, SessionRowData> resolved = resolvedRows();
    const std::shared_ptr<UserNames> names = m_userNames;
    const QPointer<SessionLocationResolver> resolver = m_resolver;
    return [resolved, names, resolver](const WorkSession &session) -> std::optional<SessionRowData> {
        if (const auto hit = resolved.constFind(session.id); hit != resolved.cend())
            return *hit;
        // The resolved rows are a copy from when this function was made, but the name map is
        // shared: names read later, for example by prefetchUserNames(), are found here.
        const auto name = names->constFind(session.userId);
        if (name == names->cend() || !resolver)
            return std::nullopt;
        std::optional<QString> start = resolver->knownStartAddress(session);
        std::optional<QString> end = resolver->knownEndAddress(session);
        // One missing address is enough to call the row unknown; no half-filled row is returned.
        if (!start || !end)
            return std::nullopt;
        return SessionRowData{*name, *std::move(start), *std::move(end)};
    };
}

// One user after the other, each read would wait for the backend in turn.
QCoro::Task<void> AllSessionsState::prefetchUserNames(QList<WorkSession> sessions)
{
    Documents *documents = &m_backend.documents();
    const std::shared_ptr<UserNames> names = m_userNames;
    // The set leaves one read per user: 300 sessions of 12 unknown users make 12 reads.
    QSet<QString> wanted;
    for (const WorkSession &session : std::as_const(sessions)) {
        if (!names->contains(session.userId))
            wanted.insert(session.userId);
    }
    // A QCoro task starts when it is created, so the reads are all under way before the first is
    // awaited. Awaiting them in turn then takes about as long as the slowest. From here on only
    // locals are used, so no test of the state is needed.
    std::vector<QCoro::Task<QString>> reads;
    reads.reserve(wanted.size());
    for (const QString &userId : std::as_const(wanted))
        reads.push_back(userNameOf(documents, names, userId));
    for (QCoro::Task<QString> &read : reads) {
        try {
            co_await std::move(read);
        } catch (const std::exception &) {
            // That user's rows read the document again and report what went wrong.
        }
    }
}

} // namespace tarvio
