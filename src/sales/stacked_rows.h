#pragma once

#include <QList>

#include <algorithm>
#include <functional>

namespace tarvio {

// Rows of different heights stacked from y = 0, for the views that draw their own rows: the top
// of every row and, last, the bottom of the final one.
inline QList<int> stackedRowTops(int rows, int gap, const std::function<int(int)> &heightOf)
{
    QList<int> tops;
    tops.reserve(rows + 1);
    int top = 0;
    for (int row = 0; row < rows; ++row) {
        tops.append(top);
        top += heightOf(row) + (row + 1 < rows ? gap : 0);
    }
    tops.append(top);
    return tops;
}

// The row whose span (its gap below included) holds `y`, or -1 above the first and below the last.
inline int stackedRowAt(const QList<int> &tops, int y)
{
    if (tops.size() < 2 || y < 0 || y >= tops.constLast())
        return -1;
    return int(std::upper_bound(tops.cbegin(), tops.cend(), y) - tops.cbegin()) - 1;
}

} // namespace tarvio
