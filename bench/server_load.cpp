// tarvio-server under the load of a busy company: many programs connected at once, each with a
// few live queries, all writing. Runs the real server program on SQLite and on PostgreSQL,
// checks that every listener saw every change it should, and sets the figures beside the goals
// and beside what PostgreSQL does with the same writes on its own. Run a Release build:
//   build-release/bench/bench_server_load [--clients 200] [--channels 200] [--threads 4] ...

#include "server_load_clients.h"
#include "server_load_fairness.h"
#include "server_load_postgres.h"
#include "server_load_process.h"
#include "server_load_raw.h"

#include "protocol/value_codec.h"
#include "protocol/write.h"
#include "server/accounts/account_service.h"
#include "server/server_core.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>

using namespace tarvio;
using namespace tarvio::bench;

namespace {

// The goals the report judges a run by. printLoadTable spells them out again as text in its goal
// column, so a number changed here must be changed there too.
constexpr double kGoalWritesPerSecond = 2000;
constexpr double kGoalP99Ms = 50;
constexpr double kGoalMemoryMb = 300;
constexpr int kPrepareTimeoutMs = 180000;
// Used for two waits: for the changes still under way after the last write, and for the programs
// to end once writeAll has told them to stop.
constexpr int kDeliveryTimeoutMs = 120000;
constexpr int kProgressEveryMs = 15000;

// What the command line decides. parseOptions fills it once, and main copies it for the paced run,
// changing only the plan's rate.
struct Options {
    LoadPlan plan;
    int threads = 4;
    int writeTimeoutMs = 2400000;
    // Each engine also runs with the writes paced at this rate, where the delays show what a
    // listener waits at that load rather than the queue of a server running flat out.
    double pacedWritesPerSecond = 2000;
    QString serverExecutable = QStringLiteral(TARVIO_SERVER_EXECUTABLE);
    bool sqlite = true;
    bool postgres = true;
    bool pgbench = true;
    // The five cases of one company's load beside another company's program, on each engine.
    bool fairness = true;
    int fairnessSeconds = 8;
    // Fairness is not counted here. When it is the only part picked this is false, and main then
    // runs its cases on SQLite as well as on PostgreSQL.
    bool needsCluster() const { return postgres || pgbench; }
};

// The outcome of one run, printed as one column of the table. A run whose clients never got ready
// keeps the zeros for memory and database size and explains itself in errors.
struct LoadRow {
    QString engine;
    // The rate the writes were paced at; 0 when they ran flat out.
    double pacedRate = 0;
    double writesPerSecond = 0;
    double writeSeconds = 0;
    double drainSeconds = 0;
    // Empty when nothing was measured, which the table prints as "-" so that it can't be taken for
    // a delay of 0 ms.
    std::optional<double> delayP50Ms, delayP99Ms, ackP50Ms, ackP99Ms;
    double peakMb = 0;
    double residentMb = 0;
    // The highest sum of the processes' Pss seen while writing and delivering.
    double proportionalPeakMb = 0;
    // The documents' database once the server has stopped: file and log, or PostgreSQL's size.
    double databaseMb = 0;
    qint64 expected = 0;
    qint64 delivered = 0;
    qint64 unexpected = 0;
    int writesDone = 0;
    int failures = 0;
    int disconnections = 0;
    int retries = 0;
    QStringList errors;
};

// Nearest-rank percentile of times in microseconds, returned in milliseconds. The values come by
// copy because they are sorted here. With 5 values and a share of 0.50, ceil(2.5) gives rank 3,
// the middle value at index 2; with 10 values and 0.99, ceil(9.9) gives rank 10, the largest.
std::optional<double> percentileMs(std::vector<qint64> values, double share)
{
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const auto rank = size_t(std::ceil(share * double(values.size())));
    // The clamp keeps the rank between 1 and the number of values, so a share of 0 would read the
    // smallest value and not index -1.
    return double(values[std::clamp<size_t>(rank, 1, values.size()) - 1]) / 1000.0;
}

// Polls done about every 2 ms on the calling thread. The condition is tested before the deadline,
// so one that already holds succeeds even with no time left. No events are handled meanwhile, so
// what is waited for has to happen in other threads or processes.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(2);
    }
    return true;
}

// The company, its members and their accounts, made with server rights before the server
// starts, as an administrator would with tarvio-admin.
void seedCompany(const QString &dataDirectory, const QString &postgresConnection, const LoadPlan &plan)
{
    ServerCore::Options options;
    options.dataDirectory = dataDirectory;
    options.postgresConnection = postgresConnection;
    // Lives only inside this function: it is gone before runLoad starts the server on the same
    // data directory and database.
    ServerCore core(options);
    QList<Write> writes;
    QVariantMap company;
    company.insert(QStringLiteral("name"), QStringLiteral("Azienda di carico"));
    writes << Write::set(QStringLiteral("companies/") + plan.companyId(), company);
    for (int client = 0; client < plan.clients; ++client) {
        // The account comes first because its uid is the key of the member's document under
        // users/, which ties the sign-in to the company.
        const QString uid = core.accounts()
                                .createAccount(plan.email(client), plan.password(),
                                               QStringLiteral("Tecnico %1").arg(client))
                                .uid;
        QVariantMap user;
        user.insert(QStringLiteral("companyId"), plan.companyId());
        user.insert(QStringLiteral("email"), plan.email(client));
        user.insert(QStringLiteral("role"), QStringLiteral("dipendente"));
        writes << Write::set(QStringLiteral("users/") + uid, user);
        // Commits in groups of 400. The company is the first write, so the first group holds it
        // and 399 members. std::exchange leaves the list empty for the next group; with 200
        // clients the limit is never reached and all 201 writes go in the commit after the loop.
        if (writes.size() == 400)
            core.documents().commit(Caller::server(), std::exchange(writes, {}));
    }
    if (!writes.isEmpty())
        core.documents().commit(Caller::server(), writes);
}

// The clients spread over threads of this process, each thread with its own event loop: one
// loop for 200 programs would measure the loop, not the server.
class ClientThreads {
public:
    ClientThreads(const LoadPlan &plan, LoadProgress &progress, const QUrl &server, int threadCount)
    {
        QList<QList<int>> shares(threadCount);
        // Deals the clients out in turn: with 4 threads, the first gets clients 0, 4, 8 and so on.
        // Shares differ by one client at most, and none is empty because parseOptions allows no
        // more threads than clients.
        for (int client = 0; client < plan.clients; ++client)
            shares[client % threadCount] << client;
        for (const QList<int> &share : std::as_const(shares)) {
            auto thread = std::make_unique<QThread>();
            auto group = std::make_unique<ClientGroup>(plan, progress, share, server);
            // From here on the group's queued calls run in its own thread. It is moved before the
            // thread starts, while this thread still owns it.
            group->moveToThread(thread.get());
            thread->start();
            m_threads.push_back(std::move(thread));
            m_groups.push_back(std::move(group));
        }
    }

    // Covers the ways out of runLoad that never reach stop(), such as an exception. After an
    // explicit stop() both lists are empty and this does nothing.
    ~ClientThreads() { stop(); }

    // Queues the slot in each group's thread and returns at once, so the caller learns of progress
    // only by polling sum(). A pending count that is waited on must therefore stand above 0 before
    // the slot has run, or the wait would end too early.
    void invoke(void (ClientGroup::*slot)())
    {
        for (const std::unique_ptr<ClientGroup> &group : m_groups)
            QMetaObject::invokeMethod(group.get(), [group = group.get(), slot] { (group->*slot)(); },
                                      Qt::QueuedConnection);
    }

    // Adds up one counter over the groups. Each load is atomic but the groups are read one after
    // the other, so while clients are working the total is not a snapshot of one instant.
    template<typename T>
    T sum(std::atomic<T> ClientGroup::*counter) const
    {
        T total = 0;
        for (const std::unique_ptr<ClientGroup> &group : m_groups)
            total += (group.get()->*counter).load();
        return total;
    }

    // Ends the clients in their own threads and returns what they measured.
    LoadResults stop()
    {
        LoadResults all;
        QThread *home = QThread::currentThread();
        for (const std::unique_ptr<ClientGroup> &group : m_groups) {
            // The blocking call ensures that a group has stopped before its results are read, so
            // merging needs no lock. It would deadlock if called from a client thread. An object
            // can only be pushed away by the thread it lives in, hence the move home inside the
            // call, after which the group can be destroyed here.
            QMetaObject::invokeMethod(group.get(), [group = group.get(), home] {
                group->stop();
                group->moveToThread(home);
            }, Qt::BlockingQueuedConnection);
            all.merge(std::move(group->results()));
        }
        // The threads end only after the groups have left them: the blocking calls above need the
        // event loops still running.
        for (const std::unique_ptr<QThread> &thread : m_threads) {
            thread->quit();
            thread->wait();
        }
        m_groups.clear();
        m_threads.clear();
        return all;
    }

private:
    std::vector<std::unique_ptr<QThread>> m_threads;
    std::vector<std::unique_ptr<ClientGroup>> m_groups;
};

// Changes the listeners owe for the writes acknowledged so far.
qint64 changesOwed(const LoadPlan &plan, const LoadProgress &progress)
{
    // A write to a channel is owed once to each of its listeners. 100 acknowledged writes on a
    // channel with 5 listeners add 500; a channel nobody listens to adds nothing.
    const QList<int> listeners = plan.listenersOnChannels();
    qint64 owed = 0;
    for (int channel = 0; channel < plan.channels; ++channel)
        owed += qint64(progress.acknowledgedPerChannel[size_t(channel)]) * listeners.at(channel);
    return owed;
}

// Turns the merged measurements into a table row. The rate covers the span from startUs to the
// last acknowledgement, so 20000 writes in 8 s give 2500 per second; deliveries that come later
// count in drainSeconds instead.
LoadRow summarise(const QString &engine, LoadResults results, qint64 startUs,
                  const LoadProgress &progress)
{
    LoadRow row;
    row.engine = engine;
    row.writesDone = results.writesDone;
    row.writeSeconds = double(results.lastAcknowledgedUs - startUs) / 1e6;
    // With no acknowledged write the span may not be positive, and the rate is then given as 0.
    row.writesPerSecond = row.writeSeconds > 0 ? results.writesDone / row.writeSeconds : 0;
    // The last change can reach its listener before the last write is acknowledged, which counts
    // as no drain at all.
    row.drainSeconds = double(std::max<qint64>(0, results.lastDeliveredUs - results.lastAcknowledgedUs)) / 1e6;
    row.delayP50Ms = percentileMs(results.deliveryDelaysUs, 0.50);
    row.delayP99Ms = percentileMs(results.deliveryDelaysUs, 0.99);
    row.ackP50Ms = percentileMs(results.commitLatenciesUs, 0.50);
    row.ackP99Ms = percentileMs(results.commitLatenciesUs, 0.99);
    for (const ListenerTally &tally : results.listeners) {
        const int expected = progress.acknowledgedPerChannel[size_t(tally.channel)];
        row.expected += expected;
        // Capped for each listener, so that a surplus at one can't hide a loss at another. With
        // 100 expected, a listener that saw 103 adds 100 delivered and 3 unexpected, and one that
        // saw 97 adds 97 and leaves the totals apart.
        row.delivered += std::min(tally.added, expected);
        row.unexpected += tally.unexpected + std::max(0, tally.added - expected);
    }
    row.errors = results.errors;
    return row;
}

// The server's memory while the load lasts: a process's peak (VmHWM) counts the pages it shares
// with the others again, so the sum of Pss is sampled instead.
class MemorySampler {
public:
    // Keeps a reference, so the sampler must not be used once the server has been stopped.
    explicit MemorySampler(const ServerProcess &server) : m_server(server) {}

    // Cheap enough to call between polls: reads /proc at most twice a second.
    void sample()
    {
        // The timer is invalid until its first start, so the first call takes a reading whatever
        // the time.
        if (m_sinceSample.isValid() && m_sinceSample.elapsed() < kSampleEveryMs)
            return;
        m_sinceSample.start();
        m_highestKb = std::max(m_highestKb, m_server.memory().proportionalKb);
    }
    double highestMb() const { return double(m_highestKb) / 1024.0; }

private:
    static constexpr int kSampleEveryMs = 500;
    const ServerProcess &m_server;
    QElapsedTimer m_sinceSample;
    qint64 m_highestKb = 0;
};

// Returns false when the time ran out and the programs were told to stop.
bool writeAll(const QString &engine, ClientThreads &clients, LoadProgress &progress, int timeoutMs,
              MemorySampler &memory)
{
    // Sampling rides on the polling: the condition is tested every few milliseconds, and the
    // sampler itself skips the calls that come too soon.
    const auto finished = [&] {
        memory.sample();
        return clients.sum(&ClientGroup::writersPending) == 0;
    };
    const QDeadlineTimer deadline(timeoutMs);
    // Waits in slices of 15 s to report progress between them. The time limit is looked at only
    // after a slice has run out, so a limit of 20 s takes effect at 30 s.
    while (!waitUntil(finished, kProgressEveryMs)) {
        std::fprintf(stderr, "-- %s: %d writes acknowledged, %lld changes delivered\n",
                     qPrintable(engine), progress.writesAcknowledged.load(),
                     qlonglong(progress.changesSeen.load()));
        if (deadline.hasExpired()) {
            // The programs get time to wind up before the caller counts what was acknowledged. The
            // result is false even if they all finish in that time, because the planned writes
            // were cut short.
            progress.stopWriting = true;
            waitUntil(finished, kDeliveryTimeoutMs);
            return false;
        }
    }
    return true;
}

// Where a run's server keeps its documents, and how big they are once it has stopped.
struct LoadTarget {
    QString postgresConnection;
    // Called after the server has stopped. SQLite measures files in the given directory, while
    // PostgreSQL ignores the directory and asks the cluster.
    std::function<qint64(const QString &dataDirectory)> databaseBytes;
};

qint64 sqliteBytes(const QString &dataDirectory)
{
    const QString file = QDir(dataDirectory).filePath(QStringLiteral("documents.sqlite"));
    // QFileInfo gives size 0 for a file that doesn't exist, so a log already removed adds nothing.
    return QFileInfo(file).size() + QFileInfo(file + QStringLiteral("-wal")).size();
}

// One whole run: seed, start the server, sign in and listen, write, wait for the deliveries, then
// measure and stop. The order of the locals matters: the folder outlives the server that works in
// it, and progress and server outlive the clients that use them.
LoadRow runLoad(const QString &engine, const LoadTarget &target, const Options &options)
{
    const QString &postgresConnection = target.postgresConnection;
    // SQLite flushes its log at every group: what earlier work (a build, the tests, the last
    // run) left for the disk to write would slow it down and make the runs hard to compare.
    ::sync();
    std::fprintf(stderr, "-- %s: seeding %d accounts\n", qPrintable(engine), options.plan.clients);
    QTemporaryDir folder;
    const QString dataDirectory = QDir(folder.path()).filePath(QStringLiteral("data"));
    seedCompany(dataDirectory, postgresConnection, options.plan);
    // Held in an optional so that the server can be stopped before the function ends, ahead of
    // measuring the database.
    std::optional<ServerProcess> running;
    running.emplace(options.serverExecutable, folder.path(), dataDirectory, postgresConnection);
    ServerProcess &server = *running;
    std::fprintf(stderr, "-- %s: tarvio-server pid %lld on %s\n", qPrintable(engine),
                 server.pid(), qPrintable(server.url().toString()));

    LoadProgress progress(options.plan.channels);
    ClientThreads clients(options.plan, progress, server.url(), options.threads);
    clients.invoke(&ClientGroup::prepare);
    const bool prepared = waitUntil(
        [&] {
            const bool ready = clients.sum(&ClientGroup::signInsPending) == 0
                               && clients.sum(&ClientGroup::listenersPending) == 0;
            // A failure ends the wait as well, so a broken setup is reported at once and not after
            // three minutes.
            return ready || clients.sum(&ClientGroup::failures) > 0;
        },
        kPrepareTimeoutMs);
    // The wait also succeeds on a failure, so the failures have to be checked again. The row
    // returned here carries the server's log but no load figures, and the remaining runs still
    // take place.
    if (!prepared || clients.sum(&ClientGroup::failures) > 0) {
        LoadRow row = summarise(engine, clients.stop(), Timestamp::now().micros(), progress);
        row.errors.prepend(QStringLiteral("clients not ready: ") + server.log());
        return row;
    }
    std::fprintf(stderr, "-- %s: %d listeners ready, writing\n", qPrintable(engine),
                 options.plan.clients * options.plan.listenersPerClient);

    const qint64 startUs = Timestamp::now().micros();
    clients.invoke(&ClientGroup::startWriting);
    MemorySampler sampler(server);
    const bool cutShort = !writeAll(engine, clients, progress, options.writeTimeoutMs, sampler);
    // Taken once the writing has ended, so the sum covers the acknowledged writes even when the
    // time limit cut them short.
    const qint64 owed = changesOwed(options.plan, progress);
    // Running out of time is not an error here: what is still missing shows in the table as fewer
    // changes delivered than expected.
    waitUntil([&] {
        sampler.sample();
        return progress.changesSeen >= owed;
    }, kDeliveryTimeoutMs);
    // Read while the clients are still connected, so the resident figure includes what their
    // connections and live queries cost.
    const ServerProcess::Memory memory = server.memory();
    // Must come before clients.stop(), which clears the groups that hold the counters; the sum
    // would then be 0.
    const int failures = clients.sum(&ClientGroup::failures);
    LoadRow row = summarise(engine, clients.stop(), startUs, progress);
    row.pacedRate = options.plan.writesPerSecond;
    if (cutShort)
        row.errors.prepend(QStringLiteral("writing stopped after %1 s, %2 of %3 writes acknowledged")
                               .arg(options.writeTimeoutMs / 1000).arg(row.writesDone).arg(options.plan.writes));
    std::fprintf(stderr, "-- %s: done, %.0f writes/s\n", qPrintable(engine), row.writesPerSecond);
    row.failures = failures;
    row.disconnections = progress.disconnections;
    row.retries = progress.retries;
    row.peakMb = double(memory.peakKb) / 1024.0;
    row.residentMb = double(memory.residentKb) / 1024.0;
    // The last reading may be higher than the sampled ones, since the sampler can skip the final
    // moments.
    row.proportionalPeakMb = std::max(sampler.highestMb(), double(memory.proportionalKb) / 1024.0);
    const QString log = server.log();
    if (!log.isEmpty())
        row.errors << QStringLiteral("server log: ") + log.left(2000);
    // Stops the server before the size is read, and ends the life of the server reference: the log
    // and the memory had to be fetched above.
    running.reset();
    row.databaseMb = double(target.databaseBytes(dataDirectory)) / (1024.0 * 1024.0);
    return row;
}

// ---- report

const char *verdict(bool met)
{
    return met ? "met" : "MISSED";
}

QString number(std::optional<double> value, int decimals)
{
    return value ? QString::number(*value, 'f', decimals) : QStringLiteral("-");
}

// Prints one figure for all runs: a label 34 wide, a cell 22 wide for each row, then the goal. The
// header of the table uses the same widths, so they must change together.
void printLine(const char *label, const std::vector<LoadRow> &rows,
               const std::function<QString(const LoadRow &)> &cell, const char *goal = "")
{
    std::printf("  %-34s", label);
    for (const LoadRow &row : rows)
        std::printf(" %-22s", qPrintable(cell(row)));
    std::printf(" %s\n", goal);
}

// Without a value there is no verdict, only "-": a run that measured nothing neither met nor
// missed the goal.
QString withVerdict(std::optional<double> value, int decimals, bool met)
{
    return number(value, decimals) + (value ? QStringLiteral(" ") + QString::fromLatin1(verdict(met))
                                            : QString());
}

void printLoadTable(const std::vector<LoadRow> &rows)
{
    std::printf("\n  %-34s", "");
    for (const LoadRow &row : rows)
        std::printf(" %-22s", qPrintable(row.engine));
    std::printf(" goal\n");
    printLine("writes per second", rows, [](const LoadRow &r) -> QString {
        // A paced run writes as fast as it is told to: its rate is no measure of the server.
        if (r.pacedRate > 0)
            return number(r.writesPerSecond, 0) + QStringLiteral(" (paced)");
        return withVerdict(r.writesPerSecond, 0, r.writesPerSecond >= kGoalWritesPerSecond);
    }, ">= 2000");
    printLine("commit -> listener p50 (ms)", rows, [](const LoadRow &r) { return number(r.delayP50Ms, 1); });
    printLine("commit -> listener p99 (ms)", rows, [](const LoadRow &r) {
        // met is worked out before withVerdict looks at the value, so the test for an empty
        // optional has to come first here.
        return withVerdict(r.delayP99Ms, 1, r.delayP99Ms && *r.delayP99Ms < kGoalP99Ms);
    }, "< 50");
    printLine("server memory, highest Pss (MB)", rows, [](const LoadRow &r) {
        // A figure of 0 means that memory was never read, which would otherwise pass as below the
        // limit.
        return withVerdict(r.proportionalPeakMb, 1, r.proportionalPeakMb > 0 && r.proportionalPeakMb < kGoalMemoryMb);
    }, "< 300");
    printLine("server peak VmHWM, summed (MB)", rows, [](const LoadRow &r) { return number(r.peakMb, 1); });
    printLine("server VmRSS at the end (MB)", rows, [](const LoadRow &r) { return number(r.residentMb, 1); });
    printLine("database size (MB)", rows, [](const LoadRow &r) { return number(r.databaseMb, 1); });
    printLine("changes delivered / expected", rows, [](const LoadRow &r) {
        // Only an exact match meets the goal. A run without listeners expects 0, delivers 0 and so
        // meets it.
        return QStringLiteral("%1/%2 %3").arg(r.delivered).arg(r.expected)
            .arg(QString::fromLatin1(verdict(r.delivered == r.expected)));
    }, "all");
    printLine("unexpected changes", rows, [](const LoadRow &r) { return QString::number(r.unexpected); }, "0");
    printLine("failed calls / listeners", rows, [](const LoadRow &r) { return QString::number(r.failures); }, "0");
    printLine("connections lost / writes retried", rows, [](const LoadRow &r) {
        return QStringLiteral("%1 / %2").arg(r.disconnections).arg(r.retries);
    }, "0");
    printLine("writes acknowledged", rows, [](const LoadRow &r) { return QString::number(r.writesDone); });
    printLine("write round trip p50 (ms)", rows, [](const LoadRow &r) { return number(r.ackP50Ms, 1); });
    printLine("write round trip p99 (ms)", rows, [](const LoadRow &r) { return number(r.ackP99Ms, 1); });
    printLine("writing took (s)", rows, [](const LoadRow &r) { return number(r.writeSeconds, 2); });
    printLine("last delivery after last ack (s)", rows, [](const LoadRow &r) { return number(r.drainSeconds, 2); });
    for (const LoadRow &row : rows) {
        for (const QString &error : row.errors)
            std::printf("  [%s] %s\n", qPrintable(row.engine), qPrintable(error));
    }
}

void printRawTable(const std::vector<RawResult> &raw, const std::optional<LoadRow> &postgres)
{
    if (raw.empty())
        return;
    std::printf("\n  PostgreSQL on its own (pgbench -M prepared, same cluster, %s):\n",
                qPrintable(ThrowawayCluster::settingsSummary()));
    for (const RawResult &result : raw) {
        std::printf("  %-24s %3d connections %9.0f tx/s  avg %6.2f ms  %lld rows", qPrintable(result.label),
                    result.connections, result.pgbench.transactionsPerSecond,
                    result.pgbench.averageLatencyMs, result.rowsStored);
        // The share needs our flat-out PostgreSQL run, which is absent when only pgbench was
        // picked. 2500 writes/s against 10000 tx/s prints 25.0%.
        if (postgres && result.pgbench.transactionsPerSecond > 0)
            std::printf("  ours/theirs %5.1f%%",
                        100.0 * postgres->writesPerSecond / result.pgbench.transactionsPerSecond);
        std::printf("\n");
    }
}

// Reads the command line and forces the numbers into usable ranges. toInt() gives 0 for text that
// is no number, so such a value falls to the lower bound: 1 client, for example.
Options parseOptions(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Load benchmark of tarvio-server"));
    parser.addHelpOption();
    const QCommandLineOption clients(QStringLiteral("clients"), QStringLiteral("Connected programs"), QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption listeners(QStringLiteral("listeners"), QStringLiteral("Live queries per program"), QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption channels(QStringLiteral("channels"), QStringLiteral("Distinct channels written and heard"), QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption writes(QStringLiteral("writes"), QStringLiteral("Writes in all"), QStringLiteral("n"), QStringLiteral("20000"));
    const QCommandLineOption threads(QStringLiteral("threads"), QStringLiteral("Client threads in this process"), QStringLiteral("n"), QStringLiteral("4"));
    const QCommandLineOption timeLimit(QStringLiteral("time-limit"), QStringLiteral("Seconds of writing per engine before the programs stop"), QStringLiteral("s"), QStringLiteral("2400"));
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("tarvio-server program"), QStringLiteral("path"));
    const QCommandLineOption only(QStringLiteral("only"), QStringLiteral("sqlite, postgresql, pgbench or fairness"), QStringLiteral("part"));
    const QCommandLineOption fairnessSeconds(QStringLiteral("fairness-seconds"), QStringLiteral("Seconds each case of fairness is measured"), QStringLiteral("s"), QStringLiteral("8"));
    const QCommandLineOption processes(QStringLiteral("processes"), QStringLiteral("Server processes (server/processes; 0: the server's default)"), QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption noFairness(QStringLiteral("no-fairness"), QStringLiteral("Leaves out the cases of fairness"));
    const QCommandLineOption rate(QStringLiteral("rate"), QStringLiteral("Writes per second of the paced runs (0: none)"), QStringLiteral("n"), QStringLiteral("2000"));
    parser.addOptions({clients, listeners, channels, writes, threads, timeLimit, server, only, rate, fairnessSeconds, noFairness, processes});
    parser.process(app);

    Options options;
    options.plan.clients = std::max(1, parser.value(clients).toInt());
    options.plan.listenersPerClient = std::max(0, parser.value(listeners).toInt());
    options.plan.channels = std::max(1, parser.value(channels).toInt());
    options.plan.writes = std::max(1, parser.value(writes).toInt());
    // Needs the client count set above. With 2 clients the default of 4 threads becomes 2, which
    // leaves no thread without clients.
    options.threads = std::clamp(parser.value(threads).toInt(), 1, options.plan.clients);
    options.writeTimeoutMs = std::max(1, parser.value(timeLimit).toInt()) * 1000;
    options.pacedWritesPerSecond = std::max(0.0, parser.value(rate).toDouble());
    if (parser.isSet(server))
        options.serverExecutable = parser.value(server);
    // Picking a part turns the other three off. This comes before the test of no-fairness, which
    // therefore wins when both options are given.
    if (parser.isSet(only)) {
        const QString part = parser.value(only);
        options.sqlite = part == u"sqlite";
        options.postgres = part == u"postgresql";
        options.pgbench = part == u"pgbench";
        options.fairness = part == u"fairness";
    }
    if (parser.isSet(noFairness))
        options.fairness = false;
    options.fairnessSeconds = std::max(1, parser.value(fairnessSeconds).toInt());
    // Passed on through the environment and not through Options, so this must run before the first
    // server is started.
    qputenv("TARVIO_SERVER_PROCESSES", QByteArray::number(std::max(0, parser.value(processes).toInt())));
    return options;
}

void printHeader(const Options &options)
{
    const LoadPlan &plan = options.plan;
    // Encodes one sample document to state the size of a write in the header; other documents may
    // differ a little, hence the "~" in the text.
    const qsizetype documentBytes = encodeDocument(plan.document(0, 0)).size();
    std::printf("tarvio-server under load: %d programs (own WebSocket each, %d client threads in one "
                "process), %d live queries each = %d, on %d channels (%d listeners per channel);\n"
                "%d single-document writes of ~%lld B (CBOR), each program writing its share one "
                "after the other; access rules on.\n"
                "Each engine runs twice: flat out (each program writes again once acknowledged, "
                "so the delays are the server's queue),\nthen with the writes paced at %.0f/s in "
                "all (the delays a listener sees at that load).\n",
                plan.clients, options.threads, plan.listenersPerClient,
                plan.clients * plan.listenersPerClient, plan.channels, plan.listenersPerChannel(),
                plan.writes, qlonglong(documentBytes), options.pacedWritesPerSecond);
}

} // namespace

// Sets the environment first, then runs the parts one after the other so that they don't compete
// for the machine. The tables are printed once everything has finished, so an exception in any
// part leaves only its message and exit status 1. A missed goal doesn't change the exit status.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const Options options = parseOptions(app);
    // Sign-in is not what is measured: the cheapest password hashing libsodium allows.
    qputenv("TARVIO_ACCOUNTS_PASSWORDOPSLIMIT", "1");
    qputenv("TARVIO_ACCOUNTS_PASSWORDMEMLIMIT", "8192");
    // Every client signs in from this one address.
    qputenv("TARVIO_ACCOUNTS_SIGNINATTEMPTSPERADDRESS", QByteArray::number(std::max(1000, options.plan.clients * 2)));
    // Every program of the load comes from this machine's one address.
    const QByteArray connections = QByteArray::number(std::max(1000, options.plan.clients + 100));
    qputenv("TARVIO_LIMITS_MAXCONNECTIONS", connections);
    qputenv("TARVIO_LIMITS_MAXCONNECTIONSPERADDRESS", connections);
    printHeader(options);
    try {
        std::vector<LoadRow> rows;
        std::vector<std::pair<QString, std::vector<FairnessFigure>>> fairness;
        const auto runFairness = [&](const QString &engine, const QString &postgresConnection) {
            if (!options.fairness)
                return;
            FairnessOptions fair;
            fair.serverExecutable = options.serverExecutable;
            fair.postgresConnection = postgresConnection;
            fair.seconds = options.fairnessSeconds;
            fairness.emplace_back(engine, runFairnessCases(fair));
        };
        // The target comes as a function and not as a value because it is asked for once per run:
        // the paced run must not start on the documents that the flat-out run left behind.
        const auto runBoth = [&](const QString &engine, const std::function<LoadTarget()> &connection) {
            rows.push_back(runLoad(engine, connection(), options));
            if (options.pacedWritesPerSecond <= 0)
                return;
            Options paced = options;
            paced.plan.writesPerSecond = options.pacedWritesPerSecond;
            // The rate becomes part of the name, as in "SQLite at 2000/s", which keeps the paced
            // row apart from the flat-out one when rows are looked up by engine.
            rows.push_back(runLoad(QStringLiteral("%1 at %2/s").arg(engine).arg(paced.plan.writesPerSecond),
                                   connection(), paced));
        };
        if (options.sqlite)
            runBoth(QStringLiteral("SQLite"), [] { return LoadTarget{QString(), sqliteBytes}; });
        // The second half is for fairness picked alone: no load run is on then, yet the cases
        // still run on SQLite here and on PostgreSQL further down.
        if (options.sqlite || (options.fairness && !options.needsCluster()))
            runFairness(QStringLiteral("SQLite"), QString());
        std::optional<LoadRow> postgresRow;
        std::vector<RawResult> raw;
        if (options.needsCluster() || options.fairness) {
            // Lives to the end of this block. The size functions made below refer to it, and they
            // are called inside runBoth, while it still exists.
            ThrowawayCluster cluster(options.plan.clients + 50);
            if (options.postgres) {
                int databases = 0;
                runBoth(QStringLiteral("PostgreSQL"), [&] {
                    // The counter gives each run a database of its own: tarvio_load_1 for the
                    // flat-out run and tarvio_load_2 for the paced one.
                    const QString name = QStringLiteral("tarvio_load_%1").arg(++databases);
                    cluster.createDatabase(name);
                    return LoadTarget{cluster.connectionString(name), [&cluster, name](const QString &) {
                                          return cluster.scalar(name, QStringLiteral("SELECT pg_database_size(current_database())")).toLongLong();
                                      }};
                });
                // The exact name finds the flat-out run, the one to set beside pgbench.
                // Dereferencing needs no check: runBoth has just added that row, and runLoad
                // returns one even when its clients weren't ready.
                postgresRow = *std::find_if(rows.cbegin(), rows.cend(), [](const LoadRow &row) {
                    return row.engine == u"PostgreSQL";
                });
            }
            // Fairness follows the PostgreSQL load, or runs here when it was picked alone. It gets
            // its own database, apart from the documents of the load runs.
            if (options.postgres || (options.fairness && !options.sqlite && !options.pgbench)) {
                cluster.createDatabase(QStringLiteral("tarvio_fairness"));
                runFairness(QStringLiteral("PostgreSQL"), cluster.connectionString(QStringLiteral("tarvio_fairness")));
            }
            if (options.pgbench) {
                // Declared before load, so the folder with the scripts is removed only after load
                // is gone.
                QTemporaryDir scripts;
                RawPostgresLoad load(cluster, options.plan, scripts.path());
                raw.push_back(load.insertRows(1));
                raw.push_back(load.insertRows(options.plan.clients));
            }
        }
        printLoadTable(rows);
        printRawTable(raw, postgresRow);
        for (const auto &[engine, figures] : fairness)
            printFairnessTable(engine, figures);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_server_load: %s\n", error.what());
        return 1;
    }
    return 0;
}
