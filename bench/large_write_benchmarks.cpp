/*
 * Times encoding a document and validating an update, each at two sizes ten times apart. The input
 * is built before the timed loop and the fields are reported as items, so equal items per second
 * at both sizes mean that the cost grows in step with the fields.
 */
#include "benchmarks.h"

#include "protocol/value_codec.h"
#include "protocol/write.h"

using namespace Qt::StringLiterals;

namespace tarvio::bench {

namespace {

QVariantMap flatDocument(int fields)
{
    QVariantMap data;
    for (int i = 0; i < fields; ++i)
        data.insert(u"campo%1"_s.arg(i), qint64(i));
    return data;
}

// Work that must grow with the number of fields and no faster: ten times the fields should
// cost about ten times as much.
void encodeDocumentOf(benchmark::State &state, int fields)
{
    const QVariantMap data = flatDocument(fields);
    guarded(state, [&] {
        for (auto _ : state)
            benchmark::DoNotOptimize(encodeDocument(data));
    });
    state.SetItemsProcessed(state.iterations() * fields);
}

void validateUpdateOf(benchmark::State &state, int fields)
{
    QList<std::pair<FieldPath, QVariant>> changes;
    // Each path has a first segment of its own, as in campo0.valore and campo1.valore, so none
    // repeats or contains another.
    for (int i = 0; i < fields; ++i)
        changes.append({FieldPath({u"campo%1"_s.arg(i), u"valore"_s}), qint64(i)});
    const Write write = Write::update(u"documenti/d"_s, changes);
    guarded(state, [&] {
        for (auto _ : state)
            write.validate();
    });
    state.SetItemsProcessed(state.iterations() * fields);
}

} // namespace

void registerLargeWriteBenchmarks()
{
    using namespace names;
    const auto add = [](const char *name, void (*run)(benchmark::State &, int), int fields) {
        // Copies both values, because the benchmark runs after this function has returned.
        benchmark::RegisterBenchmark(name, [run, fields](benchmark::State &state) { run(state, fields); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    add(kEncodeSmall, encodeDocumentOf, 15'000);
    add(kEncodeLarge, encodeDocumentOf, 150'000);
    add(kValidateSmall, validateUpdateOf, 2'000);
    add(kValidateLarge, validateUpdateOf, 20'000);
}

} // namespace tarvio::bench
