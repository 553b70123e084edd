// Cost of signing in (Argon2id at the configured cost) and of the access rules on a query,
// next to the same query without them. Run a Release build.

#include "protocol/write.h"
#include "server/rules/access_rules.h"
#include "server/accounts/account_service.h"
#include "server/engine/document_engine.h"
#include "server/server_core.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// 2000 sessions shared out over 40 users give each user 50, so the query for u1 matches 50
// documents in 2000. Changing either number changes the size of the measured result.
constexpr int kSessions = 2000;
constexpr int kUsers = 40;

// Members are destroyed in reverse order: the rules, which hold on to the engine, go first, then
// the engine, and the temporary folder with its database last.
struct RulesFixture {
    QTemporaryDir dir;
    std::unique_ptr<DocumentEngine> engine;
    std::unique_ptr<AccessRules> rules;
    // Must be the same id as the users/u1 document seeded below, and as the userId that
    // ownSessions() filters on.
    Caller employee = Caller::user(u"u1"_s);

    RulesFixture()
    {
        engine = std::make_unique<DocumentEngine>(DocumentEngine::Options{dir.filePath(u"documents.sqlite"_s)});
        rules = std::make_unique<AccessRules>(*engine);
        QList<Write> writes;
        writes << Write::set(u"users/u1"_s, {{u"companyId"_s, u"A"_s}, {u"role"_s, u"dipendente"_s}});
        for (int i = 0; i < kSessions; ++i) {
            // The owner comes from i % kUsers, so session 41 belongs to u1 again; start times lie
            // one minute (60,000,000 microseconds) apart.
            writes << Write::set(u"workSessions/s%1"_s.arg(i),
                                 {{u"companyId"_s, u"A"_s},
                                  {u"userId"_s, u"u%1"_s.arg(i % kUsers)},
                                  {u"status"_s, u"completed"_s},
                                  {u"startTimestamp"_s, QVariant::fromValue(Timestamp::fromMicros(qint64(i) * 60000000))}});
            // The list is committed as soon as it reaches the limit, so no commit exceeds it; the
            // users/u1 write takes one place in the first batch.
            if (writes.size() == kMaxWritesPerCommit) {
                engine->commit(Caller::server(), writes);
                writes.clear();
            }
        }
        if (!writes.isEmpty())
            engine->commit(Caller::server(), writes);
    }

    QuerySpec ownSessions() const
    {
        QuerySpec query;
        query.collectionPath = u"workSessions"_s;
        query.filter = Filter::andOf({Filter::field(u"companyId"_s, FilterOp::Equal, u"A"_s),
                                      Filter::field(u"userId"_s, FilterOp::Equal, u"u1"_s)});
        return query;
    }
};

RulesFixture &rulesFixture()
{
    // Built on the first call and kept until exit. The library may call a benchmark function
    // several times to settle on an iteration count, and seeding again each time would be slow.
    static RulesFixture fixture;
    return fixture;
}

void queryWithRules(benchmark::State &state)
{
    RulesFixture &fixture = rulesFixture();
    fixture.engine->setAccessPolicy(fixture.rules.get());
    const QuerySpec query = fixture.ownSessions();
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.engine->query(fixture.employee, query));
    fixture.engine->setAccessPolicy(nullptr);
}

void queryWithoutRules(benchmark::State &state)
{
    RulesFixture &fixture = rulesFixture();
    // Cleared here too, so the baseline does not depend on which benchmark ran before it.
    fixture.engine->setAccessPolicy(nullptr);
    const QuerySpec query = fixture.ownSessions();
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.engine->query(fixture.employee, query));
}

void signIn(benchmark::State &state)
{
    // The account is created ahead of the loop, so only the sign-in itself is timed.
    QTemporaryDir dir;
    ServerCore core(dir.path());
    core.accounts().createAccount(u"anna@example.it"_s, u"una-password-lunga"_s, u"Anna"_s);
    for (auto _ : state)
        benchmark::DoNotOptimize(core.accounts().signIn(u"anna@example.it"_s, u"una-password-lunga"_s));
}

class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // The library reports the total time of a run, hence the division by its iterations, which
        // must not be zero.
        for (const Run &run : runs)
            if (run.iterations > 0)
                seconds[run.run_name.function_name] = run.real_accumulated_time / double(run.iterations);
    }
    std::map<std::string, double> seconds;
};

} // namespace

BENCHMARK(signIn)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(queryWithRules)->Unit(benchmark::kMicrosecond);
BENCHMARK(queryWithoutRules)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double signInMs = reporter.seconds["signIn"] * 1000;
    const double with = reporter.seconds["queryWithRules"];
    const double without = reporter.seconds["queryWithoutRules"];
    std::printf("\nsign-in: %.0f ms (goal 50-250 ms: %s)\n", signInMs,
                signInMs >= 50 && signInMs <= 250 ? "met" : "NOT MET");
    // A baseline left out by a filter reads as 0 and drops this line. With 11 us against 10 us the
    // ratio is 1.1, printed as +10% and met.
    if (without > 0)
        std::printf("rule check on a query: +%.0f%% (goal <= 20%%: %s)\n", (with / without - 1) * 100,
                    with / without <= 1.2 ? "met" : "NOT MET");
    benchmark::Shutdown();
    return 0;
}
