/*
 * Splits a long list of filter values into several queries and joins their results. getInParts()
 * awaits the queries one after another, which keeps the result order predictable; an error in one
 * ends the whole call without partial results.
 */
#include "domain/company/query_parts.h"

#include <QSet>

namespace tarvio {

QList<QStringList> disjunctionParts(const QStringList &values, qsizetype size)
{
    QList<QStringList> parts;
    // `size` must be positive, or the loop would not advance. 25 values in parts of 10 give 10, 10
    // and 5.
    for (qsizetype first = 0; first < values.size(); first += size)
        parts.append(values.mid(first, size));
    return parts;
}

QCoro::Task<QList<DocumentSnapshot>> getInParts(QStringList values,
                                                std::function<Query(const QStringList &part)> queryOf,
                                                qsizetype size)
{
    QList<DocumentSnapshot> documents;
    QSet<QString> seen;
    const QList<QStringList> parts = disjunctionParts(values, size);
    for (const QStringList &part : parts) {
        const Query query = queryOf(part);
        const QuerySnapshot found = co_await query.get();
        for (const DocumentSnapshot &document : found.docs()) {
            // Compared by path, since ids may repeat across collections.
            if (!seen.contains(document.path())) {
                seen.insert(document.path());
                documents.append(document);
            }
        }
    }
    co_return QList<DocumentSnapshot>(documents);
}

} // namespace tarvio
