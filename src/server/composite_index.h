#pragma once

#include "protocol/field_path.h"

#include <QList>
#include <QVariantMap>
#include <optional>

namespace tarvio {

struct IndexEntry;

// An index over several fields of the documents of every collection with one id: the keys of the
// equality fields, in the order declared, then the key of the field results are ordered by. Field
// keys are prefix-free, so the concatenation sorts by the equality values first and by the order
// field among equal ones, and "a == x AND b == y ORDER BY c" reads its rows already sorted.
struct CompositeIndex {
    QString collectionId;
    QList<FieldPath> equalities;
    FieldPath order;

    // The field-index "field" of its rows (kind Composite).
    QString name() const;
    // Whether its rows are kept for the documents of this collection.
    bool covers(const QString &collectionPath) const;
    // The key prefix the equality values give, in declaration order; nullopt unless `values`
    // names every equality field once.
    std::optional<QByteArray> prefixFor(const QList<std::pair<FieldPath, QVariant>> &values) const;
    // Nothing for a document lacking one of the fields.
    std::optional<IndexEntry> entryFor(const QVariantMap &data) const;
};

// The composite indexes the queries of the application need. A new one is built for the stored
// documents the first time an engine opens the database.
QList<CompositeIndex> declaredCompositeIndexes();

} // namespace tarvio
