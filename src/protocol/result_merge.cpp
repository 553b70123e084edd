#include "result_merge.h"

#include <algorithm>

namespace tarvio {

QList<StoredDocument> mergeResult(const QList<StoredDocument> &result, const QuerySpec &query,
                                  const QSet<QString> &leaving, QList<StoredDocument> entering)
{
    const auto precedes = [&query](const StoredDocument &a, const StoredDocument &b) {
        return query.compareForOrder(a.id(), a.data, b.id(), b.data) < 0;
    };
    std::sort(entering.begin(), entering.end(), precedes);
    QSet<QString> replaced;
    replaced.reserve(entering.size());
    for (const StoredDocument &document : std::as_const(entering))
        replaced.insert(document.path);
    QList<StoredDocument> merged;
    merged.reserve(result.size() + entering.size());
    auto next = entering.cbegin();
    for (const StoredDocument &document : result) {
        if (leaving.contains(document.path) || replaced.contains(document.path))
            continue;
        for (; next != entering.cend() && precedes(*next, document); ++next)
            merged.append(*next);
        merged.append(document);
    }
    for (; next != entering.cend(); ++next)
        merged.append(*next);
    return merged;
}

} // namespace tarvio
