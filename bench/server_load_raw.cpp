#include "server_load_raw.h"

#include "protocol/value_codec.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace tarvio::bench {

namespace {

// The engine's tables on PostgreSQL, as its schema makes them.
const QString kTables = QStringLiteral(
    "CREATE TABLE documents (path TEXT COLLATE \"C\" PRIMARY KEY,"
    " parent TEXT COLLATE \"C\" NOT NULL, data BYTEA NOT NULL, create_time BIGINT NOT NULL,"
    " update_time BIGINT NOT NULL);"
    "CREATE INDEX documents_by_parent ON documents(parent, path);"
    "CREATE TABLE field_index (parent TEXT COLLATE \"C\" NOT NULL, field BYTEA NOT NULL,"
    " kind INTEGER NOT NULL, key BYTEA NOT NULL, path TEXT COLLATE \"C\" NOT NULL,"
    " PRIMARY KEY (parent, field, kind, key, path));"
    "CREATE TABLE change_log (seq BIGSERIAL PRIMARY KEY, paths BYTEA NOT NULL);"
    "CREATE TABLE engine_meta (name TEXT COLLATE \"C\" PRIMARY KEY, value BIGINT NOT NULL);");

// A path no two transactions share: the connection and a random number.
const QString kPath = QStringLiteral("'appointments/p' || :client_id || '-' || :r");

QString hexLiteral(const QByteArray &bytes)
{
    return QStringLiteral("'\\x") + QString::fromLatin1(bytes.toHex()) + QStringLiteral("'::bytea");
}

} // namespace

RawPostgresLoad::RawPostgresLoad(ThrowawayCluster &cluster, const LoadPlan &plan,
                                 const QString &folder)
    : m_cluster(cluster), m_plan(plan), m_folder(folder)
{
}

RawResult RawPostgresLoad::insertRows(int connections)
{
    const QString script =
        QStringLiteral("\\set r random(1, 1000000000000000)\n"
                       "INSERT INTO documents (path, parent, data, create_time, update_time)"
                       " VALUES (")
        + kPath + QStringLiteral(", 'appointments', ") + documentLiteral() + QStringLiteral(", :r, :r);\n");
    return run(QStringLiteral("INSERT of the row"), script, connections);
}

RawResult RawPostgresLoad::commitShapedRows(int connections)
{
    // Seven top-level fields: index rows in chunks of 4, 2 and 1, as the store sends them.
    const QString script =
        QStringLiteral("\\set r random(1, 1000000000000000)\n"
                       "SELECT pg_advisory_lock(7361726170);\n"
                       "BEGIN ISOLATION LEVEL SERIALIZABLE;\n"
                       "SELECT value FROM engine_meta WHERE name = 'last_commit';\n"
                       "SELECT path, data, create_time, update_time FROM documents WHERE path = ")
        + kPath + QStringLiteral(";\n"
                                 "SELECT data FROM documents WHERE path = 'users/u' || :client_id;\n"
                                 "INSERT INTO documents (path, parent, data, create_time, update_time) VALUES (")
        + kPath + QStringLiteral(", 'appointments', ") + documentLiteral()
        + QStringLiteral(", :r, :r) ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data;\n")
        + indexRows(4) + indexRows(2) + indexRows(1)
        + QStringLiteral("INSERT INTO engine_meta (name, value) VALUES ('last_commit', :r)"
                         " ON CONFLICT (name) DO UPDATE SET value = EXCLUDED.value;\n"
                         "INSERT INTO change_log (paths) VALUES (")
        + hexLiteral(QByteArray(40, 'p'))
        + QStringLiteral(") RETURNING seq;\n"
                         "SELECT pg_notify('tarvio_changes', '');\n"
                         "COMMIT;\n"
                         "SELECT pg_advisory_unlock(7361726170);\n");
    return run(QStringLiteral("engine's statements"), script, connections);
}

QString RawPostgresLoad::indexRows(int rows) const
{
    QString sql = QStringLiteral("INSERT INTO field_index (parent, field, kind, key, path) VALUES ");
    for (int row = 0; row < rows; ++row) {
        if (row > 0)
            sql += QStringLiteral(", ");
        sql += QStringLiteral("('appointments', ") + hexLiteral(QByteArray("field") + char('a' + rows + row))
               + QStringLiteral(", 0, ") + hexLiteral(QByteArray(12, char(0x40 + row))) + QStringLiteral(", ")
               + kPath + u')';
    }
    return sql + QStringLiteral(" ON CONFLICT DO NOTHING;\n");
}

RawResult RawPostgresLoad::run(const QString &label, const QString &script, int connections)
{
    const QString database = createTables();
    const QString file = writeScript(database + QStringLiteral(".sql"), script);
    RawResult result;
    result.label = label;
    result.connections = connections;
    const int perConnection = m_plan.writes / connections;
    result.pgbench = m_cluster.pgbench(database, file, connections, perConnection);
    result.rowsStored = m_cluster.scalar(database, QStringLiteral("SELECT count(*) FROM documents")).toLongLong();
    return result;
}

QString RawPostgresLoad::createTables()
{
    const QString database = QStringLiteral("raw_load_%1").arg(m_nextDatabase++);
    m_cluster.createDatabase(database);
    m_cluster.execute(database, kTables);
    return database;
}

QString RawPostgresLoad::writeScript(const QString &name, const QString &text) const
{
    const QString path = QDir(m_folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0)
        throw std::runtime_error(QString(QStringLiteral("cannot write ") + path).toStdString());
    return path;
}

QString RawPostgresLoad::documentLiteral() const
{
    // The size of the load's own documents: its first write, encoded as the engine stores it.
    return hexLiteral(encodeDocument(m_plan.document(0, 0)));
}

} // namespace tarvio::bench
