/*
 * Tests the state behind the map on which an admin draws a polygon, gets the streets inside it and
 * assigns the area to an employee. The state talks to the fixture's backend, where a stub answers
 * the street and geocoding functions and records their calls. Closing the polygon starts the
 * lookup, and its streets are what allow an assignment. Much of the testing is about timing: a
 * gate holds an answer back while the drawing changes, and the late answer must then be dropped.
 * Slow operations are QCoro tasks, which start running when called and are finished with
 * test::await.
 */
#include "domain/territory/map_selection_state.h"
#include "server/functions/function_registry.h"
#include "support/app_fixture.h"

#include <QAbstractItemModelTester>
#include <QCoroSignal>
#include <QSignalSpy>
#include <QTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// Holds an answer back until the test opens it.
class Gate : public QObject {
    Q_OBJECT
public:
    // Open at first, so answers come at once unless a test sets this to false before making the
    // call.
    bool open = true;
    // Opens the gate for later calls and wakes those already waiting. The flag is set before the
    // signal, so whatever runs on it already sees an open gate.
    void release()
    {
        open = true;
        emit opened();
    }
Q_SIGNALS:
    void opened();
};

// The street and geocoding functions of the server, answered by the test and kept per call.
struct GeodataStub {
    // An entry is either a plain name or a map with name and civics; the tests use both forms.
    QVariantList streets;
    bool streetsFail = false;
    // Left empty, it makes geocoding answer with an empty map, which stands for no result.
    std::optional<MapCoordinate> position;
    QList<QVariantMap> polygonCalls;
    // Counts the street calls that got past the gate, including those that then fail.
    int answered = 0;
    QList<QVariantMap> geocodeCalls;
    // Streets and positions have separate gates, so a search can complete while a street lookup is
    // still held back.
    Gate gate;
    Gate positionGate;

    // Both street functions share one answer and one call list, so polygonCalls counts them
    // together. The handlers keep a pointer to this stub, which therefore has to outlive the core.
    void install(ServerCore &core)
    {
        for (const QString &name : {u"listStreetsInPolygonOsm"_s, u"listRoutesInPolygon"_s}) {
            core.functions().addAsync(name, [this](FunctionContext, QVariantMap data) { return answerStreets(data); });
        }
        core.functions().addAsync(u"geocodeAddress"_s,
                                  [this](FunctionContext, QVariantMap data) { return answerPosition(data); });
    }

    // The data comes by value because the coroutine may suspend, and a reference could be gone
    // when it resumes.
    QCoro::Task<QVariantMap> answerStreets(QVariantMap data)
    {
        // Recorded before the wait, so a test can see that the request has arrived while its
        // answer is still held back.
        polygonCalls.append(data);
        if (!gate.open)
            co_await qCoro(&gate, &Gate::opened);
        ++answered;
        // The failure comes after the gate and the count, so a failing call can be held back as
        // well.
        if (streetsFail)
            throw BackendError(ErrorCode::FailedPrecondition, u"Servizio di ricerca delle vie non configurato"_s);
        co_return QVariantMap{{u"streets"_s, streets}};
    }

    QCoro::Task<QVariantMap> answerPosition(QVariantMap data)
    {
        geocodeCalls.append(data);
        if (!positionGate.open)
            co_await qCoro(&positionGate, &Gate::opened);
        if (!position)
            co_return QVariantMap{};
        co_return QVariantMap{{u"latitude"_s, position->latitude}, {u"longitude"_s, position->longitude}};
    }
};

// One screen pixel is a thousandth of a degree, for strokes.
std::optional<MapCoordinate> pixelToDegrees(QPointF point)
{
    // For example, the point (12, 24) becomes latitude 45.024 and longitude 9.012.
    return MapCoordinate{45.0 + point.y() / 1000.0, 9.0 + point.x() / 1000.0};
}

} // namespace

// Fixture and stub are made anew for each test and data row, so call counts start at zero.
class TestMapSelectionState : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void closedPolygonListsItsStreets();
    void lookupOvertakenByANewDrawingIsDropped_data();
    void lookupOvertakenByANewDrawingIsDropped();
    void failedLookupSaysSo();
    void noStreetSaysSo();
    void longStrokeIsThinnedForTheLookupOnly();
    void strokeNeedsTheMap();
    void search_data();
    void search();
    void searchOvertakenByResetAddsNothing();
    void secondSearchWaitsForTheFirst();
    void assignWritesOneDocument();
    void dismissedChoiceWritesNothing();
    void assignWithoutCompanyFails();
    void employeesAreLoadedOnceAndSorted();

private:
    void drawTriangle(MapSelectionState &state);

    // Members are destroyed in reverse order of declaration, which would take the stub first. That
    // is why cleanup resets both by hand.
    std::unique_ptr<test::AppFixture> m_fixture;
    std::unique_ptr<GeodataStub> m_stub;
    QString m_adminUid;
};

void TestMapSelectionState::init()
{
    m_fixture = std::make_unique<test::AppFixture>();
    m_stub = std::make_unique<GeodataStub>();
    // Installed before any state exists, so no lookup can reach the backend without a handler.
    m_stub->install(m_fixture->core());
    // The admin has a full name because the admin also appears in the list of employees, as "Carla
    // Capo".
    m_adminUid = m_fixture->createMember(u"acme"_s, u"capo@acme.example"_s,
                                         {{u"role"_s, u"admin"_s}, {u"name"_s, u"Carla"_s}, {u"surname"_s, u"Capo"_s}});
    m_fixture->signIn(u"capo@acme.example"_s);
}

void TestMapSelectionState::cleanup()
{
    // The fixture goes first, since the functions registered in its core point into the stub.
    m_fixture.reset();
    m_stub.reset();
}

// Three taps are enough to close the polygon but do not close it, and so no lookup starts here.
void TestMapSelectionState::drawTriangle(MapSelectionState &state)
{
    state.tap({45.0, 9.0});
    state.tap({45.1, 9.0});
    state.tap({45.05, 9.1});
}

void TestMapSelectionState::closedPolygonListsItsStreets()
{
    m_stub->streets = {u"Via Milano"_s, QVariantMap{{u"name"_s, u"Corso Roma"_s}, {u"civics"_s, QVariantList{u"1"_s, u"3"_s}}}};
    MapSelectionState state(*m_fixture->backend);
    QAbstractItemModelTester tester(state.streetsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    drawTriangle(state);
    QVERIFY(state.polygon().canClose());
    test::await(state.closeAndFetch());
    QVERIFY(state.isClosed());
    QVERIFY(!state.isLoadingStreets());
    QVERIFY(!state.streetsError());
    QCOMPARE(state.streetsModel()->rowCount(), 2);
    // The stub names Via Milano first; the list is sorted by name, so Corso Roma is in row 0.
    QCOMPARE(state.streetsModel()->index(0).data().toString(), u"Corso Roma"_s);
    QCOMPARE(state.streetsModel()->index(0).data(StreetListModel::CivicsRole).toString(), u"Civici: 1, 3"_s);
    // A street given as a plain name has no house numbers, and its second line stays empty.
    QCOMPARE(state.streetsModel()->index(1).data(StreetListModel::CivicsRole).toString(), QString());
    QVERIFY(state.canAssign());
    // A closed polygon takes no taps.
    QVERIFY(!state.tap({46.0, 10.0}));
    QCOMPARE(state.vertices().size(), 3);
    QCOMPARE(m_stub->polygonCalls.first().value(u"language"_s).toString(), u"it"_s);
}

void TestMapSelectionState::lookupOvertakenByANewDrawingIsDropped_data()
{
    // Three ways to begin a new drawing while the old lookup is still running.
    QTest::addColumn<QString>("action");
    QTest::newRow("reset") << u"reset"_s;
    QTest::newRow("new stroke") << u"stroke"_s;
    QTest::newRow("found address") << u"address"_s;
}

void TestMapSelectionState::lookupOvertakenByANewDrawingIsDropped()
{
    QFETCH(QString, action);
    m_stub->streets = {u"Via Vecchia"_s};
    m_stub->position = MapCoordinate{44.0, 11.0};
    MapSelectionState state(*m_fixture->backend);
    // Only the stroke row needs this, since taps and addresses come as coordinates already.
    state.setPointConverter(pixelToDegrees);
    drawTriangle(state);
    m_stub->gate.open = false;
    // The call runs up to its first wait and hands back the unfinished task, which is kept so that
    // it can be awaited after the drawing has changed.
    QCoro::Task<void> lookup = state.closeAndFetch();
    // Until the request has reached the stub, a change to the drawing would not test a late
    // answer.
    QTRY_COMPARE(m_stub->polygonCalls.size(), 1);
    QVERIFY(state.isLoadingStreets());
    if (action == u"reset") {
        state.reset();
    } else if (action == u"stroke") {
        state.beginStroke(QPointF(0, 0));
    } else {
        // The polygon is closed, so the found address starts a new drawing with itself as the sole
        // vertex.
        const std::optional<MapCoordinate> found = test::await(state.search(u"Firenze"_s));
        QVERIFY(found);
        QCOMPARE(state.vertices(), (QList<MapCoordinate>{MapCoordinate{44.0, 11.0}}));
    }
    // The flag falls as soon as the drawing changes, while the old answer is still held back.
    QVERIFY(!state.isLoadingStreets());
    m_stub->gate.release();
    // The answer comes and goes: nothing of it reaches the new drawing.
    test::await(std::move(lookup));
    // Shows that the old answer really was given. Without this check, the empty list below could
    // just mean that nothing had come.
    QCOMPARE(m_stub->answered, 1);
    QVERIFY(state.streets().isEmpty());
    QVERIFY(!state.canAssign());
    QVERIFY(!state.isClosed());
}

void TestMapSelectionState::failedLookupSaysSo()
{
    m_stub->streetsFail = true;
    MapSelectionState state(*m_fixture->backend);
    QSignalSpy failed(&state, &MapSelectionState::streetsFailed);
    drawTriangle(state);
    test::await(state.closeAndFetch());
    // A failed lookup does not reopen the polygon.
    QVERIFY(state.isClosed());
    QCOMPARE(state.streetsError().value_or(QString()),
             u"Impossibile recuperare le strade: Servizio di ricerca delle vie non configurato"_s);
    // The failure is told twice, with different opening words: once as the error the state keeps
    // and once as a signal.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), u"Errore caricamento vie: Servizio di ricerca delle vie non configurato"_s);
    QVERIFY(!state.canAssign());
    // Both functions were asked before giving up.
    QCOMPARE(m_stub->polygonCalls.size(), 2);
}

void TestMapSelectionState::noStreetSaysSo()
{
    // The stub's list stays empty, so the lookup succeeds without streets. This gets its own
    // message, different from that of a failure.
    MapSelectionState state(*m_fixture->backend);
    drawTriangle(state);
    test::await(state.closeAndFetch());
    QCOMPARE(state.streetsError().value_or(QString()),
             u"Nessuna via trovata per l'area selezionata. Prova ad allargarla o controlla la connessione."_s);
    QVERIFY(!state.canAssign());
}

void TestMapSelectionState::longStrokeIsThinnedForTheLookupOnly()
{
    m_stub->streets = {u"Via Lunga"_s};
    MapSelectionState state(*m_fixture->backend);
    state.setPointConverter(pixelToDegrees);
    state.beginStroke(QPointF(0, 0));
    // A spiral-ish walk of 600 samples, each 12 pixels from the one before, with small moves between.
    QPointF point(0, 0);
    // Odd steps go 12 pixels along x and even ones 12 along y. The move to a third of a step is 4
    // pixels from the last vertex, too little to be kept, so each round adds one vertex: 600 plus
    // the starting point make 601.
    for (int i = 0; i < 600; ++i) {
        const QPointF step(i % 2 ? 12 : 0, i % 2 ? 0 : 12);
        state.moveStroke(point + step / 3);
        point += step;
        state.moveStroke(point);
    }
    QCOMPARE(state.vertices().size(), 601);
    // Ending the stroke closes the polygon and starts the lookup by itself. There is no task to
    // await, so the next line waits for the streets.
    state.endStroke();
    QTRY_COMPARE(state.streets().size(), 1);
    QVERIFY(state.isClosed());
    const QVariantList asked = m_stub->polygonCalls.first().value(u"polygon"_s).toList();
    // The request is thinned to exactly the limit, while the drawing keeps its 601 vertices.
    QCOMPARE(asked.size(), MapSelectionState::kMaxLookupVertices);
    QCOMPARE(state.vertices().size(), 601);
}

void TestMapSelectionState::strokeNeedsTheMap()
{
    // No point converter is set, so pixels cannot become coordinates. The stroke must then leave
    // the triangle as it was instead of clearing it.
    MapSelectionState state(*m_fixture->backend);
    drawTriangle(state);
    state.beginStroke(QPointF(0, 0));
    state.moveStroke(QPointF(50, 50));
    state.endStroke();
    QCOMPARE(state.vertices().size(), 3);
    QVERIFY(!state.isClosed());
    QVERIFY(m_stub->polygonCalls.isEmpty());
}

void TestMapSelectionState::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("closedBefore");
    QTest::addColumn<int>("vertices");
    QTest::addColumn<QString>("error");

    // The stub has a position here, so the error can come only from the blank text and not from a
    // search without result.
    QTest::newRow("blanks") << u"   "_s << true << false << 3 << u"Inserisci una città o via da cercare"_s;
    // The message quotes the text without its surrounding blanks.
    QTest::newRow("not found") << u" Atlantide "_s << false << false << 3 << u"Nessun risultato trovato per \"Atlantide\""_s;
    // The address is added to the three tapped vertices, which makes four.
    QTest::newRow("found, open polygon") << u"Monza"_s << true << false << 4 << QString();
    // A closed polygon takes no more vertices, so the address opens a new one: one vertex instead
    // of four.
    QTest::newRow("found, closed polygon starts over") << u"Monza"_s << true << true << 1 << QString();
}

void TestMapSelectionState::search()
{
    QFETCH(QString, text);
    QFETCH(bool, found);
    QFETCH(bool, closedBefore);
    QFETCH(int, vertices);
    QFETCH(QString, error);
    m_stub->streets = {u"Via Uno"_s};
    if (found)
        m_stub->position = MapCoordinate{45.58, 9.27};
    MapSelectionState state(*m_fixture->backend);
    drawTriangle(state);
    if (closedBefore)
        test::await(state.closeAndFetch());
    const std::optional<MapCoordinate> position = test::await(state.search(text));
    QCOMPARE(state.vertices().size(), vertices);
    QCOMPARE(state.searchError().value_or(QString()), error);
    // The caller gets a position exactly when there is no error to show.
    QCOMPARE(position.has_value(), error.isEmpty());
    QVERIFY(!state.isSearching());
    if (closedBefore) {
        QVERIFY(!state.isClosed());
        // The streets belonged to the old polygon and must go with it, or they could be assigned
        // to the new one.
        QVERIFY(state.streets().isEmpty());
        QCOMPARE(state.vertices().first(), (MapCoordinate{45.58, 9.27}));
    }
}

void TestMapSelectionState::searchOvertakenByResetAddsNothing()
{
    m_stub->position = MapCoordinate{45.58, 9.27};
    m_stub->positionGate.open = false;
    MapSelectionState state(*m_fixture->backend);
    drawTriangle(state);
    QCoro::Task<std::optional<MapCoordinate>> searching = state.search(u"Monza"_s);
    // The reset has to come after the request went out, otherwise there would be no answer to
    // overtake.
    QTRY_COMPARE(m_stub->geocodeCalls.size(), 1);
    state.reset();
    m_stub->positionGate.release();
    // The stub did find a position, but the caller gets none, so the map has no reason to move
    // there.
    QVERIFY(!test::await(std::move(searching)));
    QVERIFY(state.vertices().isEmpty());
    QVERIFY(!state.isSearching());
}

void TestMapSelectionState::secondSearchWaitsForTheFirst()
{
    m_stub->position = MapCoordinate{45.58, 9.27};
    m_stub->positionGate.open = false;
    MapSelectionState state(*m_fixture->backend);
    QCoro::Task<std::optional<MapCoordinate>> first = state.search(u"Monza"_s);
    QTRY_COMPARE(m_stub->geocodeCalls.size(), 1);
    QVERIFY(state.isSearching());
    // The second search comes back empty at once. It is turned away and not queued, as the single
    // geocoding call below confirms.
    QVERIFY(!test::await(state.search(u"Lecco"_s)));
    m_stub->positionGate.release();
    QVERIFY(test::await(std::move(first)));
    QCOMPARE(m_stub->geocodeCalls.size(), 1);
    QCOMPARE(state.vertices().size(), 1);
}

void TestMapSelectionState::assignWritesOneDocument()
{
    const QString anna = m_fixture->createMember(u"acme"_s, u"anna@acme.example"_s,
                                                 {{u"name"_s, u"Anna"_s}, {u"surname"_s, u"Rossi"_s}});
    m_stub->streets = {u"Via Milano"_s, u"Corso Roma"_s};
    MapSelectionState state(*m_fixture->backend);
    drawTriangle(state);
    test::await(state.closeAndFetch());
    bool busyWhileChoosing = false;
    // The closure has to outlive its coroutine, because captures live in the lambda object and not
    // in the coroutine's frame. As a named local it does.
    const auto pickAnna = [&]() -> QCoro::Task<std::optional<EmployeeOption>> {
        // Noted while the choice is open: a second assignment must not be possible during that
        // time.
        busyWhileChoosing = state.isAssigning() && !state.canAssign();
        co_return EmployeeOption{anna, u"Anna Rossi"_s};
    };
    const Outcome outcome = test::await(state.assign(pickAnna));
    QVERIFY(busyWhileChoosing);
    QVERIFY(outcome.succeeded);
    QCOMPARE(outcome.message, u"Area assegnata a Anna Rossi"_s);
    QVERIFY(!state.isAssigning());
    QVERIFY(state.canAssign());

    QuerySpec query;
    query.collectionPath = u"assignedAreas"_s;
    // Reads the stored documents directly as the server, so the check does not lean on what the
    // state reports.
    const QList<StoredDocument> written = m_fixture->core().documents().query(Caller::server(), query);
    QCOMPARE(written.size(), 1);
    const QVariantMap &area = written.first().data;
    QCOMPARE(area.value(u"companyId"_s).toString(), u"acme"_s);
    QCOMPARE(area.value(u"employeeId"_s).toString(), anna);
    // The first street after sorting, although the stub named Via Milano first.
    QCOMPARE(area.value(u"city"_s).toString(), u"Corso Roma"_s);
    QCOMPARE(area.value(u"createdBy"_s).toString(), m_adminUid);
    QCOMPARE(area.value(u"createdByEmail"_s).toString(), u"capo@acme.example"_s);
    QCOMPARE(area.value(u"polygon"_s).toList().size(), 3);
    // By now the placeholder for the creation time has been replaced by a real timestamp.
    QCOMPARE(area.value(u"createdAt"_s).typeId(), qMetaTypeId<Timestamp>());
}

void TestMapSelectionState::dismissedChoiceWritesNothing()
{
    m_stub->streets = {u"Via Milano"_s};
    MapSelectionState state(*m_fixture->backend);
    drawTriangle(state);
    test::await(state.closeAndFetch());
    // An empty optional means that the choice was dismissed without picking anyone.
    const auto dismiss = []() -> QCoro::Task<std::optional<EmployeeOption>> { co_return std::nullopt; };
    const Outcome outcome = test::await(state.assign(dismiss));
    // Dismissing is no error, so there is no message to show.
    QVERIFY(outcome.message.isEmpty());
    QuerySpec areas;
    areas.collectionPath = u"assignedAreas"_s;
    QVERIFY(m_fixture->core().documents().query(Caller::server(), areas).isEmpty());

    // Without a closed polygon the assignment is refused before anyone is asked.
    state.reset();
    bool asked = false;
    const auto pick = [&]() -> QCoro::Task<std::optional<EmployeeOption>> {
        asked = true;
        co_return std::nullopt;
    };
    // The refusal has to come before the picker runs, or the user would choose an employee for
    // nothing.
    QCOMPARE(test::await(state.assign(pick)).message, u"Chiudi il poligono e calcola le vie prima di assegnare."_s);
    QVERIFY(!asked);
}

void TestMapSelectionState::assignWithoutCompanyFails()
{
    // Takes the company away from the signed-in admin by storing an explicit null; the lookup of
    // streets still works without it.
    m_fixture->mergeAsServer(u"users/"_s + m_adminUid, {{u"companyId"_s, QVariant::fromValue(nullptr)}});
    m_stub->streets = {u"Via Milano"_s};
    MapSelectionState state(*m_fixture->backend);
    drawTriangle(state);
    test::await(state.closeAndFetch());
    const auto pick = []() -> QCoro::Task<std::optional<EmployeeOption>> { co_return EmployeeOption{u"x"_s, u"X"_s}; };
    const Outcome outcome = test::await(state.assign(pick));
    QVERIFY(!outcome.succeeded);
    // Our own failure, told as such after the fixed words.
    QCOMPARE(outcome.message, u"Errore assegnazione: Exception: Company ID non disponibile"_s);
}

void TestMapSelectionState::employeesAreLoadedOnceAndSorted()
{
    m_fixture->createMember(u"acme"_s, u"zeno@acme.example"_s, {{u"name"_s, u"zeno"_s}});
    m_fixture->createMember(u"acme"_s, u"bruno@acme.example"_s, {{u"name"_s, u"Bruno"_s}});
    // This member belongs to another company and must not be offered.
    m_fixture->createMember(u"altra"_s, u"estraneo@altra.example"_s, {{u"name"_s, u"Estraneo"_s}});
    MapSelectionState state(*m_fixture->backend);
    test::await(state.loadEmployees());
    QStringList labels;
    for (const EmployeeOption &option : state.employees())
        labels.append(option.employeeName);
    // Character codes again: B, then C, then the small z.
    QCOMPARE(labels, (QStringList{u"Bruno"_s, u"Carla Capo"_s, u"zeno"_s}));
    // Added after the first load to show that the second call keeps the loaded list: it stays at
    // three instead of growing to four.
    m_fixture->createMember(u"acme"_s, u"arturo@acme.example"_s, {{u"name"_s, u"Arturo"_s}});
    test::await(state.loadEmployees());
    QCOMPARE(state.employees().size(), 3);
}

// Strokes and taps are passed in as plain points, so the test needs no window or display.
QTEST_GUILESS_MAIN(TestMapSelectionState)
#include "tst_map_selection_state.moc"
