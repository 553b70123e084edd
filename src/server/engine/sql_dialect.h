#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

class QSqlError;

namespace tarvio {

// The statements of the engine in one database's SQL. Every value is bound, never spliced in.
class SqlDialect {
public:
    // What a failed statement means for the caller.
    enum class Failure {
        Conflict,    // a concurrent transaction won; the whole transaction may run again
        Unavailable, // the database cannot be reached or is busy now
        ConnectionLost, // the connection is gone; a new one may work
        Internal,
    };

    virtual ~SqlDialect() = default;

    virtual QString driverName() const = 0;
    virtual QStringList connectionSetup() const = 0;
    // For the connection that writes groups of commits, after connectionSetup().
    virtual QStringList groupWriterSetup() const { return {}; }
    // Run inside one transaction opened with beginSchema(); safe when several instances start
    // at once.
    virtual QString beginSchema() const = 0;
    virtual QStringList schema() const = 0;
    // Whether documents are keyed by collection and path, so that statements naming one bind
    // its collection too (see selectDocument()), or by path alone.
    virtual bool keyedByCollection() const { return false; }
    // Counts whether the database holds the document table of a layout written before; when
    // it does, leavePreviousLayout() runs right after schema(), in its transaction. Empty when
    // the dialect never changed its layout.
    virtual QString previousLayoutFound() const { return {}; }
    virtual QStringList leavePreviousLayout() const { return {}; }
    // Counts whether the change log lacks the column of its commit times (see
    // logsCommitTimes()); when it does, addCommitTimeColumn() runs in the schema's transaction.
    virtual QString commitTimeColumnMissing() const { return {}; }
    virtual QString addCommitTimeColumn() const { return {}; }
    // Counts whether a table of documents still waits to be moved into the new one; empty when
    // the dialect never leaves one.
    virtual QString countPreviousDocumentsTable() const { return {}; }
    // Move the first documents of that table, as many as bound to each statement.
    virtual QStringList movePreviousDocuments() const { return {}; }
    // Statements run in turn; rollbackWrite() must also undo a beginWrite() that failed halfway.
    virtual QStringList beginWrite() const = 0;
    virtual QStringList commitWrite() const { return {QStringLiteral("COMMIT")}; }
    virtual QStringList rollbackWrite() const { return {QStringLiteral("ROLLBACK")}; }
    // `rowCount` documents of five values each (path, parent, data, create and update time).
    virtual QString upsertDocuments(int rowCount) const = 0;
    // `rowCount` rows of five values each; rows already there are skipped.
    virtual QString insertIndexEntries(int rowCount) const = 0;
    virtual QString upsertMeta() const = 0;
    // Whether each change-log row keeps its commit's time, so that a write finds the last commit
    // time there (lastCommitTime()) instead of writing it to engine_meta in every transaction.
    virtual bool logsCommitTimes() const { return false; }
    // The last commit time stored: the newest change-log row's, or the meta value bound when that
    // is later (commits that changed nothing, rows logged before the column existed).
    virtual QString lastCommitTime() const { return {}; }
    // Sets a meta value to the value bound unless it holds a higher one; where logsCommitTimes().
    virtual QString raiseMeta() const { return {}; }
    // Whether the change-log rows one statement appends are numbered one after the other up to
    // the last row the connection inserted, which SqliteStatements tells without a RETURNING
    // clause (whose temporary table cost as much as the row itself).
    virtual bool changeNumbersAreRowids() const { return false; }
    // Sets a meta value to the value bound, or to one more than it was when that is not less,
    // and returns the value set.
    virtual QString advanceMeta() const = 0;
    // A number that moves when any connection committed a change.
    virtual QString dataVersion() const = 0;
    // Where other instances hear of commits at once; empty when the database cannot tell them.
    virtual QString changeChannel() const { return {}; }
    // Told inside the write transaction, so listeners hear of it only once it is committed.
    // Binds the channel name and the announcer.
    virtual QString announceChange() const { return {}; }
    // Copies what the write-ahead log holds into the database file without waiting for anybody;
    // empty when the database keeps no such log of ours.
    virtual QString checkpoint() const { return {}; }
    // Longest index key stored; longer keys are cut (0: no limit).
    virtual int maxIndexKeyBytes() const { return 0; }
    // How a field path (FieldPath::canonical()) is bound for the field_index.field column.
    virtual QVariant boundFieldName(const QString &canonical) const { return canonical; }
    virtual Failure classify(const QSqlError &error) const = 0;

    // Binds the collection's path (where keyedByCollection()), then the document's.
    QString selectDocument() const;
    QString selectCollection() const;
    // Documents of one collection: its path (where keyedByCollection()), then `pathCount` paths.
    QString deleteDocuments(int pathCount) const;
    // `rowCount` rows of five values each, as insertIndexEntries() takes them.
    QString deleteIndexEntries(int rowCount) const;
    // `rowCount` rows of one value (the paths), or two where logsCommitTimes() (then the commit
    // time); returns the new sequence numbers as rows unless changeNumbersAreRowids().
    QString insertChanges(int rowCount) const;
    QString selectMeta() const;
    QString selectChangesAfter() const;
    QString selectLatestChange() const;
    QString deleteChangesBelow() const;
    // One commit of a group of commits written in one transaction: undone alone when it fails.
    QString setSavepoint() const;
    QString releaseSavepoint() const;
    QString rollbackToSavepoint() const;
    // Documents whose index rows match; `keyCount` placeholders for IN, or a range.
    QString selectByIndexKeys(int keyCount) const;
    // Documents named by the rows of every lookup; `keyCounts` gives each lookup's key count.
    QString selectByIndexIntersection(const QList<int> &keyCounts) const;
    QString selectByIndexRange(bool highInclusive) const;
    // Rows in any of several ranges, each bound as low and high; `highInclusive` per range.
    QString selectByIndexRanges(const QList<bool> &highInclusive) const;
    // How many index rows match, counted no further than a bound limit (the last value): cheap
    // on a key that names a great many rows. `keyCount` placeholders for IN, or a range.
    QString countIndexKeys(int keyCount) const;
    QString countIndexRange(bool highInclusive) const;
    QString countIndexRanges(const QList<bool> &highInclusive) const;
    // Documents of one collection: its path (where keyedByCollection()), then `pathCount` paths.
    QString selectByPaths(int pathCount) const;
    // Collections whose parent is the bound id, or ends with the second value bound (a LIKE
    // pattern); the caller checks the ids.
    QString selectCollectionGroup() const;
    // The same, after a bound collection and path, in the order of collection and path, at most
    // a bound number.
    QString selectCollectionGroupPage() const;
    // How many documents a collection holds, counted no further than a bound limit.
    QString countCollection() const;
    // Path and key of the rows of a key range in (key, path) order, LIMIT and OFFSET bound last.
    QString selectOrderedIndexPaths(bool highInclusive, bool descending) const;
    // The paths of the rows with the bound key past the bound path, in the order above.
    QString selectIndexTies(bool descending) const;

private:
    QString documentKey() const;
    QString indexedKey() const;
    QString indexedColumns() const;
    QString indexedDocuments() const;
};

class SqliteDialect : public SqlDialect {
public:
    QString driverName() const override { return QStringLiteral("QSQLITE"); }
    QStringList connectionSetup() const override;
    QStringList groupWriterSetup() const override;
    QString beginSchema() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
    QStringList schema() const override;
    bool keyedByCollection() const override { return true; }
    QString previousLayoutFound() const override;
    QStringList leavePreviousLayout() const override;
    QString commitTimeColumnMissing() const override;
    QString addCommitTimeColumn() const override;
    QString countPreviousDocumentsTable() const override;
    QStringList movePreviousDocuments() const override;
    QStringList beginWrite() const override { return {QStringLiteral("BEGIN IMMEDIATE")}; }
    QString upsertDocuments(int rowCount) const override;
    QString insertIndexEntries(int rowCount) const override;
    QString upsertMeta() const override;
    bool logsCommitTimes() const override { return true; }
    bool changeNumbersAreRowids() const override { return true; }
    QString lastCommitTime() const override;
    QString raiseMeta() const override;
    QString advanceMeta() const override;
    QString dataVersion() const override { return QStringLiteral("PRAGMA data_version"); }
    QString checkpoint() const override { return QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"); }
    Failure classify(const QSqlError &error) const override;

private:
    static QString createDocuments();
};

// One database shared by every server instance. Write transactions are serialisable; a commit
// that loses against a concurrent one fails with a conflict and is run again.
class PostgresDialect : public SqlDialect {
public:
    QString driverName() const override { return QStringLiteral("QPSQL"); }
    QStringList connectionSetup() const override;
    QString beginSchema() const override { return QStringLiteral("BEGIN"); }
    QStringList schema() const override;
    QStringList beginWrite() const override;
    QStringList commitWrite() const override;
    QStringList rollbackWrite() const override;
    QString upsertDocuments(int rowCount) const override;
    QString insertIndexEntries(int rowCount) const override;
    QString upsertMeta() const override;
    QString advanceMeta() const override;
    QString dataVersion() const override;
    QString changeChannel() const override { return QStringLiteral("tarvio_changes"); }
    QString announceChange() const override { return QStringLiteral("SELECT pg_notify(?, ?)"); }
    int maxIndexKeyBytes() const override;
    QVariant boundFieldName(const QString &canonical) const override;
    Failure classify(const QSqlError &error) const override;
};

} // namespace tarvio
