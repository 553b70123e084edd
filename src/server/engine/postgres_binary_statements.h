#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSqlError>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class QSqlDriver;
struct pg_conn;

namespace tarvio {

// Runs statements on the connection of a PostgreSQL driver with their values sent in binary
// form, each statement prepared once on the server, and several statements in one round trip.
// The driver's own prepared statements send every value as a literal inside an EXECUTE, which
// the server must parse again each time, and wait for each statement's answer.
class PostgresBinaryStatements {
public:
    // Null when the driver is not a PostgreSQL one.
    static std::unique_ptr<PostgresBinaryStatements> forDriver(QSqlDriver *driver);
    explicit PostgresBinaryStatements(pg_conn *connection) : m_connection(connection) {}

    // Runs `sql`, whose values are marked `?`, with `values`. QString goes as text, QByteArray
    // as bytea, int and qint64 as integers of their width, bool and double as such, a null
    // QVariant as NULL.
    // Returns the first column of each row the statement returned, as text.
    QList<QByteArray> exec(const QString &sql, const QVariantList &values);

    using Returned = std::function<void(const QList<QByteArray> &firstColumn)>;
    // Keeps a statement to be sent with the others by the next flush(); `returned` gets what
    // exec() would have returned, once it ran.
    void defer(const QString &sql, const QVariantList &values, Returned returned = {});
    // Ends the implicit transaction of the statements deferred so far, as separate round trips
    // would: a statement that must come first in a transaction (BEGIN with its isolation level)
    // may then follow.
    void endImplicitTransaction();
    bool hasDeferred() const { return !m_deferred.empty(); }
    size_t deferredCount() const { return m_deferred.size(); }
    void discardDeferred() { m_deferred.clear(); }
    // Sends the deferred statements and then `then` (statements without values) in one go, and
    // waits for all their answers: one round trip instead of one per statement. The server runs
    // them in order and stops at the first that fails. Returns how many succeeded; lastError()
    // tells why the next one failed.
    qsizetype flush(const QStringList &then = {});

    // Set when the last exec() or flush() failed; its native code is the SQLSTATE, as the
    // driver reports it.
    const QSqlError &lastError() const { return m_lastError; }
    bool failed() const { return m_lastError.isValid(); }

    // `?` marks become `$1`, `$2`, ...; marks inside quotes stay.
    static QByteArray numberedPlaceholders(const QString &sql);

private:
    struct Encoded;
    struct Deferred {
        QString sql;
        QVariantList values;
        Returned returned;
        bool syncAfter = false;
    };
    struct Sent;
    bool idle();
    bool send(std::vector<Sent> &sent, QHash<QByteArray, QByteArray> &preparing,
              const Deferred &statement);
    bool readAnswer(QList<QByteArray> *firstColumn);
    void readSyncMarker();
    qsizetype readAnswers(std::vector<Sent> &sent);
    void setError(const char *message, const char *state, bool connectionLost);
    void setConnectionError();

    pg_conn *m_connection;
    // By statement text and parameter types: the server fixed the types when it prepared it.
    QHash<QByteArray, QByteArray> m_prepared;
    int m_statementsNamed = 0;
    QSqlError m_lastError;
    std::vector<Deferred> m_deferred;
};

} // namespace tarvio
