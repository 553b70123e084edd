#pragma once

#include <QFontMetrics>
#include <QList>
#include <QRect>
#include <QString>

#include <algorithm>
#include <functional>
#include <utility>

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

// The stacked tops for the last few widths asked: one layout pass asks for more than one width,
// and each would otherwise measure every row again.
class StackedRowsCache {
public:
    void clear() { m_entries.clear(); }

    // The reference holds until the next call.
    const QList<int> &tops(int width, const std::function<QList<int>()> &compute)
    {
        for (const auto &entry : std::as_const(m_entries)) {
            if (entry.first == width)
                return entry.second;
        }
        if (m_entries.size() >= kWidths)
            m_entries.removeFirst();
        m_entries.append({width, compute()});
        return m_entries.constLast().second;
    }

private:
    static constexpr qsizetype kWidths = 4;
    QList<std::pair<int, QList<int>>> m_entries;
};

// The height of `text` wrapped at word boundaries in `width`; one line when it fits, measured
// without laying the text out.
inline int wrappedTextHeight(const QFontMetrics &metrics, const QString &text, int width)
{
    if (!text.contains(u'\n') && metrics.horizontalAdvance(text) <= width)
        return metrics.height();
    return metrics.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWordWrap, text).height();
}

} // namespace tarvio
