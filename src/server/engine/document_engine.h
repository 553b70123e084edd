#pragma once

#include "server/engine/access_policy.h"
#include "server/engine/composite_index.h"

#include "protocol/backend_error.h"
#include "protocol/caller.h"
#include "protocol/query_spec.h"
#include "protocol/stored_document.h"
#include "protocol/write.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace tarvio {

class DocumentReaders;
class SqlStore;
struct IndexEntry;
struct IndexLookup;
class StoreThread;

// The document database: documents kept as CBOR in SQL rows, with an order-preserving field
// index so that queries read only matching rows. Several processes may open one SQLite file, or
// several server instances one PostgreSQL database; each notices the others' commits through a
// change log.
class DocumentEngine : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString databaseFile;
        // How often another process's commits are looked for. PostgreSQL announces commits, so
        // there this is only a fallback and never more often than once a second.
        int changePollIntervalMs = 200;
        // libpq "host=... port=... dbname=... user=... password=..." or a postgresql:// URL;
        // when set, databaseFile is not used.
        QString postgresConnection = {};
        // Kept up to date by every write; built for the stored documents on open when new.
        QList<CompositeIndex> compositeIndexes = declaredCompositeIndexes();
        // The fields with single-field index rows, per collection; a database written with
        // other declarations has its rows brought in line on open.
        QList<FieldIndexes> fieldIndexes = declaredFieldIndexes();
        // A query with a condition no index serves may check at most this many candidates;
        // beyond that it is refused, naming the index it needs.
        qint64 maxUnindexedCandidates = 20000;
    };

    // Throws BackendError(Unavailable) when the database cannot be opened, InvalidArgument for a
    // malformed postgresConnection.
    explicit DocumentEngine(const Options &options, QObject *parent = nullptr);
    ~DocumentEngine() override;

    // Not owned; must outlive the engine. nullptr restores open access.
    void setAccessPolicy(const AccessPolicy *policy);

    std::optional<StoredDocument> get(const Caller &caller, const QString &path);
    QList<StoredDocument> query(const Caller &caller, const QuerySpec &query);
    qint64 count(const Caller &caller, const QuerySpec &query);
    // All writes or none; preconditions are checked inside the same database transaction.
    CommitResult commit(const Caller &caller, const QList<Write> &writes);

    // What a queued commit came to: its result, or why it was refused or failed.
    struct CommitOutcome {
        std::optional<CommitResult> result;
        std::optional<BackendError> error;
    };
    using CommitCallback = std::function<void(const CommitOutcome &)>;
    // At most this many queued commits, or commits storing this many bytes, share a transaction.
    static constexpr int kMaxCommitsPerGroup = 64;
    static constexpr qsizetype kMaxGroupBytes = 4 * 1024 * 1024;
    // The same as commit(), for callers that can wait: commits queued meanwhile are written
    // together, in one database transaction with one flush to disk, by a thread of the engine
    // with a connection of its own, while the event loop goes on. A group starts at the next
    // turn of the event loop, or when the group before it is durable. Each commit keeps its own
    // commit time and change-log entry, in the order they were queued, and sees what the
    // commits before it wrote; one that is refused or fails is undone alone. `done` runs from
    // the event loop once the group is durable, in queue order, and not at all when `context` is
    // gone by then.
    void enqueueCommit(const Caller &caller, const QList<Write> &writes, QObject *context,
                       CommitCallback done);
    // Queued or being written, and not answered yet.
    qsizetype unansweredCommitCount() const;
    // Transactions written for queued commits so far, however many commits each held.
    quint64 groupsWritten() const { return m_groupsWritten; }

    // Reads for listeners: the same as get/query, already authorised per listener.
    QList<StoredDocument> queryUnchecked(const QuerySpec &query);
    std::optional<StoredDocument> getUnchecked(const QString &path);
    // Those of these documents that exist, read in a few statements. Documents this engine
    // wrote lately come as it wrote them, unless news came of another's commit to them: what a
    // round of listeners reads right after the commits that caused it. From the event loop only:
    // a group reads inside its own transaction instead.
    QList<StoredDocument> getManyUnchecked(const QStringList &paths);
    const AccessPolicy &accessPolicy() const { return *m_policy.load(); }

    // Reads that grow with what they read (a large document or result, read, judged and
    // encoded) run here instead of on the event loop: `read` runs on one of the engine's reader
    // threads, whose get, query and count (and the rules' reads) go to a database connection of
    // that thread's own, then `done` runs on the event loop, unless `context` is gone by then.
    // Reads start in turns round the shares (companies) that ask, at most kReaderThreads at a
    // time; the threads open on the first read. `read` must not touch `context`. False, with
    // nothing run, when `share` already has DocumentReaders::kMaxWaitingPerShare reads waiting.
    static constexpr int kReaderThreads = 2;
    bool readAside(const QString &share, std::function<void()> read, QObject *context, std::function<void()> done);

    // Told the path of each document read from the database as one document, on the thread that
    // reads it: what the read caches spare does not show here. For tests that count what a
    // request reads; set it before any read, or clear it with nullptr.
    using StoreReadObserver = std::function<void(const QString &path)>;
    void observeStoreReads(StoreReadObserver observer) { m_storeReadObserver = std::move(observer); }

    // While one exists, a document read again is served from memory until the next commit of
    // this engine or news of another's: for work that reads the same few documents many times
    // over, such as judging many listeners by the rules. Scopes nest.
    class ReadCacheScope {
    public:
        explicit ReadCacheScope(DocumentEngine &engine);
        ~ReadCacheScope();
        ReadCacheScope(const ReadCacheScope &) = delete;
        ReadCacheScope &operator=(const ReadCacheScope &) = delete;

    private:
        DocumentEngine &m_engine;
    };

Q_SIGNALS:
    // Paths of documents written by a commit of this or another process. An empty list means
    // that anything may have changed (the change log was pruned past what was last seen).
    void documentsChanged(const QStringList &paths);

private:
    struct PreparedCommit;
    struct GroupState;
    struct GroupInFlight;
    // How a group reaches the database: staged in memory and written in a few statements, or
    // each commit on its own inside a savepoint, which tells which commit a database error
    // concerns.
    enum class GroupMode { Batched, OneByOne };
    enum class Isolation { Alone, Staged, Savepoint };
    struct AppliedCommit {
        Timestamp commitTime;
        QStringList paths;
        // What the commit left at each path, in the same order.
        QList<std::optional<StoredDocument>> documents;
        qint64 sequence = 0;
        qsizetype bytes = 0;
        // What the caller is told (see PreparedCommit).
        Timestamp resultTime;
    };
    struct QueuedCommit {
        Caller caller;
        QList<Write> writes;
        QPointer<QObject> context;
        CommitCallback done;
        // Refused before it was queued: malformed writes.
        std::optional<BackendError> invalid;
        CommitOutcome outcome;
    };
    void buildNewCompositeIndexes();
    void movePreviousLayoutDocuments();
    void migrateFieldIndexes();
    void migrateFieldIndexes(const FieldIndexes &declaration, qint64 &inTransaction);
    QList<IndexEntry> indexEntries(const QString &path, const std::optional<StoredDocument> &document) const;
    QList<StoredDocument> readInIndexOrder(SqlStore &reader, const QuerySpec &query,
                                           const IndexLookup &lookup, bool descending);
    void startWriter(const Options &options);
    void stopWriter();
    void checkpointIfDue();
    bool onWriter() const;
    // The index of the calling reader thread, or -1.
    int onReader() const;
    // The connection of the calling thread: the writer's, a reader's or the event loop's.
    SqlStore &store();
    // What the writer's current group staged; never seen from the event loop.
    GroupState *group();
    CommitResult commitOnce(const Caller &caller, const QList<Write> &writes);
    Timestamp nextCommitTime(Timestamp after) const;
    std::optional<StoredDocument> load(const QString &path);
    std::optional<StoredDocument> loadFromStore(SqlStore &store, const QString &path);
    std::optional<StoredDocument> loadInGroup(const QString &path);
    void forgetCachedReads();
    // What the commit being prepared on this thread has written so far, by path, for the rules
    // that judge its later writes; nullptr outside of that.
    using CommitOverlay = QHash<QString, std::optional<StoredDocument>>;
    CommitOverlay *&commitOverlay();
    // What reads on the event loop, or on one reader thread, see besides the database: the
    // documents read while a ReadCacheScope is open there, and the commit being prepared.
    struct ThreadReads {
        int scopes = 0;
        QHash<QString, std::optional<StoredDocument>> documents;
        CommitOverlay *overlay = nullptr;
    };
    ThreadReads &threadReads();
    QList<StoredDocument> queryWithOverlay(const QuerySpec &spec, const CommitOverlay &written);
    PreparedCommit prepareCommit(const Caller &caller, const QList<Write> &writes, Timestamp now);
    AppliedCommit storeCommit(const PreparedCommit &commit, Timestamp now);
    void scheduleFlush();
    void flushQueue();
    void finishGroup();
    qsizetype writeGroup(QList<QueuedCommit> &group, QList<AppliedCommit> &applied);
    qsizetype writeGroupOnce(QList<QueuedCommit> &group, QList<AppliedCommit> &applied,
                             GroupMode mode);
    std::optional<AppliedCommit> writeInGroup(QueuedCommit &commit, Timestamp now,
                                              Isolation isolation);
    void prefetch(const QList<QueuedCommit> &group);
    void stage(const PreparedCommit &commit);
    void writeStaged();
    void logStaged(QList<AppliedCommit> &applied);
    void noteOwnChange(const AppliedCommit &commit);
    void rememberWritten(const AppliedCommit &commit);
    void forgetWritten(const QStringList &paths);
    void publish(const AppliedCommit &commit);
    void pollForeignChanges();
    void listenForAnnouncedChanges();

    void requireFewUnindexedCandidates(SqlStore &reader, const QuerySpec &query,
                                       const IndexLookup *driver, const QList<FieldPath> &unindexed);

    QList<CompositeIndex> m_compositeIndexes;
    IndexedFields m_indexedFields;
    qint64 m_maxUnindexedCandidates = 0;
    std::unique_ptr<SqlStore> m_store;
    OpenAccessPolicy m_openPolicy;
    std::atomic<const AccessPolicy *> m_policy = &m_openPolicy;
    // Sent with this engine's announcements, which its own listening connection then skips.
    QString m_announcer;
    // The writer thread, with its own connection, and its current group's staged state.
    std::unique_ptr<StoreThread> m_writer;
    std::unique_ptr<GroupState> m_group;
    // Copies the SQLite log back into the file, so that the writer never waits for that.
    std::unique_ptr<StoreThread> m_checkpointer;
    std::atomic<bool> m_checkpointRunning = false;
    // When a checkpoint was last asked for, in milliseconds of the monotonic clock; the first
    // commit asks at once.
    std::atomic<qint64> m_lastCheckpointAsked = 0;
    // Handed to the writer; the event loop touches it again only once the writer is done.
    std::unique_ptr<GroupInFlight> m_inFlight;
    // A look at other processes' commits that waited for the group in flight.
    bool m_pollDeferred = false;
    QTimer *m_pollTimer = nullptr;
    // Announcements that arrive together are read as one.
    QTimer *m_announcedTimer = nullptr;
    qint64 m_lastVersion = 0;
    qint64 m_lastSeenChange = 0;
    // Change log entries of our own commits, already announced when they were made.
    QSet<qint64> m_ownChanges;
    std::deque<QueuedCommit> m_queue;
    // One per thread that prepares commits: the writer's, and the event loop's for commit().
    CommitOverlay *m_writerOverlay = nullptr;
    ThreadReads m_loopReads;
    // What the reader threads open their connections with; they start on the first read aside.
    std::function<std::unique_ptr<SqlStore>()> m_openReader;
    std::unique_ptr<DocumentReaders> m_readers;
    std::vector<ThreadReads> m_readerReads;
    // The latest documents of our own commits, oldest first, for getManyUnchecked.
    static constexpr qsizetype kWrittenKept = 4096;
    QHash<QString, std::optional<StoredDocument>> m_written;
    std::deque<QString> m_writtenOrder;
    bool m_flushScheduled = false;
    StoreReadObserver m_storeReadObserver;
    std::atomic<quint64> m_groupsWritten = 0;
};

} // namespace tarvio
