#include "fair_turns.h"

#include <QElapsedTimer>
#include <QTimer>

namespace tarvio {

void FairTurns::want(QObject *connection, Served *served)
{
    if (served->m_waitsForTurn)
        return;
    served->m_waitsForTurn = true;
    m_waiting.push_back({connection, served});
    schedule();
}

void FairTurns::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // A posted call: the sockets that became readable meanwhile are read before it runs.
    QTimer::singleShot(0, this, &FairTurns::run);
}

void FairTurns::run()
{
    m_scheduled = false;
    QElapsedTimer clock;
    clock.start();
    while (!m_waiting.empty() && !clock.hasExpired(kTurnBudgetMs)) {
        // One round: each connection that waits now takes one step.
        std::deque<Waiting> round = std::exchange(m_waiting, {});
        while (!round.empty()) {
            const Waiting next = round.front();
            round.pop_front();
            if (!next.connection)
                continue;
            next.served->m_waitsForTurn = false;
            if (next.served->serveStep() && next.connection && !next.served->m_waitsForTurn) {
                next.served->m_waitsForTurn = true;
                m_waiting.push_back(next);
            }
            if (clock.hasExpired(kTurnBudgetMs)) {
                // The rest of the round goes first next turn.
                while (!round.empty()) {
                    m_waiting.push_front(round.back());
                    round.pop_back();
                }
                break;
            }
        }
    }
    if (!m_waiting.empty())
        schedule();
}

} // namespace tarvio
