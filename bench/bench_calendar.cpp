// The calendar of a company with 400 events in one month and 60 users, some of whom answered:
// opening "/calendar" to its first painted month with the markers, on the embedded backend and
// against tarvio-server on loopback (a program of its own). Next to each, as the baseline, the
// reads the month needs made by hand in the same run (the two month queries and one answer per
// event, all issued together); prints the medians, their ratio and the backend calls of a load.
//   build-release/bench/bench_calendar [events] [users] [rounds]

#include "server_load_process.h"

#include "app/my_app.h"
#include "backend/backend.h"
#include "calendar/calendar_page.h"
#include "calendar/calendar_routes.h"
#include "domain/calendar/calendar_state.h"
#include "platform/preferences.h"
#include "protocol/timestamp.h"
#include "protocol/write.h"
#include "server/account_service.h"
#include "server/document_engine.h"
#include "server/server_core.h"
#include "shell/app_context.h"
#include "shell/navigator.h"
#include "shell/route_pages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

const QString kCompany = u"acme"_s;
const QString kEmail = u"anna@acme.it"_s;
const QString kPassword = u"password-1"_s;
const QDate kMonth(2026, 3, 1);

QString userId(int user)
{
    return u"user%1"_s.arg(user, 2, 10, QChar(u'0'));
}

void seed(const QString &dataFolder, int events, int users)
{
    std::unique_ptr<Backend> backend = Backend::openEmbedded(dataFolder);
    ServerCore &core = *backend->embeddedCore();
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
        for (int user = event % 7; user < users; user += 15)
            writes << Write::set(path + u"/availability/"_s + userId(user), {{u"status"_s, u"available"_s}});
        if (event % 20 == 0)
            writes << Write::set(u"meeting_organizations/m%1"_s.arg(event),
                                 {{u"companyId"_s, kCompany}, {u"eventId"_s, path.section(u'/', 1)},
                                  {u"meetingPointAddress"_s, u"Piazza Duomo"_s},
                                  {u"meetingTime"_s, QVariant::fromValue(Timestamp::fromDateTime(start.addSecs(-1800)))}});
        if (writes.size() >= 400)
            flush();
    }
    flush();
}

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

void settleLayouts()
{
    for (int level = 0; level < 8; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

QCoro::Task<void> signIn(Backend &backend, bool &done)
{
    co_await backend.accounts().signInWithEmailAndPassword(kEmail, kPassword);
    done = true;
}

// What the month needs, read by hand: both queries, then every answer at once.
QCoro::Task<void> plainReads(Backend &backend, QString uid, bool &done)
{
    Documents &documents = backend.documents();
    const QVariant from = QVariant::fromValue(Timestamp::fromDateTime(kMonth.startOfDay()));
    const QVariant until = QVariant::fromValue(Timestamp::fromDateTime(kMonth.addMonths(1).startOfDay()));
    QCoro::Task<QuerySnapshot> events = documents.collection(u"events"_s)
                                            .where(u"companyId"_s, FilterOp::Equal, kCompany)
                                            .where(u"start"_s, FilterOp::GreaterOrEqual, from)
                                            .where(u"start"_s, FilterOp::Less, until)
                                            .get();
    QCoro::Task<QuerySnapshot> meetings = documents.collection(u"meeting_organizations"_s)
                                              .where(u"companyId"_s, FilterOp::Equal, kCompany)
                                              .where(u"meetingTime"_s, FilterOp::GreaterOrEqual, from)
                                              .where(u"meetingTime"_s, FilterOp::Less, until)
                                              .get();
    const QuerySnapshot found = co_await std::move(events);
    co_await std::move(meetings);
    std::vector<QCoro::Task<DocumentSnapshot>> answers;
    for (const DocumentSnapshot &event : found.docs())
        answers.push_back(documents.doc(event.path() + u"/availability/"_s + uid).get());
    for (QCoro::Task<DocumentSnapshot> &answer : answers)
        co_await std::move(answer);
    done = true;
}

struct Window {
    explicit Window(Backend &backend, const QString &preferencesFile)
        : preferences(preferencesFile),
          context(AppContext::Services{&backend, &preferences, nullptr, nullptr, nullptr, nullptr})
    {
        registerAppHolders(context);
        registerCalendarRoutes(context.routePages());
        navigator.setTransitionDuration(0);
        navigator.setRouteFactory([this](const RouteSettings &settings) -> QWidget * {
            const PageBuilder *page = context.routePages().find(settings.name);
            return page ? (*page)(context, settings) : new QWidget;
        });
        context.setNavigator(&navigator);
        navigator.resize(1366, 850);
        navigator.show();
        navigator.pushNamed(u"/blank"_s);
    }

    Preferences preferences;
    AppContext context;
    Navigator navigator;
};

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

struct Figures {
    qint64 pageMs = 0;
    qint64 readsMs = 0;
    qint64 calls = 0;
    qsizetype markedDays = 0;
};

std::optional<Figures> measure(Backend &backend, const QString &folder, const char *name, int rounds)
{
    bool signedIn = false;
    signIn(backend, signedIn);
    if (!spinUntil([&] { return signedIn; }))
        return std::nullopt;
    const QString uid = backend.accounts().currentUser()->uid;
    Window window(backend, folder + u"/bench.ini"_s);
    QList<qint64> pages;
    QList<qint64> reads;
    Figures figures;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        // The hand-made reads go first every other round, so that neither finds the caches warm always.
        const auto timeReads = [&] {
            clock.restart();
            bool done = false;
            plainReads(backend, uid, done);
            spinUntil([&] { return done; });
            reads.append(clock.elapsed());
        };
        if (round % 2 == 1)
            timeReads();
        clock.restart();
        window.navigator.pushNamed(u"/calendar"_s, QDateTime(kMonth.addDays(14), QTime(9, 0)));
        auto *page = qobject_cast<CalendarPage *>(window.navigator.currentPage());
        if (!page || !spinUntil([page] { return page->state().loadState() == CalendarState::LoadState::Loaded; }))
            return std::nullopt;
        settleLayouts();
        window.navigator.grab();
        pages.append(clock.elapsed());
        figures.calls = page->state().backendCalls();
        figures.markedDays = qsizetype(page->state().eventsByDay().size());
        if (round % 2 == 0)
            timeReads();
        std::printf("%s round %d: first painted month %lld ms, hand-made reads %lld ms\n", name, round + 1,
                    pages.constLast(), reads.constLast());
        window.navigator.pop();
    }
    figures.pageMs = median(pages);
    figures.readsMs = median(reads);
    return figures;
}

void report(const char *name, const Figures &figures, int goalMs)
{
    std::printf("%s: first painted month with markers, median %lld ms (goal < %d ms); hand-made reads of the "
                "month, median %lld ms; ratio %.2f; %lld backend calls per load (2 queries and one answer per "
                "event, issued together), %lld days marked\n",
                name, figures.pageMs, goalMs, figures.readsMs,
                double(figures.pageMs) / double(std::max<qint64>(1, figures.readsMs)), figures.calls,
                qint64(figures.markedDays));
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TARVIO_GEODATA_GEOCODERURL", "none");
    qputenv("TARVIO_GEODATA_OVERPASSURL", "none");
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const int events = arguments.size() > 1 ? arguments.at(1).toInt() : 400;
    const int users = arguments.size() > 2 ? arguments.at(2).toInt() : 60;
    const int rounds = arguments.size() > 3 ? arguments.at(3).toInt() : 5;

    QTemporaryDir folder;
    const QString dataFolder = folder.filePath(u"data"_s);
    seed(dataFolder, events, users);
    std::printf("seeded %d events in one month, %d users\n", events, users);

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
        std::unique_ptr<Backend> backend = Backend::openRemote(server.url());
        remote = measure(*backend, folder.path(), "tarvio-server", rounds);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    if (!remote)
        return 1;
    report("embedded", *embedded, 150);
    report("tarvio-server on loopback", *remote, 300);
    return 0;
}
