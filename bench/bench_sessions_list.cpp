// The completed-sessions page of an administrator with a long history: 10,000 completed sessions
// of 50 users in the embedded backend. A child process seeds the data folder, so that the page is
// measured in a process that has read nothing yet, signed in with the configured password cost.
// Prints, over interleaved rounds, the time from opening the page to its first painted frame with
// sessions and to its full list, next to a plain read of the page's query (what the page's first
// frame used to wait for) as the ratio of the medians; then the time to a saved CSV of all of
// them against the same read, and the peak memory.
//   build-release/bench/bench_sessions_list [sessions] [users] [rounds]

#include "bench_harness.h"

#include "worktime/all_sessions_window.h"

#include "app/my_app.h"
#include "backend/backend.h"
#include "platform/file_saver.h"
#include "platform/preferences.h"
#include "protocol/geo_point.h"
#include "protocol/timestamp.h"
#include "protocol/write.h"
#include "server/accounts/account_service.h"
#include "server/engine/document_engine.h"
#include "server/server_core.h"
#include "shell/app_context.h"
#include "domain/company/company_logo_provider.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/feature_flags_provider.h"
#include "domain/company/map_preferences_provider.h"
#include "shell/navigator.h"
#include "shell/signed_in_page.h"
#include "support/embedded_core.h"
#include "worktime/all_sessions_page.h"
#include "domain/worktime/session_location_resolver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoroTask>

#include <sys/resource.h>

#include <cstdio>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// In microseconds, the unit of the timestamps below.
constexpr qint64 kMinute = 60'000'000;
// Shared by the seeded documents and the query, which finds the sessions only while both use the
// same id.
const QString kCompany = u"acme"_s;

// Two digits are a minimum width: 7 gives user07, 100 gives user100.
QString userId(int user)
{
    return u"user%1"_s.arg(user, 2, 10, QChar(u'0'));
}

// One working day per user and day: 08:00 plus a few minutes, seven to nine hours long.
QVariantMap completedSession(int index, int users, const QDateTime &firstDay)
{
    // Users take turns within a day, then the day advances; users must be above zero. With 50
    // users, index 123 is user 23 on day 2, 3 January 2024, from 08:12 (123 % 37 = 12) for 423
    // minutes, until 15:15.
    const int user = index % users;
    const int day = index / users;
    const QDateTime start = firstDay.addDays(day).addSecs(8 * 3600 + (index % 37) * 60);
    const qint64 startMicros = Timestamp::fromDateTime(start).micros();
    // Added to the instant rather than to the local clock time, so the length is exact: 420 to 539
    // minutes.
    const qint64 endMicros = startMicros + (420 + index % 120) * kMinute;
    // Start and end share this point. The two remainders repeat together every 700 sessions, so
    // the data holds up to 700 distinct places.
    const GeoPoint place{45.46 + (index % 100) * 0.001, 9.18 + (index % 70) * 0.001};
    return {
        {u"userId"_s, userId(user)},
        {u"userName"_s, u"Utente %1"_s.arg(user)},
        {u"companyId"_s, kCompany},
        {u"status"_s, u"completed"_s},
        {u"startTimestamp"_s, QVariant::fromValue(Timestamp::fromMicros(startMicros))},
        {u"startTimestampUtc"_s, QVariant::fromValue(Timestamp::fromMicros(startMicros))},
        {u"startTimestampLocal"_s, QVariant::fromValue(Timestamp::fromMicros(startMicros))},
        {u"startGeoPoint"_s, QVariant::fromValue(place)},
        {u"startLocation"_s, u"Via Roma %1, Milano"_s.arg(index % 200)},
        {u"startAddress"_s, u"Via Roma %1, Milano"_s.arg(index % 200)},
        {u"endTimestamp"_s, QVariant::fromValue(Timestamp::fromMicros(endMicros))},
        {u"endTimestampUtc"_s, QVariant::fromValue(Timestamp::fromMicros(endMicros))},
        {u"endTimestampLocal"_s, QVariant::fromValue(Timestamp::fromMicros(endMicros))},
        {u"endGeoPoint"_s, QVariant::fromValue(place)},
        {u"endLocation"_s, u"Corso Buenos Aires %1, Milano"_s.arg(index % 150)},
        {u"endAddress"_s, u"Corso Buenos Aires %1, Milano"_s.arg(index % 150)},
        {u"hasCarProvider"_s, index % 3 == 0},
        {u"carUsed"_s, index % 5 == 0},
        {u"carReceiptUrls"_s, QVariantList()},
        {u"timezoneId"_s, u"Europe/Rome"_s},
        {u"timezoneOffsetMinutes"_s, 60},
    };
}

void seed(ServerCore &core, const QString &adminUid, int sessions, int users)
{
    // Company, administrator and users are queued ahead of the sessions, so they go out in the
    // first commit.
    QList<Write> writes;
    writes << Write::set(u"companies/"_s + kCompany, {{u"name"_s, u"Acme"_s}});
    writes << Write::set(u"users/"_s + adminUid, {{u"companyId"_s, kCompany}, {u"role"_s, u"admin"_s},
                                                  {u"name"_s, u"Anna"_s}, {u"surname"_s, u"Bianchi"_s}});
    for (int user = 0; user < users; ++user)
        writes << Write::set(u"users/"_s + userId(user), {{u"companyId"_s, kCompany}, {u"role"_s, u"dipendente"_s},
                                                          {u"name"_s, u"Nome%1"_s.arg(user)},
                                                          {u"surname"_s, u"Cognome%1"_s.arg(user)}});
    const QDateTime firstDay(QDate(2024, 1, 1), QTime(0, 0));
    for (int index = 0; index < sessions; ++index) {
        // Six padded digits keep the ids in index order when sorted as text, up to a million
        // sessions.
        writes << Write::set(u"workSessions/s%1"_s.arg(index, 6, 10, QChar(u'0')),
                             completedSession(index, users, firstDay));
        // Commits in batches instead of holding the whole history in one. With 50 users the first
        // batch is 52 setup writes and 448 sessions; 10,000 sessions make 20 full batches.
        if (writes.size() == 500) {
            core.documents().commit(Caller::server(), writes);
            writes.clear();
        }
    }
    // The remainder that did not fill a batch, 52 writes with the default sizes.
    if (!writes.isEmpty())
        core.documents().commit(Caller::server(), writes);
}

// Linux reports the peak resident size in kilobytes, hence the division. It covers this process
// only, so the seeding child's memory is left out.
double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Both filters match every seeded session, and there is no limit, so a read fetches the entire
// history.
Query sessionsQuery(Backend &backend)
{
    return backend.documents()
        .collection(u"workSessions"_s)
        .where(u"companyId"_s, Op::Equal, kCompany)
        .where(u"status"_s, Op::Equal, u"completed"_s);
}

// Drops the result, so the time is that of the read alone. The backend is held by reference and
// must outlive the task.
QCoro::Task<void> readAll(Backend &backend)
{
    co_await sessionsQuery(backend).get();
}

int seedFolder(const QString &dataFolder, int sessions, int users)
{
    // Owned by this function, so the backend is closed before the child exits and the parent opens
    // the same folder.
    std::unique_ptr<Backend> backend = Backend::openEmbedded(dataFolder);
    // The account comes first because its uid names the administrator's user document. Address and
    // password must match the ones main signs in with.
    const QString adminUid =
        embeddedCore(*backend)->accounts().createAccount(u"anna@acme.it"_s, u"password-1"_s, {}).uid;
    // Started after the account is made, so the printed time covers only the seed writes.
    QElapsedTimer clock;
    clock.start();
    seed(*embeddedCore(*backend), adminUid, sessions, users);
    std::printf("seeded %d sessions of %d users in %lld ms (separate process)\n", sessions, users,
                qint64(clock.elapsed()));
    return 0;
}

// Both times count from the same start, so the full-list time includes painting the first frame.
struct PageTimes {
    double firstFrameMs = 0;
    double completeMs = 0;
    qsizetype firstSections = 0;
};

// Opens the page over the dashboard, paints its first frame with sessions, waits for the full list.
std::optional<PageTimes> openPage(test::AllSessionsWindow &window)
{
    PageTimes times;
    // Started before the push, so building the page is part of the first-frame time.
    const bench::Stopwatch clock;
    window.navigator.pushNamed(u"/all-sessions"_s);
    auto *page = qobject_cast<AllSessionsPage *>(window.navigator.currentPage());
    // The ready state is accepted too, because an empty list would never show a section and the
    // wait would fail.
    if (!page || !bench::spinUntil([page] { return !page->sections().isEmpty() || page->listState() == AllSessionsPage::ListState::Ready; }))
        return std::nullopt;
    bench::settleLayouts();
    // Grabbing renders the widgets at once, so the painting falls inside the measured time instead
    // of waiting for a later paint event.
    window.navigator.grab();
    times.firstFrameMs = clock.ms();
    times.firstSections = page->sections().size();
    if (!bench::spinUntil([page] { return page->listState() == AllSessionsPage::ListState::Ready; }))
        return std::nullopt;
    bench::settleLayouts();
    window.navigator.grab();
    times.completeMs = clock.ms();
    return times;
}

// A read that yields no time is entered as 0 ms.
double timedRead(Backend &backend)
{
    return bench::timeTask([&backend] { return readAll(backend); }).value_or(0);
}

} // namespace

int main(int argc, char *argv[])
{
    bench::keepToThisMachine();
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    // The child started below lands here: data folder, sessions and users follow the flag. It
    // returns before making a temporary folder or starting a child of its own.
    if (arguments.size() == 5 && arguments.at(1) == u"--seed")
        return seedFolder(arguments.at(2), arguments.at(3).toInt(), arguments.at(4).toInt());
    const int sessions = arguments.size() > 1 ? arguments.at(1).toInt() : 10000;
    const int users = arguments.size() > 2 ? arguments.at(2).toInt() : 50;
    const int rounds = arguments.size() > 3 ? arguments.at(3).toInt() : 5;

    // Declared before the backend, so the backend is destroyed first and the folder is removed
    // after it.
    QTemporaryDir folder;
    const QString dataFolder = folder.filePath(u"data"_s);
    QProcess seeding;
    seeding.setProcessChannelMode(QProcess::ForwardedChannels);
    seeding.start(QCoreApplication::applicationFilePath(),
                  {u"--seed"_s, dataFolder, QString::number(sessions), QString::number(users)});
    // Waits without a time limit, since seeding a long history can outlast the default 30 seconds.
    if (!seeding.waitForFinished(-1) || seeding.exitCode() != 0)
        return 1;

    // Opened only once the child has finished, so the two processes do not have the folder open
    // together.
    std::unique_ptr<Backend> backend = Backend::openEmbedded(dataFolder);
    bench::Stopwatch clock;
    if (!bench::signIn(*backend, u"anna@acme.it"_s, u"password-1"_s))
        return 1;
    std::printf("signed in with the configured password cost in %.0f ms\n", clock.ms());

    bench::Samples firstFrames;
    bench::Samples completes;
    bench::Samples reads;
    qsizetype firstSections = 0;
    {
        test::AllSessionsWindow window(*backend, folder.path() + u"/bench.ini"_s, folder.path() + u"/downloads"_s);
        // Leaves the dashboard as the only page beneath, the one each pop returns to.
        window.navigator.pushNamedAndRemoveAll(u"/dashboard"_s);
        // The condition is never true, so this just runs out its limit of 200, giving the
        // dashboard time to settle before the first sample.
        bench::spinUntil([] { return false; }, 200);
        // The first round opens the page in a process that has read no session yet; the plain
        // read goes first every other round, so that neither side always finds the cache warm.
        for (int round = 0; round < rounds; ++round) {
            // Odd rounds read before opening the page, even rounds after it. Round 0 thus opens
            // the page first, which keeps its sample cold.
            if (round % 2 == 1)
                reads.add(timedRead(*backend));
            const std::optional<PageTimes> times = openPage(window);
            if (!times)
                return 1;
            firstFrames.add(times->firstFrameMs);
            completes.add(times->completeMs);
            firstSections = times->firstSections;
            if (round % 2 == 0)
                reads.add(timedRead(*backend));
            std::printf("round %d: first painted frame %.1f ms (%lld day sections), full list %.1f ms, "
                        "plain read %.1f ms\n",
                        round + 1, times->firstFrameMs, qint64(times->firstSections), times->completeMs, reads.last());
            // The last round leaves the page open, as the day expansion and the CSV downloads
            // below use it.
            if (round + 1 < rounds)
                window.navigator.pop();
        }
        std::printf("first painted frame, cold: %.1f ms\n", firstFrames.first());
        bench::printComparison(u"first painted frame"_s, firstFrames, u"< 300 ms"_s, u"plain read of the whole query"_s,
                               reads);
        bench::printComparison(u"full list shown"_s, completes, QString(), u"plain read"_s, reads);

        auto *page = qobject_cast<AllSessionsPage *>(window.navigator.currentPage());
        std::printf("list: %lld sessions, %lld day sections in the first frame\n", qint64(page->sessions().size()),
                    qint64(firstSections));
        clock.restart();
        // With the default sizes a day holds 50 sessions, one per user.
        page->sections().constFirst()->setExpanded(true);
        bench::settleLayouts();
        window.navigator.grab();
        std::printf("open the newest day (%lld rows): %.1f ms\n", qint64(page->sections().constFirst()->rows().size()),
                    clock.ms());

        bench::Samples csvs;
        bench::Samples csvReads;
        for (int round = 0; round < rounds; ++round) {
            // Emptied each round, so that a file found afterwards can only come from this round's
            // download.
            QDir(folder.filePath(u"downloads"_s)).removeRecursively();
            QDir().mkpath(folder.filePath(u"downloads"_s));
            const std::optional<double> saved = bench::timeTask([page] { return page->downloadReport(); });
            if (!saved)
                return 1;
            csvs.add(*saved);
            // A download that finishes without leaving a file also ends the run.
            const QFileInfoList files = QDir(folder.filePath(u"downloads"_s)).entryInfoList(QDir::Files);
            if (files.isEmpty())
                return 1;
            csvReads.add(timedRead(*backend));
            std::printf("csv round %d: %lld bytes saved after %.1f ms%s\n", round + 1,
                        qint64(files.constFirst().size()), csvs.last(),
                        round == 0 ? " (user names read by the download)" : "");
        }
        std::printf("csv, first: %.1f ms\n", csvs.first());
        bench::printComparison(u"csv"_s, csvs, u"< 200 ms"_s, u"plain read"_s, csvReads);
    }
    // A high-water mark, so it still counts the page and the downloads although the window is
    // already gone.
    std::printf("peak memory: %.1f MB (goal < 150 MB)\n", peakMegabytes());
    return 0;
}
