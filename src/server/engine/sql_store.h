#pragma once

#include "protocol/backend_error.h"
#include "protocol/stored_document.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QVariant>
#include <QSqlDatabase>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QSqlDriver;
class QSqlError;

namespace tarvio {

class PostgresBinaryStatements;
class SqliteStatements;

class SqlDialect;

// Where a PostgreSQL database is, read from a libpq "host=... port=... dbname=... user=...
// password=..." string or a postgresql:// URL.
struct PostgresConnection {
    QString host;
    int port = -1;
    QString database;
    QString user;
    QString password;
    // Other libpq keywords as "key=value", e.g. sslmode=require.
    QStringList options;

    // Throws BackendError(InvalidArgument) for text that is neither form.
    static PostgresConnection parse(const QString &text);
    // For messages and logs: everything but the password.
    QString describe() const;
};

// The database gave up a write transaction for a concurrent one; running it again may succeed.
class WriteConflict : public BackendError {
public:
    using BackendError::BackendError;
};

// One field-index row: the order-preserving key of a field's value, or of one element of an
// array held in that field.
struct IndexEntry {
    // Composite: the row of a CompositeIndex, `field` being its name.
    enum class Kind { Value = 0, ArrayElement = 1, Composite = 2 };
    QString field; // FieldPath::canonical()
    Kind kind = Kind::Value;
    QByteArray key;
};

// Which index rows a query reads: given keys, or a key range.
struct IndexLookup {
    QString parent;
    QString field;
    IndexEntry::Kind kind = IndexEntry::Kind::Value;
    QList<QByteArray> keys;           // when not empty: key IN keys
    QByteArray low, high;             // otherwise: low <= key < high (high exclusive)
    bool highInclusive = false;
    // When not empty (and `keys` is): low <= key < high for one of these pairs.
    QList<std::pair<QByteArray, QByteArray>> ranges;
};

// A document as a commit, or a group of commits, leaves it.
struct DocumentWrite {
    QString path;
    std::optional<StoredDocument> document; // nullopt: removed
    QByteArray encoded;                     // of document->data
    // What indexEntriesFor() gave for the data stored until now, and for the new data.
    QList<IndexEntry> storedEntries;
    QList<IndexEntry> entries;
};

// Paths read from the index in key order, one page of them.
struct OrderedPaths {
    QStringList paths;
    // The index rows the page took, ties included: where the next page starts.
    qint64 rows = 0;
    // No rows are left past this page.
    bool last = false;
};

struct ChangeRecord {
    qint64 sequence = 0;
    QStringList paths;
};

// The SQL side of the engine. All statement text lives in the dialect, so the same code runs
// on every supported database.
//
// A database server may go away (restart, failover, a dropped network link). Calls made while
// it cannot be reached throw BackendError(Unavailable); the next call outside a write
// transaction opens a new connection, and a read whose connection turns out to be gone is run
// once more on a new one. Statements of a write transaction never reconnect: the transaction
// went with the connection.
class SqlStore {
public:
    // Throws BackendError(Unavailable) when the database cannot be opened or prepared.
    explicit SqlStore(const QString &sqliteFile);
    explicit SqlStore(const PostgresConnection &connection);
    ~SqlStore();

    std::optional<StoredDocument> load(const QString &path);
    QList<StoredDocument> loadCollection(const QString &parent);
    QList<StoredDocument> loadByIndex(const IndexLookup &lookup);
    // Documents that every one of these key lookups names.
    QList<StoredDocument> loadByIndexes(const QList<IndexLookup> &lookups);
    QList<StoredDocument> loadByPaths(const QStringList &paths);
    // The index rows `lookup` reads, counted no further than `limit`.
    qint64 countIndexRows(const IndexLookup &lookup, qint64 limit);
    // The documents of a collection, counted no further than `limit`.
    qint64 countCollection(const QString &parent, qint64 limit);
    // Up to `count` paths of the range `lookup` (keys are ignored) in key order, then path order,
    // from the `skip`-th row on; a full page also takes the rows whose key equals its last one,
    // since stored keys may merge values that the exact order tells apart.
    OrderedPaths orderedPaths(const IndexLookup &lookup, bool descending, qint64 skip, qint64 count);
    // Whether the index stores this key as it is (a longer key is cut, see SqlDialect).
    bool storesWhole(const QByteArray &key) const;
    // The documents of every collection with this id, wherever it lies.
    QList<StoredDocument> loadCollectionGroup(const QString &collectionId);
    // Up to `count` documents of every collection with this id, in the order of their
    // collection's path, then their own, from the first after the document `after` on. `last` gets the last path the page went through, also when it
    // took none of its documents (another collection's id may match the pattern), and is left
    // as it was at the end.
    QList<StoredDocument> loadCollectionGroupPage(const QString &collectionId, const QString &after,
                                                  qint64 count, QString *last);
    // How many documents the table of the layout written before still holds, or -1 when there
    // is no such table.
    qint64 previousLayoutDocuments();
    // Inside a write: moves up to `count` documents out of that table into the documents table,
    // drops it once it is empty, and returns how many it still holds (0 also when it is gone).
    qint64 movePreviousLayoutDocuments(qint64 count);
    // Index rows added to a stored document, e.g. those of a new index.
    void addIndexEntries(const QString &path, const QList<IndexEntry> &entries);
    // Index rows of a stored document taken away; rows it does not have are no matter.
    void removeIndexEntries(const QString &path, const QList<IndexEntry> &entries);

    // A write transaction that excludes other writers, also in other processes. Any statement
    // in it, the commit included, may throw WriteConflict. Returns the transaction's first
    // commit time: `earliest`, or just after the last one stored when that is not earlier, and
    // stores it. Commit times only grow, also across processes.
    Timestamp beginWrite(Timestamp earliest);
    void commitWrite();
    void rollbackWrite();
    // From here to the end of the write, statements that only write wait and go to the server
    // with the next read or with the commit, in one round trip (on PostgreSQL; elsewhere each
    // runs at once). A failure of one of them then surfaces there.
    void deferWrites();
    // Inside a write: what follows setSavepoint() is kept by releaseSavepoint() or undone alone
    // by rollbackToSavepoint(), the rest of the transaction staying as it was.
    void setSavepoint();
    void releaseSavepoint();
    void rollbackToSavepoint();

    // The last commit time the transaction used, when it used more than the first.
    void setLastCommitTime(Timestamp time);
    // Stores and removes the documents and brings their index rows up to date, many rows per
    // statement. Each path at most once.
    void writeDocuments(const QList<DocumentWrite> &writes);
    // One change-log row per list of paths, in order, each with its commit's time; `numbered`
    // gets their sequence numbers, at once or, while writes are deferred, when they are sent.
    using Numbered = std::function<void(const QList<qint64> &sequences)>;
    void appendChanges(const QList<QStringList> &pathsPerCommit, const QList<Timestamp> &commitTimes,
                       Numbered numbered);
    // Tells other instances, once the write is committed, that the change log grew. Once per
    // transaction is enough, however many changes it appended. `announcer` comes back with the
    // announcement, so that an engine knows its own connections' news.
    void announceChanges(const QString &announcer);

    // Changes by any process: a counter that moves when another connection committed.
    qint64 dataVersion();
    // The driver that signals other connections' commits as they happen, or nullptr when the
    // database has no such channel and dataVersion() must be polled.
    QSqlDriver *subscribeToChanges();
    QList<ChangeRecord> changesAfter(qint64 sequence);
    qint64 latestChange();
    // Sequence numbers below this were pruned from the change log.
    qint64 prunedBelow();

    // Counters of the engine kept in the database; 0 for one never set.
    qint64 metaValue(const QString &name);
    void setMetaValue(const QString &name, qint64 value);

    // Settings for the connection that writes groups of commits.
    void prepareForGroupWrites();

    // Whether the database file has a write-ahead log that checkpoint() copies back.
    bool canCheckpoint() const;
    void checkpoint();

    // Called after a lost connection was replaced by a new one: announcements sent meanwhile
    // were missed, and the driver subscribeToChanges() returns is a new one.
    void setReconnectedHandler(std::function<void()> handler);

private:
    class Statements;
    SqlStore(std::unique_ptr<SqlDialect> dialect, const QString &description);
    void open();
    void prepareSchema();
    bool isConnected() const;
    void ensureConnected();
    void reconnect();
    void dropConnection();
    template<class Work>
    auto retryingOnLostConnection(Work work) -> decltype(work());
    Timestamp beginWriteOnce(Timestamp earliest);
    Timestamp beginWriteInOneRoundTrip(PostgresBinaryStatements &binary, Timestamp earliest);
    Timestamp beginWriteDirectly(SqliteStatements &sqlite, Timestamp earliest);
    Timestamp firstLoggedCommitTime(SqliteStatements &sqlite, Timestamp earliest);
    qint64 lastStoredCommitTime(SqliteStatements &sqlite);
    void storeUnloggedCommitTime();
    [[noreturn]] void fail(const QSqlError &error);
    [[noreturn]] void failLostConnection(const QString &why);
    // The write statements a commit runs, their text built once for each row count: building
    // and hashing it anew cost more than binding the row.
    enum class WriteText;
    const QString &writeText(WriteText text, int rows = 0);
    QByteArray storedKey(const QByteArray &key) const;
    QVariantList collectionKey(const QString &parent) const;
    QVariantList keyOf(const QString &path) const;
    QMap<QString, QStringList> byCollectionKey(const QStringList &paths) const;
    struct IndexRow;
    void diffIndex(const DocumentWrite &write, QList<IndexRow> &obsolete, QList<IndexRow> &missing) const;
    // The first column of each row a statement returned, as text.
    using Returned = std::function<void(const QList<QByteArray> &firstColumn)>;
    // Runs `sqlFor(rows)` on chunks of `count` rows, `columns` values each, bound by `bind`
    // after the values `leading`; `returned` gets what each statement returned.
    void runInChunks(qsizetype count, int columns, const std::function<QString(int)> &sqlFor,
                     const std::function<QVariant(qsizetype row, int column)> &bind,
                     const Returned &returned = {}, const QVariantList &leading = {});
    void execMany(const QString &sql, const QVariantList &values, const Returned &returned = {});
    void commitWithDeferredWrites();
    void sendDeferredWrites();
    // Null unless the database is PostgreSQL.
    PostgresBinaryStatements *binaryStatements();
    // Null unless the database is SQLite.
    SqliteStatements *sqliteStatements();
    // The values a lookup binds; `highInclusive` tells whether a range must include its end.
    QVariantList lookupBindings(const IndexLookup &lookup, bool *highInclusive) const;
    // The statement that reads (or counts) the rows of a lookup, and its bindings.
    QString lookupStatement(const IndexLookup &lookup, bool counting, QVariantList *bindings) const;
    QSqlQuery &statement(const QString &sql);
    QSqlQuery &run(const QString &sql, const QVariantList &bindings);
    QSqlQuery &runOnce(const QString &sql, const QVariantList &bindings);
    void execOrThrow(QSqlQuery &query);
    // For statements that cannot be prepared (transaction control).
    void execUnprepared(const QString &sql);
    QList<StoredDocument> readDocuments(QSqlQuery &query);
    std::optional<StoredDocument> loadDirectly(SqliteStatements &sqlite, const QString &path);
    qint64 readCount(const QString &sql, const QVariantList &bindings);
    void insertIndexRows(const QList<IndexRow> &rows);
    QList<IndexRow> rowsOf(const QString &path, const QList<IndexEntry> &entries) const;
    void notePruneDue(qint64 first, qint64 latest);
    void pruneChangesIfDue();

    QString m_connectionName;
    QString m_description;
    QSqlDatabase m_db;
    std::unique_ptr<SqlDialect> m_dialect;
    std::unique_ptr<Statements> m_statements;
    QHash<quint64, QString> m_writeTexts;
    std::function<void()> m_onReconnected;
    bool m_connectionLost = false;
    bool m_inWrite = false;
    bool m_subscribed = false;
    bool m_deferring = false;
    // Where the change log keeps commit times: the latest one the write transaction used, the
    // latest its change-log rows hold, and what they held when the savepoint was set.
    struct CommitTimes {
        qint64 used = 0;
        qint64 logged = 0;
        qint64 loggedAtSavepoint = 0;
    };
    CommitTimes m_commitTimes;
    // The change log is cut below this in the next write; 0 when that is not due.
    qint64 m_pruneBelow = 0;
};

} // namespace tarvio
