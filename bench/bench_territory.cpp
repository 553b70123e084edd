// The employee's assigned-area page over one large area: 300 streets, 10,000 house numbers, a
// status for every third. Prints, as medians of several rounds, the time from opening the page to
// its first painted list, and on to the selected area's painted map and streets, next to a plain
// read of the area document; the opening of a street's status sheet with 100 house numbers next
// to a plain column of 100 labels; and one map frame with a 500-vertex polygon next to the same
// frame without it.
//   build-release/bench/bench_territory [rounds]

#include "app/my_app.h"
#include "backend/backend.h"
#include "domain/territory/assigned_area_state.h"
#include "platform/preferences.h"
#include "protocol/timestamp.h"
#include "protocol/write.h"
#include "server/accounts/account_service.h"
#include "server/engine/document_engine.h"
#include "server/server_core.h"
#include "shell/app_context.h"
#include "shell/navigator.h"
#include "support/embedded_core.h"
#include "territory/assigned_area_page.h"
#include "territory/street_status_sheet.h"
#include "ui/app_dialog.h"
#include "ui/map_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <QCoroTask>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// 10,000 numbers over 300 streets leave a remainder, which bigArea hands out one by one to the
// first streets.
constexpr int kStreets = 300;
constexpr int kHouseNumbers = 10000;

// Builds the area document that is both stored for the page and parsed again for the map figure,
// so the page and the map frame work on the same polygon.
QVariantMap bigArea(const QString &employee)
{
    QVariantList names;
    QVariantList details;
    QVariantMap statuses;
    const QStringList kinds{u"presente"_s, u"interessato"_s, u"venduto"_s};
    int number = 0;
    for (int street = 0; street < kStreets; ++street) {
        // Padding the street number to three digits makes text order equal street order, so "Via
        // Numero 000" comes first whether the list is sorted or not.
        const QString name = u"Via Numero %1"_s.arg(street, 3, 10, QChar(u'0'));
        names.append(name);
        QVariantList civics;
        QVariantMap byNumber;
        // The remainder goes to the first streets: 10,000 / 300 is 33 with 100 left over, so
        // streets 0 to 99 get 34 numbers and the other 200 get 33, 3,400 + 6,600 in all.
        const int count = kHouseNumbers / kStreets + (street < kHouseNumbers % kStreets ? 1 : 0);
        for (int i = 1; i <= count; ++i, ++number) {
            civics.append(QString::number(i));
            if (number % 3 == 0)
                byNumber.insert(QString::number(i), kinds.at(number % kinds.size()));
        }
        details.append(QVariantMap{{u"name"_s, name}, {u"civics"_s, civics}});
        statuses.insert(name, byNumber);
    }
    // The 100-number street of the sheet's figure.
    QVariantList hundred;
    // Only the street's list of numbers is replaced. Its statuses were filled in above from 34
    // numbers, so the numbers from 35 to 100 have none.
    for (int i = 1; i <= 100; ++i)
        hundred.append(QString::number(i));
    details[0] = QVariantMap{{u"name"_s, names.first()}, {u"civics"_s, hundred}};
    QVariantList polygon;
    // An ellipse around 45.58, 9.27: i = 0 gives 45.58, 9.285 and i = 125 gives 45.59, 9.27. The
    // angle stops one step short of the full turn, so the first vertex is not repeated at the end.
    for (int i = 0; i < 500; ++i) {
        const double angle = 2 * M_PI * i / 500;
        polygon.append(QVariantMap{{u"latitude"_s, 45.58 + 0.01 * std::sin(angle)},
                                   {u"longitude"_s, 9.27 + 0.015 * std::cos(angle)}});
    }
    return {{u"companyId"_s, u"acme"_s},
            {u"employeeId"_s, employee},
            {u"city"_s, names.first()},
            {u"streets"_s, names},
            {u"streetDetails"_s, details},
            {u"polygon"_s, polygon},
            {u"streetStatuses"_s, statuses},
            {u"createdAt"_s, QVariant::fromValue(Timestamp::now())}};
}

// Handles events until the condition holds. The condition is tested first, so one that already
// holds returns at once without handling an event. The timeout is looked at only between rounds of
// events, so a slow handler can overrun it.
template<class Condition>
bool spinUntil(Condition done, int timeoutMs = 120000)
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

// The task starts running when called and main drops it, so `done` is the only sign that it
// finished. Both references must outlive the coroutine, and a sign-in that throws leaves `done`
// false.
QCoro::Task<void> signIn(Backend &backend, bool &done)
{
    co_await backend.accounts().signInWithEmailAndPassword(u"luca@acme.it"_s, u"password-1"_s);
    done = true;
}

// The yardstick for the page figures: one read of the same document through the client API, with
// nothing built from the result. It signals its end through `done` as signIn does.
QCoro::Task<void> readArea(Backend &backend, bool &done)
{
    co_await backend.documents().collection(u"assignedAreas"_s).doc(u"big"_s).get();
    done = true;
}

// Sorts its own copy, so the caller's order stays. For an even count it takes the upper of the two
// middle values, the third of four, and an empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Goes through nanoseconds to keep the fraction of a millisecond, which a map frame printed with
// two decimals needs.
double elapsedMs(const QElapsedTimer &clock)
{
    return clock.nsecsElapsed() / 1e6;
}

// Paints straight into an image before returning, so a figure contains the painting itself and not
// the wait for a paint event from the window system.
void paintOnce(QWidget *widget)
{
    QImage frame(widget->size(), QImage::Format_ARGB32_Premultiplied);
    widget->render(&frame);
}

} // namespace

int main(int argc, char **argv)
{
    // Set before the application and the widgets exist, so that code reading the variable later
    // finds it.
    qputenv("TARVIO_MAP_TILEURL", "none");
    QApplication app(argc, argv);
    // An argument that is not a number counts as 0 rounds; the loops are then skipped and the
    // medians print as 0.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;

    // Declared before the backend and the preferences, so it is destroyed after them and the
    // directory outlasts the objects using files in it.
    QTemporaryDir dir;
    std::unique_ptr<Backend> backend = Backend::openEmbedded(dir.filePath(u"data"_s));
    ServerCore &core = *embeddedCore(*backend);
    const QString uid = core.accounts().createAccount(u"luca@acme.it"_s, u"password-1"_s, {}).uid;
    // The account comes first because its uid names the user document and is the area's
    // employeeId.
    core.documents().commit(Caller::server(),
                            {Write::set(u"companies/acme"_s, {{u"name"_s, u"Acme"_s}}),
                             Write::set(u"users/"_s + uid, {{u"companyId"_s, u"acme"_s}, {u"role"_s, u"dipendente"_s}}),
                             Write::set(u"assignedAreas/big"_s, bigArea(uid))});
    bool signedIn = false;
    signIn(*backend, signedIn);
    spinUntil([&] { return signedIn; });

    Preferences preferences(dir.filePath(u"prefs.ini"_s));
    AppContext context(AppContext::Services{backend.get(), &preferences, nullptr, nullptr, nullptr, nullptr});
    registerProgram(context);
    Navigator navigator;
    // Without a transition, no animation time gets into the figures.
    navigator.setTransitionDuration(0);
    // The factory ignores the route's settings, so whatever name is pushed opens this page. It
    // holds the context by reference, and the context is declared before the navigator and so
    // outlives it.
    navigator.setRouteFactory([&context](const RouteSettings &) -> QWidget * { return new AssignedAreaPage(context); });
    context.setNavigator(&navigator);
    navigator.resize(1366, 850);
    navigator.show();

    QList<double> readMs, listMs, mapMs, sheetMs, labelsMs, polygonMs, plainMs;
    for (int round = 0; round < rounds; ++round) {
        bool read = false;
        QElapsedTimer clock;
        clock.start();
        readArea(*backend, read);
        spinUntil([&] { return read; });
        readMs << elapsedMs(clock);

        // This clock runs on through both page figures: the list figure ends at the first paint,
        // and the map figure includes it.
        clock.restart();
        navigator.pushNamed(u"/assigned-area"_s);
        auto *page = qobject_cast<AssignedAreaPage *>(navigator.currentPage());
        spinUntil([&] { return page->state().phase() == AssignedAreaState::Phase::Ready; });
        paintOnce(page);
        listMs << elapsedMs(clock);
        // Selecting the area starts the second part, from the painted list to the painted map and
        // streets.
        page->state().select(u"big"_s);
        paintOnce(page);
        mapMs << elapsedMs(clock);

        clock.restart();
        const AssignedArea *area = page->state().selectedArea();
        const StreetRecord &record = area->streets.first();
        // The save callback reports success at once and writes nothing, so the seeded area stays
        // the same for the next round.
        auto *sheet = new StreetStatusSheet(StreetStatusDraft(record, area->statusesOf(record.name)),
                                            [](HouseStatuses) -> QCoro::Task<Outcome> {
                                                co_return Outcome{true, {}};
                                            });
        showAppBottomSheet(page, sheet);
        QCoreApplication::processEvents();
        paintOnce(navigator.window());
        sheetMs << elapsedMs(clock);
        // Closing comes after the figure is taken, and its events are handled before the next
        // clock starts.
        closeAppDialog(sheet);
        QCoreApplication::processEvents();

        clock.restart();
        // The same steps as for the status sheet, from building the content to painting the
        // window, so the ratio of the two compares only what is inside the sheet.
        auto *labels = new QWidget;
        auto *column = new QVBoxLayout(labels);
        for (int i = 1; i <= 100; ++i)
            column->addWidget(new QLabel(u"Civico: %1"_s.arg(i), labels));
        showAppBottomSheet(page, labels);
        QCoreApplication::processEvents();
        paintOnce(navigator.window());
        labelsMs << elapsedMs(clock);
        closeAppDialog(labels);
        QCoreApplication::processEvents();

        // Leaving the page makes the next round open a new one instead of painting a page that is
        // already loaded.
        navigator.pop();
        QCoreApplication::processEvents();
    }

    MapView map;
    map.resize(1024, 600);
    map.setLayer(MapLayer::Plain);
    const AssignedArea area = AssignedArea::fromData(u"big"_s, bigArea(uid));
    // The corners are the outermost points of the ellipse, 45.58 ± 0.01 and 9.27 ± 0.015, so the
    // view is fitted to the whole polygon.
    map.fitBounds({45.57, 9.255}, {45.59, 9.285}, 20);
    MapPolygon polygon;
    polygon.points = area.polygon;
    MapPolyline line;
    line.points = area.polygon;
    QImage frame(map.size(), QImage::Format_ARGB32_Premultiplied);
    // A frame is short, so four times as many are taken, 20 of each kind for 5 rounds. Frames with
    // and without the polygon alternate, so a drift in the machine's speed touches both medians
    // alike.
    for (int round = 0; round < rounds * 4; ++round) {
        map.setPolygons({});
        map.setPolylines({});
        QElapsedTimer clock;
        clock.start();
        map.render(&frame);
        plainMs << elapsedMs(clock);
        // The shapes are set before the clock restarts; only the drawing is timed. The same 500
        // points are drawn twice, as a polygon and as a line.
        map.setPolygons({polygon});
        map.setPolylines({line});
        clock.restart();
        map.render(&frame);
        polygonMs << elapsedMs(clock);
    }

    // The ratios divide by at least 0.1 ms, or 0.01 ms for the much shorter map frames, so a
    // median of 0 cannot cause a division by zero.
    std::printf("assigned-area page, %d streets, %d house numbers, median of %d rounds\n", kStreets, kHouseNumbers,
                rounds);
    std::printf("  first painted list          %8.1f ms                       plain read of the area %8.1f ms   ratio %.2f\n",
                median(listMs), median(readMs), median(listMs) / std::max(0.1, median(readMs)));
    std::printf("  ... and map with streets    %8.1f ms   (target < 200 ms)   plain read of the area %8.1f ms   ratio %.2f\n",
                median(mapMs), median(readMs), median(mapMs) / std::max(0.1, median(readMs)));
    std::printf("  status sheet, 100 numbers   %8.1f ms   (target < 100 ms)   sheet of 100 labels    %8.1f ms   ratio %.2f\n",
                median(sheetMs), median(labelsMs), median(sheetMs) / std::max(0.1, median(labelsMs)));
    std::printf("  map frame, 500 vertices     %8.2f ms   (target < 16 ms)    frame without them     %8.2f ms   ratio %.2f\n",
                median(polygonMs), median(plainMs), median(polygonMs) / std::max(0.01, median(plainMs)));
    return 0;
}
