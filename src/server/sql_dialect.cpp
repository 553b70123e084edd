/*
 * Produces the SQL text the store prepares and runs, and never touches a connection itself.
 * Statements in portable SQL sit in the base class, while SqliteDialect supplies the ones that
 * need SQLite syntax. Values appear as question marks that the store binds by position, and result
 * columns are read back by position too, so a change of order here must be matched in the store.
 * The store also uses the finished text as its key for prepared queries.
 */
#include "sql_dialect.h"

namespace tarvio {

namespace {
// SqlStore::readDocuments reads these as columns 0 to 3, so the order is fixed. The d prefix means
// each statement using the list must alias documents as d.
const QString kDocumentColumns = QStringLiteral("d.path, d.data, d.create_time, d.update_time");

// Three gives "?,?,?" and zero gives an empty string. The store calls the IN statements only with
// at least one value.
QString placeholders(int count)
{
    QStringList marks;
    marks.reserve(count);
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(u',');
}
} // namespace

QString SqlDialect::selectDocument() const
{
    return u"SELECT " % kDocumentColumns % u" FROM documents d WHERE d.path = ?";
}

QString SqlDialect::selectCollection() const
{
    return u"SELECT " % kDocumentColumns % u" FROM documents d WHERE d.parent = ? ORDER BY d.path";
}

QString SqlDialect::deleteDocument() const
{
    return QStringLiteral("DELETE FROM documents WHERE path = ?");
}

QString SqlDialect::deleteIndexEntries() const
{
    return QStringLiteral("DELETE FROM field_index WHERE path = ?");
}

QString SqlDialect::selectMeta() const
{
    return QStringLiteral("SELECT value FROM engine_meta WHERE name = ?");
}

QString SqlDialect::selectChangesAfter() const
{
    return QStringLiteral("SELECT seq, paths FROM change_log WHERE seq > ? ORDER BY seq");
}

// MAX over an empty table is NULL; COALESCE turns that into 0.
QString SqlDialect::selectLatestChange() const
{
    return QStringLiteral("SELECT COALESCE(MAX(seq), 0) FROM change_log");
}

// The bound itself survives: with 500 bound, row 499 goes and row 500 stays.
QString SqlDialect::deleteChangesBelow() const
{
    return QStringLiteral("DELETE FROM change_log WHERE seq < ?");
}

// DISTINCT is needed because one document can own several matching index rows, for instance an
// array holding two of the wanted keys. The text differs for each key count, so each count becomes
// a separate prepared statement.
QString SqlDialect::selectByIndexKeys(int keyCount) const
{
    return u"SELECT DISTINCT " % kDocumentColumns
           % u" FROM field_index f JOIN documents d ON d.path = f.path"
             u" WHERE f.parent = ? AND f.field = ? AND f.kind = ? AND f.key IN ("
           % placeholders(keyCount) % u") ORDER BY d.path";
}

// Binds parent, field, kind, low and high, in that order. The low end is always included; the flag
// only chooses between <= and < at the high end.
QString SqlDialect::selectByIndexRange(bool highInclusive) const
{
    return u"SELECT DISTINCT " % kDocumentColumns
           % u" FROM field_index f JOIN documents d ON d.path = f.path"
             u" WHERE f.parent = ? AND f.field = ? AND f.kind = ? AND f.key >= ? AND f.key "
           % (highInclusive ? u"<=" : u"<") % u" ? ORDER BY d.path";
}

QString SqlDialect::selectByPaths(int pathCount) const
{
    return u"SELECT " % kDocumentColumns % u" FROM documents d WHERE d.path IN ("
           % placeholders(pathCount) % u") ORDER BY d.path";
}

QStringList SqliteDialect::connectionSetup() const
{
    // FULL makes a returned commit survive a power loss, not only a crash of the process.
    return {QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=FULL"),
            QStringLiteral("PRAGMA temp_store=MEMORY")};
}

// The store runs this list on every open, hence IF NOT EXISTS; a table that is already there keeps
// its old columns. The primary key of field_index begins with parent, field, kind and key, which
// serves both the IN lookup and the range lookup, and field_index_by_path serves deletion by path.
QStringList SqliteDialect::schema() const
{
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS documents ("
                       " path TEXT PRIMARY KEY, parent TEXT NOT NULL, data BLOB NOT NULL,"
                       " create_time INTEGER NOT NULL, update_time INTEGER NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS documents_by_parent ON documents(parent, path)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS field_index ("
                       " parent TEXT NOT NULL, field TEXT NOT NULL, kind INTEGER NOT NULL,"
                       " key BLOB NOT NULL, path TEXT NOT NULL,"
                       " PRIMARY KEY (parent, field, kind, key, path)) WITHOUT ROWID"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS field_index_by_path ON field_index(path)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS change_log ("
                       " seq INTEGER PRIMARY KEY AUTOINCREMENT, paths BLOB NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS engine_meta ("
                       " name TEXT PRIMARY KEY, value INTEGER NOT NULL)"),
    };
}

// On an existing path the data and both times are replaced, create_time included, so the caller
// must pass the old creation time to keep it. The parent column is left as first inserted.
QString SqliteDialect::upsertDocument() const
{
    return QStringLiteral("INSERT INTO documents (path, parent, data, create_time, update_time)"
                          " VALUES (?, ?, ?, ?, ?) ON CONFLICT(path) DO UPDATE SET"
                          " data = excluded.data, create_time = excluded.create_time,"
                          " update_time = excluded.update_time");
}

// An array such as [1, 1] yields the same row twice; OR IGNORE skips the second instead of failing
// on the primary key.
QString SqliteDialect::insertIndexEntry() const
{
    return QStringLiteral("INSERT OR IGNORE INTO field_index (parent, field, kind, key, path)"
                          " VALUES (?, ?, ?, ?, ?)");
}

QString SqliteDialect::upsertMeta() const
{
    return QStringLiteral("INSERT INTO engine_meta (name, value) VALUES (?, ?)"
                          " ON CONFLICT(name) DO UPDATE SET value = excluded.value");
}

// The seq column is left to AUTOINCREMENT, which does not hand out a pruned number again, so
// readers can rely on numbers that only grow.
QString SqliteDialect::insertChange() const
{
    return QStringLiteral("INSERT INTO change_log (paths) VALUES (?)");
}

} // namespace tarvio
