#pragma once

#include "protocol/stored_document.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QStringList>
#include <memory>
#include <optional>

namespace tarvio {

class SqlDialect;

// One field-index row: the order-preserving key of a field's value, or of one element of an
// array held in that field.
struct IndexEntry {
    enum class Kind { Value = 0, ArrayElement = 1 };
    QString field; // FieldPath::canonical()
    Kind kind = Kind::Value;
    QByteArray key;
};

// Which index rows a query reads: given keys, or a key range.
struct IndexLookup {
    QString parent;
    QString field;
    IndexEntry::Kind kind = IndexEntry::Kind::Value;
    QList<QByteArray> keys;           // when not empty: key IN keys
    QByteArray low, high;             // otherwise: low <= key < high (high exclusive)
    bool highInclusive = false;
};

struct ChangeRecord {
    qint64 sequence = 0;
    QStringList paths;
};

// The SQL side of the engine. All statement text lives in the dialect, so the same code runs
// on every supported database.
class SqlStore {
public:
    // Throws BackendError(Unavailable) when the database cannot be opened or prepared.
    explicit SqlStore(const QString &databaseFile);
    ~SqlStore();

    std::optional<StoredDocument> load(const QString &path);
    QList<StoredDocument> loadCollection(const QString &parent);
    QList<StoredDocument> loadByIndex(const IndexLookup &lookup);
    QList<StoredDocument> loadByPaths(const QStringList &paths);

    // A write transaction that excludes other writers, also in other processes.
    void beginWrite();
    void commitWrite();
    void rollbackWrite();

    Timestamp lastCommitTime();
    void setLastCommitTime(Timestamp time);
    void storeDocument(const StoredDocument &document, const QString &parent,
                       const QByteArray &encoded);
    void removeDocument(const QString &path);
    void replaceIndex(const QString &path, const QString &parent, const QList<IndexEntry> &entries);
    qint64 appendChange(const QStringList &paths);

    // Changes by any process: a counter that moves when another connection committed.
    qint64 dataVersion();
    QList<ChangeRecord> changesAfter(qint64 sequence);
    qint64 latestChange();
    // Sequence numbers below this were pruned from the change log.
    qint64 prunedBelow();

private:
    class Statements;
    QSqlQuery &statement(const QString &sql);
    QSqlQuery &run(const QString &sql, const QVariantList &bindings);
    void execOrThrow(QSqlQuery &query);
    QList<StoredDocument> readDocuments(QSqlQuery &query);
    qint64 metaValue(const QString &name);
    void setMetaValue(const QString &name, qint64 value);
    void pruneChangesIfDue(qint64 latest);

    QString m_connectionName;
    QSqlDatabase m_db;
    std::unique_ptr<SqlDialect> m_dialect;
    std::unique_ptr<Statements> m_statements;
};

} // namespace tarvio
