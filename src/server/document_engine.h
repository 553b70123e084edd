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
// index so that queries read only matching rows. Several processes may open one SQLite file, or
// several server instances one PostgreSQL database; each notices the others' commits through a
// change log.
class DocumentEngine : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString databaseFile;
        // How often another process's commits are looked for. PostgreSQL announces commits, so
        // there this is only a fallback and never more often than once a second.
        int changePollIntervalMs = 200;
        // libpq "host=... port=... dbname=... user=... password=..." or a postgresql:// URL;
        // when set, databaseFile is not used.
        QString postgresConnection = {};
    };

    // Throws BackendError(Unavailable) when the database cannot be opened, InvalidArgument for a
    // malformed postgresConnection.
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
    CommitResult commitOnce(const Caller &caller, const QList<Write> &writes);
    AppliedCommit applyCommit(const Caller &caller, const QList<Write> &writes);
    void storeChange(const std::optional<StoredDocument> &before,
                     const std::optional<StoredDocument> &after, const QString &path);
    void publish(const AppliedCommit &commit);
    void pollForeignChanges();
    void listenForAnnouncedChanges();

    std::unique_ptr<SqlStore> m_store;
    OpenAccessPolicy m_openPolicy;
    const AccessPolicy *m_policy = &m_openPolicy;
    QTimer *m_pollTimer = nullptr;
    // Announcements that arrive together are read as one.
    QTimer *m_announcedTimer = nullptr;
    qint64 m_lastVersion = 0;
    qint64 m_lastSeenChange = 0;
    // Change log entries of our own commits, already announced when they were made.
    QSet<qint64> m_ownChanges;
};

} // namespace tarvio
