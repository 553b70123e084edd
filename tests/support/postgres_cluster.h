#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace tarvio::test {

// A throw-away PostgreSQL server for tests: its own data folder under a temporary directory and
// its own port on 127.0.0.1, trusting the user "tarvio" without a password. Stopped and deleted
// with the object; a watchdog does the same if the test process dies first.
class PostgresCluster {
public:
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster &) = delete;
    PostgresCluster &operator=(const PostgresCluster &) = delete;

    // One per test process, started on first use and stopped when the application goes.
    static PostgresCluster &shared();

    bool isRunning() const { return m_running; }
    // Why the server did not start, with what the tools printed.
    const QString &errorString() const { return m_error; }
    int port() const { return m_port; }

    // Stops the server as an administrator would, ending every session; the data stays.
    bool stop();
    // Starts a stopped server again on the same port, with its data.
    bool startAgain();
    // Ends the sessions that the program named `applicationName` (libpq's application_name)
    // has on `database`, and waits until they are gone. Returns how many ended, -1 on error.
    int endSessions(const QString &database, const QString &applicationName);

    // A new empty database; returns its name, or an empty string (see errorString()).
    QString createDatabase();
    // Forces out whoever is still connected.
    bool dropDatabase(const QString &name);
    // The libpq "key=value" string that reaches `database`.
    QString connectionString(const QString &database) const;

    // A new empty schema in one database kept for the whole process; returns its name.
    QString createSchema();
    bool dropSchema(const QString &name);
    // Reaches the schema's database with the schema first in the search path, where the engine,
    // whose statements name no schema, then keeps its tables.
    QString schemaConnectionString(const QString &schema) const;

private:
    bool initialise();
    bool start();
    bool startServer();
    bool reopenAdminConnections();
    void startWatchdog();
    QString openAdminConnection(const QString &database);
    bool exec(const QString &connectionName, const QString &sql);
    bool runTool(const QString &tool, const QStringList &arguments, int timeoutMs);

    QString m_binDir;
    QTemporaryDir m_dir;
    QString m_dataDir;
    QString m_adminConnection;
    QString m_schemaDatabase;
    QString m_schemaConnection;
    QString m_error;
    int m_port = 0;
    int m_nextDatabase = 1;
    int m_nextSchema = 1;
    qint64 m_watchdogPid = 0;
    bool m_started = false; // the server, which must then be stopped
    bool m_running = false; // and it answers
};

// A fresh database on the shared cluster, dropped when this goes. Declare it before whatever
// connects to it, so that it is destroyed after them.
class ScratchDatabase {
public:
    ScratchDatabase();
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase &) = delete;
    ScratchDatabase &operator=(const ScratchDatabase &) = delete;

    bool isValid() const { return !m_name.isEmpty(); }
    const QString &name() const { return m_name; }
    // For DocumentEngine::Options::postgresConnection; empty when the database is missing.
    const QString &connection() const { return m_connection; }

private:
    QString m_name;
    QString m_connection;
};

// A fresh schema on the shared cluster, dropped when this goes: to the engine as new as a fresh
// database, and made in a few milliseconds instead of a tenth of a second. Declare it before
// whatever connects to it.
class ScratchSchema {
public:
    ScratchSchema();
    ~ScratchSchema();
    ScratchSchema(const ScratchSchema &) = delete;
    ScratchSchema &operator=(const ScratchSchema &) = delete;

    bool isValid() const { return !m_name.isEmpty(); }
    // For DocumentEngine::Options::postgresConnection; empty when the schema is missing.
    const QString &connection() const { return m_connection; }

private:
    QString m_name;
    QString m_connection;
};

} // namespace tarvio::test
