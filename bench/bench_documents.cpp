// Throughput of the document engine next to plain SQLite, with the ratios that matter printed
// at the end. Run a Release build; every database lives in a temporary folder.

#include "benchmarks.h"

#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>
#include <algorithm>
#include <map>
#include <vector>
#include <optional>
#include <string>

using namespace tarvio::bench;

namespace {

// Keeps the real time per iteration of every benchmark while printing as usual; with
// --benchmark_repetitions the median of the repetitions is used.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal; output sent to a file or a pipe stays free of escape codes.
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // Failed runs carry no usable time, and zero iterations would make the division below
            // meaningless.
            if (run.error_occurred || run.iterations <= 0)
                continue;
            const double seconds = run.real_accumulated_time / double(run.iterations);
            const std::string &name = run.run_name.function_name;
            // Single runs overwrite each other until a median arrives, and from then on the median
            // stays. Repetitions of 2.0, 2.6 and 3.0 us leave 3.0 at first, which the median 2.6
            // then replaces. Without repetitions the only run counts.
            if (run.run_type == Run::RT_Iteration && !m_medians.count(name)) {
                m_seconds[name] = seconds;
                m_counters[name] = run.counters;
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_medians[name] = m_seconds[name] = seconds;
                m_counters[name] = run.counters;
            }
            // Aggregates are kept out, because a mean or a standard deviation among the values
            // would distort the range that counterRange() finds.
            if (run.run_type == Run::RT_Iteration)
                m_repetitions[name].push_back(run.counters);
        }
    }

    // Nothing comes back when the benchmark was filtered out or never set the counter; the
    // printing functions then leave out the line instead of showing a false zero.
    std::optional<double> counter(const char *name, const char *counter) const
    {
        const auto it = m_counters.find(name);
        if (it == m_counters.end() || !it->second.count(counter))
            return std::nullopt;
        return it->second.at(counter).value;
    }

    // The lowest and highest value of a counter over the repetitions.
    std::optional<std::pair<double, double>> counterRange(const char *name, const char *counter) const
    {
        const auto it = m_repetitions.find(name);
        if (it == m_repetitions.end())
            return std::nullopt;
        // Stays empty until the first repetition that has the counter, whose value sets both ends.
        // Shares of 0.52, 0.47 and 0.55 give 0.52-0.52, then 0.47-0.52, then 0.47-0.55.
        std::optional<std::pair<double, double>> range;
        for (const benchmark::UserCounters &counters : it->second) {
            if (!counters.count(counter))
                continue;
            const double value = counters.at(counter).value;
            range = range ? std::pair(std::min(range->first, value), std::max(range->second, value))
                          : std::pair(value, value);
        }
        return range;
    }

    std::optional<double> seconds(const char *name) const
    {
        const auto it = m_seconds.find(name);
        return it == m_seconds.end() ? std::nullopt : std::optional(it->second);
    }

private:
    std::map<std::string, double> m_seconds;
    // Besides holding the value, an entry here is the sign that m_seconds and m_counters must no
    // longer be overwritten by single runs.
    std::map<std::string, double> m_medians;
    std::map<std::string, benchmark::UserCounters> m_counters;
    std::map<std::string, std::vector<benchmark::UserCounters>> m_repetitions;
};

const char *verdict(bool met)
{
    return met ? "met" : "NOT MET";
}

// Throughput of `subject` as a share of the throughput of `base` (100%: just as fast).
void printThroughputShare(const RatioReporter &r, const char *label, const char *subject,
                          const char *base, std::optional<double> goal)
{
    const auto s = r.seconds(subject);
    const auto b = r.seconds(base);
    if (!s || !b)
        return;
    // Throughput is the inverse of time, so the base is divided by the subject. With 40 us for the
    // subject and 20 us for the base, 25,000/s against 50,000/s is a share of 50%.
    const double share = *b / *s;
    std::printf("  %-44s %7.0f/s vs %7.0f/s = %5.0f%%", label, 1 / *s, 1 / *b, share * 100);
    // Without a goal the line is printed for information only, with no verdict.
    if (goal)
        std::printf("  (goal >= %.0f%%: %s)", *goal * 100, verdict(share >= *goal));
    std::printf("\n");
}

// How many times longer `subject` takes than `base`.
void printSlowdown(const RatioReporter &r, const char *label, const char *subject,
                   const char *base, double goal)
{
    const auto s = r.seconds(subject);
    const auto b = r.seconds(base);
    if (!s || !b)
        return;
    // The times are divided the other way round from printThroughputShare(), so here lower is
    // better: 30 us against 10 us is 3.00x and still meets a goal of 3.
    const double factor = *s / *b;
    std::printf("  %-44s %7.1f us vs %7.1f us = %5.2fx  (goal <= %.0fx: %s)\n", label, *s * 1e6,
                *b * 1e6, factor, goal, verdict(factor <= goal));
}

// Engine and client API against raw SQLite from one interleaved run: the median share, the
// range over the repetitions, and the range over single rounds.
void printInterleavedShares(const RatioReporter &r, const char *medium, const char *name,
                            double goal)
{
    // All the sides are compared with this rate, so without it there is nothing to print.
    const auto raw = r.counter(name, "raw_per_s");
    if (!raw)
        return;
    // The side's name makes up the counter names, such as engine_per_s and engine_share, which
    // must match those the benchmark sets. A side lacking either is skipped and the other still
    // printed.
    for (const char *side : {"engine", "client"}) {
        const std::string perSecond = std::string(side) + "_per_s";
        const std::string share = std::string(side) + "_share";
        const auto rate = r.counter(name, perSecond.c_str());
        // The share is a counter of its own and not worked out from the two rates printed beside
        // it, so it may differ slightly from their quotient.
        const auto median = r.counter(name, share.c_str());
        if (!rate || !median)
            continue;
        std::printf("  single set on %-6s %-6s vs raw SQLite      %7.0f/s vs %7.0f/s = %5.0f%%",
                    medium, side, *rate, *raw, *median * 100);
        if (const auto range = r.counterRange(name, share.c_str()))
            std::printf(" (runs %.0f-%.0f%%)", range->first * 100, range->second * 100);
        std::printf("  (goal >= %.0f%%: %s)\n", goal * 100, verdict(*median >= goal));
    }
    const auto rows = r.counter(name, "index_rows_per_commit");
    const auto pages = r.counter(name, "wal_pages_per_commit");
    const auto rawPages = r.counter(name, "raw_wal_pages_per_commit");
    if (rows && pages && rawPages)
        std::printf("  single set on %-6s per commit: %.1f index rows, %.1f log pages (raw: %.1f)\n",
                    medium, *rows, *pages, *rawPages);
    // Takes the lowest minimum and the highest maximum over the repetitions. Minima of 40% and 45%
    // with maxima of 70% and 80% are printed as 40-80%.
    const auto low = r.counterRange(name, "round_share_min");
    const auto high = r.counterRange(name, "round_share_max");
    if (low && high)
        std::printf("  single set on %-6s engine share of single rounds: %.0f-%.0f%%\n", medium,
                    low->first * 100, high->second * 100);
}

void printLatency(const RatioReporter &r, const char *label, const char *name)
{
    if (const auto s = r.seconds(name))
        std::printf("  %-44s %7.1f ms from commit to the last delivery\n", label, *s * 1e3);
}

void printRatios(const RatioReporter &r)
{
    using namespace names;
    std::printf("\nRatios (real time)\n");
    printInterleavedShares(r, "disk", kSingleOnDisk, 0.5);
    printInterleavedShares(r, "tmpfs", kSingleInMemory, 0.25);
    // The empty braces mean no goal for this line.
    printThroughputShare(r, "500-write batch: engine vs raw SQLite", kBatchEngine, kBatchRaw, {});
    // Both queries return 50 documents, so a hundred times more stored documents may at most
    // double the time; a scan of the whole collection would show up here.
    printSlowdown(r, "query of 50: 100,000 vs 1,000 documents", kQueryEngine100k, kQueryEngine1k, 2);
    printSlowdown(r, "query of 50 in 1,000: engine vs raw SQLite", kQueryEngine1k, kQueryRaw1k, 3);
    printSlowdown(r, "query of 50 in 100,000: engine vs raw SQLite", kQueryEngine100k, kQueryRaw100k, 3);
    // Ten times the fields may take 15 times as long: linear growth passes with some margin, while
    // quadratic growth would come near 100 times.
    printSlowdown(r, "encoding: 150,000 vs 15,000 fields", kEncodeLarge, kEncodeSmall, 15);
    printSlowdown(r, "update check: 20,000 vs 2,000 fields", kValidateLarge, kValidateSmall, 15);
    printSlowdown(r, "latest 20 of 50: 100,000 vs 1,000 documents", kLatestEngine100k, kLatestEngine1k, 2);
    printSlowdown(r, "latest 20 of 5,000 in 100,000 vs of 50 in 1,000", kLatestBusiestEngine100k,
                  kLatestEngine1k, 2);
    printSlowdown(r, "latest 20 of 50 in 100,000: engine vs raw", kLatestEngine100k, kLatestRaw100k, 3);
    printSlowdown(r, "latest 20 of 5,000 in 100,000: engine vs raw", kLatestBusiestEngine100k,
                  kLatestBusiestRaw100k, 3);
    // Has no raw counterpart of its own and is held against the raw query for the latest 20 of
    // 5,000.
    printSlowdown(r, "limitToLast 20 of 5,000: engine vs raw", kLimitToLastEngine100k,
                  kLatestBusiestRaw100k, 3);
    printSlowdown(r, "range, first 20 of 50,000: engine vs raw", kFromStartEngine100k,
                  kFromStartRaw100k, 3);
    printSlowdown(r, "count of 5,000 in 100,000: engine vs raw", kCountEngine100k, kCountRaw100k, 3);
    printLatency(r, "fan-out, 1,000 listeners, same query", kFanOutShared);
    printLatency(r, "fan-out, 1,000 listeners, distinct queries", kFanOutDistinct);
    printSlowdown(r, "dropping 5,000 listeners: one vs own conditions", kDropOneCondition,
                  kDropDistinctConditions, 2);
}

} // namespace

int main(int argc, char **argv)
{
    // Takes the library's own flags out of argv, so whatever is left is unknown to it and ends the
    // program before a benchmark is registered.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    // These benchmarks are registered by call, so all of it has to happen before
    // RunSpecifiedBenchmarks().
    registerWriteBenchmarks();
    registerLargeWriteBenchmarks();
    registerQueryBenchmarks();
    registerFanOutBenchmarks();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratios join results of different benchmarks, so they can be printed only after the whole
    // run.
    printRatios(reporter);

    // The fixtures are released by hand while the QCoreApplication still exists, rather than left
    // to the end of the process.
    releaseQueryFixtures();
    releaseFanOutFixtures();
    benchmark::Shutdown();
    return 0;
}
