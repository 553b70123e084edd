/*
 * Measures plain inserts into PostgreSQL with pgbench. insertRows() composes the script, and run()
 * creates a new database with the tables, saves the script under that database's name, lets
 * pgbench execute it and counts the stored rows. As no database is used twice, each count starts
 * from an empty table. The cluster and the plan are held by reference and must outlive the object.
 */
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

// Bytes 01 ff become '\x01ff'::bytea. Hex digits contain no quote, so any content can be embedded
// without escaping.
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
    // The \set line ends at its newline, the INSERT at its semicolon. One draw of r serves the
    // path and both times: client 3 drawing 42 inserts 'appointments/p3-42' with 42 as create_time
    // and update_time. The document bytes are the same in every row, so encoding them costs
    // nothing during the run.
    const QString script =
        QStringLiteral("\\set r random(1, 1000000000000000)\n"
                       "INSERT INTO documents (path, parent, data, create_time, update_time)"
                       " VALUES (")
        + kPath + QStringLiteral(", 'appointments', ") + documentLiteral() + QStringLiteral(", :r, :r);\n");
    return run(QStringLiteral("INSERT of the row"), script, connections);
}

RawResult RawPostgresLoad::run(const QString &label, const QString &script, int connections)
{
    const QString database = createTables();
    const QString file = writeScript(database + QStringLiteral(".sql"), script);
    RawResult result;
    result.label = label;
    result.connections = connections;
    // Integer division, so `connections` must not be zero and a remainder is dropped: 1000 writes
    // over 300 connections make 3 each, 900 in all.
    const int perConnection = m_plan.writes / connections;
    result.pgbench = m_cluster.pgbench(database, file, connections, perConnection);
    // Counted in the table itself, independently of the number of transactions pgbench reports.
    result.rowsStored = m_cluster.scalar(database, QStringLiteral("SELECT count(*) FROM documents")).toLongLong();
    return result;
}

QString RawPostgresLoad::createTables()
{
    // Gives raw_load_1, raw_load_2 and so on, names that need no quoting in SQL or in a file name.
    const QString database = QStringLiteral("raw_load_%1").arg(m_nextDatabase++);
    m_cluster.createDatabase(database);
    m_cluster.execute(database, kTables);
    return database;
}

QString RawPostgresLoad::writeScript(const QString &name, const QString &text) const
{
    const QString path = QDir(m_folder).filePath(name);
    QFile file(path);
    // QFile buffers what is written; its destructor flushes and closes the file on return, before
    // run() passes the path to pgbench.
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
