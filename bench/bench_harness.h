#pragma once

// What the page benchmarks share: turning the event loop until something holds or a task ends,
// the layouts a frame would settle first, signing in, and the samples of a figure printed beside
// the baseline measured in the same run, with the ratio of their medians.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace tarvio {
class Backend;
}

namespace tarvio::bench {

inline constexpr int kDefaultLimitMs = 120000;

// Timings of this machine alone: offscreen unless a platform is named, and no lookup goes to the
// public geodata and price services. Called before the application object is made.
void keepToThisMachine();

// Turns the event loop until `done` holds; false once `limitMs` have passed without it.
template<class Condition>
bool spinUntil(Condition done, int limitMs = kDefaultLimitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Turns the event loop until `task` has ended; false when it failed (its error printed) or did
// not end within `limitMs`.
bool finish(QCoro::Task<void> task, int limitMs = kDefaultLimitMs);

// The milliseconds the task made by `start` takes on the event loop; none when it fails.
std::optional<double> timeTask(const std::function<QCoro::Task<void>()> &start, int limitMs = kDefaultLimitMs);

// What the event loop would do before the next frame: every level of layout posts the next one.
void settleLayouts();

bool signIn(Backend &backend, const QString &email, const QString &password);

// A stopwatch in milliseconds with fractions, for figures far below one millisecond.
class Stopwatch {
public:
    Stopwatch() { m_clock.start(); }
    void restart() { m_clock.restart(); }
    double ms() const { return double(m_clock.nsecsElapsed()) / 1e6; }

private:
    QElapsedTimer m_clock;
};

// The samples of one figure over the rounds of a run, in milliseconds.
class Samples {
public:
    void add(double ms) { m_values.append(ms); }
    bool isEmpty() const { return m_values.isEmpty(); }
    double first() const { return m_values.isEmpty() ? 0 : m_values.constFirst(); }
    double last() const { return m_values.isEmpty() ? 0 : m_values.constLast(); }
    double median() const;
    // "lowest-highest".
    QString range() const;

private:
    QList<double> m_values;
};

// The median of `measured` over the median of `baseline` (a baseline of nothing counts as the
// smallest figure the stopwatch shows).
double ratio(const Samples &measured, const Samples &baseline);

// One line: the figure's median with its range and goal, the baseline's median with its range,
// and their ratio. `goal` may be empty.
void printComparison(const QString &figure, const Samples &measured, const QString &goal, const QString &baselineName,
                     const Samples &baseline);

} // namespace tarvio::bench
