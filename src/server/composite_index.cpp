/*
 * Joins several document fields into one byte key, so that a query fixing some fields and ordering
 * by another can look for a common prefix. entryFor() builds the key for a document and
 * prefixFor() the start of the key for a query; both must append the equality fields in the same
 * order, or the bytes would not line up.
 */
#include "composite_index.h"

#include "protocol/index_key.h"
#include "protocol/value.h"
#include "sql_store.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tarvio {

QString CompositeIndex::name() const
{
    QStringList fields;
    for (const FieldPath &field : equalities)
        fields << field.canonical();
    fields << order.canonical();
    return fields.join(u',');
}

bool CompositeIndex::covers(const QString &collectionPath) const
{
    // Only the last path segment counts, so "companies/c1/workSessions" is covered like a
    // top-level "workSessions".
    return collectionPath.section(u'/', -1) == collectionId;
}

std::optional<QByteArray>
CompositeIndex::prefixFor(const QList<std::pair<FieldPath, QVariant>> &values) const
{
    // The query must fix exactly the index's equality fields: companyId and status alone give
    // nothing for the index that also has userId. The values may come in any order.
    if (values.size() != equalities.size())
        return std::nullopt;
    QByteArray prefix;
    for (const FieldPath &field : equalities) {
        const auto named = std::find_if(values.cbegin(), values.cend(),
                                        [&](const auto &value) { return value.first == field; });
        if (named == values.cend())
            return std::nullopt;
        prefix += indexKey(named->second);
    }
    return prefix;
}

std::optional<IndexEntry> CompositeIndex::entryFor(const QVariantMap &data) const
{
    QByteArray key;
    for (const FieldPath &field : equalities) {
        const std::optional<QVariant> value = valueAt(data, field);
        if (!value)
            return std::nullopt;
        key += indexKey(*value);
    }
    const std::optional<QVariant> ordered = valueAt(data, order);
    // A document lacking one of the fields gets no entry, so this index cannot lead to it.
    if (!ordered)
        return std::nullopt;
    // The order field goes last, so that the bytes before it equal what prefixFor() builds from
    // the same values.
    key += indexKey(*ordered);
    return IndexEntry{name(), IndexEntry::Kind::Composite, key};
}

QList<CompositeIndex> declaredCompositeIndexes()
{
    return {
        // A person's sessions, latest first.
        {u"workSessions"_s, {FieldPath::fromDotted(u"userId"_s)}, FieldPath::fromDotted(u"startTimestamp"_s)},
        // The newest completed sessions of a company, and of one person in it: the first screen
        // of the completed-sessions page, before its full list.
        {u"workSessions"_s,
         {FieldPath::fromDotted(u"companyId"_s), FieldPath::fromDotted(u"status"_s)},
         FieldPath::fromDotted(u"endTimestampLocal"_s)},
        {u"workSessions"_s,
         {FieldPath::fromDotted(u"companyId"_s), FieldPath::fromDotted(u"status"_s),
          FieldPath::fromDotted(u"userId"_s)},
         FieldPath::fromDotted(u"endTimestampLocal"_s)},
    };
}

} // namespace tarvio
