#pragma once

#include <benchmark/benchmark.h>
#include <exception>

namespace tarvio::bench {

// Names the ratio report looks up; kept in one place so that renaming one cannot break it.
namespace names {
inline constexpr char kSingleEngine[] = "write/single_set/engine";
inline constexpr char kSingleClient[] = "write/single_set/client_api";
inline constexpr char kSingleRaw[] = "write/single_set/raw_sqlite";
inline constexpr char kBatchEngine[] = "write/batch_500/engine";
inline constexpr char kBatchRaw[] = "write/batch_500/raw_sqlite";
inline constexpr char kQueryEngine1k[] = "query/equal_50_of_1000/engine";
inline constexpr char kQueryRaw1k[] = "query/equal_50_of_1000/raw_sqlite";
inline constexpr char kQueryEngine100k[] = "query/equal_50_of_100000/engine";
inline constexpr char kQueryRaw100k[] = "query/equal_50_of_100000/raw_sqlite";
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
