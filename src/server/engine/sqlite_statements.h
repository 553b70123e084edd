#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QList>
#include <QSqlError>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <utility>

class QSqlDriver;
struct sqlite3;
struct sqlite3_stmt;

namespace tarvio {

// Runs statements on the connection of a SQLite driver through SQLite's own interface, each one
// prepared once for the life of the connection. The driver looks every positional value up by a
// name it formats anew on each bind and hands text over as UTF-16, which SQLite then converts
// back to the file's UTF-8: on a commit with a few dozen index rows that was a fifth of its work.
// The statements must be gone before the driver closes its connection.
class SqliteStatements {
public:
    // Null when the driver is not a SQLite one.
    static std::unique_ptr<SqliteStatements> forDriver(QSqlDriver *driver);
    explicit SqliteStatements(sqlite3 *connection) : m_connection(connection) {}
    ~SqliteStatements();
    SqliteStatements(const SqliteStatements &) = delete;
    SqliteStatements &operator=(const SqliteStatements &) = delete;

    // A row of the statement select() runs, valid while its callback runs.
    class Row {
    public:
        explicit Row(sqlite3_stmt *statement) : m_statement(statement) {}
        QByteArray blob(int column) const;
        // The column as text, in the file's UTF-8.
        QByteArray utf8(int column) const;
        QString text(int column) const;
        qint64 integer(int column) const;

    private:
        sqlite3_stmt *m_statement;
    };

    // Runs `sql`, whose values are marked `?`, with `values`, bound as the driver binds them:
    // QString as text, QByteArray as a blob, a null string, byte array or QVariant as NULL,
    // integers and bool as integers, double as real, anything else as its text. Returns the
    // first column of each row as text.
    QList<QByteArray> exec(const QString &sql, const QVariantList &values);
    // The same, handing each row to `row`.
    void select(const QString &sql, const QVariantList &values, const std::function<void(const Row &)> &row);

    // The rowid of the last row an INSERT on the connection added.
    qint64 lastInsertedRowid() const;
    // A number that changes with every commit to the database, this connection's and others',
    // as this connection last saw it (at the start of its transaction, or its own commit);
    // -1 when SQLite does not tell.
    qint64 dataVersion() const;

    // Set when the last exec() failed; the text holds SQLite's message, its native code
    // SQLite's result code.
    const QSqlError &lastError() const { return m_lastError; }
    bool failed() const { return m_lastError.isValid(); }

private:
    sqlite3_stmt *prepared(const QString &sql);
    bool bind(sqlite3_stmt *statement, int index, const QVariant &value, QByteArrayList &texts,
              QByteArray &asciiTexts);
    void setError(const char *what, int code);

    sqlite3 *m_connection;
    QHash<QString, sqlite3_stmt *> m_prepared;
    // The same statements by where their text lies: a caller that keeps its texts finds its
    // statement without hashing the text. The keys of m_prepared keep these texts alive, so
    // no other text can come to lie there.
    QHash<std::pair<const QChar *, qsizetype>, sqlite3_stmt *> m_preparedAt;
    QSqlError m_lastError;
};

} // namespace tarvio
