/*
 * Opens one SQLite database through the C API and runs statements on it, turning a failed open,
 * exec, prepare or step into a std::runtime_error. The constructor sets up the connection, and
 * prepare() hands out Statement objects that borrow its handle, so they must be destroyed before
 * the RawSqlite that made them. A statement is bound first, then read with next() and the column
 * getters, or driven to its end by run().
 */
#include "raw_sqlite.h"

#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace tarvio::bench {

namespace {
[[noreturn]] void fail(sqlite3 *db, const char *what)
{
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}
} // namespace

RawSqlite::RawSqlite(const QString &file)
{
    if (sqlite3_open_v2(file.toUtf8().constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        fail(m_db, "open");
    // The same settings the engine's SQLite dialect and connection use.
    sqlite3_busy_timeout(m_db, 15000);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    exec("PRAGMA temp_store=MEMORY");
}

RawSqlite::~RawSqlite()
{
    sqlite3_close(m_db);
}

void RawSqlite::exec(const char *sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(m_db, sql);
}

std::unique_ptr<RawSqlite::Statement> RawSqlite::prepare(const char *sql)
{
    return std::make_unique<Statement>(m_db, sql);
}

RawSqlite::Statement::Statement(sqlite3 *db, const char *sql) : m_db(db)
{
    if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK)
        fail(db, sql);
}

RawSqlite::Statement::~Statement()
{
    sqlite3_finalize(m_statement);
}

RawSqlite::Statement &RawSqlite::Statement::bind(int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy, needed because utf8 is destroyed when this
    // method returns.
    sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    return *this;
}

RawSqlite::Statement &RawSqlite::Statement::bind(int index, const QByteArray &blob)
{
    sqlite3_bind_blob(m_statement, index, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
    return *this;
}

RawSqlite::Statement &RawSqlite::Statement::bind(int index, qint64 number)
{
    sqlite3_bind_int64(m_statement, index, number);
    return *this;
}

bool RawSqlite::Statement::next()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    // Done on failure as well as at the end, so the statement can be run again. A reset keeps the
    // bound values until they are bound anew.
    sqlite3_reset(m_statement);
    if (result != SQLITE_DONE)
        fail(m_db, "step");
    return false;
}

void RawSqlite::Statement::run()
{
    while (next()) {
    }
}

QString RawSqlite::Statement::text(int column) const
{
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    // The text is fetched before its length, so the byte count is that of the UTF-8 form.
    return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column));
}

QByteArray RawSqlite::Statement::blob(int column) const
{
    const auto *bytes = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
    return QByteArray(bytes, sqlite3_column_bytes(m_statement, column));
}

qint64 RawSqlite::Statement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

} // namespace tarvio::bench
