// The calendar of a company with 400 events in one month and 60 users, some of whom answered:
// opening "/calendar" to its first painted month with the markers, on the embedded backend and
// against tarvio-server on loopback (a program of its own). Next to each, as the baseline, the
// reads the month needs made by hand in the same run (the two month queries and one answer per
// event, all issued together); prints the medians, their ratio and the backend calls of a load.
//   build-release/bench/bench_calendar [events] [users] [rounds]

#include "bench_harness.h"
#include "server_load_process.h"

#include "app/my_app.h"
#include "backend/backend.h"
#include "calendar/calendar_page.h"
#include "calendar/calendar_routes.h"
#include "domain/calendar/calendar_state.h"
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
#include <QTemporaryDir>

#include <QCoroTask>

#include <cstdio>
#include <vector>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

const QString kCompany = u"acme"_s;
const QString kEmail = u"anna@acme.it"_s;
const QString kPassword = u"password-1"_s;
const QDate kMonth(2026, 3, 1);

// Pads to two digits, so user 3 becomes user03. The user documents and the answers both take their
// ids from here, which keeps them matching.
QString userId(int user)
{
    return u"user%1"_s.arg(user, 2, 10, QChar(u'0'));
}

// Fills the data folder with server rights through an embedded backend that is closed on return,
// so that the measured backends can open the same folder afterwards.
void seed(const QString &dataFolder, int events, int users)
{
    std::unique_ptr<Backend> backend = Backend::openEmbedded(dataFolder);
    ServerCore &core = *embeddedCore(*backend);
    // The administrator's document and answers are keyed by the uid the account service hands out,
    // the same one measure() reads back after signing in.
    const QString admin = core.accounts().createAccount(kEmail, kPassword, {}).uid;
    QList<Write> writes;
    writes << Write::set(u"companies/"_s + kCompany, {{u"name"_s, u"Acme"_s}});
    writes << Write::set(u"users/"_s + admin, {{u"companyId"_s, kCompany}, {u"role"_s, u"admin"_s},
                                               {u"name"_s, u"Anna"_s}, {u"surname"_s, u"Bianchi"_s}});
    for (int user = 0; user < users; ++user)
        writes << Write::set(u"users/"_s + userId(user), {{u"companyId"_s, kCompany}, {u"role"_s, u"dipendente"_s},
                                                          {u"name"_s, u"Nome%1"_s.arg(user)}});
    const auto flush = [&] {
        core.documents().commit(Caller::server(), writes);
        writes.clear();
    };
    for (int event = 0; event < events; ++event) {
        // Spreads the events over the days of the month, between 07:00 and 18:59. Event 40 falls
        // on day 40 % 31 = 9, the 10th of March, at hour 7 + 4 and minute 280 % 60, so 11:40. With
        // 90 minutes of length each event also ends on the day it starts.
        const QDateTime start(kMonth.addDays(event % kMonth.daysInMonth()), QTime(7 + event % 12, (event * 7) % 60));
        const QString path = u"events/e%1"_s.arg(event, 4, 10, QChar(u'0'));
        writes << Write::set(path, {{u"companyId"_s, kCompany},
                                    {u"title"_s, u"Sopralluogo %1"_s.arg(event)},
                                    {u"location"_s, u"Via Roma %1, Milano"_s.arg(event)},
                                    {u"start"_s, QVariant::fromValue(Timestamp::fromDateTime(start))},
                                    {u"end"_s, QVariant::fromValue(Timestamp::fromDateTime(start.addSecs(5400)))},
                                    {u"groupIds"_s, QVariantList{u"g1"_s}},
                                    {u"employeeIds"_s, QVariantList()},
                                    {u"visibilityType"_s, u"restricted"_s}});
        // A third answered by the administrator, and a few colleagues each.
        if (event % 3 == 0)
            writes << Write::set(path + u"/availability/"_s + admin,
                                 {{u"status"_s, event % 2 ? u"available"_s : u"unavailable"_s}});
        // Steps of 15 from a start between 0 and 6 give four answers per event with 60 users:
        // event 8 starts at 1 and is answered by users 1, 16, 31 and 46.
        for (int user = event % 7; user < users; user += 15)
            writes << Write::set(path + u"/availability/"_s + userId(user), {{u"status"_s, u"available"_s}});
        // One event in twenty gets a meeting point half an hour before its start, 20 of them for
        // 400 events. The earliest is at 06:30, so a meeting stays on the day of its event and
        // inside the queried month.
        if (event % 20 == 0)
            writes << Write::set(u"meeting_organizations/m%1"_s.arg(event),
                                 {{u"companyId"_s, kCompany}, {u"eventId"_s, path.section(u'/', 1)},
                                  {u"meetingPointAddress"_s, u"Piazza Duomo"_s},
                                  {u"meetingTime"_s, QVariant::fromValue(Timestamp::fromDateTime(start.addSecs(-1800)))}});
        // Checked only between events, so an event and its answers share a commit. A batch can
        // therefore pass 400 a little: with 60 users an event adds at most 7 writes, which makes
        // 406 the largest.
        if (writes.size() >= 400)
            flush();
    }
    flush();
}

// What the month needs, read by hand: both queries, then every answer at once.
QCoro::Task<void> plainReads(Backend &backend, QString uid)
{
    // The uid is taken by value because the coroutine outlives the call that starts it; the
    // backend is only referenced and has to stay alive until the task ends.
    Documents &documents = backend.documents();
    const QVariant from = QVariant::fromValue(Timestamp::fromDateTime(kMonth.startOfDay()));
    // The upper bound is the first instant of April and is excluded, so the whole of the 31st
    // counts and nothing of the next month does.
    const QVariant until = QVariant::fromValue(Timestamp::fromDateTime(kMonth.addMonths(1).startOfDay()));
    QCoro::Task<QuerySnapshot> events = documents.collection(u"events"_s)
                                            .where(u"companyId"_s, FilterOp::Equal, kCompany)
                                            .where(u"start"_s, FilterOp::GreaterOrEqual, from)
                                            .where(u"start"_s, FilterOp::Less, until)
                                            .get();
    // Created before the first co_await, so both queries are under way together instead of one
    // waiting for the other.
    QCoro::Task<QuerySnapshot> meetings = documents.collection(u"meeting_organizations"_s)
                                              .where(u"companyId"_s, FilterOp::Equal, kCompany)
                                              .where(u"meetingTime"_s, FilterOp::GreaterOrEqual, from)
                                              .where(u"meetingTime"_s, FilterOp::Less, until)
                                              .get();
    // The answers live below the events, so their paths are known only once this query is back.
    // The meetings are merely waited for, since just the time of the read matters.
    const QuerySnapshot found = co_await std::move(events);
    co_await std::move(meetings);
    // All the reads are started before the first is awaited. Awaiting inside the first loop would
    // run 400 reads one after another and make the baseline far slower. Events without an answer
    // from this user are read as well.
    std::vector<QCoro::Task<DocumentSnapshot>> answers;
    for (const DocumentSnapshot &event : found.docs())
        answers.push_back(documents.doc(event.path() + u"/availability/"_s + uid).get());
    for (QCoro::Task<DocumentSnapshot> &answer : answers)
        co_await std::move(answer);
}

// The order of the members matters: the context is built with a pointer to the preferences, and
// the navigator, whose route factory uses the context, is destroyed before both.
struct Window {
    explicit Window(Backend &backend, const QString &preferencesFile)
        : preferences(preferencesFile),
          context(AppContext::Services{&backend, &preferences, nullptr, nullptr, nullptr, nullptr})
    {
        registerProgram(context);
        registerCalendarRoutes(context.routePages());
        // An animated transition would add its own length to every measured opening.
        navigator.setTransitionDuration(0);
        // A name without a registered page gets an empty widget instead of a null pointer.
        navigator.setRouteFactory([this](const RouteSettings &settings) -> QWidget * {
            const PageBuilder *page = context.routePages().find(settings.name);
            return page ? (*page)(context, settings) : new QWidget;
        });
        context.setNavigator(&navigator);
        // A fixed size keeps the painted area, and with it the cost of the layout, the same in
        // every run.
        navigator.resize(1366, 850);
        navigator.show();
        // Gives the stack a bottom page, so that the pop at the end of each round has something to
        // return to.
        navigator.pushNamed(u"/blank"_s);
    }

    Preferences preferences;
    AppContext context;
    Navigator navigator;
};

// The two sample lists grow by one value per round, while calls and markedDays keep only what the
// last round saw.
struct Figures {
    bench::Samples pageMs;
    bench::Samples readsMs;
    qint64 calls = 0;
    qsizetype markedDays = 0;
};

// Returns nothing when the sign-in fails, when the route does not yield a CalendarPage or when the
// month does not reach the Loaded state; main() then ends with exit code 1.
std::optional<Figures> measure(Backend &backend, const QString &folder, const char *name, int rounds)
{
    if (!bench::signIn(backend, kEmail, kPassword))
        return std::nullopt;
    const QString uid = backend.accounts().currentUser()->uid;
    Window window(backend, folder + u"/bench.ini"_s);
    Figures figures;
    for (int round = 0; round < rounds; ++round) {
        // The hand-made reads go first every other round, so that neither finds the caches warm always.
        const auto timeReads = [&] {
            const std::optional<double> reads = bench::timeTask([&] { return plainReads(backend, uid); });
            figures.readsMs.add(reads.value_or(0));
        };
        // Rounds count from 0: of five, the page goes first in 0, 2 and 4 and the reads in 1 and
        // 3.
        if (round % 2 == 1)
            timeReads();
        // Started before the push, so that building the page counts as well as loading and
        // painting it.
        const bench::Stopwatch clock;
        // The route is given the 15th of the seeded month, so the result does not hang on today's
        // date.
        window.navigator.pushNamed(u"/calendar"_s, QDateTime(kMonth.addDays(14), QTime(9, 0)));
        auto *page = qobject_cast<CalendarPage *>(window.navigator.currentPage());
        if (!page
            || !bench::spinUntil([page] { return page->state().loadState() == CalendarState::LoadState::Loaded; }))
            return std::nullopt;
        bench::settleLayouts();
        // Grabbing renders the widgets at once into a pixmap, so the painting falls inside the
        // measured time instead of waiting for a later paint event.
        window.navigator.grab();
        figures.pageMs.add(clock.ms());
        figures.calls = page->state().backendCalls();
        figures.markedDays = qsizetype(page->state().eventsByDay().size());
        if (round % 2 == 0)
            timeReads();
        std::printf("%s round %d: first painted month %.1f ms, hand-made reads %.1f ms\n", name, round + 1,
                    figures.pageMs.last(), figures.readsMs.last());
        // Comes last because the page's state is read above; the next round pushes a new page and
        // loads the month afresh.
        window.navigator.pop();
    }
    return figures;
}

void report(const char *name, const Figures &figures, const QString &goal)
{
    bench::printComparison(QString::fromLatin1(name) + u": first painted month with markers"_s, figures.pageMs, goal,
                           u"hand-made reads of the month"_s, figures.readsMs);
    std::printf("%s: %lld backend calls per load (2 queries and one answer per event, issued together), %lld days "
                "marked\n",
                name, figures.calls, qint64(figures.markedDays));
}

} // namespace

int main(int argc, char *argv[])
{
    bench::keepToThisMachine();
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const int events = arguments.size() > 1 ? arguments.at(1).toInt() : 400;
    const int users = arguments.size() > 2 ? arguments.at(2).toInt() : 60;
    const int rounds = arguments.size() > 3 ? arguments.at(3).toInt() : 5;

    QTemporaryDir folder;
    const QString dataFolder = folder.filePath(u"data"_s);
    seed(dataFolder, events, users);
    std::printf("seeded %d events in one month, %d users\n", events, users);

    // The block closes the embedded backend before the server process is started on the same data
    // folder.
    std::optional<Figures> embedded;
    {
        std::unique_ptr<Backend> backend = Backend::openEmbedded(dataFolder);
        embedded = measure(*backend, folder.path(), "embedded", rounds);
    }
    if (!embedded)
        return 1;
    std::optional<Figures> remote;
    try {
        bench::ServerProcess server(QStringLiteral(TARVIO_SERVER_EXECUTABLE), folder.path(), dataFolder, {});
        // Declared after the server, so the connection is closed before the server process object
        // is destroyed, also when an exception leaves the block.
        std::unique_ptr<Backend> backend = Backend::openRemote(server.url());
        remote = measure(*backend, folder.path(), "tarvio-server", rounds);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    if (!remote)
        return 1;
    // Both reports wait until the end, so they stand together below the lines of the single
    // rounds.
    report("embedded", *embedded, u"< 150 ms"_s);
    report("tarvio-server on loopback", *remote, u"< 300 ms"_s);
    return 0;
}
