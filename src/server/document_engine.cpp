/*
 * Reads and writes documents through one SqlStore and tells listeners which paths changed. A read
 * makes its path canonical, asks the access policy and, for queries, filters and arranges the
 * candidates a plan finds. A commit works out the net change of its documents in memory, stores it
 * with index rows, commit time and change log row in a single transaction, and announces it only
 * once that transaction has committed. Other instances' commits arrive through polling, which
 * shares m_lastSeenChange and m_ownChanges with publish() so that own commits are not announced
 * twice.
 */
#include "document_engine.h"

#include "document_mutation.h"
#include "protocol/backend_error.h"
#include "protocol/resource_path.h"
#include "protocol/value_codec.h"
#include "query_planner.h"
#include "sql_store.h"

#include <QDebug>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDriver>
#include <QThread>
#include <QTimer>

namespace tarvio {

namespace {
// The hosted database refuses documents above one mebibyte; so do we.
constexpr qsizetype kMaxDocumentBytes = 1024 * 1024;
// A commit that lost against a concurrent one in another instance is run again; the waits,
// growing and jittered so that the rivals part, add up to about half a second at most.
constexpr int kCommitAttempts = 10;
constexpr int kFirstRetryWaitMs = 2;
constexpr int kLongestRetryWaitMs = 100;
// Where commits are announced, polling only catches what an announcement may have missed.
constexpr int kAnnouncedPollIntervalMs = 1000;

std::unique_ptr<SqlStore> openStore(const DocumentEngine::Options &options)
{
    if (options.postgresConnection.isEmpty())
        return std::make_unique<SqlStore>(options.databaseFile);
    return std::make_unique<SqlStore>(PostgresConnection::parse(options.postgresConnection));
}

void waitBeforeRetry(int attempt)
{
    // Attempt 1 gives a ceiling of 2 << 1 = 4 ms, attempt 5 gives 64, and from attempt 6 on (128)
    // the cap of 100 holds.
    const int ceiling = std::min(kFirstRetryWaitMs << attempt, kLongestRetryWaitMs);
    // The upper bound of bounded() is exclusive, hence the + 1: the first wait is 2 to 4 ms, the
    // longest 50 to 100.
    QThread::msleep(QRandomGenerator::global()->bounded(ceiling / 2, ceiling + 1));
}

QString parentOf(const QString &documentPath)
{
    // Drops the last segment: "companies/c1/groups/g1" gives "companies/c1/groups".
    return documentPath.section(u'/', 0, -2);
}

// One document during a commit: `before` stays as the transaction found it, while `after` moves on
// with each write.
struct PendingDocument {
    std::optional<StoredDocument> before;
    std::optional<StoredDocument> after;
    bool touched = false;
};
} // namespace

DocumentEngine::DocumentEngine(const Options &options, QObject *parent)
    : QObject(parent), m_store(openStore(options))
{
    // Read before the latest change: a commit landing between the two reads then costs one
    // needless poll. The other way round its version would count as seen while its change was not,
    // and it would wait for a later commit.
    m_lastVersion = m_store->dataVersion();
    m_lastSeenChange = m_store->latestChange();
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(options.changePollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, &DocumentEngine::pollForeignChanges);
    listenForAnnouncedChanges();
    // The new connection listens on a new driver; what other instances committed while none
    // listened is read from the change log, from the last change seen.
    m_store->setReconnectedHandler([this] {
        listenForAnnouncedChanges();
        // Deferred to the event loop, so the log is not read from inside the store's own reconnect
        // call.
        QTimer::singleShot(0, this, &DocumentEngine::pollForeignChanges);
    });
    m_pollTimer->start();
}

void DocumentEngine::listenForAnnouncedChanges()
{
    QSqlDriver *driver = m_store->subscribeToChanges();
    if (!driver)
        return;
    // Only ever lengthens the interval: 200 ms becomes 1000, a configured 5000 stays.
    m_pollTimer->setInterval(std::max(m_pollTimer->interval(), kAnnouncedPollIntervalMs));
    // Made once and kept, since this method runs again after every reconnect.
    if (!m_announcedTimer) {
        m_announcedTimer = new QTimer(this);
        m_announcedTimer->setSingleShot(true);
        m_announcedTimer->setInterval(0);
        connect(m_announcedTimer, &QTimer::timeout, this, &DocumentEngine::pollForeignChanges);
    }
    // Our own commits were announced when they were made.
    connect(driver, &QSqlDriver::notification, this,
            [this](const QString &, QSqlDriver::NotificationSource source, const QVariant &) {
                if (source != QSqlDriver::SelfSource && !m_announcedTimer->isActive())
                    m_announcedTimer->start();
            });
}

// Defined here because the header only forward-declares SqlStore, and unique_ptr needs the
// complete type to delete it.
DocumentEngine::~DocumentEngine() = default;

void DocumentEngine::setAccessPolicy(const AccessPolicy *policy)
{
    m_policy = policy ? policy : &m_openPolicy;
}

std::optional<StoredDocument> DocumentEngine::get(const Caller &caller, const QString &path)
{
    const QString canonical = requireDocumentPath(path).toString();
    std::optional<StoredDocument> document = m_store->load(canonical);
    // The policy judges the stored document itself, so loading comes first; a refusal throws
    // before anything is returned.
    m_policy->authorizeGet(caller, canonical, document);
    return document;
}

std::optional<StoredDocument> DocumentEngine::getUnchecked(const QString &path)
{
    return m_store->load(requireDocumentPath(path).toString());
}

QList<StoredDocument> DocumentEngine::query(const Caller &caller, const QuerySpec &query)
{
    query.validate();
    m_policy->authorizeQuery(caller, query);
    return queryUnchecked(query);
}

qint64 DocumentEngine::count(const Caller &caller, const QuerySpec &query)
{
    // Runs the full query, so it needs the same permission and loads the same documents.
    return this->query(caller, query).size();
}

QList<StoredDocument> DocumentEngine::queryUnchecked(const QuerySpec &spec)
{
    QuerySpec query = spec;
    query.collectionPath = requireCollectionPath(spec.collectionPath).toString();
    const QueryPlan plan = planQuery(query, [this](const IndexLookup &lookup, qint64 limit) {
        return m_store->countIndexRows(lookup, limit);
    });
    QList<StoredDocument> candidates;
    switch (plan.source) {
    case QueryPlan::Source::Collection:
        candidates = m_store->loadCollection(query.collectionPath);
        break;
    case QueryPlan::Source::Index:
        candidates = plan.alsoRequired.isEmpty()
                         ? m_store->loadByIndex(plan.lookup)
                         : m_store->loadByIndexes(QList<IndexLookup>{plan.lookup} + plan.alsoRequired);
        break;
    case QueryPlan::Source::DocumentIds:
        candidates = m_store->loadByPaths(plan.paths);
        break;
    }
    // Every plan's candidates are checked against the whole query, so a plan may return too many
    // documents but must never leave out a match.
    candidates.removeIf([&](const StoredDocument &document) {
        return !query.matches(document.id(), document.data);
    });
    query.arrange(candidates, [](const StoredDocument &d) { return d.id(); },
                  [](const StoredDocument &d) -> const QVariantMap & { return d.data; });
    return candidates;
}

CommitResult DocumentEngine::commit(const Caller &caller, const QList<Write> &writes)
{
    if (writes.size() > kMaxWritesPerCommit)
        throw BackendError(ErrorCode::InvalidArgument,
                           QStringLiteral("Una scrittura raggruppata ammette al massimo %1 operazioni")
                               .arg(kMaxWritesPerCommit));
    QList<Write> checked = writes;
    for (Write &write : checked) {
        write.validate();
        // Canonical paths make two spellings of one document share one entry in applyCommit().
        write.path = requireDocumentPath(write.path).toString();
    }

    // Only a WriteConflict is retried, each time on freshly loaded documents; any other exception
    // leaves at once. Ten attempts mean at most nine waits.
    for (int attempt = 1;; ++attempt) {
        try {
            return commitOnce(caller, checked);
        } catch (const WriteConflict &) {
            if (attempt == kCommitAttempts)
                throw BackendError(ErrorCode::Aborted,
                                   QStringLiteral("Troppe scritture simultanee sugli stessi dati: "
                                                  "riprova"));
        }
        // By now commitOnce() has rolled back, so no transaction stays open during the sleep.
        waitBeforeRetry(attempt);
    }
}

CommitResult DocumentEngine::commitOnce(const Caller &caller, const QList<Write> &writes)
{
    m_store->beginWrite();
    try {
        const AppliedCommit applied = applyCommit(caller, writes);
        m_store->commitWrite();
        // After the commit, so that listeners who read again on the signal find the new data.
        publish(applied);
        return {applied.commitTime};
    } catch (...) {
        m_store->rollbackWrite();
        throw;
    }
}

DocumentEngine::AppliedCommit DocumentEngine::applyCommit(const Caller &caller,
                                                          const QList<Write> &writes)
{
    const Timestamp last = m_store->lastCommitTime();
    Timestamp now = Timestamp::now();
    // Commit times only grow, also across processes, so an update time identifies a version.
    if (now <= last)
        now = Timestamp::fromMicros(last.micros() + 1);

    QHash<QString, PendingDocument> pending;
    // QHash has no stable order; this list keeps the documents in the order the commit first names
    // them.
    QStringList order;
    for (const Write &write : writes) {
        auto it = pending.find(write.path);
        if (it == pending.end()) {
            std::optional<StoredDocument> stored = m_store->load(write.path);
            it = pending.insert(write.path, PendingDocument{stored, stored, false});
            order << write.path;
        }
        // Applied to `after`, not to the stored document: an update following a create in the same
        // commit finds the created document.
        const std::optional<QVariantMap> data = applyWrite(write, it->after, now);
        // A check has done its part once applyWrite() accepts its preconditions; it changes
        // nothing, so the document is not marked touched.
        if (write.kind == Write::Kind::Check)
            continue;
        m_policy->authorizeWrite(caller, write, it->after, data);
        it->touched = true;
        if (!data) {
            it->after.reset();
            continue;
        }
        StoredDocument next;
        next.path = write.path;
        next.data = *data;
        // The creation time survives updates, but a document deleted and set again within one
        // commit counts as new.
        next.createTime = it->after ? it->after->createTime : now;
        next.updateTime = now;
        it->after = std::move(next);
    }

    AppliedCommit applied{now, {}, 0};
    for (const QString &path : std::as_const(order)) {
        const PendingDocument &doc = pending.value(path);
        // A document both created and deleted by this commit leaves no trace in the store or the
        // log.
        if (!doc.touched || (!doc.before && !doc.after))
            continue;
        storeChange(doc.before, doc.after, path);
        applied.paths << path;
    }
    // Written before the change log row: concurrent writers wait on this row (or fail), so
    // change numbers are taken in the order commits become visible and no reader skips one.
    m_store->setLastCommitTime(now);
    // Without changed paths no log row is added, the sequence stays 0 and publish() returns early.
    if (!applied.paths.isEmpty())
        applied.sequence = m_store->appendChange(applied.paths);
    return applied;
}

void DocumentEngine::storeChange(const std::optional<StoredDocument> &before,
                                 const std::optional<StoredDocument> &after, const QString &path)
{
    const QString parent = parentOf(path);
    // The old index rows are derived again from the old data, so indexEntriesFor() must give the
    // same rows for the same data, or stale ones would stay behind.
    const QList<IndexEntry> stored = before ? indexEntriesFor(before->data) : QList<IndexEntry>();
    if (!after) {
        m_store->removeDocument(path, parent, stored);
        return;
    }
    const QByteArray encoded = encodeDocument(after->data);
    // Measured on the encoded bytes; exactly 1 MiB still passes. Throwing here undoes the whole
    // commit.
    if (encoded.size() > kMaxDocumentBytes)
        throw BackendError(ErrorCode::InvalidArgument,
                           u"Il documento supera la dimensione massima di 1 MiB: " % path);
    m_store->storeDocument(*after, parent, encoded);
    m_store->replaceIndex(path, parent, stored, indexEntriesFor(after->data));
}

void DocumentEngine::publish(const AppliedCommit &commit)
{
    if (commit.paths.isEmpty())
        return;
    // With 7 last seen, own change 8 moves the mark on. Own change 10 must not, since 8 and 9 are
    // still unread: it is remembered, and the next poll announces only the other two.
    if (commit.sequence == m_lastSeenChange + 1)
        m_lastSeenChange = commit.sequence;
    else
        m_ownChanges.insert(commit.sequence);
    Q_EMIT documentsChanged(commit.paths);
}

void DocumentEngine::pollForeignChanges()
{
    try {
        const qint64 version = m_store->dataVersion();
        if (version == m_lastVersion)
            return;
        m_lastVersion = version;
        // Computed before the loop moves the mark. With 5 last seen, a bound of 6 loses nothing,
        // while 7 means change 6 is gone.
        const bool missedSome = m_store->prunedBelow() > m_lastSeenChange + 1;
        QStringList paths;
        const QList<ChangeRecord> changes = m_store->changesAfter(m_lastSeenChange);
        for (const ChangeRecord &change : changes) {
            m_lastSeenChange = std::max(m_lastSeenChange, change.sequence);
            // remove() returns true for an own change, which is thereby skipped and forgotten in
            // one step.
            if (!m_ownChanges.remove(change.sequence))
                paths += change.paths;
        }
        // Also drops own changes at or below the mark that the log no longer returned, so the set
        // cannot keep growing.
        m_ownChanges.removeIf([this](qint64 sequence) { return sequence <= m_lastSeenChange; });
        if (missedSome)
            Q_EMIT documentsChanged({});
        else if (!paths.isEmpty())
            Q_EMIT documentsChanged(paths);
    } catch (const BackendError &error) {
        qDebug() << "change log not readable now:" << error.message();
    }
}

} // namespace tarvio
