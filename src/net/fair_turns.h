#pragma once

#include <QObject>
#include <QPointer>
#include <deque>

namespace tarvio {

// Shares the event loop among the connections of a server. A connection with work waiting
// (requests read, pushes to send) asks for a turn; each turn serves the waiting connections one
// step each, in the order they asked, and goes round again until the turn has taken its budget.
// Then the event loop reads sockets again, so a connection that sends a burst of heavy requests
// is served one of them at a time, between everybody else's. A step that sends a large frame
// (a large document pushed to a listener) costs far more than any other: such steps wait until
// the small ones waiting are done, and each turn takes at least one of them, so that a
// connection asking for little never waits behind every large push of the others.
class FairTurns : public QObject {
    Q_OBJECT
public:
    // One step of a connection: true when it has more work it can do at once.
    class Served {
    public:
        virtual ~Served() = default;
        virtual bool serveStep() = 0;
        // Whether the next step sends a large frame.
        virtual bool nextStepIsLarge() const { return false; }

    private:
        friend class FairTurns;
        bool m_waitsForTurn = false;
    };

    // A turn ends once it has run this long, after its first step.
    static constexpr int kTurnBudgetMs = 4;

    explicit FairTurns(QObject *parent = nullptr) : QObject(parent) {}

    // Asks for a step in one of the next turns; asking again while waiting changes nothing.
    // `connection` is the QObject of `served`, so that one gone meanwhile is skipped.
    void want(QObject *connection, Served *served);

private:
    struct Waiting {
        QPointer<QObject> connection;
        Served *served = nullptr;
    };
    void schedule();
    void run();
    // One step of the next connection waiting in `queue`; false when it was gone.
    void serveNext(std::deque<Waiting> &queue);
    void enqueue(const Waiting &waiting);

    std::deque<Waiting> m_waiting;
    std::deque<Waiting> m_waitingLarge;
    bool m_scheduled = false;
};

} // namespace tarvio
