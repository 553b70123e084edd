// The completed-sessions page of an administrator with a long history: 10,000 completed sessions
// of 50 users in the embedded backend. Prints the time from opening the page to its first
// painted frame with the sessions, the time to a saved CSV of all of them, and the peak memory.
// The data folder is seeded by a second run of this program first, so that the figures of the
// measured process hold nothing of the seeding; accounts hash passwords at the configured cost.
//   build-release/bench/bench_sessions_list [sessions] [users]
//   build-release/bench/bench_sessions_list --seed <data folder> [sessions] [users]

#include "worktime/all_sessions_window.h"

#include "app/my_app.h"
#include "backend/backend.h"
#include "platform/file_saver.h"
#include "platform/preferences.h"
#include "protocol/geo_point.h"
#include "protocol/timestamp.h"
#include "protocol/write.h"
#include "server/account_service.h"
#include "server/document_engine.h"
#include "server/server_core.h"
#include "shell/app_context.h"
#include "domain/company/company_logo_provider.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/feature_flags_provider.h"
#include "domain/company/map_preferences_provider.h"
#include "shell/navigator.h"
#include "shell/signed_in_page.h"
#include "worktime/all_sessions_page.h"
#include "domain/worktime/session_location_resolver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoroTask>

#include <sys/resource.h>

#include <cstdio>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kMinute = 60'000'000;
const QString kCompany = u"acme"_s;

QString userId(int user)
{
    return u"user%1"_s.arg(user, 2, 10, QChar(u'0'));
}

// One working day per user and day: 08:00 plus a few minutes, seven to nine hours long.
QVariantMap completedSession(int index, int users, const QDateTime &firstDay)
{
    const int user = index % users;
    const int day = index / users;
    const QDateTime start = firstDay.addDays(day).addSecs(8 * 3600 + (index % 37) * 60);
    const qint64 startMicros = Timestamp::fromDateTime(start).micros();
    const qint64 endMicros = startMicros + (420 + index % 120) * kMinute;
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
        writes << Write::set(u"workSessions/s%1"_s.arg(index, 6, 10, QChar(u'0')),
                             completedSession(index, users, firstDay));
        if (writes.size() == 500) {
            core.documents().commit(Caller::server(), writes);
            writes.clear();
        }
    }
    if (!writes.isEmpty())
        core.documents().commit(Caller::server(), writes);
}

// Turns the event loop until `done` holds.
template<class Condition>
bool spinUntil(Condition done, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// What the event loop would do before the next frame: every level of layout posts the next one.
void settleLayouts()
{
    for (int level = 0; level < 8; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

QCoro::Task<void> signIn(Backend &backend, bool &done)
{
    co_await backend.accounts().signInWithEmailAndPassword(u"anna@acme.it"_s, u"password-1"_s);
    done = true;
}

QCoro::Task<void> readAll(Backend &backend, bool &done)
{
    const Query query = backend.documents()
                            .collection(u"workSessions"_s)
                            .where(u"companyId"_s, Op::Equal, kCompany)
                            .where(u"status"_s, Op::Equal, u"completed"_s);
    const QuerySnapshot snapshot = co_await query.get();
    std::printf("plain read: %lld documents\n", qint64(snapshot.size()));
    done = true;
}

QCoro::Task<void> download(AllSessionsPage *page, bool &done)
{
    co_await page->downloadReport();
    done = true;
}

int seedFolder(const QString &dataFolder, int sessions, int users)
{
    std::unique_ptr<Backend> backend = Backend::openEmbedded(dataFolder);
    const QString adminUid = backend->embeddedCore()->accounts().createAccount(u"anna@acme.it"_s, u"password-1"_s, {}).uid;
    QElapsedTimer clock;
    clock.start();
    seed(*backend->embeddedCore(), adminUid, sessions, users);
    std::printf("seeded %d sessions of %d users in %lld ms\n", sessions, users, qint64(clock.elapsed()));
    return 0;
}

bool seedInAnotherProcess(const QString &dataFolder, int sessions, int users)
{
    QProcess seeder;
    seeder.setProcessChannelMode(QProcess::ForwardedChannels);
    seeder.start(QCoreApplication::applicationFilePath(),
                 {u"--seed"_s, dataFolder, QString::number(sessions), QString::number(users)});
    return seeder.waitForFinished(-1) && seeder.exitStatus() == QProcess::NormalExit
           && seeder.exitCode() == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList arguments = QApplication::arguments();
    const bool seedOnly = arguments.value(1) == u"--seed";
    const QString seedFolderArgument = seedOnly ? arguments.value(2) : QString();
    if (seedOnly)
        arguments.remove(1, 2);
    const int sessions = arguments.size() > 1 ? arguments.at(1).toInt() : 10000;
    const int users = arguments.size() > 2 ? arguments.at(2).toInt() : 50;
    if (seedOnly)
        return seedFolder(seedFolderArgument, sessions, users);

    QTemporaryDir folder;
    if (!seedInAnotherProcess(folder.filePath(u"data"_s), sessions, users))
        return 1;
    std::unique_ptr<Backend> backend = Backend::openEmbedded(folder.filePath(u"data"_s));
    QElapsedTimer clock;
    clock.start();
    bool signedIn = false;
    signIn(*backend, signedIn);
    if (!spinUntil([&] { return signedIn; }))
        return 1;
    std::printf("signed in after %lld ms\n", qint64(clock.elapsed()));

    {
        QuerySpec spec;
        spec.collectionPath = u"workSessions"_s;
        const Query probe = backend->documents()
                                .collection(u"workSessions"_s)
                                .where(u"companyId"_s, Op::Equal, kCompany)
                                .where(u"status"_s, Op::Equal, u"completed"_s);
        clock.restart();
        const qsizetype found = backend->embeddedCore()->documents().queryUnchecked(probe.spec()).size();
        std::printf("engine read without rules: %lld documents in %lld ms\n", qint64(found), qint64(clock.elapsed()));
        clock.restart();
        const qsizetype served = backend->embeddedCore()->documents().query(Caller::server(), probe.spec()).size();
        std::printf("engine read as server: %lld documents in %lld ms\n", qint64(served), qint64(clock.elapsed()));
    }
    clock.restart();
    bool read = false;
    readAll(*backend, read);
    spinUntil([&] { return read; });
    std::printf("plain read of the query: %lld ms\n", qint64(clock.elapsed()));
    {
        test::AllSessionsWindow window(*backend, folder.path() + u"/bench.ini"_s,
                                       folder.path() + u"/downloads"_s);
        window.navigator.pushNamedAndRemoveAll(u"/dashboard"_s);
        spinUntil([] { return false; }, 200);

        clock.restart();
        window.navigator.pushNamed(u"/all-sessions"_s);
        auto *page = qobject_cast<AllSessionsPage *>(window.navigator.currentPage());
        if (!page || !spinUntil([page] { return page->listState() == AllSessionsPage::ListState::Ready; }))
            return 1;
        const qint64 snapshotMs = clock.elapsed();
        settleLayouts();
        window.navigator.grab();
        const qint64 paintedMs = clock.elapsed();
        std::printf("list: %lld sessions (%lld day sections in the first frame); snapshot shown after %lld ms, "
                    "first painted frame after %lld ms (goal < 300 ms)\n",
                    qint64(page->sessions().size()), qint64(page->sections().size()), snapshotMs, paintedMs);

        clock.restart();
        page->sections().constFirst()->setExpanded(true);
        settleLayouts();
        window.navigator.grab();
        std::printf("open the newest day (%lld rows): %lld ms\n", qint64(page->sections().constFirst()->rows().size()),
                    qint64(clock.elapsed()));

        clock.restart();
        bool downloaded = false;
        download(page, downloaded);
        if (!spinUntil([&] { return downloaded; }))
            return 1;
        const qint64 csvMs = clock.elapsed();
        const QFileInfoList files = QDir(folder.filePath(u"downloads"_s)).entryInfoList(QDir::Files);
        std::printf("csv: %lld bytes saved after %lld ms (goal < 200 ms)\n",
                    files.isEmpty() ? 0LL : qint64(files.constFirst().size()), csvMs);
        if (files.isEmpty())
            return 1;
        clock.restart();
        downloaded = false;
        download(page, downloaded);
        if (!spinUntil([&] { return downloaded; }))
            return 1;
        std::printf("csv again, user names known: %lld ms\n", qint64(clock.elapsed()));
    }
    std::printf("peak memory: %.1f MB (goal < 150 MB)\n", peakMegabytes());
    return 0;
}
