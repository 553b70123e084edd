/*
 * Runs the dialect's statements on one SQLite connection and turns rows into documents, index
 * entries and change records. Reads and writes go through run(), which takes a cached prepared
 * query from statement(), binds by position and executes; whoever receives the query must read it
 * and then call finish(). Transaction control and dataVersion() use short-lived queries instead.
 * The write methods open no transaction themselves, so a caller that needs several of them to
 * succeed together wraps them in beginWrite() and commitWrite().
 */
#include "sql_store.h"

#include "protocol/backend_error.h"
#include "protocol/value_codec.h"
#include "sql_dialect.h"

#include <QCborArray>
#include <QCborValue>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace tarvio {

namespace {
// Change log rows kept for other processes that look for changes at intervals.
constexpr qint64 kChangesKept = 5000;
// Pruning happens only at sequence numbers divisible by this, so most appends do not pay for a
// delete and the log may outgrow the kept size by about this many rows between runs.
constexpr qint64 kPruneEvery = 500;

// The kind of failure is decided from the message text: "database is locked" becomes Unavailable,
// while a message with neither word becomes Internal.
BackendError sqlFailure(const QSqlError &error)
{
    const QString text = error.text();
    const bool busy = text.contains(u"locked", Qt::CaseInsensitive)
                      || text.contains(u"busy", Qt::CaseInsensitive);
    return BackendError(busy ? ErrorCode::Unavailable : ErrorCode::Internal,
                        u"Errore del database: " % text);
}

QByteArray encodePaths(const QStringList &paths)
{
    QCborArray array;
    for (const QString &path : paths)
        array.append(path);
    return QCborValue(array).toCbor();
}

// Bytes that do not hold a CBOR array give an empty list, and an element that is not a string
// gives an empty string; neither case throws.
QStringList decodePaths(const QByteArray &bytes)
{
    QStringList paths;
    const QCborArray array = QCborValue::fromCbor(bytes).toArray();
    for (const QCborValue &value : array)
        paths << value.toString();
    return paths;
}
} // namespace

// Prepared queries by SQL text. They are held through pointers so that the references statement()
// hands out stay valid when the hash grows and moves its entries.
class SqlStore::Statements {
public:
    QHash<QString, std::shared_ptr<QSqlQuery>> prepared;
};

// Qt keeps connections in a process-wide registry by name, and adding a name twice replaces the
// first connection; the random UUID lets several stores exist side by side.
SqlStore::SqlStore(const QString &databaseFile)
    : m_connectionName(u"tarvio-" % QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_dialect(std::make_unique<SqliteDialect>()),
      m_statements(std::make_unique<Statements>())
{
    m_db = QSqlDatabase::addDatabase(m_dialect->driverName(), m_connectionName);
    m_db.setDatabaseName(databaseFile);
    // Another process may hold the write lock for a moment; wait rather than fail.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
    if (!m_db.open())
        throw BackendError(ErrorCode::Unavailable,
                           u"Impossibile aprire il database " % databaseFile % u": "
                               % m_db.lastError().text());
    for (const QString &sql : m_dialect->connectionSetup() + m_dialect->schema()) {
        QSqlQuery query(m_db);
        if (!query.exec(sql))
            throw BackendError(ErrorCode::Unavailable,
                               u"Impossibile preparare il database: " % query.lastError().text());
    }
}

// The order matters: Qt expects no query or database handle to be using a connection when it is
// removed, so the prepared queries go first, then the member handle, then the registered name.
SqlStore::~SqlStore()
{
    m_statements.reset();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

// The same text returns the same query object, so a result must be read to its end before that
// statement is run again. A query that fails to prepare is not cached, and the next call tries
// afresh.
QSqlQuery &SqlStore::statement(const QString &sql)
{
    auto it = m_statements->prepared.find(sql);
    if (it == m_statements->prepared.end()) {
        auto query = std::make_shared<QSqlQuery>(m_db);
        // Rows are only stepped through with next(), so the driver need not keep earlier ones in
        // memory.
        query->setForwardOnly(true);
        if (!query->prepare(sql))
            throw sqlFailure(query->lastError());
        it = m_statements->prepared.insert(sql, query);
    }
    return **it;
}

void SqlStore::execOrThrow(QSqlQuery &query)
{
    if (!query.exec())
        throw sqlFailure(query.lastError());
}

// The returned query is still active and positioned before its first row.
QSqlQuery &SqlStore::run(const QString &sql, const QVariantList &bindings)
{
    QSqlQuery &query = statement(sql);
    for (int i = 0; i < bindings.size(); ++i)
        query.bindValue(i, bindings.at(i));
    execOrThrow(query);
    return query;
}

QList<StoredDocument> SqlStore::readDocuments(QSqlQuery &query)
{
    QList<StoredDocument> documents;
    while (query.next()) {
        StoredDocument document;
        document.path = query.value(0).toString();
        document.data = decodeDocument(query.value(1).toByteArray());
        document.createTime = Timestamp::fromMicros(query.value(2).toLongLong());
        document.updateTime = Timestamp::fromMicros(query.value(3).toLongLong());
        documents << std::move(document);
    }
    // Resets the statement but keeps it prepared. A select left active could hold its read
    // snapshot open and keep the WAL file from being fully checkpointed.
    query.finish();
    return documents;
}

std::optional<StoredDocument> SqlStore::load(const QString &path)
{
    QSqlQuery &query = run(m_dialect->selectDocument(), {path});
    QList<StoredDocument> found = readDocuments(query);
    if (found.isEmpty())
        return std::nullopt;
    return found.takeFirst();
}

QList<StoredDocument> SqlStore::loadCollection(const QString &parent)
{
    QSqlQuery &query = run(m_dialect->selectCollection(), {parent});
    return readDocuments(query);
}

// Non-empty keys take precedence and the range is then ignored. Binding order follows the SQL: two
// keys give parent, field, kind, key, key, and a range gives parent, field, kind, low, high.
QList<StoredDocument> SqlStore::loadByIndex(const IndexLookup &lookup)
{
    QVariantList bindings{lookup.parent, lookup.field, int(lookup.kind)};
    QString sql;
    if (!lookup.keys.isEmpty()) {
        sql = m_dialect->selectByIndexKeys(int(lookup.keys.size()));
        for (const QByteArray &key : lookup.keys)
            bindings << key;
    } else {
        sql = m_dialect->selectByIndexRange(lookup.highInclusive);
        bindings << lookup.low << lookup.high;
    }
    QSqlQuery &query = run(sql, bindings);
    return readDocuments(query);
}

// The result is ordered by path, not by the request. Unknown paths are left out and repeated ones
// come back once, so positions in the two lists do not correspond.
QList<StoredDocument> SqlStore::loadByPaths(const QStringList &paths)
{
    if (paths.isEmpty())
        return {};
    QVariantList bindings;
    for (const QString &path : paths)
        bindings << path;
    QSqlQuery &query = run(m_dialect->selectByPaths(int(paths.size())), bindings);
    return readDocuments(query);
}

// If another writer still holds the lock when the 15000 ms busy timeout ends, this throws
// Unavailable.
void SqlStore::beginWrite()
{
    QSqlQuery query(m_db);
    if (!query.exec(m_dialect->beginWrite()))
        throw sqlFailure(query.lastError());
}

void SqlStore::commitWrite()
{
    QSqlQuery query(m_db);
    if (!query.exec(m_dialect->commitWrite()))
        throw sqlFailure(query.lastError());
}

// The result of the statement is not checked, so calling this while handling another error does
// not replace that error.
void SqlStore::rollbackWrite()
{
    QSqlQuery query(m_db);
    query.exec(m_dialect->rollbackWrite());
}

// A name that was never written reads as 0, so a new database starts with commit time 0 and
// nothing pruned.
qint64 SqlStore::metaValue(const QString &name)
{
    QSqlQuery &query = run(m_dialect->selectMeta(), {name});
    const qint64 value = query.next() ? query.value(0).toLongLong() : 0;
    query.finish();
    return value;
}

void SqlStore::setMetaValue(const QString &name, qint64 value)
{
    run(m_dialect->upsertMeta(), {name, value}).finish();
}

Timestamp SqlStore::lastCommitTime()
{
    return Timestamp::fromMicros(metaValue(QStringLiteral("last_commit")));
}

void SqlStore::setLastCommitTime(Timestamp time)
{
    setMetaValue(QStringLiteral("last_commit"), time.micros());
}

// Only the encoded bytes are written; document.data is not looked at, so the caller must pass an
// encoding that matches it.
void SqlStore::storeDocument(const StoredDocument &document, const QString &parent,
                             const QByteArray &encoded)
{
    run(m_dialect->upsertDocument(), {document.path, parent, encoded,
                                      document.createTime.micros(), document.updateTime.micros()})
        .finish();
}

// No foreign key ties the tables together. Index rows left behind would match again as soon as a
// document was stored under the same path.
void SqlStore::removeDocument(const QString &path)
{
    run(m_dialect->deleteDocument(), {path}).finish();
    run(m_dialect->deleteIndexEntries(), {path}).finish();
}

// Old rows are removed first, so entries that no longer apply disappear and an empty list simply
// clears the index. The kind is stored as its enum number, which makes those numbers part of the
// database format.
void SqlStore::replaceIndex(const QString &path, const QString &parent,
                            const QList<IndexEntry> &entries)
{
    run(m_dialect->deleteIndexEntries(), {path}).finish();
    QSqlQuery &insert = statement(m_dialect->insertIndexEntry());
    for (const IndexEntry &entry : entries) {
        insert.bindValue(0, parent);
        insert.bindValue(1, entry.field);
        insert.bindValue(2, int(entry.kind));
        insert.bindValue(3, entry.key);
        insert.bindValue(4, path);
        execOrThrow(insert);
    }
    insert.finish();
}

qint64 SqlStore::appendChange(const QStringList &paths)
{
    QSqlQuery &insert = statement(m_dialect->insertChange());
    insert.bindValue(0, encodePaths(paths));
    execOrThrow(insert);
    // Must be read before finish(), which deactivates the query and with it the inserted id.
    const qint64 sequence = insert.lastInsertId().toLongLong();
    insert.finish();
    pruneChangesIfDue(sequence);
    return sequence;
}

// At 5000 nothing happens yet. At 5500 the bound is 500: rows up to 499 are deleted, 500 to 5500
// remain, and 500 is recorded for prunedBelow().
void SqlStore::pruneChangesIfDue(qint64 latest)
{
    if (latest % kPruneEvery != 0 || latest <= kChangesKept)
        return;
    const qint64 below = latest - kChangesKept;
    run(m_dialect->deleteChangesBelow(), {below}).finish();
    setMetaValue(QStringLiteral("pruned_below"), below);
}

qint64 SqlStore::dataVersion()
{
    QSqlQuery query(m_db);
    if (!query.exec(m_dialect->dataVersion()) || !query.next())
        throw sqlFailure(query.lastError());
    return query.value(0).toLongLong();
}

// Returns rows strictly after the given number, oldest first. Pruned rows are simply absent, so a
// reader must compare with prunedBelow(): if that is 500, a reader last at 499 has missed nothing,
// but one at 400 has lost 401 to 499.
QList<ChangeRecord> SqlStore::changesAfter(qint64 sequence)
{
    QSqlQuery &query = run(m_dialect->selectChangesAfter(), {sequence});
    QList<ChangeRecord> changes;
    while (query.next())
        changes << ChangeRecord{query.value(0).toLongLong(), decodePaths(query.value(1).toByteArray())};
    query.finish();
    return changes;
}

qint64 SqlStore::latestChange()
{
    QSqlQuery &query = run(m_dialect->selectLatestChange(), {});
    const qint64 latest = query.next() ? query.value(0).toLongLong() : 0;
    query.finish();
    return latest;
}

qint64 SqlStore::prunedBelow()
{
    return metaValue(QStringLiteral("pruned_below"));
}

} // namespace tarvio
