#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace tarvio::bench {

// The yardstick for the engine: the sqlite3 C API with nothing on top, set up with the same
// durability as the engine's connection (WAL, synchronous=FULL).
class RawSqlite {
public:
    class Statement {
    public:
        Statement(sqlite3 *db, const char *sql);
        ~Statement();
        Statement(const Statement &) = delete;
        Statement &operator=(const Statement &) = delete;

        Statement &bind(int index, const QString &text);
        Statement &bind(int index, const QByteArray &blob);
        Statement &bind(int index, qint64 number);
        // Steps to the next row; false when there is none. Resets itself after the last row.
        bool next();
        void run();
        QString text(int column) const;
        QByteArray blob(int column) const;
        qint64 integer(int column) const;

    private:
        sqlite3 *m_db;
        sqlite3_stmt *m_statement = nullptr;
    };

    explicit RawSqlite(const QString &file);
    ~RawSqlite();
    RawSqlite(const RawSqlite &) = delete;
    RawSqlite &operator=(const RawSqlite &) = delete;

    void exec(const char *sql);
    std::unique_ptr<Statement> prepare(const char *sql);

private:
    sqlite3 *m_db = nullptr;
};

} // namespace tarvio::bench
