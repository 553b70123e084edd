#pragma once

#include "server_load_clients.h"
#include "server_load_postgres.h"

#include <QString>

namespace tarvio::bench {

// The load's writes made straight into PostgreSQL by pgbench: the yardstick for what the
// server gets out of the same database.
struct RawResult {
    QString label;
    int connections = 0;
    ThrowawayCluster::PgbenchResult pgbench;
    qint64 rowsStored = 0;
};

class RawPostgresLoad {
public:
    RawPostgresLoad(ThrowawayCluster &cluster, const LoadPlan &plan, const QString &folder);

    // One INSERT of a document row of the load's size per transaction.
    RawResult insertRows(int connections);

private:
    RawResult run(const QString &label, const QString &script, int connections);
    QString createTables();
    QString writeScript(const QString &name, const QString &text) const;
    QString documentLiteral() const;

    ThrowawayCluster &m_cluster;
    const LoadPlan &m_plan;
    QString m_folder;
    int m_nextDatabase = 1;
};

} // namespace tarvio::bench
