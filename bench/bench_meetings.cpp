// The meeting organisation page of a company with 1,000 meeting points: opening
// "/meeting-organization" to its first painted list, on the embedded backend and against
// tarvio-server on loopback (a program of its own), and how long a meeting point written by another
// client takes to reach the open list. The baseline, timed in the same run, is one plain read of
// the same meeting points by hand. Prints the medians with their ranges, the ratio and the load
// average of the machine before and after.
//   build-release/bench/bench_meetings [meetings] [rounds]

#include "bench_harness.h"
#include "server_load_process.h"

#include "app/my_app.h"
#include "backend/backend.h"
#include "calendar/calendar_routes.h"
#include "calendar/meeting_organization_page.h"
#include "domain/calendar/meeting_list_model.h"
#include "domain/calendar/meeting_list_state.h"
#include "platform/preferences.h"
#include "protocol/timestamp.h"
#include "protocol/write.h"
#include "server/accounts/account_service.h"
#include "server/engine/document_engine.h"
#include "server/server_core.h"
#include "shell/app_context.h"
#include "shell/navigator.h"
#include "shell/route_pages.h"
#include "support/embedded_core.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <QCoroTask>

#include <cstdio>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

const QString kCompany = u"acme"_s;
// seed creates the account with these, and measure signs its clients in with them.
const QString kEmail = u"anna@acme.it"_s;
const QString kPassword = u"password-1"_s;

// Builds the fields from the index alone, so seeded meetings and those added during the rounds
// have the same shape.
QVariantMap meeting(int index)
{
    // Day and minute use the same remainder, so there are 60 different times and meetings 60 apart
    // share one. Index 61 falls on 2 March at 07:01; the first added meeting, 100000, has
    // remainder 40 and falls on 10 April at 07:40, among the seeded dates.
    const QDateTime time(QDate(2026, 3, 1).addDays(index % 60), QTime(7, index % 60));
    // Every third meeting has null coordinates and every even one a null departure time, so the
    // list also meets incomplete documents. Index 7 has latitude 45.4007, meets at 07:07 and
    // departs at 07:22; index 6 has neither coordinates nor a departure.
    return {{u"companyId"_s, kCompany},
            {u"eventId"_s, u"e%1"_s.arg(index % 50)},
            {u"eventName"_s, u"Sopralluogo %1"_s.arg(index)},
            {u"meetingPointAddress"_s, u"Via Roma %1, Milano"_s.arg(index)},
            {u"meetingPointLat"_s, index % 3 ? QVariant(45.4 + index * 1e-4) : QVariant()},
            {u"meetingPointLng"_s, index % 3 ? QVariant(9.1 + index * 1e-4) : QVariant()},
            {u"meetingTime"_s, QVariant::fromValue(Timestamp::fromDateTime(time))},
            {u"departureTime"_s, index % 2 ? QVariant::fromValue(Timestamp::fromDateTime(time.addSecs(900))) : QVariant()},
            {u"groupIds"_s, QVariantList{u"g%1"_s.arg(index % 5)}}};
}

void seed(const QString &dataFolder, int meetings)
{
    // This backend lives only as long as the function, so the folder is closed again before
    // measure or the server process opens it.
    std::unique_ptr<Backend> backend = Backend::openEmbedded(dataFolder);
    ServerCore &core = *embeddedCore(*backend);
    const QString admin = core.accounts().createAccount(kEmail, kPassword, {}).uid;
    QList<Write> writes;
    writes << Write::set(u"companies/"_s + kCompany, {{u"name"_s, u"Acme"_s}});
    writes << Write::set(u"users/"_s + admin, {{u"companyId"_s, kCompany}, {u"role"_s, u"admin"_s}});
    for (int index = 0; index < meetings; ++index) {
        writes << Write::set(u"meeting_organizations/m%1"_s.arg(index, 5, 10, QChar(u'0')), meeting(index));
        // The company and user documents count towards the first batch. 1,000 meetings make 1,002
        // writes: two batches of 400 and 202 for the commit after the loop.
        if (writes.size() >= 400) {
            core.documents().commit(Caller::server(), writes);
            writes.clear();
        }
    }
    core.documents().commit(Caller::server(), writes);
}

// Sets done in the caller's variable, which has to outlive the task.
QCoro::Task<void> plainRead(Backend &backend, bool &done)
{
    const QuerySnapshot found = co_await backend.documents()
                                    .collection(u"meeting_organizations"_s)
                                    .where(u"companyId"_s, FilterOp::Equal, kCompany)
                                    .get();
    // Called for its cost alone: the result is dropped, but the baseline then includes this step
    // and not just the fetch.
    readableMeetings(found.docs());
    done = true;
}

QCoro::Task<void> addMeeting(Backend &backend, int index, bool &done)
{
    const QVariantMap fields = meeting(index);
    co_await backend.documents().collection(u"meeting_organizations"_s).add(fields);
    done = true;
}

// The samples of one backend, one per round in each series. rows is the count from the last round,
// taken before that round's own addition; it includes what earlier rounds added, and the server
// run continues on the embedded run's data.
struct Figures {
    bench::Samples page;
    bench::Samples read;
    bench::Samples change;
    int rows = 0;
};

QString loadAverage()
{
    QFile file(u"/proc/loadavg"_s);
    if (!file.open(QIODevice::ReadOnly))
        return u"unknown"_s;
    // The first three fields are the averages over 1, 5 and 15 minutes; the process counts behind
    // them are cut off.
    return QString::fromLatin1(file.readAll()).section(u' ', 0, 2);
}

// `writer` is another client of the same backend, signed in as the same manager.
std::optional<Figures> measure(Backend &backend, Backend &writer, const QString &folder, const char *name, int rounds)
{
    // Compares addresses: the embedded run passes one backend in both roles, and it is signed in
    // just once.
    if (!bench::signIn(backend, kEmail, kPassword) || (&writer != &backend && !bench::signIn(writer, kEmail, kPassword)))
        return std::nullopt;
    Preferences preferences(folder + u"/bench.ini"_s);
    AppContext context(AppContext::Services{&backend, &preferences, nullptr, nullptr, nullptr, nullptr});
    registerProgram(context);
    registerCalendarRoutes(context.routePages());
    // Declared after the context its pages and route factory refer to, so it is destroyed first.
    Navigator navigator;
    // Without this, the page transition's animation could run into the measured time.
    navigator.setTransitionDuration(0);
    navigator.setRouteFactory([&context](const RouteSettings &settings) -> QWidget * {
        const PageBuilder *page = context.routePages().find(settings.name);
        return page ? (*page)(context, settings) : new QWidget;
    });
    context.setNavigator(&navigator);
    navigator.resize(1366, 850);
    navigator.show();
    // Puts a page beneath the measured one, for the pop at the end of each round to return to.
    navigator.pushNamed(u"/blank"_s);

    Figures figures;
    for (int round = 0; round < rounds; ++round) {
        bench::Stopwatch clock;
        // The plain read goes before the page: with a thousand rows shown, every turn of the event
        // loop is slow, and a read made then would time the page rather than the backend.
        clock.restart();
        bool read = false;
        plainRead(backend, read);
        bench::spinUntil([&] { return read; });
        figures.read.add(clock.ms());
        clock.restart();
        navigator.pushNamed(u"/meeting-organization"_s);
        auto *page = qobject_cast<MeetingOrganizationPage *>(navigator.currentPage());
        // A null page means the route produced some other widget. That, or a list not ready within
        // the limit, gives up the whole run rather than keep a false sample.
        if (!page ||
            !bench::spinUntil([page] { return page->state().listState() == MeetingListState::ListState::Ready; }))
            return std::nullopt;
        bench::settleLayouts();
        // Renders the window into a pixmap at once, so the sample includes the painting even on
        // the offscreen platform.
        navigator.grab();
        figures.page.add(clock.ms());
        figures.rows = page->model().rowCount();

        // Read before addMeeting is called: the coroutine starts running inside that call, and a
        // row arriving early would otherwise be counted as already there.
        const int before = page->model().rowCount();
        bool written = false;
        clock.restart();
        addMeeting(writer, 100000 + round, written);
        // Shown means painted: the row is in the model and the next frame has drawn it.
        if (!bench::spinUntil([&] { return page->model().rowCount() > before; }))
            return std::nullopt;
        navigator.grab();
        figures.change.add(clock.ms());
        // Waits for the writer's own reply after the sample is taken, because addMeeting still
        // refers to written, a local of this round.
        bench::spinUntil([&] { return written; });
        std::printf("%s round %d: first painted list %.1f ms, plain read %.1f ms, another client's meeting shown "
                    "after %.1f ms\n",
                    name, round + 1, figures.page.last(), figures.read.last(), figures.change.last());
        // Closes the page, so the next round builds and loads a new one.
        navigator.pop();
    }
    return figures;
}

void report(const QString &name, const Figures &figures, const QString &goal)
{
    // Both lines use the same plain read as baseline, so their ratios can be compared with each
    // other.
    bench::printComparison(name + u": first painted list of %1 meeting points"_s.arg(figures.rows), figures.page,
                           goal, u"plain read of the same meeting points"_s, figures.read);
    bench::printComparison(name + u": another client's meeting point painted on the open list"_s, figures.change,
                           u"< 1000 ms"_s, u"plain read"_s, figures.read);
}

} // namespace

int main(int argc, char *argv[])
{
    bench::keepToThisMachine();
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const int meetings = arguments.size() > 1 ? arguments.at(1).toInt() : 1000;
    const int rounds = arguments.size() > 2 ? arguments.at(2).toInt() : 5;

    QTemporaryDir folder;
    const QString dataFolder = folder.filePath(u"data"_s);
    seed(dataFolder, meetings);
    std::printf("seeded %d meeting points; load average %s\n", meetings, qPrintable(loadAverage()));

    std::optional<Figures> embedded;
    {
        // The block closes the embedded backend before the server process opens the same data
        // folder.
        std::unique_ptr<Backend> backend = Backend::openEmbedded(dataFolder);
        embedded = measure(*backend, *backend, folder.path(), "embedded", rounds);
    }
    if (!embedded)
        return 1;
    std::optional<Figures> remote;
    try {
        // Declared ahead of the two clients, so it is destroyed after them and they never outlive
        // their server.
        bench::ServerProcess server(QStringLiteral(TARVIO_SERVER_EXECUTABLE), folder.path(), dataFolder, {});
        std::unique_ptr<Backend> backend = Backend::openRemote(server.url());
        // A connection of its own, so the new meeting has to travel through the server to reach
        // the open page.
        std::unique_ptr<Backend> writer = Backend::openRemote(server.url());
        remote = measure(*backend, *writer, folder.path(), "tarvio-server", rounds);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    if (!remote)
        return 1;
    // Printed once both runs have succeeded; a failure in either ends the program with 1 before
    // any comparison appears.
    report(u"embedded"_s, *embedded, u"< 200 ms"_s);
    report(u"tarvio-server on loopback"_s, *remote, u"< 350 ms"_s);
    std::printf("load average after the run %s\n", qPrintable(loadAverage()));
    return 0;
}
