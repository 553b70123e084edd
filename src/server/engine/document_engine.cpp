#include "server/engine/document_engine.h"

#include "server/logging.h"

#include "server/engine/document_mutation.h"
#include "server/engine/document_readers.h"
#include "server/engine/query_planner.h"
#include "server/engine/sql_store.h"
#include "server/engine/store_thread.h"

#include "protocol/backend_error.h"
#include "protocol/resource_path.h"
#include "protocol/value_codec.h"
#include "protocol/wire_codec.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDebug>
#include <QHash>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDriver>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <limits>

using namespace Qt::StringLiterals;

namespace tarvio {

namespace {
// The hosted database refuses documents above one mebibyte; so do we.
constexpr qsizetype kMaxDocumentBytes = 1024 * 1024;
// A document must stay readable over the wire, in a reply or a push, whose frames carry at most
// wire::kMaxFrameItems data items; half of that leaves room for what surrounds it.
constexpr qint64 kMaxDocumentValues = wire::kMaxFrameItems / 2;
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
    const int ceiling = std::min(kFirstRetryWaitMs << attempt, kLongestRetryWaitMs);
    QThread::msleep(QRandomGenerator::global()->bounded(ceiling / 2, ceiling + 1));
}

struct PendingDocument {
    std::optional<StoredDocument> before;
    std::optional<StoredDocument> after;
    bool touched = false;
};

// The server's own services keep their documents under reserved ids; nobody else names them.
QList<Write> checkedWrites(const Caller &caller, const QList<Write> &writes)
{
    if (writes.size() > kMaxWritesPerCommit)
        throw BackendError(ErrorCode::InvalidArgument,
                           QStringLiteral("Una scrittura raggruppata ammette al massimo %1 operazioni")
                               .arg(kMaxWritesPerCommit));
    QList<Write> checked = writes;
    for (Write &write : checked) {
        write.validate();
        write.path = requireDocumentPath(write.path).toString();
        if (!caller.isServer())
            requireUnreservedPath(write.path);
    }
    return checked;
}

BackendError tooManyConflicts()
{
    return BackendError(ErrorCode::Aborted,
                        QStringLiteral("Troppe scritture simultanee sugli stessi dati: riprova"));
}

// The database refused rows written for several commits at once: which commit they belong to is
// unknown, so the group is written again, one commit at a time.
struct BatchWriteFailed {
    BackendError error;
};

// Lost connections and lost races end the whole transaction anyway; anything else the database
// says about a batch becomes BatchWriteFailed.
template<class Work>
void asBatch(Work work)
{
    try {
        work();
    } catch (const WriteConflict &) {
        throw;
    } catch (const BackendError &error) {
        if (error.code() == ErrorCode::Unavailable)
            throw;
        throw BatchWriteFailed{error};
    }
}

// How often, at most, the checkpoint thread copies the log back while commits are written.
constexpr qint64 kCheckpointEveryMs = 250;

// The documents of a group's commits are read in statements of this many.
constexpr qsizetype kPrefetchPerStatement = 256;

// The most index rows a limited query reads in one page once the first fell short.
constexpr qint64 kMaxOrderedPage = 4096;
} // namespace

// What a group written in batches has read and staged: later commits of the group and the rules
// read from here, and the staged rows reach the database in few statements, before any query
// and at the end.
struct DocumentEngine::GroupState {
    struct Document {
        std::optional<StoredDocument> stored; // as the database holds it in this transaction
        std::optional<StoredDocument> current; // as the group's commits left it
        QByteArray encoded;
        bool dirty = false;
    };
    QHash<QString, Document> documents;
    QStringList dirty;
};

struct DocumentEngine::PreparedCommit {
    struct Change {
        QString path;
        std::optional<StoredDocument> before;
        std::optional<StoredDocument> after;
        QByteArray encoded;
    };
    QList<Change> changes;
    qsizetype bytes = 0;
    // What the commit reports: its time, or, when it changed nothing, the update time of what
    // it left as it was.
    Timestamp resultTime;
};

struct DocumentEngine::GroupInFlight {
    QList<QueuedCommit> commits;
    QList<AppliedCommit> applied;
    // How many of the commits the writer took; the rest lead the next group.
    qsizetype taken = 0;
};

DocumentEngine::DocumentEngine(const Options &options, QObject *parent)
    : QObject(parent),
      m_compositeIndexes(options.compositeIndexes),
      m_indexedFields(options.fieldIndexes),
      m_maxUnindexedCandidates(options.maxUnindexedCandidates),
      m_store(openStore(options)),
      m_announcer(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_openReader([options] { return openStore(options); })
{
    movePreviousLayoutDocuments();
    migrateFieldIndexes();
    buildNewCompositeIndexes();
    startWriter(options);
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
        QTimer::singleShot(0, this, &DocumentEngine::pollForeignChanges);
    });
    m_pollTimer->start();
}

QList<IndexEntry> DocumentEngine::indexEntries(const QString &path,
                                               const std::optional<StoredDocument> &document) const
{
    if (!document)
        return {};
    const QString collection = path.left(path.lastIndexOf(u'/'));
    QList<IndexEntry> entries = m_indexedFields.entriesFor(collection, document->data);
    for (const CompositeIndex &index : m_compositeIndexes) {
        if (!index.covers(collection))
            continue;
        if (std::optional<IndexEntry> entry = index.entryFor(document->data))
            entries << std::move(*entry);
    }
    return entries;
}

void DocumentEngine::listenForAnnouncedChanges()
{
    QSqlDriver *driver = m_store->subscribeToChanges();
    if (!driver)
        return;
    m_pollTimer->setInterval(std::max(m_pollTimer->interval(), kAnnouncedPollIntervalMs));
    if (!m_announcedTimer) {
        m_announcedTimer = new QTimer(this);
        m_announcedTimer->setSingleShot(true);
        m_announcedTimer->setInterval(0);
        connect(m_announcedTimer, &QTimer::timeout, this, &DocumentEngine::pollForeignChanges);
    }
    // Our own commits were announced when they were made.
    connect(driver, &QSqlDriver::notification, this,
            [this](const QString &, QSqlDriver::NotificationSource source, const QVariant &payload) {
                const bool ours = source == QSqlDriver::SelfSource || payload.toString() == m_announcer;
                if (!ours && !m_announcedTimer->isActive())
                    m_announcedTimer->start();
            });
}

DocumentEngine::~DocumentEngine()
{
    stopWriter();
}

void DocumentEngine::startWriter(const Options &options)
{
    const auto open = [&options] { return openStore(options); };
    if (m_store->canCheckpoint())
        m_checkpointer = std::make_unique<StoreThread>(QStringLiteral("document-checkpoint"), open);
    m_writer = std::make_unique<StoreThread>(QStringLiteral("document-writer"), [&options] {
        std::unique_ptr<SqlStore> store = openStore(options);
        store->prepareForGroupWrites();
        return store;
    });
}

// A group in flight is finished first; its commits are durable then, but nobody hears of them.
// The threads are stopped before they are let go: work still queued there reaches them through
// these members.
void DocumentEngine::stopWriter()
{
    if (m_readers)
        m_readers->stop();
    if (m_writer)
        m_writer->stop();
    if (m_checkpointer)
        m_checkpointer->stop();
    m_writer.reset();
    m_checkpointer.reset();
}

// After a group on the writer thread and after a direct commit on the caller's. A checkpoint
// copies each page changed since the last one once, however often it changed; writers only
// append to the log meanwhile.
void DocumentEngine::checkpointIfDue()
{
    if (!m_checkpointer)
        return;
    const qint64 now = QDeadlineTimer::current().deadline();
    const qint64 last = m_lastCheckpointAsked.load();
    if (last != 0 && now - last < kCheckpointEveryMs)
        return;
    bool idle = false;
    if (!m_checkpointRunning.compare_exchange_strong(idle, true))
        return;
    m_lastCheckpointAsked = now;
    m_checkpointer->post([this] {
        try {
            m_checkpointer->store().checkpoint();
        } catch (const BackendError &error) {
            qCDebug(lcServer) << "log not copied back now:" << error.message();
        }
        m_checkpointRunning = false;
    });
}

bool DocumentEngine::onWriter() const
{
    return m_writer && m_writer->isCurrent();
}

int DocumentEngine::onReader() const
{
    return m_readers ? m_readers->currentReader() : -1;
}

SqlStore &DocumentEngine::store()
{
    if (onWriter())
        return m_writer->store();
    if (const int reader = onReader(); reader >= 0)
        return m_readers->store(reader);
    return *m_store;
}

DocumentEngine::ThreadReads &DocumentEngine::threadReads()
{
    const int reader = onReader();
    return reader >= 0 ? m_readerReads[size_t(reader)] : m_loopReads;
}

bool DocumentEngine::readAside(const QString &share, std::function<void()> read, QObject *context,
                               std::function<void()> done)
{
    if (!m_readers) {
        try {
            m_readers = std::make_unique<DocumentReaders>(kReaderThreads, m_openReader);
            m_readerReads.resize(size_t(kReaderThreads));
        } catch (const std::exception &error) {
            // The store cannot be opened now (a database being restarted): this read runs here
            // and answers what the store says, and the readers are opened again on the next one.
            qCDebug(lcServer).noquote() << "document readers not available now:" << error.what();
            read();
            if (context)
                done();
            return true;
        }
    }
    return m_readers->post(share, std::move(read), context, std::move(done));
}

DocumentEngine::GroupState *DocumentEngine::group()
{
    return onWriter() ? m_group.get() : nullptr;
}

void DocumentEngine::setAccessPolicy(const AccessPolicy *policy)
{
    m_policy = policy ? policy : &m_openPolicy;
}

std::optional<StoredDocument> DocumentEngine::get(const Caller &caller, const QString &path)
{
    const QString canonical = requireDocumentPath(path).toString();
    std::optional<StoredDocument> document = load(canonical);
    accessPolicy().authorizeGet(caller, canonical, document);
    return document;
}

std::optional<StoredDocument> DocumentEngine::getUnchecked(const QString &path)
{
    const QString canonical = requireDocumentPath(path).toString();
    if (const CommitOverlay *written = commitOverlay()) {
        const auto found = written->constFind(canonical);
        if (found != written->cend())
            return *found;
    }
    return load(canonical);
}

DocumentEngine::CommitOverlay *&DocumentEngine::commitOverlay()
{
    return onWriter() ? m_writerOverlay : threadReads().overlay;
}

// The stored result with the commit's own documents in place of their stored versions. Each of
// those can push at most one stored document out of a limited result.
QList<StoredDocument> DocumentEngine::queryWithOverlay(const QuerySpec &spec,
                                                       const CommitOverlay &written)
{
    const QString collection = requireCollectionPath(spec.collectionPath).toString();
    QSet<QString> paths;
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        if (QStringView(it.key()).left(it.key().lastIndexOf(u'/')) == collection)
            paths.insert(it.key());
    }
    CommitOverlay *&overlay = commitOverlay();
    CommitOverlay *const saved = std::exchange(overlay, nullptr);
    const auto restore = qScopeGuard([&overlay, saved] { overlay = saved; });
    if (paths.isEmpty())
        return queryUnchecked(spec);
    QuerySpec wider = spec;
    if (wider.limit)
        *wider.limit += paths.size();
    QList<StoredDocument> result = queryUnchecked(wider);
    result.removeIf([&paths](const StoredDocument &document) { return paths.contains(document.path); });
    for (const QString &path : std::as_const(paths)) {
        const std::optional<StoredDocument> &document = written.value(path);
        if (document && spec.matches(document->id(), document->data))
            result << *document;
    }
    spec.arrange(result, [](const StoredDocument &d) { return d.idView(); },
                 [](const StoredDocument &d) -> const QVariantMap & { return d.data; });
    return result;
}

DocumentEngine::ReadCacheScope::ReadCacheScope(DocumentEngine &engine) : m_engine(engine)
{
    ++m_engine.threadReads().scopes;
}

DocumentEngine::ReadCacheScope::~ReadCacheScope()
{
    DocumentEngine::ThreadReads &reads = m_engine.threadReads();
    if (--reads.scopes == 0)
        reads.documents.clear();
}

// A reader's scope lasts one request, which reads the database as it stands then.
void DocumentEngine::forgetCachedReads()
{
    m_loopReads.documents.clear();
}

QList<StoredDocument> DocumentEngine::getManyUnchecked(const QStringList &paths)
{
    QList<StoredDocument> found;
    QStringList unknown;
    for (const QString &path : paths) {
        const auto written = m_written.constFind(path);
        if (written == m_written.cend())
            unknown << path;
        else if (*written)
            found << **written;
    }
    for (qsizetype first = 0; first < unknown.size(); first += kPrefetchPerStatement)
        found += m_store->loadByPaths(unknown.mid(first, kPrefetchPerStatement));
    return found;
}

void DocumentEngine::rememberWritten(const AppliedCommit &commit)
{
    for (qsizetype i = 0; i < commit.paths.size(); ++i) {
        m_written.insert(commit.paths.at(i), commit.documents.at(i));
        m_writtenOrder.push_back(commit.paths.at(i));
    }
    // A path written again stays in the order twice; its older place only drops it early.
    while (qsizetype(m_writtenOrder.size()) > kWrittenKept) {
        m_written.remove(m_writtenOrder.front());
        m_writtenOrder.pop_front();
    }
}

void DocumentEngine::forgetWritten(const QStringList &paths)
{
    for (const QString &path : paths)
        m_written.remove(path);
}

std::optional<StoredDocument> DocumentEngine::load(const QString &path)
{
    if (onWriter())
        return loadInGroup(path);
    ThreadReads &reads = threadReads();
    if (reads.scopes > 0) {
        auto cached = reads.documents.constFind(path);
        if (cached == reads.documents.cend())
            cached = reads.documents.insert(path, loadFromStore(store(), path));
        return *cached;
    }
    return loadFromStore(store(), path);
}

std::optional<StoredDocument> DocumentEngine::loadFromStore(SqlStore &store, const QString &path)
{
    if (m_storeReadObserver)
        m_storeReadObserver(path);
    return store.load(path);
}

// Within a group written in batches, what the group read or staged; the rules and the later
// commits of the group read through here.
std::optional<StoredDocument> DocumentEngine::loadInGroup(const QString &path)
{
    if (!m_group)
        return loadFromStore(m_writer->store(), path);
    auto found = m_group->documents.constFind(path);
    if (found == m_group->documents.cend()) {
        const std::optional<StoredDocument> stored = loadFromStore(m_writer->store(), path);
        found = m_group->documents.insert(path, {stored, stored, {}, false});
    }
    return found->current;
}

QList<StoredDocument> DocumentEngine::query(const Caller &caller, const QuerySpec &query)
{
    query.validate();
    if (!caller.isServer())
        requireUnreservedPath(query.collectionPath);
    accessPolicy().authorizeQuery(caller, query);
    return queryUnchecked(query);
}

qint64 DocumentEngine::count(const Caller &caller, const QuerySpec &spec)
{
    spec.validate();
    if (!caller.isServer())
        requireUnreservedPath(spec.collectionPath);
    accessPolicy().authorizeQuery(caller, spec);
    QuerySpec query = spec;
    query.collectionPath = requireCollectionPath(spec.collectionPath).toString();
    const qint64 limit = query.limit.value_or(std::numeric_limits<qint64>::max());
    SqlStore &reader = store();
    const CountPlan plan = planCount(
        query, m_compositeIndexes,
        [&reader](const QByteArray &key) { return reader.storesWhole(key); }, m_indexedFields);
    switch (plan.source) {
    case CountPlan::Source::Collection:
        return reader.countCollection(query.collectionPath, limit);
    case CountPlan::Source::Index:
        return reader.countIndexRows(plan.lookup, limit);
    case CountPlan::Source::None:
        break;
    }
    return queryUnchecked(query).size();
}

// Pages of the index in result order until the limit is reached: only the rows whose key merges
// values, or whose document holds another type than a range asks for, cost a further page.
QList<StoredDocument> DocumentEngine::readInIndexOrder(SqlStore &reader, const QuerySpec &query,
                                                       const IndexLookup &lookup, bool descending)
{
    const qint64 wanted = query.limit.value_or(0);
    QList<StoredDocument> found;
    qint64 skip = 0;
    qint64 pageSize = std::max<qint64>(wanted, 1);
    while (found.size() < wanted) {
        const OrderedPaths page = reader.orderedPaths(lookup, descending, skip, pageSize);
        for (qsizetype first = 0; first < page.paths.size(); first += kPrefetchPerStatement) {
            QList<StoredDocument> documents =
                reader.loadByPaths(page.paths.mid(first, kPrefetchPerStatement));
            documents.removeIf([&](const StoredDocument &document) {
                return !query.matches(document.id(), document.data);
            });
            found += documents;
        }
        if (page.last)
            break;
        skip += page.rows;
        pageSize = std::min<qint64>(pageSize * 2, kMaxOrderedPage);
    }
    return found;
}

QList<StoredDocument> DocumentEngine::queryUnchecked(const QuerySpec &spec)
{
    if (const CommitOverlay *written = commitOverlay(); written && !written->isEmpty())
        return queryWithOverlay(spec, *written);
    // A query inside a group sees what the group's earlier commits wrote.
    writeStaged();
    QuerySpec query = spec;
    query.collectionPath = requireCollectionPath(spec.collectionPath).toString();
    SqlStore &reader = store();
    const QueryPlan plan = planQuery(
        query,
        [&reader](const IndexLookup &lookup, qint64 limit) {
            return reader.countIndexRows(lookup, limit);
        },
        m_compositeIndexes, m_indexedFields);
    if (!plan.unindexed.isEmpty()) {
        const bool byIndex = plan.source == QueryPlan::Source::Index;
        requireFewUnindexedCandidates(reader, query, byIndex ? &plan.lookup : nullptr, plan.unindexed);
    }
    QList<StoredDocument> candidates;
    switch (plan.source) {
    case QueryPlan::Source::OrderedIndex:
        candidates = readInIndexOrder(reader, query, plan.lookup, plan.descending);
        break;
    case QueryPlan::Source::Collection:
        candidates = reader.loadCollection(query.collectionPath);
        break;
    case QueryPlan::Source::Index:
        candidates = plan.alsoRequired.isEmpty()
                         ? reader.loadByIndex(plan.lookup)
                         : reader.loadByIndexes(QList<IndexLookup>{plan.lookup} + plan.alsoRequired);
        break;
    case QueryPlan::Source::DocumentIds:
        candidates = reader.loadByPaths(plan.paths);
        break;
    }
    if (plan.source != QueryPlan::Source::OrderedIndex) {
        candidates.removeIf([&](const StoredDocument &document) {
            return !query.matches(document.id(), document.data);
        });
    }
    query.arrange(candidates, [](const StoredDocument &d) { return d.idView(); },
                  [](const StoredDocument &d) -> const QVariantMap & { return d.data; });
    return candidates;
}

// A condition on a field without an index costs a read of every candidate the other conditions
// leave: refused once that is more than a bound, so that no client reads a large collection
// whole by asking for a field nobody declared.
void DocumentEngine::requireFewUnindexedCandidates(SqlStore &reader, const QuerySpec &query,
                                                   const IndexLookup *driver,
                                                   const QList<FieldPath> &unindexed)
{
    const qint64 bound = m_maxUnindexedCandidates;
    const qint64 candidates = driver ? reader.countIndexRows(*driver, bound + 1)
                                     : reader.countCollection(query.collectionPath, bound + 1);
    if (candidates <= bound)
        return;
    QStringList fields;
    for (const FieldPath &field : unindexed)
        fields << field.toDisplayString();
    const QString collectionId = query.collectionPath.section(u'/', -1);
    throw BackendError(ErrorCode::FailedPrecondition,
                       u"La query su %1 dovrebbe leggere piu' di %2 documenti senza indice: "
                       u"serve un indice di %3 su %4"_s.arg(query.collectionPath)
                           .arg(bound)
                           .arg(collectionId, fields.join(u", ")));
}

CommitResult DocumentEngine::commit(const Caller &caller, const QList<Write> &writes)
{
    const QList<Write> checked = checkedWrites(caller, writes);
    for (int attempt = 1;; ++attempt) {
        try {
            return commitOnce(caller, checked);
        } catch (const WriteConflict &) {
            if (attempt == kCommitAttempts)
                throw tooManyConflicts();
        }
        waitBeforeRetry(attempt);
    }
}

CommitResult DocumentEngine::commitOnce(const Caller &caller, const QList<Write> &writes)
{
    forgetCachedReads();
    const auto forgetWhatItRead = qScopeGuard([this] { forgetCachedReads(); });
    const Timestamp now = m_store->beginWrite(Timestamp::now());
    try {
        // Each write is judged on its own, and each judgement asks who the caller is: their
        // users document is read once for the whole commit, inside its transaction.
        const auto judged = [&] {
            const ReadCacheScope readOnce(*this);
            return prepareCommit(caller, writes, now);
        };
        const AppliedCommit applied = storeCommit(judged(), now);
        if (applied.sequence != 0)
            m_store->announceChanges(m_announcer);
        m_store->commitWrite();
        checkpointIfDue();
        publish(applied);
        return {applied.resultTime};
    } catch (...) {
        m_store->rollbackWrite();
        throw;
    }
}

// Commit times only grow, also across processes, so an update time identifies a version.
Timestamp DocumentEngine::nextCommitTime(Timestamp after) const
{
    const Timestamp now = Timestamp::now();
    return now <= after ? Timestamp::fromMicros(after.micros() + 1) : now;
}

// Reads, preconditions, sentinels and the access policy: whatever refuses a commit does so here,
// before any of its rows is written.
DocumentEngine::PreparedCommit DocumentEngine::prepareCommit(const Caller &caller,
                                                             const QList<Write> &writes,
                                                             Timestamp now)
{
    QHash<QString, PendingDocument> pending;
    QStringList order;
    // Each write is judged by the state the earlier ones leave, as its sentinels are.
    CommitOverlay written;
    CommitOverlay *&overlay = commitOverlay();
    overlay = &written;
    const auto noOverlay = qScopeGuard([&overlay] { overlay = nullptr; });
    for (const Write &write : writes) {
        auto it = pending.find(write.path);
        if (it == pending.end()) {
            std::optional<StoredDocument> stored = load(write.path);
            it = pending.insert(write.path, PendingDocument{stored, stored, false});
            order << write.path;
        }
        // Judged before its precondition, so that a refusal never tells what is stored.
        if (write.kind == Write::Kind::Check) {
            accessPolicy().authorizeGet(caller, write.path, it->after);
            checkPrecondition(write, it->after);
            continue;
        }
        const std::optional<QVariantMap> data = applyWrite(write, it->after, now);
        accessPolicy().authorizeWrite(caller, write, it->after, data);
        checkPrecondition(write, it->after);
        it->touched = true;
        if (!data) {
            it->after.reset();
        } else {
            StoredDocument next;
            next.path = write.path;
            next.data = *data;
            next.createTime = it->after ? it->after->createTime : now;
            next.updateTime = now;
            it->after = std::move(next);
        }
        written.insert(write.path, it->after);
    }
    QList<AccessPolicy::Change> changes;
    for (const QString &path : std::as_const(order)) {
        const PendingDocument &doc = pending.value(path);
        if (doc.touched)
            changes.append({path, doc.before, doc.after});
    }
    accessPolicy().authorizeCommit(caller, changes);

    PreparedCommit prepared;
    prepared.resultTime = now;
    std::optional<Timestamp> latestUnchanged;
    for (const QString &path : std::as_const(order)) {
        const PendingDocument &doc = pending.value(path);
        if (!doc.touched || (!doc.before && !doc.after))
            continue;
        // Written as it was: no new version, no news for listeners, the old update time.
        if (doc.before && doc.after && sameStoredData(doc.before->data, doc.after->data)) {
            latestUnchanged = std::max(latestUnchanged.value_or(Timestamp()), doc.before->updateTime);
            continue;
        }
        QByteArray encoded;
        if (doc.after) {
            requireStorableShape(doc.after->data, kMaxDocumentValues);
            encoded = encodeDocument(doc.after->data);
            if (encoded.size() > kMaxDocumentBytes)
                throw BackendError(ErrorCode::InvalidArgument,
                                   u"Il documento supera la dimensione massima di 1 MiB."_s);
        }
        prepared.bytes += encoded.size();
        prepared.changes.append({path, doc.before, doc.after, std::move(encoded)});
    }
    if (prepared.changes.isEmpty() && latestUnchanged)
        prepared.resultTime = *latestUnchanged;
    return prepared;
}

DocumentEngine::AppliedCommit DocumentEngine::storeCommit(const PreparedCommit &commit,
                                                          Timestamp now)
{
    AppliedCommit applied{now, {}, {}, 0, commit.bytes, commit.resultTime};
    for (const PreparedCommit::Change &change : commit.changes) {
        applied.paths << change.path;
        applied.documents << change.after;
    }
    // Staged commits get their change log entries with the rest of the group.
    if (group()) {
        stage(commit);
        return applied;
    }
    QList<DocumentWrite> writes;
    writes.reserve(commit.changes.size());
    for (const PreparedCommit::Change &change : commit.changes) {
        writes.append({change.path, change.after, change.encoded,
                       indexEntries(change.path, change.before),
                       indexEntries(change.path, change.after)});
    }
    store().writeDocuments(writes);
    if (!applied.paths.isEmpty())
        store().appendChanges({applied.paths}, {now}, [&applied](const QList<qint64> &sequences) {
            applied.sequence = sequences.constFirst();
        });
    return applied;
}

void DocumentEngine::enqueueCommit(const Caller &caller, const QList<Write> &writes,
                                   QObject *context, CommitCallback done)
{
    QueuedCommit queued{caller, {}, context ? context : this, std::move(done), {}, {}};
    try {
        queued.writes = checkedWrites(caller, writes);
    } catch (const BackendError &error) {
        queued.invalid = error;
    }
    m_queue.push_back(std::move(queued));
    scheduleFlush();
}

qsizetype DocumentEngine::unansweredCommitCount() const
{
    return qsizetype(m_queue.size()) + (m_inFlight ? m_inFlight->commits.size() : 0);
}

void DocumentEngine::scheduleFlush()
{
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    // Whatever arrives before the next turn of the event loop joins the group.
    QTimer::singleShot(0, this, &DocumentEngine::flushQueue);
}

void DocumentEngine::flushQueue()
{
    m_flushScheduled = false;
    if (m_inFlight || m_queue.empty())
        return;
    const auto size = std::min<qsizetype>(qsizetype(m_queue.size()), kMaxCommitsPerGroup);
    m_inFlight = std::make_unique<GroupInFlight>();
    GroupInFlight *work = m_inFlight.get();
    work->commits.reserve(size);
    for (qsizetype i = 0; i < size; ++i) {
        work->commits.append(std::move(m_queue.front()));
        m_queue.pop_front();
    }
    m_writer->post([this, work] {
        work->taken = writeGroup(work->commits, work->applied);
        QMetaObject::invokeMethod(this, &DocumentEngine::finishGroup, Qt::QueuedConnection);
    });
}

// Back on the event loop once the writer made a group durable.
void DocumentEngine::finishGroup()
{
    const std::unique_ptr<GroupInFlight> done = std::move(m_inFlight);
    QList<QueuedCommit> &group = done->commits;
    // Commits past the byte limit lead the next group.
    while (group.size() > done->taken) {
        m_queue.push_front(std::move(group.last()));
        group.removeLast();
    }
    forgetCachedReads();
    QStringList paths;
    for (const AppliedCommit &commit : std::as_const(done->applied)) {
        noteOwnChange(commit);
        rememberWritten(commit);
        paths += commit.paths;
    }
    // Only now, with no group in flight, are all of our own change log entries known.
    if (std::exchange(m_pollDeferred, false))
        pollForeignChanges();
    // The writer goes on with the next group while this one's changes go out.
    flushQueue();
    if (!paths.isEmpty())
        Q_EMIT documentsChanged(paths);
    for (const QueuedCommit &commit : std::as_const(group)) {
        if (commit.context)
            commit.done(commit.outcome);
    }
}

// Returns how many commits of the group it took; each of those has its outcome.
qsizetype DocumentEngine::writeGroup(QList<QueuedCommit> &group, QList<AppliedCommit> &applied)
{
    const auto failAll = [&](const BackendError &error) {
        applied.clear();
        for (QueuedCommit &commit : group)
            commit.outcome = {std::nullopt, commit.invalid ? *commit.invalid : error};
        return group.size();
    };
    GroupMode mode = GroupMode::Batched;
    for (int attempt = 1;; ++attempt) {
        try {
            return writeGroupOnce(group, applied, mode);
        } catch (const BatchWriteFailed &failure) {
            qCDebug(lcServer) << "writing the group again commit by commit:" << failure.error.message();
            mode = GroupMode::OneByOne;
            continue;
        } catch (const WriteConflict &) {
            if (attempt >= kCommitAttempts)
                return failAll(tooManyConflicts());
        } catch (const BackendError &error) {
            return failAll(error);
        } catch (const std::exception &error) {
            // The details stay in the log: they may name files or database internals.
            qCWarning(lcServer) << "a group of commits failed:" << error.what();
            return failAll(BackendError(ErrorCode::Internal,
                                        QStringLiteral("Errore interno del server")));
        }
        waitBeforeRetry(attempt);
    }
}

qsizetype DocumentEngine::writeGroupOnce(QList<QueuedCommit> &group, QList<AppliedCommit> &applied,
                                         GroupMode mode)
{
    applied.clear();
    const Timestamp first = m_writer->store().beginWrite(Timestamp::now());
    const auto endGroup = qScopeGuard([this] { m_group.reset(); });
    try {
        Isolation isolation = group.size() == 1 ? Isolation::Alone : Isolation::Savepoint;
        if (mode == GroupMode::Batched) {
            m_group = std::make_unique<GroupState>();
            prefetch(group);
            if (isolation == Isolation::Savepoint)
                isolation = Isolation::Staged;
        }
        Timestamp now = first;
        qsizetype bytes = 0;
        qsizetype taken = 0;
        for (; taken < group.size() && bytes < kMaxGroupBytes; ++taken) {
            QueuedCommit &commit = group[taken];
            commit.outcome = {std::nullopt, commit.invalid};
            if (commit.invalid)
                continue;
            const std::optional<AppliedCommit> done = writeInGroup(commit, now, isolation);
            if (!done)
                continue;
            commit.outcome.result = CommitResult{done->resultTime};
            bytes += done->bytes;
            applied << *done;
            now = nextCommitTime(now);
        }
        // The rest of the group goes to the database with its commit.
        m_writer->store().deferWrites();
        logStaged(applied);
        const bool changed = std::any_of(applied.cbegin(), applied.cend(),
                                         [](const AppliedCommit &c) { return !c.paths.isEmpty(); });
        if (applied.size() > 1)
            m_writer->store().setLastCommitTime(applied.constLast().commitTime);
        if (changed)
            m_writer->store().announceChanges(m_announcer);
        if (mode == GroupMode::Batched)
            asBatch([this] { m_writer->store().commitWrite(); });
        else
            m_writer->store().commitWrite();
        ++m_groupsWritten;
        checkpointIfDue();
        return taken;
    } catch (...) {
        m_writer->store().rollbackWrite();
        applied.clear();
        throw;
    }
}

// nullopt when the commit was refused or failed; its outcome then says why. A commit alone in
// its transaction fails with it. A staged commit is refused before it stages anything, so the
// others need no protection from it; written at once, it writes inside a savepoint.
std::optional<DocumentEngine::AppliedCommit> DocumentEngine::writeInGroup(QueuedCommit &commit,
                                                                          Timestamp now,
                                                                          Isolation isolation)
{
    if (isolation == Isolation::Alone)
        return storeCommit(prepareCommit(commit.caller, commit.writes, now), now);
    const bool savepoint = isolation == Isolation::Savepoint;
    if (savepoint)
        m_writer->store().setSavepoint();
    try {
        AppliedCommit applied = storeCommit(prepareCommit(commit.caller, commit.writes, now), now);
        if (savepoint)
            m_writer->store().releaseSavepoint();
        return applied;
    } catch (const WriteConflict &) {
        throw;
    } catch (const BackendError &error) {
        // The database is out of reach: the transaction is gone, with every commit in it.
        if (error.code() == ErrorCode::Unavailable)
            throw;
        commit.outcome.error = error;
    }
    if (savepoint) {
        m_writer->store().rollbackToSavepoint();
        m_writer->store().releaseSavepoint();
    }
    return std::nullopt;
}

// The documents the group writes, and the users documents the rules judge its callers by, in a
// few reads instead of one or two per commit.
void DocumentEngine::prefetch(const QList<QueuedCommit> &group)
{
    QSet<QString> wanted;
    for (const QueuedCommit &commit : group) {
        for (const Write &write : commit.writes)
            wanted.insert(write.path);
        if (commit.caller.kind == Caller::Kind::User && !commit.caller.uid.isEmpty())
            wanted.insert(u"users/" % commit.caller.uid);
    }
    // Read inside the group's transaction, never from what the event loop remembers: another
    // instance may have changed them since.
    const QStringList paths(wanted.cbegin(), wanted.cend());
    for (const QString &path : paths)
        m_group->documents.insert(path, {});
    for (qsizetype first = 0; first < paths.size(); first += kPrefetchPerStatement) {
        const QList<StoredDocument> found =
            m_writer->store().loadByPaths(paths.mid(first, kPrefetchPerStatement));
        for (const StoredDocument &document : found)
            m_group->documents.insert(document.path, {document, document, {}, false});
    }
}

void DocumentEngine::stage(const PreparedCommit &commit)
{
    for (const PreparedCommit::Change &change : commit.changes) {
        GroupState::Document &document = m_group->documents[change.path];
        if (!document.dirty) {
            document.dirty = true;
            m_group->dirty << change.path;
        }
        document.current = change.after;
        document.encoded = change.encoded;
    }
}

void DocumentEngine::writeStaged()
{
    if (!group() || m_group->dirty.isEmpty())
        return;
    QList<DocumentWrite> writes;
    writes.reserve(m_group->dirty.size());
    for (const QString &path : std::as_const(m_group->dirty)) {
        const GroupState::Document &document = m_group->documents[path];
        // Made and removed again within the group.
        if (!document.stored && !document.current)
            continue;
        writes.append({path, document.current, document.encoded, indexEntries(path, document.stored),
                       indexEntries(path, document.current)});
    }
    asBatch([&] { m_writer->store().writeDocuments(writes); });
    for (const QString &path : std::as_const(m_group->dirty)) {
        GroupState::Document &document = m_group->documents[path];
        document.stored = document.current;
        document.dirty = false;
    }
    m_group->dirty.clear();
}

// The staged rows, then one change log entry per commit that changed anything, in commit order.
void DocumentEngine::logStaged(QList<AppliedCommit> &applied)
{
    if (!group())
        return;
    writeStaged();
    QList<QStringList> changes;
    QList<Timestamp> times;
    QList<qsizetype> logged;
    for (qsizetype i = 0; i < applied.size(); ++i) {
        if (applied.at(i).paths.isEmpty())
            continue;
        changes << applied.at(i).paths;
        times << applied.at(i).commitTime;
        logged << i;
    }
    // The numbers may come only with the commit; `applied` lives until then.
    const auto numbered = [&applied, logged](const QList<qint64> &sequences) {
        for (qsizetype i = 0; i < logged.size(); ++i)
            applied[logged.at(i)].sequence = sequences.at(i);
    };
    asBatch([&] { m_writer->store().appendChanges(changes, times, numbered); });
}

void DocumentEngine::noteOwnChange(const AppliedCommit &commit)
{
    if (commit.paths.isEmpty())
        return;
    if (commit.sequence == m_lastSeenChange + 1)
        m_lastSeenChange = commit.sequence;
    else
        m_ownChanges.insert(commit.sequence);
}

void DocumentEngine::publish(const AppliedCommit &commit)
{
    noteOwnChange(commit);
    rememberWritten(commit);
    if (!commit.paths.isEmpty())
        Q_EMIT documentsChanged(commit.paths);
}

void DocumentEngine::pollForeignChanges()
{
    // The change log may already hold the entries of the group in flight, which are our own.
    if (m_inFlight) {
        m_pollDeferred = true;
        return;
    }
    try {
        const qint64 version = m_store->dataVersion();
        if (version == m_lastVersion)
            return;
        m_lastVersion = version;
        const bool missedSome = m_store->prunedBelow() > m_lastSeenChange + 1;
        QStringList paths;
        const QList<ChangeRecord> changes = m_store->changesAfter(m_lastSeenChange);
        for (const ChangeRecord &change : changes) {
            m_lastSeenChange = std::max(m_lastSeenChange, change.sequence);
            if (!m_ownChanges.remove(change.sequence))
                paths += change.paths;
        }
        m_ownChanges.removeIf([this](qint64 sequence) { return sequence <= m_lastSeenChange; });
        forgetCachedReads();
        forgetWritten(paths);
        if (missedSome) {
            m_written.clear();
            m_writtenOrder.clear();
            Q_EMIT documentsChanged({});
        } else if (!paths.isEmpty()) {
            Q_EMIT documentsChanged(paths);
        }
    } catch (const BackendError &error) {
        qCDebug(lcServer) << "change log not readable now:" << error.message();
    }
}

} // namespace tarvio
