#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tarvio::bench {

// A PostgreSQL server of its own on a free loopback port, in a temporary folder, trusting the
// user "tarvio", with every commit flushed to disk; stopped and deleted with the object. Allows a few hundred connections, so that
// pgbench can open as many as the load has clients.
class ThrowawayCluster {
public:
    // Throws std::runtime_error with what the tools printed when the server does not start.
    explicit ThrowawayCluster(int maxConnections);
    ~ThrowawayCluster();
    ThrowawayCluster(const ThrowawayCluster &) = delete;
    ThrowawayCluster &operator=(const ThrowawayCluster &) = delete;

    int port() const { return m_port; }
    // The durability settings the figures were taken with, for the report.
    static QString settingsSummary();

    // `name` is made by the caller, never taken from outside.
    void createDatabase(const QString &name);
    // Runs SQL through psql on `database`; throws on failure.
    void execute(const QString &database, const QString &sql);
    QString scalar(const QString &database, const QString &sql);
    // The libpq "key=value" string that reaches `database`.
    QString connectionString(const QString &database) const;

    struct PgbenchResult {
        double transactionsPerSecond = 0;
        double averageLatencyMs = 0;
        qint64 transactions = 0;
    };
    // Runs `script` with `clients` connections doing `transactionsPerClient` transactions each,
    // statements prepared once per connection.
    PgbenchResult pgbench(const QString &database, const QString &script, int clients,
                          int transactionsPerClient);

private:
    void initialise();
    void start(int maxConnections);
    QString runServerTool(const QString &tool, const QStringList &arguments);
    QString runClientTool(const QString &tool, const QStringList &arguments);
    QStringList clientArguments(const QString &database) const;

    QTemporaryDir m_dir;
    QString m_binDir;
    QString m_dataDir;
    int m_port = 0;
    bool m_started = false;
};

} // namespace tarvio::bench
