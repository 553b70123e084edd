#include "benchmarks.h"
#include "raw_sqlite.h"
#include "work_sessions.h"

#include "backend/documents.h"
#include "backend/embedded_connector.h"
#include "protocol/value_codec.h"
#include "server/engine/document_engine.h"
#include "server/server_core.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace tarvio::bench {

namespace {

constexpr int kUsers = 20;
constexpr int kBatchSize = 500;
// The collection of the app's sessions, with the composite index declared for it.
const QString kCollection = u"workSessions"_s;

// Where the databases of a run live: the disk, whose flushes vary over time, or memory.
enum class Medium { Disk, Memory };

QString temporaryRoot(Medium medium)
{
    return medium == Medium::Memory ? u"/dev/shm"_s : QDir::tempPath();
}

QString madeFolder(const QString &path)
{
    QDir().mkpath(path);
    return path;
}

struct RawDocuments {
    RawSqlite db;
    std::unique_ptr<RawSqlite::Statement> upsert;

    explicit RawDocuments(const QString &file) : db(file)
    {
        db.exec("CREATE TABLE docs (path TEXT PRIMARY KEY, data BLOB)");
        // An upsert, as the engine writes documents.
        upsert = db.prepare("INSERT INTO docs (path, data) VALUES (?, ?)"
                            " ON CONFLICT(path) DO UPDATE SET data = excluded.data");
    }
    // Builds the document as well: the engine has to, so the yardstick must.
    void write(int i)
    {
        upsert->bind(1, sessionPath(kCollection, i))
            .bind(2, encodeDocument(workSession(i, kUsers)))
            .run();
    }
};

// Commits of one document each, one after the other, written by the engine, through the client
// API (the rules are judged per call elsewhere; here only the path from the client to the
// engine) and as a plain upsert. They take turns in short rounds: the disk's flush time swings
// by an order of magnitude within seconds, and a run of one side alone would compare different
// disks.
class SingleWrites {
public:
    explicit SingleWrites(Medium medium)
        : m_dir(temporaryRoot(medium) + u"/tarvio-bench-XXXXXX"_s),
          m_engine({m_dir.filePath(u"documents.sqlite"_s)}),
          m_core(ServerCore::Options{madeFolder(m_dir.filePath(u"client"_s)), true}),
          m_connector(&m_core),
          m_documents(&m_connector),
          m_raw(m_dir.filePath(u"raw.sqlite"_s))
    {
        if (!m_dir.isValid())
            throw std::runtime_error("no temporary folder");
    }

    double engineRound(int writes)
    {
        return timed(writes, [this](int i) {
            m_engine.commit(Caller::server(),
                            {Write::set(sessionPath(kCollection, i), workSession(i, kUsers))});
        });
    }
    double clientRound(int writes)
    {
        return timed(writes, [this](int i) {
            QCoro::waitFor(m_documents.doc(sessionPath(kCollection, i)).set(workSession(i, kUsers)));
        });
    }
    double rawRound(int writes)
    {
        return timed(writes, [this](int i) { m_raw.write(i); });
    }

private:
    template<typename Write>
    double timed(int writes, Write write)
    {
        const int first = m_next;
        m_next += writes;
        const auto start = std::chrono::steady_clock::now();
        for (int i = first; i < m_next; ++i)
            write(i);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    QTemporaryDir m_dir;
    DocumentEngine m_engine;
    ServerCore m_core;
    EmbeddedConnector m_connector;
    Documents m_documents;
    RawDocuments m_raw;
    // Each side writes new documents, as a session being clocked in does.
    int m_next = 0;
};

constexpr int kWritesPerRound = 25;

// What one commit of a new work session adds to the database: its index rows and the pages it
// appends to the write-ahead log, for the engine and for the raw upsert.
struct CommitFootprint {
    double indexRows = 0;
    double walPages = 0;
    double rawWalPages = 0;
};

qint64 fileSize(const QString &path)
{
    return QFileInfo(path).size();
}

qint64 scalar(RawSqlite &db, const char *sql)
{
    const std::unique_ptr<RawSqlite::Statement> statement = db.prepare(sql);
    const qint64 value = statement->next() ? statement->integer(0) : 0;
    while (statement->next()) {
    }
    return value;
}

// Measured apart from the timed rounds, on a fresh pair of files: neither side checkpoints
// within this many commits, so the log only grows, by a frame (the page and its header) per page.
CommitFootprint measureFootprint(Medium medium)
{
    constexpr int kWarmUp = 20;
    constexpr int kMeasured = 100;
    QTemporaryDir dir(temporaryRoot(medium) + u"/tarvio-footprint-XXXXXX"_s);
    const QString engineFile = dir.filePath(u"documents.sqlite"_s);
    const QString rawFile = dir.filePath(u"raw.sqlite"_s);
    CommitFootprint footprint;
    qint64 frameBytes = 0;
    {
        RawDocuments raw(rawFile);
        frameBytes = scalar(raw.db, "PRAGMA page_size") + 24;
        for (int i = 0; i < kWarmUp; ++i)
            raw.write(i);
        const qint64 before = fileSize(rawFile + u"-wal"_s);
        for (int i = kWarmUp; i < kWarmUp + kMeasured; ++i)
            raw.write(i);
        footprint.rawWalPages = double(fileSize(rawFile + u"-wal"_s) - before) / double(frameBytes) / kMeasured;
    }
    {
        DocumentEngine engine({engineFile});
        const auto commit = [&](int i) {
            engine.commit(Caller::server(), {Write::set(sessionPath(kCollection, i), workSession(i, kUsers))});
        };
        for (int i = 0; i < kWarmUp; ++i)
            commit(i);
        const qint64 before = fileSize(engineFile + u"-wal"_s);
        for (int i = kWarmUp; i < kWarmUp + kMeasured; ++i)
            commit(i);
        footprint.walPages = double(fileSize(engineFile + u"-wal"_s) - before) / double(frameBytes) / kMeasured;
    }
    RawSqlite stored(engineFile);
    footprint.indexRows = double(scalar(stored, "SELECT count(*) FROM field_index"))
                          / double(scalar(stored, "SELECT count(*) FROM documents"));
    return footprint;
}

// One iteration is a round of each side; the counters give each side's rate over the whole run
// and the lowest and highest share of the raw rate a round gave.
void interleavedSingleWrites(benchmark::State &state, Medium medium)
{
    double engine = 0, client = 0, raw = 0;
    double lowest = 1e9, highest = 0;
    guarded(state, [&] {
        SingleWrites writes(medium);
        for (auto _ : state) {
            const double e = writes.engineRound(kWritesPerRound);
            const double r = writes.rawRound(kWritesPerRound);
            const double c = writes.clientRound(kWritesPerRound);
            engine += e;
            raw += r;
            client += c;
            lowest = std::min(lowest, r / e);
            highest = std::max(highest, r / e);
        }
    });
    const double count = double(state.iterations()) * kWritesPerRound;
    if (count == 0 || engine == 0)
        return;
    guarded(state, [&] {
        const CommitFootprint footprint = measureFootprint(medium);
        state.counters["index_rows_per_commit"] = footprint.indexRows;
        state.counters["wal_pages_per_commit"] = footprint.walPages;
        state.counters["raw_wal_pages_per_commit"] = footprint.rawWalPages;
    });
    state.counters["engine_per_s"] = count / engine;
    state.counters["client_per_s"] = count / client;
    state.counters["raw_per_s"] = count / raw;
    state.counters["engine_share"] = raw / engine;
    state.counters["client_share"] = raw / client;
    state.counters["round_share_min"] = lowest;
    state.counters["round_share_max"] = highest;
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
        QTemporaryDir dir;
        RawDocuments raw(dir.filePath(u"raw.sqlite"_s));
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
    benchmark::RegisterBenchmark(kSingleOnDisk, interleavedSingleWrites, Medium::Disk)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(3);
    benchmark::RegisterBenchmark(kSingleInMemory, interleavedSingleWrites, Medium::Memory)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(3);
    benchmark::RegisterBenchmark(kBatchEngine, engineBatch)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(kBatchRaw, rawBatch)->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace tarvio::bench
