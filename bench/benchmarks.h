#pragma once

#include <benchmark/benchmark.h>
#include <exception>

namespace tarvio::bench {

// Names the ratio report looks up; kept in one place so that renaming one cannot break it.
namespace names {
// Engine, client API and raw SQLite taking turns; the shares are counters of the run.
inline constexpr char kSingleOnDisk[] = "write/single_set/interleaved/disk";
inline constexpr char kSingleInMemory[] = "write/single_set/interleaved/tmpfs";
inline constexpr char kBatchEngine[] = "write/batch_500/engine";
inline constexpr char kBatchRaw[] = "write/batch_500/raw_sqlite";
inline constexpr char kQueryEngine1k[] = "query/equal_50_of_1000/engine";
inline constexpr char kQueryRaw1k[] = "query/equal_50_of_1000/raw_sqlite";
inline constexpr char kQueryEngine100k[] = "query/equal_50_of_100000/engine";
inline constexpr char kQueryRaw100k[] = "query/equal_50_of_100000/raw_sqlite";
// A user's 20 latest sessions: a user with 50 of them, or the busiest with one in 20.
inline constexpr char kLatestEngine1k[] = "query/latest_20/of_50_in_1000/engine";
inline constexpr char kLatestEngine100k[] = "query/latest_20/of_50_in_100000/engine";
inline constexpr char kLatestRaw100k[] = "query/latest_20/of_50_in_100000/raw_sqlite";
inline constexpr char kLatestBusiestEngine100k[] = "query/latest_20/of_5000_in_100000/engine";
inline constexpr char kLatestBusiestRaw100k[] = "query/latest_20/of_5000_in_100000/raw_sqlite";
inline constexpr char kLimitToLastEngine100k[] = "query/latest_20/limit_to_last_of_5000_in_100000/engine";
inline constexpr char kFromStartEngine100k[] = "query/range_first_20/of_50000_in_100000/engine";
inline constexpr char kFromStartRaw100k[] = "query/range_first_20/of_50000_in_100000/raw_sqlite";
inline constexpr char kCountEngine100k[] = "query/count/5000_of_100000/engine";
inline constexpr char kCountRaw100k[] = "query/count/5000_of_100000/raw_sqlite";
inline constexpr char kFanOutShared[] = "fan_out/1000_listeners/same_query";
inline constexpr char kFanOutDistinct[] = "fan_out/1000_listeners/distinct_queries";
inline constexpr char kEncodeSmall[] = "codec/encode_15000_fields";
inline constexpr char kEncodeLarge[] = "codec/encode_150000_fields";
inline constexpr char kValidateSmall[] = "validate/update_2000_fields";
inline constexpr char kValidateLarge[] = "validate/update_20000_fields";
inline constexpr char kDropOneCondition[] = "listeners/drop_5000/one_condition";
inline constexpr char kDropDistinctConditions[] = "listeners/drop_5000/distinct_conditions";
} // namespace names

void registerWriteBenchmarks();
void registerLargeWriteBenchmarks();
void registerQueryBenchmarks();
void registerFanOutBenchmarks();
// Closes the databases kept for reuse while the application object still exists.
void releaseQueryFixtures();
void releaseFanOutFixtures();

// Runs a benchmark body; an exception ends the benchmark with its message instead of the run.
template<typename Body>
void guarded(benchmark::State &state, Body body)
{
    try {
        body();
    } catch (const std::exception &error) {
        state.SkipWithError(error.what());
    }
}

} // namespace tarvio::bench
