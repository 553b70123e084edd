#pragma once

#include "backend/documents.h"
#include "protocol/query_spec.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

#include <functional>

namespace tarvio {

// The values of an `in` or `array-contains-any` filter in parts of at most `size`, the most one
// query may hold, in their order. No part for no values.
QList<QStringList> disjunctionParts(const QStringList &values, qsizetype size = kMaxDisjunctionValues);

// Asks `queryOf(part)` for each part of `values` in turn and merges the results: each document
// once (a document matching in several parts comes from the first), in the order the parts
// deliver them.
QCoro::Task<QList<DocumentSnapshot>> getInParts(QStringList values,
                                                std::function<Query(const QStringList &part)> queryOf,
                                                qsizetype size = kMaxDisjunctionValues);

} // namespace tarvio
