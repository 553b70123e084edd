/*
 * Times the document engine against plain SQLite on the same sessions: a user's sessions, the 20
 * latest, the first 20 from a start time, and a count. A fixture for each collection size fills
 * both stores on first use and stays in a cache. The benchmarks fetch it before their timed loop,
 * run one query per iteration and throw when the number of results is wrong, which guarded reports
 * as an error of that benchmark. A second fixture serves a query with two conditions on the engine
 * alone. releaseQueryFixtures closes them all.
 */
#include "benchmarks.h"
#include "raw_sqlite.h"
#include "work_sessions.h"

#include "protocol/value_codec.h"
#include "server/engine/composite_index.h"
#include "server/engine/document_engine.h"

#include <QTemporaryDir>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace tarvio::bench {

namespace {

// The number of sessions of each user but the busiest; the fixture derives its number of users
// from it.
constexpr int kMatches = 50;
constexpr int kBatchSize = 500;
// Must equal the LIMIT 20 written out in the fixture's SQL, or the raw benchmarks fail their count
// check.
constexpr int kLimit = 20;
// One document in this many belongs to the busiest user: 50 of 1,000, 5,000 of 100,000.
constexpr int kBusiestShare = 20;
const QString kCollection = u"workSessions"_s;
const QString kBusiest = u"busiest"_s;

// The program's sessions keep no single-field row of their start (their queries name it after
// the company and status); the read of a range of starts alone measured here needs one.
QList<FieldIndexes> sessionsIndexedByStart()
{
    // Works on a copy of the declared indexes, so only engines opened with these options get the
    // extra one.
    QList<FieldIndexes> declared = declaredFieldIndexes();
    for (FieldIndexes &declaration : declared) {
        if (declaration.collectionId == kCollection)
            declaration.fields << FieldPath::fromDotted(u"startTimestamp"_s);
    }
    return declared;
}

DocumentEngine::Options sessionsOptions(const QString &file)
{
    DocumentEngine::Options options{file};
    options.fieldIndexes = sessionsIndexedByStart();
    return options;
}

// One collection of `size` sessions, stored both by the engine (with its declared indexes and
// one on the start) and
// in a plain table with the indexes the same queries need. Every user owns 50 sessions but the
// busiest one, who owns one in 20. Built once per process: a 100,000-document setup is too slow
// to repeat per run.
struct QueryFixture {
    // Destruction runs backwards through the members: the statements go before their connection,
    // and the directory goes after both databases are closed.
    QTemporaryDir dir;
    std::unique_ptr<DocumentEngine> engine;
    std::unique_ptr<RawSqlite> raw;
    std::unique_ptr<RawSqlite::Statement> select;
    std::unique_ptr<RawSqlite::Statement> latest;
    std::unique_ptr<RawSqlite::Statement> fromStart;
    std::unique_ptr<RawSqlite::Statement> countOfUser;
    int size = 0;
    int users = 0;

    // For 1,000 sessions the busiest user has 50 and the other 950 make 19 users; for 100,000 it
    // is 5,000 and 1,900 users. The size must be a multiple of 1,000, or the division leaves a
    // rest and some users get more than 50.
    explicit QueryFixture(int size)
        : size(size), users((size - size / kBusiestShare) / kMatches)
    {
        engine = std::make_unique<DocumentEngine>(sessionsOptions(dir.filePath(u"documents.sqlite"_s)));
        raw = std::make_unique<RawSqlite>(dir.filePath(u"raw.sqlite"_s));
        raw->exec("CREATE TABLE sessions (path TEXT PRIMARY KEY, userId TEXT NOT NULL,"
                  " startTimestamp INTEGER NOT NULL, data BLOB NOT NULL)");
        // Finds a user's sessions already in order of their start, so the latest 20 need no
        // sorting; its first column also serves the equality query and the count.
        raw->exec("CREATE INDEX sessions_by_user ON sessions (userId, startTimestamp)");
        raw->exec("CREATE INDEX sessions_by_start ON sessions (startTimestamp)");
        const auto insert = raw->prepare(
            "INSERT INTO sessions (path, userId, startTimestamp, data) VALUES (?, ?, ?, ?)");
        // Both stores are filled batch by batch, each batch being one transaction in the table and
        // one commit in the engine.
        for (int from = 0; from < size; from += kBatchSize)
            fill(*insert, from, std::min(from + kBatchSize, size));
        select = raw->prepare("SELECT path, data FROM sessions WHERE userId = ? ORDER BY path");
        latest = raw->prepare("SELECT path, data FROM sessions WHERE userId = ?"
                              " ORDER BY startTimestamp DESC LIMIT 20");
        fromStart = raw->prepare("SELECT path, data FROM sessions WHERE startTimestamp >= ?"
                                 " ORDER BY startTimestamp LIMIT 20");
        countOfUser = raw->prepare("SELECT count(*) FROM sessions WHERE userId = ?");
    }

    // Every 20th session goes to the busiest user and the rest go round the others in turn. Taking
    // away the busiest user's sessions so far numbers the rest without gaps: session 1 becomes 0,
    // 19 becomes 18 and 21 becomes 19. With 19 users these are u0, u18 and u0 again, so each gets
    // exactly 50.
    QString ownerOf(int i) const
    {
        if (i % kBusiestShare == 0)
            return kBusiest;
        const int others = i - (i / kBusiestShare + 1);
        return u"u%1"_s.arg(others % users);
    }

    void fill(RawSqlite::Statement &insert, int from, int to)
    {
        QList<Write> writes;
        raw->exec("BEGIN IMMEDIATE");
        for (int i = from; i < to; ++i) {
            QVariantMap session = workSession(i, users);
            // Replaces the owner before either store sees the session, so the engine's document,
            // the userId column and the encoded data agree.
            session.insert(u"userId"_s, ownerOf(i));
            const QString path = sessionPath(kCollection, i);
            writes.append(Write::set(path, session));
            insert.bind(1, path)
                .bind(2, ownerOf(i))
                .bind(3, session.value(u"startTimestamp"_s).value<Timestamp>().micros())
                .bind(4, encodeDocument(session))
                .run();
        }
        raw->exec("COMMIT");
        engine->commit(Caller::server(), writes);
    }
    // Goes round the users u0, u1 and so on, so successive iterations read different sessions.
    QString user(qint64 iteration) const { return u"u%1"_s.arg(iteration % users); }
    // A start time with at least half of the sessions from it on.
    Timestamp startOf(qint64 iteration) const
    {
        // Multiplying by a prime scatters the picks over the first half of the sessions: with
        // 1,000 of them, iterations 0, 1 and 2 take sessions 0, 419 and 338. The same iteration
        // gives the engine and the raw table the same start.
        const int i = int((iteration * 7919) % (size / 2));
        return workSession(i, users).value(u"startTimestamp"_s).value<Timestamp>();
    }
};

// Kept apart from fixture() so that the release can empty the cache without building anything.
std::map<int, std::unique_ptr<QueryFixture>> &fixtures()
{
    static std::map<int, std::unique_ptr<QueryFixture>> cache;
    return cache;
}

QueryFixture &fixture(int size)
{
    // Asking for an unknown size inserts an empty slot. It stays empty if the constructor throws,
    // and the next call tries again.
    auto &slot = fixtures()[size];
    if (!slot)
        slot = std::make_unique<QueryFixture>(size);
    return *slot;
}

// Keeps a fast but wrong query from passing as a good figure: 49 results where 50 are due stop the
// benchmark with both numbers in the message.
void expectCount(qsizetype found, qsizetype expected)
{
    if (found != expected)
        throw std::runtime_error("query returned " + std::to_string(found) + " documents, not "
                                 + std::to_string(expected));
}

void expectMatches(qsizetype found)
{
    expectCount(found, kMatches);
}

void engineQuery(benchmark::State &state, int size)
{
    guarded(state, [&] {
        QueryFixture &data = fixture(size);
        qint64 n = 0;
        for (auto _ : state) {
            // The query is put together inside the timed loop, so its small cost is part of the
            // engine's figure.
            QuerySpec spec;
            spec.collectionPath = kCollection;
            spec.filter = Filter::field(u"userId"_s, FilterOp::Equal, data.user(n++));
            const QList<StoredDocument> found = data.engine->query(Caller::server(), spec);
            expectMatches(found.size());
            benchmark::DoNotOptimize(found.constData());
        }
    });
    // An item is one document, not one query.
    state.SetItemsProcessed(state.iterations() * kMatches);
}

// Decodes the rows as well: the engine hands out documents, not bytes.
QList<StoredDocument> readRaw(RawSqlite::Statement &statement)
{
    // Relies on each SELECT naming the path first and the data second. It reads up to the end of
    // the result; the other two parts of a StoredDocument stay at their defaults.
    QList<StoredDocument> found;
    while (statement.next())
        found.append({statement.text(0), decodeDocument(statement.blob(1)), {}, {}});
    return found;
}

void rawQuery(benchmark::State &state, int size)
{
    guarded(state, [&] {
        QueryFixture &data = fixture(size);
        qint64 n = 0;
        for (auto _ : state) {
            // The statement was prepared with the fixture, so an iteration pays for binding,
            // stepping and decoding but not for parsing SQL.
            data.select->bind(1, data.user(n++));
            const QList<StoredDocument> found = readRaw(*data.select);
            expectMatches(found.size());
            benchmark::DoNotOptimize(found.constData());
        }
    });
    state.SetItemsProcessed(state.iterations() * kMatches);
}

// Whose sessions a run reads: a user with 50, or the busiest one.
enum class Owner { Anyone, Busiest };

QuerySpec latestSessions(const QString &user)
{
    QuerySpec spec;
    spec.collectionPath = kCollection;
    spec.filter = Filter::field(u"userId"_s, FilterOp::Equal, user);
    // The true asks for descending order, so the limit keeps the newest sessions.
    spec.orderBy = {OrderBy{FieldPath::fromDotted(u"startTimestamp"_s), true}};
    spec.limit = kLimit;
    return spec;
}

// Shared by the engine and the raw benchmark, so both ask for the same user in the same iteration.
QString ownerFor(const QueryFixture &data, Owner owner, qint64 iteration)
{
    return owner == Owner::Busiest ? kBusiest : data.user(iteration);
}

// Runs the limited query `specFor` gives for each iteration.
void engineLimited(benchmark::State &state, int size,
                   const std::function<QuerySpec(const QueryFixture &, qint64)> &specFor)
{
    guarded(state, [&] {
        QueryFixture &data = fixture(size);
        qint64 n = 0;
        for (auto _ : state) {
            // specFor is called in the timed loop because the user or start changes with n; n++
            // hands over the old value, so the first query gets 0.
            const QList<StoredDocument> found =
                data.engine->query(Caller::server(), specFor(data, n++));
            expectCount(found.size(), kLimit);
            benchmark::DoNotOptimize(found.constData());
        }
    });
}

void engineLatest(benchmark::State &state, int size, Owner owner)
{
    engineLimited(state, size, [owner](const QueryFixture &data, qint64 n) {
        return latestSessions(ownerFor(data, owner, n));
    });
}

void rawLatest(benchmark::State &state, int size, Owner owner)
{
    guarded(state, [&] {
        QueryFixture &data = fixture(size);
        qint64 n = 0;
        for (auto _ : state) {
            data.latest->bind(1, ownerFor(data, owner, n++));
            const QList<StoredDocument> found = readRaw(*data.latest);
            expectCount(found.size(), kLimit);
            benchmark::DoNotOptimize(found.constData());
        }
    });
}

// The same 20 sessions as engineLatest, asked for as the last ones in ascending order.
void engineLimitToLast(benchmark::State &state, int size)
{
    engineLimited(state, size, [](const QueryFixture &, qint64) {
        QuerySpec spec = latestSessions(kBusiest);
        // Ascending order with limitToLast picks the same newest 20 from the other end. first()
        // needs the one entry that latestSessions has put in orderBy.
        spec.orderBy.first().descending = false;
        spec.limitToLast = true;
        return spec;
    });
}

void engineFromStart(benchmark::State &state, int size)
{
    engineLimited(state, size, [](const QueryFixture &data, qint64 n) {
        QuerySpec spec;
        spec.collectionPath = kCollection;
        const FieldPath start = FieldPath::fromDotted(u"startTimestamp"_s);
        // Some 50,000 or more sessions match at the large size, so the figure shows whether the
        // engine stops after 20 or reads on.
        spec.filter =
            Filter::field(start, FilterOp::GreaterOrEqual, QVariant::fromValue(data.startOf(n)));
        spec.orderBy = {OrderBy{start, false}};
        spec.limit = kLimit;
        return spec;
    });
}

void rawFromStart(benchmark::State &state, int size)
{
    guarded(state, [&] {
        QueryFixture &data = fixture(size);
        qint64 n = 0;
        for (auto _ : state) {
            // startOf builds a whole session to get its time, inside the timed loop here as in
            // engineFromStart, so that both sides carry the same extra cost.
            data.fromStart->bind(1, data.startOf(n++).micros());
            const QList<StoredDocument> found = readRaw(*data.fromStart);
            expectCount(found.size(), kLimit);
            benchmark::DoNotOptimize(found.constData());
        }
    });
}

void engineCount(benchmark::State &state, int size)
{
    guarded(state, [&] {
        QueryFixture &data = fixture(size);
        // Built once, since the user stays the same; the loop times only the count.
        QuerySpec spec;
        spec.collectionPath = kCollection;
        spec.filter = Filter::field(u"userId"_s, FilterOp::Equal, kBusiest);
        for (auto _ : state) {
            const qint64 found = data.engine->count(Caller::server(), spec);
            // One session in 20, so 5,000 of 100,000.
            expectCount(found, size / kBusiestShare);
        }
    });
}

void rawCount(benchmark::State &state, int size)
{
    guarded(state, [&] {
        QueryFixture &data = fixture(size);
        for (auto _ : state) {
            data.countOfUser->bind(1, kBusiest);
            qint64 found = 0;
            // The result has one row, but stepping goes on until there is no more, so the
            // statement is finished before the next bind.
            while (data.countOfUser->next())
                found = data.countOfUser->integer(0);
            expectCount(found, size / kBusiestShare);
        }
    });
}

// One company's messages, spread over channels: "companyId ==" names every document, the
// channel only a few, so a two-condition query is as fast as its narrow condition allows.
constexpr int kCompanyMessages = 20000;
constexpr int kChannelMessages = 100;
// 20,000 / 100 gives 200 channels. Message i goes to channel i % 200, so k0 holds m0, m200 and so
// on up to m19800, exactly 100 messages.
constexpr int kChannels = kCompanyMessages / kChannelMessages;
const QString kMessages = u"messages"_s;

struct CompanyFixture {
    QTemporaryDir dir;
    std::unique_ptr<DocumentEngine> engine;

    CompanyFixture()
    {
        // Uses the same options as the sessions' engine; the index added there is for the other
        // collection and does not touch the messages.
        engine = std::make_unique<DocumentEngine>(sessionsOptions(dir.filePath(u"documents.sqlite"_s)));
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

// Built by the first benchmark that needs it, outside its timed loop, and then kept.
CompanyFixture &companyFixture()
{
    auto &cache = companyCache();
    if (!cache)
        cache = std::make_unique<CompanyFixture>();
    return *cache;
}

// The unnamed number is what registration passes; the size comes from the fixture alone.
void companyAndChannelQuery(benchmark::State &state, int)
{
    guarded(state, [&] {
        CompanyFixture &data = companyFixture();
        qint64 n = 0;
        for (auto _ : state) {
            QuerySpec spec;
            spec.collectionPath = kMessages;
            // The company matches all 20,000 messages, so the 100 results come from the channel.
            // An engine that started from the company would read 200 times as many as it returns.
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
    // Takes any benchmark body with its own arguments, which are stored with the registration and
    // passed after the state on each run.
    const auto add = [](const char *name, auto body, auto... arguments) {
        benchmark::RegisterBenchmark(name, body, arguments...)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    };
    // Nothing is built here: a fixture appears when a benchmark using it first runs, so a filter
    // that leaves out the 100,000 sessions also saves their setup.
    add(kQueryEngine1k, engineQuery, 1000);
    add(kQueryRaw1k, rawQuery, 1000);
    add(kQueryEngine100k, engineQuery, 100000);
    add(kQueryRaw100k, rawQuery, 100000);
    add(kLatestEngine1k, engineLatest, 1000, Owner::Anyone);
    add(kLatestEngine100k, engineLatest, 100000, Owner::Anyone);
    add(kLatestRaw100k, rawLatest, 100000, Owner::Anyone);
    add(kLatestBusiestEngine100k, engineLatest, 100000, Owner::Busiest);
    add(kLatestBusiestRaw100k, rawLatest, 100000, Owner::Busiest);
    add(kLimitToLastEngine100k, engineLimitToLast, 100000);
    add(kFromStartEngine100k, engineFromStart, 100000);
    add(kFromStartRaw100k, rawFromStart, 100000);
    add(kCountEngine100k, engineCount, 100000);
    add(kCountRaw100k, rawCount, 100000);
    add("query/company_20000_and_channel_100/engine", companyAndChannelQuery, kCompanyMessages);
}

void releaseQueryFixtures()
{
    // Closes the databases and removes their directories. A benchmark that ran afterwards would
    // build its fixture anew.
    fixtures().clear();
    companyCache().reset();
}

} // namespace tarvio::bench
