#include "benchmarks.h"
#include "raw_sqlite.h"
#include "work_sessions.h"

#include "protocol/value_codec.h"
#include "server/document_engine.h"

#include <QTemporaryDir>
#include <map>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace tarvio::bench {

namespace {

constexpr int kMatches = 50;
constexpr int kBatchSize = 500;
const QString kCollection = u"sessions"_s;

// One collection of `size` sessions, stored both by the engine and in a plain indexed table.
// Built once per process: a 100,000-document setup is too slow to repeat per run.
struct QueryFixture {
    QTemporaryDir dir;
    std::unique_ptr<DocumentEngine> engine;
    std::unique_ptr<RawSqlite> raw;
    std::unique_ptr<RawSqlite::Statement> select;
    int users = 0;

    explicit QueryFixture(int size) : users(size / kMatches)
    {
        engine = std::make_unique<DocumentEngine>(
            DocumentEngine::Options{dir.filePath(u"documents.sqlite"_s)});
        raw = std::make_unique<RawSqlite>(dir.filePath(u"raw.sqlite"_s));
        raw->exec("CREATE TABLE sessions (path TEXT PRIMARY KEY, userId TEXT NOT NULL,"
                  " data BLOB NOT NULL)");
        raw->exec("CREATE INDEX sessions_by_user ON sessions (userId)");
        const auto insert = raw->prepare("INSERT INTO sessions (path, userId, data) VALUES (?, ?, ?)");
        for (int from = 0; from < size; from += kBatchSize)
            fill(*insert, from, std::min(from + kBatchSize, size));
        select = raw->prepare("SELECT path, data FROM sessions WHERE userId = ? ORDER BY path");
    }

    void fill(RawSqlite::Statement &insert, int from, int to)
    {
        QList<Write> writes;
        raw->exec("BEGIN IMMEDIATE");
        for (int i = from; i < to; ++i) {
            const QVariantMap session = workSession(i, users);
            const QString path = sessionPath(kCollection, i);
            writes.append(Write::set(path, session));
            insert.bind(1, path).bind(2, session.value(u"userId"_s).toString())
                .bind(3, encodeDocument(session)).run();
        }
        raw->exec("COMMIT");
        engine->commit(Caller::server(), writes);
    }
    QString user(qint64 iteration) const { return u"u%1"_s.arg(iteration % users); }
};

std::map<int, std::unique_ptr<QueryFixture>> &fixtures()
{
    static std::map<int, std::unique_ptr<QueryFixture>> cache;
    return cache;
}

QueryFixture &fixture(int size)
{
    auto &slot = fixtures()[size];
    if (!slot)
        slot = std::make_unique<QueryFixture>(size);
    return *slot;
}

void expectMatches(qsizetype found)
{
    if (found != kMatches)
        throw std::runtime_error("query returned " + std::to_string(found) + " documents");
}

void engineQuery(benchmark::State &state, int size)
{
    guarded(state, [&] {
        QueryFixture &data = fixture(size);
        qint64 n = 0;
        for (auto _ : state) {
            QuerySpec spec;
            spec.collectionPath = kCollection;
            spec.filter = Filter::field(u"userId"_s, FilterOp::Equal, data.user(n++));
            const QList<StoredDocument> found = data.engine->query(Caller::server(), spec);
            expectMatches(found.size());
            benchmark::DoNotOptimize(found.constData());
        }
    });
    state.SetItemsProcessed(state.iterations() * kMatches);
}

// Decodes the rows as well: the engine hands out documents, not bytes.
void rawQuery(benchmark::State &state, int size)
{
    guarded(state, [&] {
        QueryFixture &data = fixture(size);
        qint64 n = 0;
        for (auto _ : state) {
            QList<StoredDocument> found;
            data.select->bind(1, data.user(n++));
            while (data.select->next())
                found.append({data.select->text(0), decodeDocument(data.select->blob(1)), {}, {}});
            expectMatches(found.size());
            benchmark::DoNotOptimize(found.constData());
        }
    });
    state.SetItemsProcessed(state.iterations() * kMatches);
}

// One company's messages, spread over channels: "companyId ==" names every document, the
// channel only a few, so a two-condition query is as fast as its narrow condition allows.
constexpr int kCompanyMessages = 20000;
constexpr int kChannelMessages = 100;
constexpr int kChannels = kCompanyMessages / kChannelMessages;
const QString kMessages = u"messages"_s;

struct CompanyFixture {
    QTemporaryDir dir;
    std::unique_ptr<DocumentEngine> engine;

    CompanyFixture()
    {
        engine = std::make_unique<DocumentEngine>(
            DocumentEngine::Options{dir.filePath(u"documents.sqlite"_s)});
        for (int from = 0; from < kCompanyMessages; from += kBatchSize) {
            QList<Write> writes;
            for (int i = from; i < std::min(from + kBatchSize, kCompanyMessages); ++i)
                writes.append(Write::set(kMessages % u"/m" % QString::number(i),
                                         {{u"companyId"_s, u"c1"_s},
                                          {u"channel"_s, u"k%1"_s.arg(i % kChannels)},
                                          {u"text"_s, u"Messaggio n. %1"_s.arg(i)}}));
            engine->commit(Caller::server(), writes);
        }
    }
};

std::unique_ptr<CompanyFixture> &companyCache()
{
    static std::unique_ptr<CompanyFixture> cache;
    return cache;
}

CompanyFixture &companyFixture()
{
    auto &cache = companyCache();
    if (!cache)
        cache = std::make_unique<CompanyFixture>();
    return *cache;
}

void companyAndChannelQuery(benchmark::State &state, int)
{
    guarded(state, [&] {
        CompanyFixture &data = companyFixture();
        qint64 n = 0;
        for (auto _ : state) {
            QuerySpec spec;
            spec.collectionPath = kMessages;
            spec.filter = Filter::andOf(
                {Filter::field(u"companyId"_s, FilterOp::Equal, u"c1"_s),
                 Filter::field(u"channel"_s, FilterOp::Equal, u"k%1"_s.arg(n++ % kChannels))});
            const QList<StoredDocument> found = data.engine->query(Caller::server(), spec);
            if (found.size() != kChannelMessages)
                throw std::runtime_error("query returned " + std::to_string(found.size())
                                         + " documents");
            benchmark::DoNotOptimize(found.constData());
        }
    });
    state.SetItemsProcessed(state.iterations() * kChannelMessages);
}

} // namespace

void registerQueryBenchmarks()
{
    using namespace names;
    const auto add = [](const char *name, void (*body)(benchmark::State &, int), int size) {
        benchmark::RegisterBenchmark(name, body, size)->Unit(benchmark::kMicrosecond)->UseRealTime();
    };
    add(kQueryEngine1k, engineQuery, 1000);
    add(kQueryRaw1k, rawQuery, 1000);
    add(kQueryEngine100k, engineQuery, 100000);
    add(kQueryRaw100k, rawQuery, 100000);
    add("query/company_20000_and_channel_100/engine", companyAndChannelQuery, kCompanyMessages);
}

void releaseQueryFixtures()
{
    fixtures().clear();
    companyCache().reset();
}

} // namespace tarvio::bench
