#pragma once

#include "access_policy.h"
#include "protocol/caller.h"
#include "protocol/query_spec.h"
#include "protocol/stored_document.h"
#include "protocol/write.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <memory>
#include <optional>

class QTimer;

namespace tarvio {

class SqlStore;

// The document database: documents kept as CBOR in SQL rows, with an order-preserving field
// index so that queries read only matching rows. Several processes may open one database file;
// each notices the others' commits through a change log.
class DocumentEngine : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString databaseFile;
        // How often another process's commits are looked for.
        int changePollIntervalMs = 200;
    };

    // Throws BackendError(Unavailable) when the database cannot be opened.
    explicit DocumentEngine(const Options &options, QObject *parent = nullptr);
    ~DocumentEngine() override;

    // Not owned; must outlive the engine. nullptr restores open access.
    void setAccessPolicy(const AccessPolicy *policy);

    std::optional<StoredDocument> get(const Caller &caller, const QString &path);
    QList<StoredDocument> query(const Caller &caller, const QuerySpec &query);
    qint64 count(const Caller &caller, const QuerySpec &query);
    // All writes or none; preconditions are checked inside the same database transaction.
    CommitResult commit(const Caller &caller, const QList<Write> &writes);

    // Reads for listeners: the same as get/query, already authorised per listener.
    QList<StoredDocument> queryUnchecked(const QuerySpec &query);
    std::optional<StoredDocument> getUnchecked(const QString &path);
    const AccessPolicy &accessPolicy() const { return *m_policy; }

Q_SIGNALS:
    // Paths of documents written by a commit of this or another process. An empty list means
    // that anything may have changed (the change log was pruned past what was last seen).
    void documentsChanged(const QStringList &paths);

private:
    struct AppliedCommit {
        Timestamp commitTime;
        QStringList paths;
        qint64 sequence = 0;
    };
    AppliedCommit applyCommit(const Caller &caller, const QList<Write> &writes);
    void storeChange(const std::optional<StoredDocument> &after, const QString &path);
    void publish(const AppliedCommit &commit);
    void pollForeignChanges();

    std::unique_ptr<SqlStore> m_store;
    OpenAccessPolicy m_openPolicy;
    const AccessPolicy *m_policy = &m_openPolicy;
    QTimer *m_pollTimer = nullptr;
    qint64 m_lastVersion = 0;
    qint64 m_lastSeenChange = 0;
    // Change log entries of our own commits, already announced when they were made.
    QSet<qint64> m_ownChanges;
};

} // namespace tarvio
