#include "fair_turns.h"

#include <QElapsedTimer>
#include <QTimer>

namespace tarvio {

void FairTurns::want(QObject *connection, Served *served)
{
    if (served->m_waitsForTurn)
        return;
    served->m_waitsForTurn = true;
    enqueue({connection, served});
    schedule();
}

void FairTurns::enqueue(const Waiting &waiting)
{
    (waiting.served->nextStepIsLarge() ? m_waitingLarge : m_waiting).push_back(waiting);
}

void FairTurns::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // A posted call: the sockets that became readable meanwhile are read before it runs.
    QTimer::singleShot(0, this, &FairTurns::run);
}

void FairTurns::serveNext(std::deque<Waiting> &queue)
{
    const Waiting next = queue.front();
    queue.pop_front();
    if (!next.connection)
        return;
    next.served->m_waitsForTurn = false;
    if (next.served->serveStep() && next.connection && !next.served->m_waitsForTurn) {
        next.served->m_waitsForTurn = true;
        enqueue(next);
    }
}

void FairTurns::run()
{
    m_scheduled = false;
    QElapsedTimer clock;
    clock.start();
    bool largeServed = false;
    while (!clock.hasExpired(kTurnBudgetMs)) {
        if (!m_waiting.empty()) {
            // One round: each connection with a small step waiting takes it. One whose next
            // step became large meanwhile waits with the large ones.
            std::deque<Waiting> round = std::exchange(m_waiting, {});
            while (!round.empty() && !clock.hasExpired(kTurnBudgetMs)) {
                if (round.front().connection && round.front().served->nextStepIsLarge()) {
                    m_waitingLarge.push_back(round.front());
                    round.pop_front();
                    continue;
                }
                serveNext(round);
            }
            // The rest of the round goes first next turn.
            m_waiting.insert(m_waiting.begin(), round.begin(), round.end());
        } else if (!m_waitingLarge.empty()) {
            serveNext(m_waitingLarge);
            largeServed = true;
        } else {
            break;
        }
    }
    if (!largeServed && !m_waitingLarge.empty())
        serveNext(m_waitingLarge);
    if (!m_waiting.empty() || !m_waitingLarge.empty())
        schedule();
}

} // namespace tarvio
