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
    // Its rows also answer equalities on its leading equality fields (the first alone, the
    // first two, ...), which then need no single-field rows: a document keeps the row of the
    // leading fields it has, and the order key only after all of them. Such a row sorts below
    // every longer row that starts with it (those go on with a rank byte), so ordered reads,
    // which start at the rank bytes of the order key after the whole prefix, never meet it.
    bool servesEquality = false;

    // The field-index "field" of its rows (kind Composite).
    QString name() const;
    // Whether its rows are kept for the documents of this collection.
    bool covers(const QString &collectionPath) const;
    // The key prefix the equality values give, in declaration order; nullopt unless `values`
    // names every equality field once.
    std::optional<QByteArray> prefixFor(const QList<std::pair<FieldPath, QVariant>> &values) const;
    // The same for values naming its first values.size() equality fields, each once.
    std::optional<QByteArray> leadingPrefixFor(const QList<std::pair<FieldPath, QVariant>> &values) const;
    // Nothing for a document lacking one of the fields; where it serves its equalities, the row
    // of the leading fields the document has, nothing when it lacks the first.
    std::optional<IndexEntry> entryFor(const QVariantMap &data) const;
    // Whether it serves conditions on `field` alone in this collection (its first field).
    bool servesEqualityOn(const QString &collectionPath, const FieldPath &field) const;
};

// The composite indexes the queries of the application need. A new one is built for the stored
// documents the first time an engine opens the database.
QList<CompositeIndex> declaredCompositeIndexes();

// The single-field indexes of the documents of every collection with one id: a field's value,
// and each distinct element when it holds an array. Fields not named have no index rows; a
// query still filters on them, checked on the candidates another index gives.
struct FieldIndexes {
    QString collectionId;
    QList<FieldPath> fields;
    // Every field at every depth, as for a collection that declares nothing.
    bool everyField = false;

    bool covers(const QString &collectionPath) const;
    bool indexes(const FieldPath &field) const;
    // What tells one declaration from another in the database's marks.
    QString signature() const;
};

// The single-field indexes the queries of the application and its server functions need, one
// row per collection. A collection without a row keeps an index on every field.
QList<FieldIndexes> declaredFieldIndexes();

// Which fields have index rows, collection by collection, and the rows a document gets.
class IndexedFields {
public:
    // Every field of every collection.
    IndexedFields() = default;
    explicit IndexedFields(QList<FieldIndexes> declared);

    // nullptr where every field is indexed.
    const FieldIndexes *declarationFor(const QString &collectionPath) const;
    bool has(const QString &collectionPath, const FieldPath &field) const;
    QList<IndexEntry> entriesFor(const QString &collectionPath, const QVariantMap &data) const;
    const QList<FieldIndexes> &declared() const { return m_declared; }

private:
    QList<FieldIndexes> m_declared;
};

// The single-field index rows of these fields alone.
QList<IndexEntry> indexEntriesOf(const QVariantMap &data, const QList<FieldPath> &fields);

} // namespace tarvio
