#include "server/engine/sql_dialect.h"

#include <QSqlError>

namespace tarvio {

namespace {
// Advisory lock numbers, the same in every instance.
constexpr auto kSchemaLock = "7361726169";
constexpr auto kWriterQueueLock = "7361726170";

const QString kDocumentColumns = QStringLiteral("d.path, d.data, d.create_time, d.update_time");

QString placeholders(int count)
{
    QStringList marks;
    marks.reserve(count);
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(u',');
}

// `rowCount` rows of five values.
QString rowsOfFive(int rowCount)
{
    QStringList rows;
    rows.reserve(rowCount);
    for (int i = 0; i < rowCount; ++i)
        rows << QStringLiteral("(?, ?, ?, ?, ?)");
    return rows.join(u',');
}
} // namespace

// Where documents are keyed by collection and path, statements that name documents bind the
// collection first; elsewhere the path alone is the key.
QString SqlDialect::documentKey() const
{
    return keyedByCollection() ? QStringLiteral("d.parent = ? AND ") : QString();
}

QString SqlDialect::indexedKey() const
{
    return keyedByCollection() ? QStringLiteral("(d.parent, d.path)") : QStringLiteral("d.path");
}

QString SqlDialect::indexedColumns() const
{
    return keyedByCollection() ? QStringLiteral("f.parent, f.path") : QStringLiteral("f.path");
}

QString SqlDialect::indexedDocuments() const
{
    return indexedKey() % u" IN (SELECT " % indexedColumns();
}

QString SqlDialect::selectDocument() const
{
    return u"SELECT " % kDocumentColumns % u" FROM documents d WHERE " % documentKey() % u"d.path = ?";
}

QString SqlDialect::selectCollection() const
{
    return u"SELECT " % kDocumentColumns % u" FROM documents d WHERE d.parent = ? ORDER BY d.path";
}

QString SqlDialect::deleteDocuments(int pathCount) const
{
    return u"DELETE FROM documents AS d WHERE " % documentKey() % u"d.path IN (" % placeholders(pathCount)
           % u')';
}

QString SqlDialect::deleteIndexEntries(int rowCount) const
{
    // Each row spelt out, so that both databases take every value's type from its column.
    QStringList rows;
    rows.reserve(rowCount);
    for (int i = 0; i < rowCount; ++i)
        rows << QStringLiteral("(parent = ? AND field = ? AND kind = ? AND key = ? AND path = ?)");
    return u"DELETE FROM field_index WHERE " % rows.join(QStringLiteral(" OR "));
}

QString SqlDialect::insertChanges(int rowCount) const
{
    const bool timed = logsCommitTimes();
    QStringList rows;
    rows.reserve(rowCount);
    for (int i = 0; i < rowCount; ++i)
        rows << (timed ? QStringLiteral("(?, ?)") : QStringLiteral("(?)"));
    const QString columns = timed ? QStringLiteral("(paths, commit_time)") : QStringLiteral("(paths)");
    const QString returning = changeNumbersAreRowids() ? QString() : QStringLiteral(" RETURNING seq");
    return u"INSERT INTO change_log " % columns % u" VALUES " % rows.join(u',') % returning;
}

QString SqlDialect::selectMeta() const
{
    return QStringLiteral("SELECT value FROM engine_meta WHERE name = ?");
}

QString SqlDialect::selectChangesAfter() const
{
    return QStringLiteral("SELECT seq, paths FROM change_log WHERE seq > ? ORDER BY seq");
}

QString SqlDialect::selectLatestChange() const
{
    return QStringLiteral("SELECT COALESCE(MAX(seq), 0) FROM change_log");
}

QString SqlDialect::deleteChangesBelow() const
{
    return QStringLiteral("DELETE FROM change_log WHERE seq < ?");
}

QString SqlDialect::setSavepoint() const
{
    return QStringLiteral("SAVEPOINT group_commit");
}

QString SqlDialect::releaseSavepoint() const
{
    return QStringLiteral("RELEASE SAVEPOINT group_commit");
}

QString SqlDialect::rollbackToSavepoint() const
{
    return QStringLiteral("ROLLBACK TO SAVEPOINT group_commit");
}

// The paths are found first and the documents read by path: a document's data never passes
// through a sort or a temporary table, and IN names a document once however many of its rows
// matched. The caller puts the documents in order.
QString SqlDialect::selectByIndexKeys(int keyCount) const
{
    return u"SELECT " % kDocumentColumns
           % u" FROM documents d WHERE " % indexedDocuments()
           % u" FROM field_index f WHERE f.parent = ? AND f.field = ? AND f.kind = ? AND f.key IN ("
           % placeholders(keyCount) % u"))";
}

QString SqlDialect::selectByIndexIntersection(const QList<int> &keyCounts) const
{
    QStringList parts;
    for (int keyCount : keyCounts)
        parts << u"SELECT " % indexedColumns()
                 % u" FROM field_index f WHERE f.parent = ? AND f.field = ? AND f.kind = ? AND f.key IN ("
                 % placeholders(keyCount) % u")";
    return u"SELECT " % kDocumentColumns % u" FROM documents d WHERE " % indexedKey() % u" IN ("
           % parts.join(QStringLiteral(" INTERSECT ")) % u")";
}

QString SqlDialect::selectByIndexRange(bool highInclusive) const
{
    return u"SELECT " % kDocumentColumns
           % u" FROM documents d WHERE " % indexedDocuments()
           % u" FROM field_index f WHERE f.parent = ? AND f.field = ? AND f.kind = ? AND f.key >= ?"
             u" AND f.key "
           % (highInclusive ? u"<=" : u"<") % u" ?)";
}

namespace {
QString keyInRanges(const QList<bool> &highInclusive)
{
    QStringList ranges;
    for (bool inclusive : highInclusive)
        ranges << (inclusive ? QStringLiteral("(f.key >= ? AND f.key <= ?)")
                             : QStringLiteral("(f.key >= ? AND f.key < ?)"));
    return u'(' % ranges.join(QStringLiteral(" OR ")) % u')';
}
} // namespace

QString SqlDialect::selectByIndexRanges(const QList<bool> &highInclusive) const
{
    return u"SELECT " % kDocumentColumns
           % u" FROM documents d WHERE " % indexedDocuments()
           % u" FROM field_index f WHERE f.parent = ? AND f.field = ? AND f.kind = ? AND "
           % keyInRanges(highInclusive) % u')';
}

QString SqlDialect::countIndexRanges(const QList<bool> &highInclusive) const
{
    return u"SELECT count(*) FROM (SELECT 1 FROM field_index f"
           u" WHERE f.parent = ? AND f.field = ? AND f.kind = ? AND "
           % keyInRanges(highInclusive) % u" LIMIT ?) bounded";
}

QString SqlDialect::countIndexKeys(int keyCount) const
{
    return u"SELECT count(*) FROM (SELECT 1 FROM field_index f"
           u" WHERE f.parent = ? AND f.field = ? AND f.kind = ? AND f.key IN ("
           % placeholders(keyCount) % u") LIMIT ?) bounded";
}

QString SqlDialect::countIndexRange(bool highInclusive) const
{
    const QString comparison = highInclusive ? QStringLiteral("<=") : QStringLiteral("<");
    return u"SELECT count(*) FROM (SELECT 1 FROM field_index f"
           u" WHERE f.parent = ? AND f.field = ? AND f.kind = ? AND f.key >= ? AND f.key "
           % comparison % u" ? LIMIT ?) bounded";
}

QString SqlDialect::selectByPaths(int pathCount) const
{
    return u"SELECT " % kDocumentColumns % u" FROM documents d WHERE " % documentKey() % u"d.path IN ("
           % placeholders(pathCount) % u") ORDER BY d.path";
}

QString SqlDialect::selectCollectionGroup() const
{
    return u"SELECT " % kDocumentColumns % u" FROM documents d WHERE d.parent = ? OR d.parent LIKE ?";
}

QString SqlDialect::selectCollectionGroupPage() const
{
    return u"SELECT " % kDocumentColumns
           % u" FROM documents d WHERE (d.parent = ? OR d.parent LIKE ?) AND (d.parent, d.path) > (?, ?)"
             u" ORDER BY d.parent, d.path LIMIT ?";
}

QString SqlDialect::countCollection() const
{
    return QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM documents d WHERE d.parent = ?"
                          " LIMIT ?) bounded");
}

QString SqlDialect::selectOrderedIndexPaths(bool highInclusive, bool descending) const
{
    const QString direction = descending ? QStringLiteral(" DESC") : QString();
    return QStringLiteral("SELECT f.path, f.key FROM field_index f"
                          " WHERE f.parent = ? AND f.field = ? AND f.kind = ? AND f.key >= ?"
                          " AND f.key ")
           % (highInclusive ? u"<=" : u"<") % u" ? ORDER BY f.key" % direction % u", f.path"
           % direction % u" LIMIT ? OFFSET ?";
}

QString SqlDialect::selectIndexTies(bool descending) const
{
    return QStringLiteral("SELECT f.path FROM field_index f"
                          " WHERE f.parent = ? AND f.field = ? AND f.kind = ? AND f.key = ?"
                          " AND f.path ")
           % (descending ? u"<" : u">") % u" ? ORDER BY f.path" % (descending ? u" DESC" : u"");
}

QStringList SqliteDialect::connectionSetup() const
{
    return {
        QStringLiteral("PRAGMA journal_mode=WAL"),
        // A returned commit survives a power loss, not only a crash of the process.
        QStringLiteral("PRAGMA synchronous=FULL"),
        QStringLiteral("PRAGMA temp_store=MEMORY"),
        // The engine's checkpoint thread copies the log back as it goes, but while commits keep
        // coming its passive checkpoints never catch up, and SQLite writes the log from its start
        // again only once all of it is copied back. A connection that commits therefore finishes
        // the copy itself every 1000 pages, SQLite's own default: the log is then reused, where a
        // log that only grew made every commit's flush also write the file's new size.
        QStringLiteral("PRAGMA wal_autocheckpoint=1000"),
    };
}

QStringList SqliteDialect::groupWriterSetup() const
{
    // The index pages a group of commits touches lie all over the file. With the default 2 MB
    // most were read again from the system for every group.
    return {QStringLiteral("PRAGMA cache_size=-16384")};
}

QStringList SqliteDialect::schema() const
{
    return {
        createDocuments(),
        QStringLiteral("CREATE TABLE IF NOT EXISTS field_index ("
                       " parent TEXT NOT NULL, field TEXT NOT NULL, kind INTEGER NOT NULL,"
                       " key BLOB NOT NULL, path TEXT NOT NULL,"
                       " PRIMARY KEY (parent, field, kind, key, path)) WITHOUT ROWID"),
        // Rows of a document are found through its own fields (see SqlStore::replaceIndex), so
        // no second index by path is kept. The change log needs no AUTOINCREMENT: only its
        // oldest rows are ever deleted, so numbers never come back.
        // Each row keeps its commit's time: a write learns the last one there, where a row of
        // engine_meta rewritten by every commit cost a page of the log each time.
        QStringLiteral("CREATE TABLE IF NOT EXISTS change_log ("
                       " seq INTEGER PRIMARY KEY, paths BLOB NOT NULL, commit_time INTEGER)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS engine_meta ("
                       " name TEXT PRIMARY KEY, value INTEGER NOT NULL)"),
    };
}

// Databases written before kept the last commit time in engine_meta alone. Adding a column only
// changes the schema, whatever the table holds; the rows logged before it read NULL, and the
// meta value they left still bounds the next commit time from below.
QString SqliteDialect::commitTimeColumnMissing() const
{
    return QStringLiteral("SELECT count(*) = 0 FROM pragma_table_info('change_log')"
                          " WHERE name = 'commit_time'");
}

QString SqliteDialect::addCommitTimeColumn() const
{
    return QStringLiteral("ALTER TABLE change_log ADD COLUMN commit_time INTEGER");
}

// One index, by collection and then path, finds a document by its path (its collection is a part
// of it) and reads a collection in order, so that a write changes two B-trees, the table and that
// index, where a key on the path beside an index by collection made three. The table keeps its
// rowid: new documents are appended to it, and its leaves hold whole documents, which a table
// ordered by the key (WITHOUT ROWID) would split all over the file, making the server's group
// writes slower.
QString SqliteDialect::createDocuments()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS documents ("
                          " parent TEXT NOT NULL, path TEXT NOT NULL, data BLOB NOT NULL,"
                          " create_time INTEGER NOT NULL, update_time INTEGER NOT NULL,"
                          " UNIQUE (parent, path))");
}

// The layout written before kept a table keyed by path beside an index by collection.
QString SqliteDialect::previousLayoutFound() const
{
    return QStringLiteral("SELECT count(*) FROM sqlite_master"
                          " WHERE type = 'index' AND name = 'documents_by_parent'");
}

// The old table is set aside as it is and its documents are moved over in transactions of
// their own (see movePreviousDocuments()), so that opening a large database never holds one
// transaction that grows with it.
QStringList SqliteDialect::leavePreviousLayout() const
{
    return {QStringLiteral("DROP INDEX documents_by_parent"),
            QStringLiteral("ALTER TABLE documents RENAME TO documents_previous"), createDocuments()};
}

QString SqliteDialect::countPreviousDocumentsTable() const
{
    return QStringLiteral("SELECT count(*) FROM sqlite_master"
                          " WHERE type = 'table' AND name = 'documents_previous'");
}

QStringList SqliteDialect::movePreviousDocuments() const
{
    // A document written since, by an instance that moved its part first, stays as written.
    return {QStringLiteral("INSERT OR IGNORE INTO documents (parent, path, data, create_time, update_time)"
                           " SELECT parent, path, data, create_time, update_time FROM documents_previous"
                           " ORDER BY rowid LIMIT ?"),
            QStringLiteral("DELETE FROM documents_previous WHERE rowid IN"
                           " (SELECT rowid FROM documents_previous ORDER BY rowid LIMIT ?)")};
}

QString SqliteDialect::upsertDocuments(int rowCount) const
{
    return u"INSERT INTO documents (path, parent, data, create_time, update_time) VALUES "
           % rowsOfFive(rowCount)
           % u" ON CONFLICT(parent, path) DO UPDATE SET data = excluded.data,"
             u" create_time = excluded.create_time, update_time = excluded.update_time";
}

QString SqliteDialect::insertIndexEntries(int rowCount) const
{
    return u"INSERT OR IGNORE INTO field_index (parent, field, kind, key, path) VALUES "
           % rowsOfFive(rowCount);
}

QString SqliteDialect::upsertMeta() const
{
    return QStringLiteral("INSERT INTO engine_meta (name, value) VALUES (?, ?)"
                          " ON CONFLICT(name) DO UPDATE SET value = excluded.value");
}

QString SqliteDialect::lastCommitTime() const
{
    return QStringLiteral("SELECT MAX(COALESCE((SELECT value FROM engine_meta WHERE name = ?), 0),"
                          " COALESCE((SELECT commit_time FROM change_log ORDER BY seq DESC LIMIT 1), 0))");
}

QString SqliteDialect::raiseMeta() const
{
    return QStringLiteral("INSERT INTO engine_meta (name, value) VALUES (?, ?)"
                          " ON CONFLICT(name) DO UPDATE SET value = MAX(engine_meta.value, excluded.value)");
}

QString SqliteDialect::advanceMeta() const
{
    return QStringLiteral("INSERT INTO engine_meta (name, value) VALUES (?, ?)"
                          " ON CONFLICT(name) DO UPDATE"
                          " SET value = MAX(engine_meta.value + 1, excluded.value) RETURNING value");
}

SqlDialect::Failure SqliteDialect::classify(const QSqlError &error) const
{
    const QString text = error.text();
    const bool busy = text.contains(u"locked", Qt::CaseInsensitive)
                      || text.contains(u"busy", Qt::CaseInsensitive);
    return busy ? Failure::Unavailable : Failure::Internal;
}

QStringList PostgresDialect::connectionSetup() const
{
    // libpq prints notices and warnings straight to stderr. Those the engine causes are expected:
    // "already exists, skipping" on every start, "no transaction in progress" for the ROLLBACK
    // after a COMMIT that failed.
    return {QStringLiteral("SET client_min_messages = error")};
}

QStringList PostgresDialect::schema() const
{
    // CREATE ... IF NOT EXISTS is not safe against itself in two sessions at once; the lock,
    // held to the end of the transaction, makes instances starting together take turns.
    // Text columns sort as bytes ("C"), the order SQLite gives and the protocol expects.
    return {
        u"SELECT pg_advisory_xact_lock(" % QLatin1String(kSchemaLock) % u')',
        // A heap table: its rows are found through the key on the path; the collection's index
        // gives the order of a collection.
        QStringLiteral("CREATE TABLE IF NOT EXISTS documents ("
                       " path TEXT COLLATE \"C\" PRIMARY KEY, parent TEXT COLLATE \"C\" NOT NULL,"
                       " data BYTEA NOT NULL, create_time BIGINT NOT NULL,"
                       " update_time BIGINT NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS documents_by_parent ON documents(parent, path)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS field_index ("
                       " parent TEXT COLLATE \"C\" NOT NULL, field BYTEA NOT NULL,"
                       " kind INTEGER NOT NULL, key BYTEA NOT NULL,"
                       " path TEXT COLLATE \"C\" NOT NULL,"
                       " PRIMARY KEY (parent, field, kind, key, path))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS change_log ("
                       " seq BIGSERIAL PRIMARY KEY, paths BYTEA NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS engine_meta ("
                       " name TEXT COLLATE \"C\" PRIMARY KEY, value BIGINT NOT NULL)"),
    };
}

// Every commit writes the last commit time, so writers never run side by side anyway. Without
// a queue, a writer that lost would try again while the winner is already inside its next
// commit, and could lose every time; the lock, taken before the transaction and so before its
// snapshot, makes the writers of all instances take turns. Conflicts remain possible with
// writers that bypass the engine, and are retried.
QStringList PostgresDialect::beginWrite() const
{
    return {u"SELECT pg_advisory_lock(" % QLatin1String(kWriterQueueLock) % u')',
            QStringLiteral("BEGIN ISOLATION LEVEL SERIALIZABLE")};
}

QStringList PostgresDialect::commitWrite() const
{
    return {QStringLiteral("COMMIT"),
            u"SELECT pg_advisory_unlock(" % QLatin1String(kWriterQueueLock) % u')'};
}

QStringList PostgresDialect::rollbackWrite() const
{
    // Unlocking a lock not held only warns, which a half-done beginWrite() relies on.
    return {QStringLiteral("ROLLBACK"),
            u"SELECT pg_advisory_unlock(" % QLatin1String(kWriterQueueLock) % u')'};
}

QString PostgresDialect::upsertDocuments(int rowCount) const
{
    // A statement may name each document once only: callers write every path once.
    return u"INSERT INTO documents (path, parent, data, create_time, update_time) VALUES "
           % rowsOfFive(rowCount)
           % u" ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data,"
             u" create_time = EXCLUDED.create_time, update_time = EXCLUDED.update_time";
}

QString PostgresDialect::insertIndexEntries(int rowCount) const
{
    // Cut keys (maxIndexKeyBytes) can make two rows of one document the same.
    return u"INSERT INTO field_index (parent, field, kind, key, path) VALUES " % rowsOfFive(rowCount)
           % u" ON CONFLICT DO NOTHING";
}

QString PostgresDialect::upsertMeta() const
{
    return QStringLiteral("INSERT INTO engine_meta (name, value) VALUES (?, ?)"
                          " ON CONFLICT (name) DO UPDATE SET value = EXCLUDED.value");
}

QString PostgresDialect::advanceMeta() const
{
    return QStringLiteral("INSERT INTO engine_meta (name, value) VALUES (?, ?)"
                          " ON CONFLICT (name) DO UPDATE"
                          " SET value = GREATEST(engine_meta.value + 1, EXCLUDED.value) RETURNING value");
}

QString PostgresDialect::dataVersion() const
{
    // Commits are numbered in the order they become visible (see DocumentEngine::applyCommit),
    // so the highest number moves exactly when someone committed a change.
    return selectLatestChange();
}

int PostgresDialect::maxIndexKeyBytes() const
{
    // A B-tree row holds at most about 2700 bytes, parent and path included.
    return 1024;
}

QVariant PostgresDialect::boundFieldName(const QString &canonical) const
{
    // Map keys may hold U+0000, which a TEXT column refuses.
    return canonical.toUtf8();
}

SqlDialect::Failure PostgresDialect::classify(const QSqlError &error) const
{
    const QString state = error.nativeErrorCode();
    // serialization_failure, deadlock_detected
    if (state == u"40001" || state == u"40P01")
        return Failure::Conflict;
    // connection_exception; admin_shutdown, crash_shutdown, cannot_connect_now and the other
    // operator interventions that end the session
    if (state.startsWith(u"08") || state.startsWith(u"57P")
        || error.type() == QSqlError::ConnectionError)
        return Failure::ConnectionLost;
    // insufficient_resources: the session goes on
    if (state.startsWith(u"53"))
        return Failure::Unavailable;
    return Failure::Internal;
}

} // namespace tarvio
