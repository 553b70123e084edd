// The meeting organisation page of a company with 1,000 meeting points: opening
// "/meeting-organization" to its first painted list, on the embedded backend and against
// tarvio-server on loopback (a program of its own), and how long a meeting point written by another
// client takes to reach the open list. The baseline, timed in the same run, is one plain read of
// the same meeting points by hand. Prints the medians and their ratio.
//   build-release/bench/bench_meetings [meetings] [rounds]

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
#include "server/account_service.h"
#include "server/document_engine.h"
#include "server/server_core.h"
#include "shell/app_context.h"
#include "shell/navigator.h"
#include "shell/route_pages.h"
#include "support/embedded_core.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

const QString kCompany = u"acme"_s;
const QString kEmail = u"anna@acme.it"_s;
const QString kPassword = u"password-1"_s;

QVariantMap meeting(int index)
{
    const QDateTime time(QDate(2026, 3, 1).addDays(index % 60), QTime(7, index % 60));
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
    std::unique_ptr<Backend> backend = Backend::openEmbedded(dataFolder);
    ServerCore &core = *embeddedCore(*backend);
    const QString admin = core.accounts().createAccount(kEmail, kPassword, {}).uid;
    QList<Write> writes;
    writes << Write::set(u"companies/"_s + kCompany, {{u"name"_s, u"Acme"_s}});
    writes << Write::set(u"users/"_s + admin, {{u"companyId"_s, kCompany}, {u"role"_s, u"admin"_s}});
    for (int index = 0; index < meetings; ++index) {
        writes << Write::set(u"meeting_organizations/m%1"_s.arg(index, 5, 10, QChar(u'0')), meeting(index));
        if (writes.size() >= 400) {
            core.documents().commit(Caller::server(), writes);
            writes.clear();
        }
    }
    core.documents().commit(Caller::server(), writes);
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

QCoro::Task<void> signIn(Backend &backend, bool &done)
{
    co_await backend.accounts().signInWithEmailAndPassword(kEmail, kPassword);
    done = true;
}

QCoro::Task<void> plainRead(Backend &backend, bool &done)
{
    const QuerySnapshot found = co_await backend.documents()
                                    .collection(u"meeting_organizations"_s)
                                    .where(u"companyId"_s, FilterOp::Equal, kCompany)
                                    .get();
    readableMeetings(found.docs());
    done = true;
}

QCoro::Task<void> addMeeting(Backend &backend, int index, bool &done)
{
    const QVariantMap fields = meeting(index);
    co_await backend.documents().collection(u"meeting_organizations"_s).add(fields);
    done = true;
}

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

struct Figures {
    qint64 pageMs = 0;
    qint64 readMs = 0;
    qint64 changeMs = 0;
    int rows = 0;
};

// `writer` is another client of the same backend, signed in as the same manager.
std::optional<Figures> measure(Backend &backend, Backend &writer, const QString &folder, const char *name, int rounds)
{
    bool signedIn = false;
    bool writerSignedIn = false;
    signIn(backend, signedIn);
    if (&writer != &backend)
        signIn(writer, writerSignedIn);
    if (!spinUntil([&] { return signedIn && (&writer == &backend || writerSignedIn); }))
        return std::nullopt;
    Preferences preferences(folder + u"/bench.ini"_s);
    AppContext context(AppContext::Services{&backend, &preferences, nullptr, nullptr, nullptr, nullptr});
    registerAppHolders(context);
    registerCalendarRoutes(context.routePages());
    Navigator navigator;
    navigator.setTransitionDuration(0);
    navigator.setRouteFactory([&context](const RouteSettings &settings) -> QWidget * {
        const PageBuilder *page = context.routePages().find(settings.name);
        return page ? (*page)(context, settings) : new QWidget;
    });
    context.setNavigator(&navigator);
    navigator.resize(1366, 850);
    navigator.show();
    navigator.pushNamed(u"/blank"_s);

    QList<qint64> pages, reads, changes;
    Figures figures;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        // The plain read goes before the page: with a thousand rows shown, every turn of the event
        // loop is slow, and a read made then would time the page rather than the backend.
        clock.restart();
        bool read = false;
        plainRead(backend, read);
        spinUntil([&] { return read; });
        reads.append(clock.elapsed());
        clock.restart();
        navigator.pushNamed(u"/meeting-organization"_s);
        auto *page = qobject_cast<MeetingOrganizationPage *>(navigator.currentPage());
        if (!page || !spinUntil([page] { return page->state().listState() == MeetingListState::ListState::Ready; }))
            return std::nullopt;
        for (int level = 0; level < 8; ++level)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        navigator.grab();
        pages.append(clock.elapsed());
        figures.rows = page->model().rowCount();

        const int before = page->model().rowCount();
        bool written = false;
        clock.restart();
        addMeeting(writer, 100000 + round, written);
        if (!spinUntil([&] { return page->model().rowCount() > before; }))
            return std::nullopt;
        changes.append(clock.elapsed());
        spinUntil([&] { return written; });
        std::printf("%s round %d: first painted list %lld ms, plain read %lld ms, another client's meeting shown "
                    "after %lld ms\n",
                    name, round + 1, pages.constLast(), reads.constLast(), changes.constLast());
        navigator.pop();
    }
    figures.pageMs = median(pages);
    figures.readMs = median(reads);
    figures.changeMs = median(changes);
    return figures;
}

void report(const char *name, const Figures &figures, int goalMs)
{
    std::printf("%s: first painted list of %d meeting points, median %lld ms (goal < %d ms); plain read of the "
                "same meeting points, median %lld ms; ratio %.2f; another client's meeting point on the open "
                "list after %lld ms (goal < 1000 ms)\n",
                name, figures.rows, figures.pageMs, goalMs, figures.readMs,
                double(figures.pageMs) / double(std::max<qint64>(1, figures.readMs)), figures.changeMs);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const int meetings = arguments.size() > 1 ? arguments.at(1).toInt() : 1000;
    const int rounds = arguments.size() > 2 ? arguments.at(2).toInt() : 5;

    QTemporaryDir folder;
    const QString dataFolder = folder.filePath(u"data"_s);
    seed(dataFolder, meetings);
    std::printf("seeded %d meeting points\n", meetings);

    std::optional<Figures> embedded;
    {
        std::unique_ptr<Backend> backend = Backend::openEmbedded(dataFolder);
        embedded = measure(*backend, *backend, folder.path(), "embedded", rounds);
    }
    if (!embedded)
        return 1;
    std::optional<Figures> remote;
    try {
        bench::ServerProcess server(QStringLiteral(TARVIO_SERVER_EXECUTABLE), folder.path(), dataFolder, {});
        std::unique_ptr<Backend> backend = Backend::openRemote(server.url());
        std::unique_ptr<Backend> writer = Backend::openRemote(server.url());
        remote = measure(*backend, *writer, folder.path(), "tarvio-server", rounds);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    if (!remote)
        return 1;
    report("embedded", *embedded, 200);
    report("tarvio-server on loopback", *remote, 350);
    return 0;
}
