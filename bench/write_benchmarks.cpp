#include "benchmarks.h"
#include "raw_sqlite.h"
#include "work_sessions.h"

#include "backend/documents.h"
#include "backend/embedded_connector.h"
#include "protocol/value_codec.h"
#include "server/document_engine.h"
#include "server/server_core.h"

#include <QCoroTask>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace tarvio::bench {

namespace {

constexpr int kUsers = 20;
constexpr int kBatchSize = 500;
const QString kCollection = u"sessions"_s;

// Both sides build the document inside the timed loop: the engine has to, so the yardstick must.
void engineSingleSet(benchmark::State &state)
{
    QTemporaryDir dir;
    DocumentEngine engine({dir.filePath(u"documents.sqlite"_s)});
    int i = 0;
    guarded(state, [&] {
        for (auto _ : state) {
            engine.commit(Caller::server(),
                          {Write::set(sessionPath(kCollection, i), workSession(i, kUsers))});
            ++i;
        }
    });
    state.SetItemsProcessed(state.iterations());
}

void clientSingleSet(benchmark::State &state)
{
    QTemporaryDir dir;
    // The rules are judged per call elsewhere; here only the path from the client to the engine.
    ServerCore core(ServerCore::Options{dir.path(), true});
    EmbeddedConnector connector(&core);
    Documents documents(&connector);
    int i = 0;
    guarded(state, [&] {
        for (auto _ : state) {
            QCoro::waitFor(documents.doc(sessionPath(kCollection, i)).set(workSession(i, kUsers)));
            ++i;
        }
    });
    state.SetItemsProcessed(state.iterations());
}

struct RawDocuments {
    QTemporaryDir dir;
    RawSqlite db{dir.filePath(u"raw.sqlite"_s)};
    std::unique_ptr<RawSqlite::Statement> upsert;

    RawDocuments()
    {
        db.exec("CREATE TABLE docs (path TEXT PRIMARY KEY, data BLOB)");
        // An upsert, as the engine writes documents.
        upsert = db.prepare("INSERT INTO docs (path, data) VALUES (?, ?)"
                            " ON CONFLICT(path) DO UPDATE SET data = excluded.data");
    }
    void write(int i)
    {
        upsert->bind(1, sessionPath(kCollection, i))
            .bind(2, encodeDocument(workSession(i, kUsers)))
            .run();
    }
};

void rawSingleInsert(benchmark::State &state)
{
    guarded(state, [&] {
        RawDocuments raw;
        int i = 0;
        for (auto _ : state)
            raw.write(i++);
    });
    state.SetItemsProcessed(state.iterations());
}

void engineBatch(benchmark::State &state)
{
    QTemporaryDir dir;
    DocumentEngine engine({dir.filePath(u"documents.sqlite"_s)});
    int i = 0;
    guarded(state, [&] {
        for (auto _ : state) {
            QList<Write> writes;
            writes.reserve(kBatchSize);
            for (int n = 0; n < kBatchSize; ++n, ++i)
                writes.append(Write::set(sessionPath(kCollection, i), workSession(i, kUsers)));
            engine.commit(Caller::server(), writes);
        }
    });
    state.SetItemsProcessed(state.iterations() * kBatchSize);
}

void rawBatch(benchmark::State &state)
{
    guarded(state, [&] {
        RawDocuments raw;
        int i = 0;
        for (auto _ : state) {
            raw.db.exec("BEGIN IMMEDIATE");
            for (int n = 0; n < kBatchSize; ++n)
                raw.write(i++);
            raw.db.exec("COMMIT");
        }
    });
    state.SetItemsProcessed(state.iterations() * kBatchSize);
}

} // namespace

void registerWriteBenchmarks()
{
    using namespace names;
    benchmark::RegisterBenchmark(kSingleEngine, engineSingleSet)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark(kSingleClient, clientSingleSet)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark(kSingleRaw, rawSingleInsert)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark(kBatchEngine, engineBatch)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(kBatchRaw, rawBatch)->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace tarvio::bench
