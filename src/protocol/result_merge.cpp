#include "result_merge.h"

#include <algorithm>

namespace tarvio {

namespace {
constexpr qsizetype kPathsCompared = 8;
} // namespace

// Usually one document changes in a result of many: each entering document finds its place by
// binary search, and the rest of the result is only copied.
QList<StoredDocument> mergeResult(const QList<StoredDocument> &result, const QuerySpec &query,
                                  const QSet<QString> &leaving, QList<StoredDocument> entering)
{
    const QList<OrderBy> order = query.effectiveOrder();
    const auto precedes = [&order](const StoredDocument &a, const StoredDocument &b) {
        return QuerySpec::compareInOrder(order, a.idView(), a.data, b.idView(), b.data) < 0;
    };
    QSet<QString> gone = leaving;
    for (const StoredDocument &document : std::as_const(entering))
        gone.insert(document.path);
    // A few paths are told apart from each path of a large result faster by comparing than by
    // hashing every path of it.
    const QStringList few = gone.size() <= kPathsCompared ? gone.values() : QStringList();
    const auto isGone = [&](const QString &path) {
        if (gone.size() > kPathsCompared)
            return gone.contains(path);
        return std::any_of(few.cbegin(), few.cend(), [&path](const QString &other) { return other == path; });
    };
    QList<StoredDocument> merged;
    merged.reserve(result.size() + entering.size());
    for (const StoredDocument &document : result) {
        if (!isGone(document.path))
            merged.append(document);
    }
    std::sort(entering.begin(), entering.end(), precedes);
    // Later entering documents never go before earlier ones: each search starts past the last.
    qsizetype from = 0;
    for (StoredDocument &document : entering) {
        const auto place = std::upper_bound(merged.begin() + from, merged.end(), document, precedes);
        from = (place - merged.begin()) + 1;
        merged.insert(place, std::move(document));
    }
    return merged;
}

} // namespace tarvio
