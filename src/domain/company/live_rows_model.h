#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <concepts>
#include <utility>

namespace tarvio {

// The order-keeping core of the live list models: its own copy of a list of rows, each with a
// unique `id`, taken over from each new version of the list with the fewest row signals. Rows
// gone are removed, rows that changed place are moved, new rows are inserted and rows whose
// content differs are reported changed, so a view keeps its scroll position and relays out only
// what changed. A version too far from the last (see kMostMoves) or with one id twice resets.
template<typename Row>
class LiveRowsModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }

protected:
    explicit LiveRowsModel(QObject *parent) : QAbstractListModel(parent) {}

    const QList<Row> &rows() const { return m_rows; }
    // The row of a valid index of this model, else none.
    const Row *rowAt(const QModelIndex &index) const
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return nullptr;
        return &m_rows.at(index.row());
    }

    void takeRows(QList<Row> next)
    {
        if (m_rows.isEmpty() && next.isEmpty())
            return;
        if (m_idsUnique && moveAtMostOneRow(next)) {
            reportChangedRows(std::move(next));
            return;
        }
        QHash<QString, qsizetype> places;
        places.reserve(next.size());
        for (qsizetype i = 0; i < next.size(); ++i)
            places.insert(next.at(i).id, i);
        // A copy that holds an id twice cannot be followed row by row either: the surplus row
        // would stay behind.
        const bool heldUnique = std::exchange(m_idsUnique, places.size() == next.size());
        if (!m_idsUnique || !heldUnique) {
            reset(std::move(next));
            return;
        }
        if (m_rows.isEmpty()) {
            // Every row is new: one insertion, as insertRowsOf would make it, without copying
            // each row into place.
            beginInsertRows({}, 0, int(next.size() - 1));
            m_rows = std::move(next);
            endInsertRows();
            return;
        }
        removeRowsNotIn(places);
        if (!moveRowsInto(places)) {
            reset(std::move(next));
            return;
        }
        insertRowsOf(next);
        reportChangedRows(std::move(next));
    }

private:
    // Each move shifts the rows between its two places, in the copy and in every view: past this
    // many, one reset costs less than the moves.
    static constexpr qsizetype kMostMoves = 64;

    void reset(QList<Row> next)
    {
        beginResetModel();
        m_rows = std::move(next);
        endResetModel();
    }

    // Most versions keep every row and move one at most (a rename): found by comparing the ids
    // in place, without looking each one up, and moved as moveRowsInto would move it. False,
    // with nothing changed, for any other version.
    bool moveAtMostOneRow(const QList<Row> &next)
    {
        const qsizetype size = m_rows.size();
        if (next.size() != size)
            return false;
        const auto sameId = [&](qsizetype held, qsizetype taken) { return m_rows.at(held).id == next.at(taken).id; };
        qsizetype first = 0;
        while (first < size && sameId(first, first))
            ++first;
        qsizetype end = size;
        while (end > first && sameId(end - 1, end - 1))
            --end;
        if (end - first < 2)
            return end == first;
        const auto shifted = [&](qsizetype from, qsizetype to, qsizetype by) {
            for (qsizetype i = from; i < to; ++i) {
                if (!sameId(i + by, i))
                    return false;
            }
            return true;
        };
        // The first row of the span moved behind the rest, or its last row in front of it.
        if (sameId(first, end - 1) && shifted(first, end - 1, 1)) {
            beginMoveRows({}, int(first), int(first), {}, int(end));
            m_rows.move(first, end - 1);
            endMoveRows();
            return true;
        }
        if (sameId(end - 1, first) && shifted(first + 1, end, -1)) {
            beginMoveRows({}, int(end - 1), int(end - 1), {}, int(first));
            m_rows.move(end - 1, first);
            endMoveRows();
            return true;
        }
        return false;
    }

    // From the end, a run of neighbouring rows at a time, so the places still to visit stay put.
    void removeRowsNotIn(const QHash<QString, qsizetype> &places)
    {
        qsizetype last = m_rows.size() - 1;
        while (last >= 0) {
            if (places.contains(m_rows.at(last).id)) {
                --last;
                continue;
            }
            qsizetype first = last;
            while (first > 0 && !places.contains(m_rows.at(first - 1).id))
                --first;
            beginRemoveRows({}, int(first), int(last));
            m_rows.remove(first, last - first + 1);
            endRemoveRows();
            last = first - 1;
        }
    }

    // The rows that keep their order among themselves are the longest run of rising new places;
    // every other row is moved, in the order of its new place, just behind the last placed row
    // that comes before it. False when that would be too many moves.
    bool moveRowsInto(const QHash<QString, qsizetype> &places)
    {
        QList<qsizetype> targets;
        targets.reserve(m_rows.size());
        for (const Row &row : std::as_const(m_rows))
            targets.append(places.value(row.id));
        QList<bool> placed = longestRisingRun(targets);
        QList<qsizetype> toMove;
        for (qsizetype i = 0; i < targets.size(); ++i) {
            if (!placed.at(i))
                toMove.append(targets.at(i));
        }
        if (toMove.size() > kMostMoves)
            return false;
        std::sort(toMove.begin(), toMove.end());
        for (const qsizetype target : std::as_const(toMove)) {
            const qsizetype from = targets.indexOf(target);
            qsizetype to = 0;
            for (qsizetype i = 0; i < targets.size(); ++i) {
                if (placed.at(i) && targets.at(i) < target)
                    to = i + 1;
            }
            if (to != from && to != from + 1) {
                beginMoveRows({}, int(from), int(from), {}, int(to));
                const qsizetype landing = to > from ? to - 1 : to;
                m_rows.move(from, landing);
                targets.move(from, landing);
                placed.move(from, landing);
                endMoveRows();
                placed[landing] = true;
            } else {
                placed[from] = true;
            }
        }
        return true;
    }

    // The rows kept now stand in the new order: whatever row of `next` is not where the copy
    // has it is new, and neighbouring new rows go in together.
    void insertRowsOf(const QList<Row> &next)
    {
        qsizetype at = 0;
        while (at < next.size()) {
            if (at < m_rows.size() && m_rows.at(at).id == next.at(at).id) {
                ++at;
                continue;
            }
            qsizetype end = at;
            while (end < next.size() && (at >= m_rows.size() || next.at(end).id != m_rows.at(at).id))
                ++end;
            beginInsertRows({}, int(at), int(end - 1));
            m_rows.insert(at, end - at, Row());
            std::copy(next.cbegin() + at, next.cbegin() + end, m_rows.begin() + at);
            endInsertRows();
            at = end;
        }
    }

    // Rows without a way to compare them are all reported changed, in one signal.
    void reportChangedRows(QList<Row> next)
    {
        QList<std::pair<qsizetype, qsizetype>> changed;
        if constexpr (std::equality_comparable<Row>) {
            for (qsizetype i = 0; i < next.size(); ++i) {
                if (m_rows.at(i) == next.at(i))
                    continue;
                if (!changed.isEmpty() && changed.last().second == i - 1)
                    changed.last().second = i;
                else
                    changed.append({i, i});
            }
        } else if (!next.isEmpty()) {
            changed.append({0, next.size() - 1});
        }
        m_rows = std::move(next);
        for (const auto &[first, last] : std::as_const(changed))
            Q_EMIT dataChanged(index(int(first)), index(int(last)));
    }

    // Marks one longest strictly rising subsequence (patience sorting, n log n).
    static QList<bool> longestRisingRun(const QList<qsizetype> &values)
    {
        QList<qsizetype> tails;       // index of the smallest tail of each run length
        QList<qsizetype> before(values.size(), -1);
        for (qsizetype i = 0; i < values.size(); ++i) {
            const auto place = std::lower_bound(tails.cbegin(), tails.cend(), values.at(i),
                                                [&values](qsizetype tail, qsizetype value) {
                                                    return values.at(tail) < value;
                                                });
            const qsizetype length = place - tails.cbegin();
            if (length > 0)
                before[i] = tails.at(length - 1);
            if (length == tails.size())
                tails.append(i);
            else
                tails[length] = i;
        }
        QList<bool> inRun(values.size(), false);
        for (qsizetype i = tails.isEmpty() ? -1 : tails.last(); i >= 0; i = before.at(i))
            inRun[i] = true;
        return inRun;
    }

    QList<Row> m_rows;
    // False while the copy holds an id twice (kept through a reset).
    bool m_idsUnique = true;
};

} // namespace tarvio
