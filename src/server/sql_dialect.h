/*
 * Separates what differs between databases from what does not: pure virtual methods cover driver,
 * setup, schema, locking and upserts, and the plain methods are shared by each dialect. The store
 * first asks for the driver name, then runs connectionSetup and schema, and afterwards fetches
 * statements as it needs them.
 */
#pragma once

#include <QString>
#include <QStringList>

namespace tarvio {

// The statements of the engine in one database's SQL. Every value is bound, never spliced in.
class SqlDialect {
public:
    virtual ~SqlDialect() = default;

    virtual QString driverName() const = 0;
    virtual QStringList connectionSetup() const = 0;
    virtual QStringList schema() const = 0;
    virtual QString beginWrite() const = 0;
    // Virtual with a default, so a dialect overrides it only if its database ends a transaction
    // differently.
    virtual QString commitWrite() const { return QStringLiteral("COMMIT"); }
    virtual QString rollbackWrite() const { return QStringLiteral("ROLLBACK"); }
    virtual QString upsertDocument() const = 0;
    virtual QString insertIndexEntry() const = 0;
    virtual QString upsertMeta() const = 0;
    virtual QString insertChange() const = 0;
    virtual QString dataVersion() const = 0;

    QString selectDocument() const;
    QString selectCollection() const;
    QString deleteDocument() const;
    QString deleteIndexEntries() const;
    QString selectMeta() const;
    QString selectChangesAfter() const;
    QString selectLatestChange() const;
    QString deleteChangesBelow() const;
    // Documents whose index rows match; `keyCount` placeholders for IN, or a range.
    QString selectByIndexKeys(int keyCount) const;
    QString selectByIndexRange(bool highInclusive) const;
    QString selectByPaths(int pathCount) const;
};

class SqliteDialect : public SqlDialect {
public:
    QString driverName() const override { return QStringLiteral("QSQLITE"); }
    QStringList connectionSetup() const override;
    QStringList schema() const override;
    // IMMEDIATE takes the write lock at the start, not at the first write, so a transaction that
    // reads before writing cannot find its snapshot outdated when it comes to write.
    QString beginWrite() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
    QString upsertDocument() const override;
    QString insertIndexEntry() const override;
    QString upsertMeta() const override;
    QString insertChange() const override;
    // Commits made on this same connection leave the number unchanged.
    QString dataVersion() const override { return QStringLiteral("PRAGMA data_version"); }
};

} // namespace tarvio
