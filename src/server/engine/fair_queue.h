#pragma once

#include <QHash>
#include <QString>

#include <deque>
#include <limits>
#include <utility>

namespace tarvio {

// Work of many companies (or studios) waiting for a few shared places, served in turns: each
// key's items wait in a queue of their own, and the next item to go is the head of the next
// key's queue in round order. A key with many items waiting thus delays another key's item by
// one item per key at most, never by its whole queue; and each key holds at most
// `maxWaitingPerKey` items, so that no one key can fill the place for all.
template<class Item>
class FairQueue {
public:
    explicit FairQueue(int maxWaitingPerKey, qsizetype maxWaiting = std::numeric_limits<qsizetype>::max())
        : m_maxWaitingPerKey(maxWaitingPerKey), m_maxWaiting(maxWaiting)
    {
    }

    // False, with nothing queued, when `key` already holds its share or the queue is full.
    bool push(const QString &key, Item item)
    {
        std::deque<Item> &queue = m_queues[key];
        if (qsizetype(queue.size()) >= m_maxWaitingPerKey || m_size >= m_maxWaiting) {
            if (queue.empty())
                m_queues.remove(key);
            return false;
        }
        if (queue.empty())
            m_turns.push_back(key);
        queue.push_back(std::move(item));
        ++m_size;
        return true;
    }

    bool empty() const { return m_size == 0; }
    qsizetype size() const { return m_size; }
    int waiting(const QString &key) const
    {
        const auto queue = m_queues.constFind(key);
        return queue == m_queues.cend() ? 0 : int(queue->size());
    }

    // The next item in turn; the queue must not be empty. Its key goes to the end of the round.
    Item pop()
    {
        const QString key = m_turns.front();
        m_turns.pop_front();
        std::deque<Item> &queue = m_queues[key];
        Item item = std::move(queue.front());
        queue.pop_front();
        --m_size;
        if (queue.empty())
            m_queues.remove(key);
        else
            m_turns.push_back(key);
        return item;
    }

    void clear()
    {
        m_queues.clear();
        m_turns.clear();
        m_size = 0;
    }

    // Every item waiting, in no particular order; the queue is left empty.
    template<class Visit>
    void drain(Visit visit)
    {
        while (!empty())
            visit(pop());
    }

private:
    QHash<QString, std::deque<Item>> m_queues;
    // The keys with items waiting, in the order their next item goes.
    std::deque<QString> m_turns;
    int m_maxWaitingPerKey;
    qsizetype m_maxWaiting;
    qsizetype m_size = 0;
};

} // namespace tarvio
