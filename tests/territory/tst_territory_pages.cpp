// The territory pages as the route table builds them, on the embedded backend with the street
// functions answered by the test: the map page checks its flag, draws by taps and by a stroke,
// lists the streets and assigns the area; the employee's page lists it, shows it on the map and
// saves a street's statuses from the sheet.
#include "app/my_app.h"
#include "app/route_table.h"
#include "domain/territory/assigned_area_state.h"
#include "domain/territory/map_selection_state.h"
#include "platform/preferences.h"
#include "server/functions/function_registry.h"
#include "shell/app_context.h"
#include "shell/feature_gate.h"
#include "shell/navigator.h"
#include "support/app_fixture.h"
#include "support/await.h"
#include "support/page_window.h"
#include "territory/assigned_area_page.h"
#include "territory/map_selection_page.h"
#include "territory/street_status_sheet.h"
#include "territory/territory_widgets.h"
#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/map_type_chips.h"
#include "ui/map_view.h"
#include "ui/snack_bar.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// Gives the first label of the snack bar shown for `widget`. Without a bar or a label the text is
// empty, so QTRY_COMPARE can go on polling until the message appears.
QString snackText(QWidget *widget)
{
    QWidget *bar = currentSnackBar(widget);
    if (!bar)
        return {};
    const QList<QLabel *> labels = bar->findChildren<QLabel *>();
    return labels.isEmpty() ? QString() : labels.first()->text();
}

// An area as the server stores it, with one street whose name also serves as the city, and house
// numbers 1 and 3. It has no "streetStatuses" field, so a test can tell from that field whether
// anything was saved. The first polygon vertex, 45.58 and 9.27, is where the employee's map is
// expected to centre.
QVariantMap areaDocument(const QString &employee, const QString &streetName)
{
    return {{u"companyId"_s, u"A"_s},
            {u"employeeId"_s, employee},
            {u"city"_s, streetName},
            {u"streets"_s, QVariantList{streetName}},
            {u"streetDetails"_s, QVariantList{QVariantMap{{u"name"_s, streetName},
                                                           {u"civics"_s, QVariantList{u"1"_s, u"3"_s}}}}},
            {u"polygon"_s, QVariantList{QVariantMap{{u"latitude"_s, 45.58}, {u"longitude"_s, 9.27}},
                                        QVariantMap{{u"latitude"_s, 45.59}, {u"longitude"_s, 9.27}},
                                        QVariantMap{{u"latitude"_s, 45.59}, {u"longitude"_s, 9.28}}}},
            {u"createdAt"_s, QVariant::fromValue(Timestamp::now())}};
}

} // namespace

// The page tests sign a member in, open a route and drive the widgets, then read the result from
// the page's state or directly from the server's documents. Helpers that wait return null or false
// when the time runs out. QVERIFY leaves its function with a plain return, so it cannot stand in a
// helper that has a result; the calling test checks that result instead.
class TestTerritoryPages : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<AppFixture> m_app;
    // Built on a reference to the backend inside m_app, so it must never outlive that object.
    std::unique_ptr<PageWindow> m_window;
    // The arguments of each street lookup, in order. Its size tells a test whether the page asked
    // the server again or used the streets it already had.
    QList<QVariantMap> m_polygonCalls;
    QString m_employee;

    // Builds a window on the current backend and pushes `route`. The new window is complete before
    // the assignment drops an old one, so a test that opens a second window resets m_window first.
    // Preferences live in the fixture's folder, and windows of the same test therefore share them.
    void open(const QString &route)
    {
        m_window = std::make_unique<PageWindow>(
            *m_app->backend, m_app->dir.filePath(u"preferences.ini"_s),
            [](AppContext &context, const RouteSettings &settings) { return RouteTable::build(context, settings); },
            PageWindowServices{}, 850);
        registerProgram(m_window->context);
        m_window->navigator.pushNamed(route);
    }
    // Writes the flags of company "A", the one both members of init() belong to. It works before a
    // page opens as well as under an open page.
    void setFlags(const QVariantMap &flags) { m_app->setAsServer(u"feature_flags/A"_s, {{u"flags"_s, flags}}); }

    // Opens the page and waits until its drawing area shows; null when it does not.
    MapSelectionPage *openMapSelection()
    {
        open(u"/map-selection"_s);
        MapSelectionPage *page = m_window->page<MapSelectionPage>();
        // The drawing area is looked up again at each poll, because it need not exist when the
        // page is first built. A missing page also counts as not ready, so the helper ends with
        // null instead of following a null pointer.
        const auto drawing = [page] {
            QWidget *area = page ? page->findChild<QWidget *>(u"drawingArea"_s) : nullptr;
            return area && area->isVisible();
        };
        return QTest::qWaitFor(drawing, 5000) ? page : nullptr;
    }

    // Taps three vertices, closes the polygon and waits for its streets.
    bool drawFinishedArea(MapSelectionPage *page)
    {
        // The three points are pixels of the map widget, and what place they mean depends on the
        // camera at that moment. Waiting for the camera to reach the newest vertex keeps a moving
        // map from shifting the next one.
        MapView *map = page->mapView();
        for (const QPoint &point : {QPoint(600, 150), QPoint(720, 160), QPoint(660, 250)}) {
            QTest::mouseClick(map, Qt::LeftButton, {}, point);
            if (!QTest::qWaitFor([&] { return map->camera().target == page->state().vertices().last(); }, 5000))
                return false;
        }
        QTest::mouseClick(page->findChild<QPushButton *>(u"closePolygonButton"_s), Qt::LeftButton);
        // Two is the number of streets that the function registered in init() answers with, so
        // this also proves that the lookup came back.
        return QTest::qWaitFor([page] { return page->state().streets().size() == 2; }, 5000);
    }

    // Sends one drag step straight to the stroke layer. A move event has no button that caused it,
    // hence NoButton, while LeftButton is listed as held down. sendEvent() delivers at once, so
    // the page has handled the step when this returns.
    static void moveOn(QWidget *layer, QPoint point)
    {
        QMouseEvent move(QEvent::MouseMove, point, layer->mapToGlobal(point), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(layer, &move);
    }

    // Luca's "Area assegnata" with its one area chosen and its street listed.
    AssignedAreaPage *openTheOneArea()
    {
        // The caller must have stored exactly one area for Luca beforehand; with none or two the
        // wait for a size of 1 runs out and the result is null. The flag is set before the route
        // opens, since this page stands behind a FeatureGate.
        setFlags({{u"assignedArea"_s, true}});
        m_app->signIn(u"luca@a.example"_s);
        open(u"/assigned-area"_s);
        AssignedAreaPage *page = nullptr;
        // The page is fetched inside the condition because it may appear only after some polls;
        // the last value found stays in `page`.
        if (!QTest::qWaitFor([&] { return (page = m_window->page<AssignedAreaPage>()) && page->state().areas().size() == 1; }))
            return nullptr;
        QListView *areas = page->areaList();
        // Item views take mouse input on their viewport, and visualRect() is in viewport
        // coordinates, so the click goes there and not to the list itself.
        QTest::mouseClick(areas->viewport(), Qt::LeftButton, {}, areas->visualRect(areas->model()->index(0, 0)).center());
        QListView *streets = page->streetList();
        return QTest::qWaitFor([&] { return streets->isVisible() && streets->model()->rowCount() == 1; }) ? page : nullptr;
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so accounts, flags,
    // documents and counted lookups do not carry over from one to the next.
    void init()
    {
        m_app = std::make_unique<AppFixture>();
        m_polygonCalls.clear();
        // Stands in for the street lookup whatever polygon it is given. The answer mixes both
        // forms a street may take, a bare name and a map with house numbers, so a page that read
        // only one form would show one street instead of two.
        m_app->core().functions().add(u"listStreetsInPolygonOsm"_s, [this](const FunctionContext &, const QVariantMap &data) {
            m_polygonCalls.append(data);
            return QVariantMap{{u"streets"_s, QVariantList{u"Via Italia"_s,
                                                           QVariantMap{{u"name"_s, u"Via G. B. Grassi"_s},
                                                                       {u"civics"_s, QVariantList{u"2"_s, u"4"_s}}}}}};
        });
        m_app->createMember(u"A"_s, u"capo@a.example"_s, {{u"role"_s, u"admin"_s}, {u"name"_s, u"Carla"_s}});
        m_employee = m_app->createMember(u"A"_s, u"luca@a.example"_s, {{u"name"_s, u"Luca"_s}, {u"surname"_s, u"Ferrari"_s}});
    }
    void cleanup()
    {
        // The window holds a reference to the fixture's backend and has to be gone before it.
        m_window.reset();
        m_app.reset();
    }

    // This route is built without a FeatureGate around it, unlike "/assigned-area". The page
    // itself shows the message for a section that is off, and it creates no map until the flag
    // arrives.
    void mapSelectionChecksItsOwnFlag()
    {
        m_app->signIn(u"capo@a.example"_s);
        open(u"/map-selection"_s);
        QVERIFY(!m_window->page<FeatureGate>());
        MapSelectionPage *page = m_window->page<MapSelectionPage>();
        QVERIFY(page);
        QTRY_VERIFY(page->findChild<QWidget *>(u"disabledSectionMessage"_s)->isVisible());
        QVERIFY(!page->mapView());
        // Switched on meanwhile: the page follows the live flags.
        setFlags({{u"mapSelection"_s, true}});
        // The map pointer is null until the page reacts to the new flags, so each retry tests it
        // before asking for visibility.
        QTRY_VERIFY(page->mapView() && page->mapView()->isVisible());
    }

    // Follows the buttons through the whole flow. Closing is possible with three vertices,
    // assigning only once the closed polygon has its streets, and assigning is blocked again while
    // the employee dialog is open.
    void managerDrawsByTapsAndAssigns()
    {
        setFlags({{u"mapSelection"_s, true}});
        m_app->signIn(u"capo@a.example"_s);
        MapSelectionPage *page = openMapSelection();
        QVERIFY(page);
        MapView *map = page->mapView();
        auto *close = page->findChild<QPushButton *>(u"closePolygonButton"_s);
        auto *assign = page->findChild<QPushButton *>(u"assignButton"_s);
        QVERIFY(!close->isEnabled());
        for (const QPoint &point : {QPoint(600, 150), QPoint(720, 160), QPoint(660, 250)}) {
            QTest::mouseClick(map, Qt::LeftButton, {}, point);
            // Each tap centres the map on its vertex; the next tap waits until it got there.
            QTRY_COMPARE(map->camera().target, page->state().vertices().last());
        }
        QCOMPARE(page->state().vertices().size(), 3);
        QVERIFY(close->isEnabled());
        QVERIFY(!assign->isEnabled());
        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_VERIFY(assign->isEnabled());
        QCOMPARE(page->findChild<QLabel *>(u"streetsTitle"_s)->text(), u"Vie incluse (2)"_s);
        QCOMPARE(page->findChild<QLabel *>(u"drawingHint"_s)->text(),
                 u"Poligono chiuso: per cambiarlo resetta o disegna di nuovo."_s);

        QTest::mouseClick(assign, Qt::LeftButton);
        QTRY_VERIFY(currentAppDialog(page));
        QVERIFY(!assign->isEnabled());
        auto *list = currentAppDialog(page)->findChild<QListWidget *>();
        QVERIFY(list);
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(1)->text(), u"Luca Ferrari"_s);
        // Emits the list's own signal in place of a click, so the choice does not depend on where
        // the row is laid out or whether it is scrolled into view.
        emit list->itemClicked(list->item(1));
        QTRY_COMPARE(snackText(page), u"Area assegnata a Luca Ferrari"_s);
        // The button comes back after the assignment ends, ready for another one.
        QTRY_VERIFY(assign->isEnabled());
        // Reads the collection as the server, so the check covers what was stored and not merely
        // what the page reports.
        QuerySpec query;
        query.collectionPath = u"assignedAreas"_s;
        const QList<StoredDocument> areas = m_app->core().documents().query(Caller::server(), query);
        QCOMPARE(areas.size(), 1);
        QCOMPARE(areas.first().data.value(u"employeeId"_s).toString(), m_employee);
        // The city saved with the area is a street's name here, "Via G. B. Grassi", although the
        // lookup answered with "Via Italia" first.
        QCOMPARE(areas.first().data.value(u"city"_s).toString(), u"Via G. B. Grassi"_s);
    }

    void strokeClosesAndLooksUp()
    {
        setFlags({{u"mapSelection"_s, true}});
        m_app->signIn(u"capo@a.example"_s);
        MapSelectionPage *page = openMapSelection();
        QVERIFY(page);
        page->findChild<QCheckBox *>(u"freeDrawSwitch"_s)->setChecked(true);
        MapView *map = page->mapView();
        // Free-hand mode hands the pointer to the stroke layer and turns the map's gestures off;
        // otherwise the same drag would pan the map while drawing.
        QVERIFY(map->isCapturingStrokes());
        QVERIFY(!map->gesturesEnabled());
        const MapCamera before = map->camera();
        QWidget *layer = map->strokeLayer();
        QTest::mousePress(layer, Qt::LeftButton, {}, QPoint(200, 100));
        // Moves as the pointer makes them: the stroke layer sees each one.
        const QList<QPoint> path{{204, 102}, {230, 100}, {260, 130}, {262, 131}, {240, 180}, {200, 170}};
        // From the press at (200, 100) the first move is under 5 pixels long and (262, 131) lies
        // about 2 pixels from the point before it, so both are dropped. The other four are 30
        // pixels or more from the last kept point, which gives 1 + 4 = 5 vertices.
        for (const QPoint &point : path) {
            QMouseEvent move(QEvent::MouseMove, point, layer->mapToGlobal(point), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(layer, &move);
        }
        QTest::mouseRelease(layer, Qt::LeftButton, {}, QPoint(200, 170));
        // The start and the four moves of ten pixels or more; the map did not pan.
        QCOMPARE(page->state().vertices().size(), 5);
        QCOMPARE(map->camera().target, before.target);
        QTRY_COMPARE(page->state().streets().size(), 2);
        // Releasing the button closed the polygon without a click on the close button, and it
        // started exactly one lookup, not one for each vertex.
        QVERIFY(page->state().isClosed());
        QCOMPARE(m_polygonCalls.size(), 1);
    }

    // A stroke over a finished area: the street list goes, but the map stays where it was under
    // the pointer until the stroke ends, so each vertex is the place traced.
    void aStrokeOverAFinishedAreaDrawsWhatWasTraced()
    {
        setFlags({{u"mapSelection"_s, true}});
        m_app->signIn(u"capo@a.example"_s);
        MapSelectionPage *page = openMapSelection();
        QVERIFY(page);
        QVERIFY(drawFinishedArea(page));
        page->findChild<QCheckBox *>(u"freeDrawSwitch"_s)->setChecked(true);
        MapView *map = page->mapView();
        QWidget *layer = map->strokeLayer();
        // The street list as the page laid it out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The map's place and size in page coordinates before the stroke. If either changed during
        // the drag, the same pixel would stand for another coordinate.
        const QRect placed(map->mapTo(page, QPoint(0, 0)), map->size());
        QTest::mousePress(layer, Qt::LeftButton, {}, QPoint(200, 60));
        const QList<QPoint> path{{240, 60}, {280, 100}, {240, 140}, {200, 120}};
        QList<MapCoordinate> traced;
        // Each step sends the pending layout requests at once, so a layout change caused by the
        // vanishing street list would show within the loop and not after it. The coordinate is
        // taken in the same step, while the map is as the user sees it.
        for (const QPoint &point : path) {
            moveOn(layer, point);
            // Whatever the page lays out again meanwhile has been laid out.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCOMPARE(QRect(map->mapTo(page, QPoint(0, 0)), map->size()), placed);
            traced.append(map->coordinateForPoint(point));
        }
        // The old streets are gone while the button is still down; the new ones come only from the
        // lookup after the release.
        QVERIFY(page->state().streets().isEmpty());
        QTest::mouseRelease(layer, Qt::LeftButton, {}, path.last());
        const QList<MapCoordinate> vertices = page->state().vertices();
        QCOMPARE(vertices.size(), 5);
        // The press at (200, 60) is the first vertex and is not in `traced`, so the comparison
        // starts at index 1. The four moves are at least 40 pixels apart, and none is dropped as
        // too short.
        QCOMPARE(vertices.mid(1), traced);
        QTRY_COMPARE(page->state().streets().size(), 2);
    }

    // A click or a stray double-click in free-hand mode keeps the finished area and its streets.
    void aClickInFreeHandModeKeepsTheArea()
    {
        setFlags({{u"mapSelection"_s, true}});
        m_app->signIn(u"capo@a.example"_s);
        MapSelectionPage *page = openMapSelection();
        QVERIFY(page);
        QVERIFY(drawFinishedArea(page));
        const QList<MapCoordinate> area = page->state().vertices();
        page->findChild<QCheckBox *>(u"freeDrawSwitch"_s)->setChecked(true);
        QWidget *layer = page->mapView()->strokeLayer();
        // Press and release at the same point make no stroke. The old area may therefore be
        // replaced only once the pointer has moved, not on the press.
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(300, 120));
        QTest::mouseDClick(layer, Qt::LeftButton, {}, QPoint(300, 120));
        QCOMPARE(page->state().vertices(), area);
        QVERIFY(page->state().isClosed());
        QCOMPARE(page->state().streets().size(), 2);
        // The one lookup is that of drawFinishedArea(); the clicks added none.
        QCOMPARE(m_polygonCalls.size(), 1);
    }

    // The drawing lives while the program runs: back on the page, the area and its streets are
    // there; another user finds an empty map.
    void theDrawingOutlivesThePage()
    {
        setFlags({{u"mapSelection"_s, true}});
        m_app->signIn(u"capo@a.example"_s);
        MapSelectionPage *page = openMapSelection();
        QVERIFY(page);
        QVERIFY(drawFinishedArea(page));
        const QList<MapCoordinate> area = page->state().vertices();
        m_window->navigator.pushReplacementNamed(u"/dashboard"_s);
        // The old page has to be gone before the route is pushed again, or
        // page<MapSelectionPage>() could still find it. From here `page` points to a deleted
        // widget until it is fetched anew.
        QTRY_VERIFY(!m_window->page<MapSelectionPage>());
        m_window->navigator.pushReplacementNamed(u"/map-selection"_s);
        QTRY_VERIFY(m_window->page<MapSelectionPage>());
        page = m_window->page<MapSelectionPage>();
        QTRY_VERIFY(page->findChild<QWidget *>(u"drawingArea"_s) && page->findChild<QWidget *>(u"drawingArea"_s)->isVisible());
        QCOMPARE(page->state().vertices(), area);
        QVERIFY(page->state().isClosed());
        QCOMPARE(page->findChild<QLabel *>(u"streetsTitle"_s)->text(), u"Vie incluse (2)"_s);
        QVERIFY(page->findChild<QListView *>(u"streetList"_s)->isVisible());
        // Still one lookup, so the streets came from the state kept in the window's context and
        // the new page did not ask for them again.
        QCOMPARE(m_polygonCalls.size(), 1);

        // The state belongs to the context and not to the page, so this reference stays good while
        // the sign-out changes what is shown.
        MapSelectionState &state = m_window->context.holder<MapSelectionState>();
        await(m_app->accounts().signOut());
        QTRY_VERIFY(state.vertices().isEmpty());
        QVERIFY(state.streets().isEmpty());
    }

    // The rows differ in which part is too long: nothing, the house numbers, the status as well,
    // or numbers without a status. The numbers 1 to 120 joined with commas make a text of 498
    // characters, far more than a line of 500 pixels holds.
    void streetSubtitlesKeepTheStatusInView_data()
    {
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("lastLineStart");
        QTest::addColumn<bool>("cut");

        QStringList many;
        for (int number = 1; number <= 120; ++number)
            many.append(QString::number(number));
        const QString civics = u"Civici: "_s + many.join(u", "_s);
        QTest::newRow("fits") << u"Civici: 1, 3 | Stato: venduto"_s << u"Civici: 1, 3 | Stato: venduto"_s << false;
        QTest::newRow("many numbers and a status") << civics + u" | Stato: presente, venduto"_s
                                                   << u"Stato: presente, venduto"_s << true;
        // Here the status is too long for its line as well; the line must still begin with
        // "Stato:" and lose its end instead.
        QTest::newRow("a long status") << civics + u" | Stato: presente, assente, interessato, venduto, "_s
                                                       + many.join(u", "_s)
                                       << u"Stato: presente"_s << true;
        QTest::newRow("many numbers, no status") << civics << u""_s << true;
    }

    void streetSubtitlesKeepTheStatusInView()
    {
        QFETCH(QString, subtitle);
        QFETCH(QString, lastLineStart);
        QFETCH(bool, cut);
        // Measures with the same font that is passed to subtitleLines(), because widths in another
        // font would say nothing about the result.
        const QFontMetrics metrics(QApplication::font());
        // A street row in a window of 550 pixels.
        const int width = 500;
        const QStringList lines = TwoLineDelegate::subtitleLines(subtitle, QApplication::font(), width, 2);
        QVERIFY(!lines.isEmpty());
        QVERIFY(lines.size() <= 2);
        for (const QString &line : lines)
            QVERIFY2(metrics.horizontalAdvance(line) <= width, qPrintable(line));
        QVERIFY(lines.last().startsWith(lastLineStart));
        // A cut shows as an ellipsis at the end of a line. It may fall on either line: on the
        // numbers when only they are too long, on the status when that is. Hence the search
        // through all lines.
        const bool elided = std::any_of(lines.cbegin(), lines.cend(),
                                        [](const QString &line) { return line.endsWith(QChar(0x2026)); });
        QCOMPARE(elided, cut);
    }

    // A very long search stays within the window, and its error goes once the field is cleared.
    void aLongSearchKeepsThePageInReach()
    {
        setFlags({{u"mapSelection"_s, true}});
        m_app->signIn(u"capo@a.example"_s);
        MapSelectionPage *page = openMapSelection();
        QVERIFY(page);
        auto *field = page->findChild<QLineEdit *>(u"addressSearchField"_s);
        // setText() obeys the field's maximum length, so of the 5000 characters only
        // kMaxSearchLength remain.
        field->setText(QString(5000, u'x'));
        QCOMPARE(field->text().size(), MapSelectionState::kMaxSearchLength);
        // Calls the page's search directly and waits for it to end, so the error checks below do
        // not race with the lookup.
        await(page->searchAndAddVertex());
        auto *error = page->findChild<QLabel *>(u"searchError"_s);
        QTRY_VERIFY(error->isVisible());
        QVERIFY(error->text().startsWith(u"Nessun risultato trovato per \"xxx"_s));
        // The message quotes only a shortened form of the search; with the full text it could push
        // the button checked below out of the page.
        QVERIFY(error->text().size() < 100);
        auto *search = page->findChild<QPushButton *>(u"searchButton"_s);
        QTRY_VERIFY(QRect(QPoint(0, 0), page->size()).contains(QRect(search->mapTo(page, QPoint(0, 0)), search->size())));
        QVERIFY(page->findChild<QPushButton *>(u"assignButton"_s)->isVisible());
        field->setFocus();
        field->selectAll();
        // Clears the field by key because QLineEdit reports that as an edit by the user, which it
        // does not do for setText().
        QTest::keyClick(field, Qt::Key_Delete);
        QVERIFY(field->text().isEmpty());
        QVERIFY(!error->isVisible());
        QCOMPARE(page->state().searchError(), std::nullopt);
    }

    // Those the server would refuse are not offered the assignment: they may draw and look up,
    // and the page says who assigns.
    void onlyThoseWhoMayAssignAreOfferedIt()
    {
        setFlags({{u"mapSelection"_s, true}});
        m_app->signIn(u"luca@a.example"_s);
        MapSelectionPage *page = openMapSelection();
        QVERIFY(page);
        QVERIFY(drawFinishedArea(page));
        auto *assign = page->findChild<QPushButton *>(u"assignButton"_s);
        auto *note = page->findChild<QLabel *>(u"assignNote"_s);
        QTRY_VERIFY(note->isVisible());
        QVERIFY(!assign->isVisible());
        QCOMPARE(note->text(), MapSelectionState::mayNotAssignNote());
        // A picker that chooses nobody. The refusal is expected to carry the note about who
        // assigns, so the missing choice must not be what ends the call.
        MapSelectionState::EmployeePicker pick = []() -> QCoro::Task<std::optional<EmployeeOption>> {
            co_return std::nullopt;
        };
        // Goes past the hidden button to the state itself: hiding the button is not the only
        // check, and the refusal gives the same text as the page.
        const Outcome refused = await(page->state().assign(std::move(pick)));
        QCOMPARE(refused.message, MapSelectionState::mayNotAssignNote());

        // A holder of the permission is offered it, as the server lets them write.
        m_app->mergeAsServer(u"users/"_s + m_employee, {{u"permissions"_s, QVariantList{u"employees.manage"_s}}});
        // Drops the whole window with its context, so the next page starts from the changed user
        // document. The old `page`, `assign` and `note` pointers are dead from here on.
        m_window.reset();
        page = openMapSelection();
        QVERIFY(page);
        QTRY_VERIFY(page->findChild<QPushButton *>(u"assignButton"_s)->isVisible());
        QVERIFY(!page->findChild<QLabel *>(u"assignNote"_s)->isVisible());
    }

    // A street without house numbers offers a hundred: the sheet scrolls them, "Salva" stays in view.
    void aLongStreetKeepsSaveInView()
    {
        QVariantMap area = areaDocument(m_employee, u"Via Lambro"_s);
        // Replaces the street's details with a name alone. Without "civics" the sheet has no
        // numbers to list and falls back to a hundred of them.
        area.insert(u"streetDetails"_s, QVariantList{QVariantMap{{u"name"_s, u"Via Lambro"_s}}});
        m_app->setAsServer(u"assignedAreas/area1"_s, area);
        AssignedAreaPage *page = openTheOneArea();
        QVERIFY(page);
        QListView *streets = page->streetList();
        QTest::mouseClick(streets->viewport(), Qt::LeftButton, {},
                          streets->visualRect(streets->model()->index(0, 0)).center());
        QTRY_VERIFY(qobject_cast<StreetStatusSheet *>(currentAppDialog(page)));
        auto *sheet = qobject_cast<StreetStatusSheet *>(currentAppDialog(page));
        QCOMPARE(sheet->draft().houseNumbers().size(), 100);
        QWidget *window = page->window();
        QPushButton *save = sheet->saveButton();
        QTRY_VERIFY(!save->visibleRegion().isEmpty());
        // The button's rectangle in window coordinates shows that it lies inside the window. That
        // alone would miss a button clipped by a scroll area, so the height of its visible region
        // is compared as well.
        const QRect shown(save->mapTo(window, QPoint(0, 0)), save->size());
        QVERIFY(window->rect().contains(shown));
        // Not scrolled off inside the sheet either.
        QCOMPARE(save->visibleRegion().boundingRect().height(), save->height());
    }

    // Checks both directions between the chips and the stored preference. A click on a chip
    // reaches the map's layer, and a preference changed elsewhere reaches the map and the chips.
    void mapTypeChipsStoreTheChoice()
    {
        setFlags({{u"mapSelection"_s, true}});
        m_app->signIn(u"capo@a.example"_s);
        MapSelectionPage *page = openMapSelection();
        QVERIFY(page);
        auto *chips = page->findChild<MapTypeChips *>();
        QVERIFY(chips->chipFor(MapType::Normal)->isChecked());
        QTest::mouseClick(chips->chipFor(MapType::Hybrid), Qt::LeftButton);
        QTRY_COMPARE(page->mapView()->layer(), MapLayer::Hybrid);
        QVERIFY(chips->chipFor(MapType::Hybrid)->isChecked());
        QVERIFY(!chips->chipFor(MapType::Normal)->isChecked());
        m_window->context.holder<MapPreferencesProvider>().setMapType(MapType::Terrain);
        QTRY_COMPARE(page->mapView()->layer(), MapLayer::Terrain);
        // Terrain can be stored but matches none of these three chips, so all of them must be off;
        // none may stay checked from the choice before.
        for (MapType type : {MapType::Normal, MapType::Satellite, MapType::Hybrid})
            QVERIFY(!chips->chipFor(type)->isChecked());
    }

    void employeeSeesTheAreaAndSavesStatuses()
    {
        const QString name = u"Via G. B. Grassi"_s;
        m_app->setAsServer(u"assignedAreas/area1"_s, areaDocument(m_employee, name));
        setFlags({{u"assignedArea"_s, true}});
        m_app->signIn(u"luca@a.example"_s);
        open(u"/assigned-area"_s);
        QTRY_VERIFY(m_window->page<AssignedAreaPage>());
        AssignedAreaPage *page = m_window->page<AssignedAreaPage>();
        QTRY_COMPARE(page->state().areas().size(), 1);
        QCOMPARE(page->findChild<QLabel *>(u"areasHeading"_s)->text(), u"Aree assegnate (1)"_s);
        // The hint is there only as long as no area is chosen, so it is checked before the click
        // on the list.
        QVERIFY(page->findChild<QLabel *>(u"selectAreaHint"_s)->isVisible());
        QListView *areas = page->areaList();
        QTest::mouseClick(areas->viewport(), Qt::LeftButton, {}, areas->visualRect(areas->model()->index(0, 0)).center());
        QTRY_VERIFY(page->mapView()->isVisible());
        // The camera goes to the polygon's first vertex, not to its middle, which for these three
        // vertices would be a latitude of about 45.587.
        QCOMPARE(page->mapView()->camera().target, (MapCoordinate{45.58, 9.27}));

        QListView *streets = page->streetList();
        QTest::mouseClick(streets->viewport(), Qt::LeftButton, {},
                          streets->visualRect(streets->model()->index(0, 0)).center());
        QTRY_VERIFY(currentAppDialog(page));
        auto *sheet = qobject_cast<StreetStatusSheet *>(currentAppDialog(page));
        QVERIFY(sheet);
        // Nothing is stored for number 3 yet, and a number without a status reads as "assente".
        QCOMPARE(sheet->draft().statusOf(u"3"_s), u"assente"_s);
        // The arrow keys move the focus frame from the first chip; Space chooses.
        sheet->rows()->setFocus();
        // Down goes from the row of number 1 to that of number 3, and two steps to the right reach
        // "interessato". The arrows only move the frame; the draft changes with Space.
        for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Right, Qt::Key_Space})
            QTest::keyClick(sheet->rows(), key);
        QCOMPARE(sheet->draft().statusOf(u"3"_s), u"interessato"_s);
        const QRect sold = sheet->rows()->chipRect(u"3"_s, u"venduto"_s);
        QVERIFY(!sold.isEmpty());
        // A number has one status at a time, so this click replaces "interessato" and does not add
        // to it.
        QTest::mouseClick(sheet->rows(), Qt::LeftButton, {}, sold.center());
        QCOMPARE(sheet->draft().statusOf(u"3"_s), u"venduto"_s);
        // A click between the chips chooses nothing.
        QTest::mouseClick(sheet->rows(), Qt::LeftButton, {}, sold.topLeft() - QPoint(3, -3));
        // The point lies 3 pixels left of the chip and 3 below its top edge, in the gap beside it.
        // The status must stay as it was.
        QCOMPARE(sheet->draft().statusOf(u"3"_s), u"venduto"_s);
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!currentAppDialog(page));
        const QVariantMap stored = m_app->readAsServer(u"assignedAreas/area1"_s)->value(u"streetStatuses"_s).toMap();
        // Statuses are stored by street name and then by house number. Only number 3 was touched,
        // so number 1 is not written with its default.
        QCOMPARE(stored.value(name).toMap(), (QVariantMap{{u"3"_s, u"venduto"_s}}));
        // The list row shows the saved status without the page being opened again. QTRY_COMPARE
        // allows for the time the change takes to arrive.
        QTRY_COMPARE(page->state().streetsModel()->index(0).data(AreaStreetsModel::SubtitleRole).toString(),
                     u"Civici: 1, 3 | Stato: venduto"_s);
    }

    // Esc or a click beside the sheet: it goes at once while nothing was chosen, and asks first
    // once a status was chosen; "Annulla" keeps the choice for "Salva", and leaving writes nothing.
    void aSheetWithChoicesAsksBeforeClosing()
    {
        const QString name = u"Via Lambro"_s;
        m_app->setAsServer(u"assignedAreas/area1"_s, areaDocument(m_employee, name));
        AssignedAreaPage *page = openTheOneArea();
        QVERIFY(page);
        QListView *streets = page->streetList();
        // Clicks the only street and waits for its sheet. The result of the wait is not needed:
        // `sheet` stays null when no sheet came, and each caller checks it.
        const auto openSheet = [&]() -> StreetStatusSheet * {
            QTest::mouseClick(streets->viewport(), Qt::LeftButton, {},
                              streets->visualRect(streets->model()->index(0, 0)).center());
            StreetStatusSheet *sheet = nullptr;
            QTest::qWaitFor([&] { return (sheet = qobject_cast<StreetStatusSheet *>(currentAppDialog(page))); });
            return sheet;
        };
        // Gives the confirmation dialog only if it is the topmost one, and null for the sheet or
        // no dialog at all, so it can serve as the condition of a wait.
        const auto question = [&] {
            QWidget *dialog = currentAppDialog(page);
            return dialog && dialog->objectName() == u"confirmDialog"_s ? dialog : nullptr;
        };

        StreetStatusSheet *sheet = openSheet();
        QVERIFY(sheet);
        QTest::keyClick(sheet->rows(), Qt::Key_Escape);
        QTRY_VERIFY(!currentAppDialog(page));

        sheet = openSheet();
        QVERIFY(sheet);
        // The chips can be clicked only once the rows are really on screen, so the click waits for
        // a visible region.
        QTRY_VERIFY(!sheet->rows()->visibleRegion().isEmpty());
        QTest::mouseClick(sheet->rows(), Qt::LeftButton, {}, sheet->rows()->chipRect(u"3"_s, u"venduto"_s).center());
        QCOMPARE(sheet->draft().statusOf(u"3"_s), u"venduto"_s);
        QTest::keyClick(sheet->rows(), Qt::Key_Escape);
        QTRY_VERIFY(question());
        QTest::mouseClick(question()->findChild<QPushButton *>(u"cancelButton"_s), Qt::LeftButton);
        // The same sheet object is on top again, not a new one, which is why its draft still holds
        // the choice.
        QTRY_COMPARE(currentAppDialog(page), sheet);
        QCOMPARE(sheet->draft().statusOf(u"3"_s), u"venduto"_s);

        // The barrier is an ancestor of the sheet and is known by its object name. The loop ends
        // with null if there is none, and the next check catches that.
        QWidget *barrier = sheet;
        while (barrier && barrier->objectName() != u"tarvioAppDialogBarrier"_s)
            barrier = barrier->parentWidget();
        QVERIFY(barrier);
        // A point in the barrier's corner, beside the sheet. With a choice pending this must ask
        // just as Esc did.
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(question());
        QTest::mouseClick(question()->findChild<QPushButton *>(u"confirmButton"_s), Qt::LeftButton);
        // Confirming closes the question and the sheet under it, so no dialog is left.
        QTRY_VERIFY(!currentAppDialog(page));
        // The stored area began without this field, so its absence proves that leaving wrote
        // nothing.
        QVERIFY(!m_app->readAsServer(u"assignedAreas/area1"_s)->contains(u"streetStatuses"_s));
    }

    // No flags are written here, so a missing flag counts as off. The gate is in place as soon as
    // the route opens, but it learns its state later, hence the retry on Disabled and the check
    // that the real page was not built behind it.
    void assignedAreaStaysBehindItsFlag()
    {
        m_app->signIn(u"luca@a.example"_s);
        open(u"/assigned-area"_s);
        FeatureGate *gate = m_window->page<FeatureGate>();
        QVERIFY(gate);
        QCOMPARE(gate->featureKey(), u"assignedArea"_s);
        QTRY_COMPARE(gate->state(), FeatureGate::State::Disabled);
        QVERIFY(!m_window->page<AssignedAreaPage>());
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc file is included below
// because the Q_OBJECT class is declared in a .cpp file, so its meta-object code has to be
// compiled here.
QTEST_MAIN(TestTerritoryPages)
#include "tst_territory_pages.moc"
