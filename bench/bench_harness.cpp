/*
 * Runs coroutines to their end from ordinary code by turning the event loop, and prints timings as
 * medians beside a baseline. finish hands a task to awaitInto, which notes in a shared Outcome how
 * it ended, and polls that note; timeTask and signIn build on finish.
 */
#include "bench_harness.h"

#include "backend/backend.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace tarvio::bench {

using namespace Qt::StringLiterals;

namespace {

struct Outcome {
    bool ended = false;
    bool failed = false;
};

// Catches inside: nobody awaits this task, so an exception would be lost without a word.
QCoro::Task<void> awaitInto(QCoro::Task<void> task, std::shared_ptr<Outcome> outcome)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        outcome->failed = true;
    }
    // Set after a failure too, so finish stops waiting at once instead of running into its limit.
    outcome->ended = true;
}

// Takes the strings by value: they live in the coroutine's frame while it is suspended.
QCoro::Task<void> signInTask(Backend &backend, QString email, QString password)
{
    co_await backend.accounts().signInWithEmailAndPassword(email, password);
}

} // namespace

void keepToThisMachine()
{
    // Qt reads this variable while the application object is constructed; a later change would
    // have no effect.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TARVIO_GEODATA_GEOCODERURL", "none");
    qputenv("TARVIO_GEODATA_OVERPASSURL", "none");
    qputenv("TARVIO_FUEL_PRICESHOST", "none");
}

bool finish(QCoro::Task<void> task, int limitMs)
{
    // Shared with the coroutine, which may still be running, and write to it, after the limit has
    // passed and this function has returned.
    auto outcome = std::make_shared<Outcome>();
    awaitInto(std::move(task), outcome);
    return spinUntil([&outcome] { return outcome->ended; }, limitMs) && !outcome->failed;
}

std::optional<double> timeTask(const std::function<QCoro::Task<void>()> &start, int limitMs)
{
    // Started before start() is called, so work done ahead of the first suspension counts.
    const Stopwatch clock;
    if (!finish(start(), limitMs))
        return std::nullopt;
    return clock.ms();
}

void settleLayouts()
{
    for (int level = 0; level < 8; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

bool signIn(Backend &backend, const QString &email, const QString &password)
{
    return finish(signInTask(backend, email, password));
}

double Samples::median() const
{
    QList<double> sorted = m_values;
    std::sort(sorted.begin(), sorted.end());
    // An even count gives the upper of the two middle samples: 1, 2, 3, 4 gives 3.
    return sorted.isEmpty() ? 0 : sorted.at(sorted.size() / 2);
}

QString Samples::range() const
{
    if (m_values.isEmpty())
        return {};
    const auto [lowest, highest] = std::minmax_element(m_values.cbegin(), m_values.cend());
    return u"%1-%2"_s.arg(*lowest, 0, 'f', 1).arg(*highest, 0, 'f', 1);
}

double ratio(const Samples &measured, const Samples &baseline)
{
    // The floor of 0.001 ms avoids dividing by zero: 5 ms over an empty baseline gives 5000.
    return measured.median() / std::max(0.001, baseline.median());
}

void printComparison(const QString &figure, const Samples &measured, const QString &goal, const QString &baselineName,
                     const Samples &baseline)
{
    const QString goalText = goal.isEmpty() ? QString() : u", goal "_s + goal;
    std::printf("%s: median %.2f ms (%s)%s; %s: median %.2f ms (%s); ratio %.2f\n", qPrintable(figure),
                measured.median(), qPrintable(measured.range()), qPrintable(goalText), qPrintable(baselineName),
                baseline.median(), qPrintable(baseline.range()), ratio(measured, baseline));
}

} // namespace tarvio::bench
