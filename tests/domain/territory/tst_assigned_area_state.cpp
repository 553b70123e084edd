/*
 * Drives the state object that shows a signed-in employee their assigned areas, against the
 * backend of the test fixture. Tests seed documents as the server, start a state and then wait
 * with the QTRY macros, because lists, updates and removals arrive through the event loop. From
 * there they check the area and street models, the selection, the saving of house number statuses
 * and the removal of old areas. Documents are seeded before the state starts, so its first list
 * already holds them. The last tests cover the draft, which holds the choices made for one street
 * until they are saved.
 */
#include "domain/territory/assigned_area_state.h"
#include "protocol/timestamp.h"
#include "support/app_fixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// Counts back from the real current time, because the backend judges the age of an area by its own
// clock, which the tests do not replace.
QVariant daysAgo(int days)
{
    return QVariant::fromValue(Timestamp::fromDateTime(QDateTime::currentDateTimeUtc().addDays(-days)));
}

// Builds a whole area document. An invalid createdAt leaves the key out, which is how the tests
// make an undated area.
QVariantMap areaOf(const QString &employee, const QVariant &createdAt, const QVariantList &details)
{
    QVariantMap area{{u"companyId"_s, u"acme"_s}, {u"employeeId"_s, employee}, {u"city"_s, u"Corso Roma"_s},
                     {u"streetDetails"_s, details},
                     {u"polygon"_s, QVariantList{QVariantMap{{u"latitude"_s, 45.5}, {u"longitude"_s, 9.2}},
                                                 QVariantMap{{u"latitude"_s, 45.6}, {u"longitude"_s, 9.2}},
                                                 QVariantMap{{u"latitude"_s, 45.6}, {u"longitude"_s, 9.3}}}}};
    // The plain names are derived from the details, so the two lists in the document cannot
    // disagree.
    QVariantList names;
    for (const QVariant &detail : details)
        names.append(detail.toMap().value(u"name"_s));
    area.insert(u"streets"_s, names);
    if (createdAt.isValid())
        area.insert(u"createdAt"_s, createdAt);
    return area;
}

// The string list is turned into a variant list, the shape in which house numbers are stored.
QVariantMap street(const QString &name, const QStringList &civics = {})
{
    return {{u"name"_s, name}, {u"civics"_s, QVariant(civics).toList()}};
}

} // namespace

// Qt Test calls init and cleanup around each test and each data row, so no document, sign-in or
// state carries over from one to the next.
class TestAssignedAreaState : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listsOwnAreasNewestFirst();
    void selectionFollowsTheList();
    void statusesSaveUnderTheWholeStreetName_data();
    void statusesSaveUnderTheWholeStreetName();
    void refusedSaveSaysSo();
    void oldAreasGoOnlyByTheServersClock_data();
    void oldAreasGoOnlyByTheServersClock();
    void draftStartsFromTheStoredStatuses();
    void draftKnowsWhetherChoicesWereMade_data();
    void draftKnowsWhetherChoicesWereMade();
    void signedOutShowsNothing();

private:
    // Creates and starts a state that stays alive until cleanup. Callers must not delete it, or
    // cleanup would delete it a second time.
    AssignedAreaState *startedState(AssignedAreaState::Clock clock = {});

    // Owns the backend on which the states are built, so it has to outlive them.
    std::unique_ptr<test::AppFixture> m_fixture;
    // The id of the signed-in member. Areas seeded with it belong to the user; others are foreign.
    QString m_uid;
    QList<AssignedAreaState *> m_states;
};

void TestAssignedAreaState::init()
{
    m_fixture = std::make_unique<test::AppFixture>();
    m_uid = m_fixture->createMember(u"acme"_s, u"luca@acme.example"_s);
    m_fixture->createMember(u"acme"_s, u"altro@acme.example"_s);
    m_fixture->signIn(u"luca@acme.example"_s);
}

void TestAssignedAreaState::cleanup()
{
    // The states go first because they work on the fixture's backend. Clearing the list then keeps
    // the next cleanup from deleting the same pointers again.
    qDeleteAll(m_states);
    m_states.clear();
    m_fixture.reset();
}

AssignedAreaState *TestAssignedAreaState::startedState(AssignedAreaState::Clock clock)
{
    auto *state = new AssignedAreaState(*m_fixture->backend, std::move(clock));
    m_states.append(state);
    state->start();
    return state;
}

void TestAssignedAreaState::listsOwnAreasNewestFirst()
{
    m_fixture->setAsServer(u"assignedAreas/old"_s, areaOf(m_uid, daysAgo(30), {street(u"Via A"_s)}));
    m_fixture->setAsServer(u"assignedAreas/new"_s, areaOf(m_uid, daysAgo(1), {street(u"Via B"_s)}));
    m_fixture->setAsServer(u"assignedAreas/undated"_s, areaOf(m_uid, {}, {street(u"Via C"_s)}));
    m_fixture->setAsServer(u"assignedAreas/foreign"_s, areaOf(u"someoneElse"_s, daysAgo(1), {}));
    AssignedAreaState *state = startedState();
    QAbstractItemModelTester tester(state->areasModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Right after start() no answer has been handled yet, since the event loop has not run.
    QCOMPARE(state->phase(), AssignedAreaState::Phase::Waiting);
    QTRY_COMPARE(state->phase(), AssignedAreaState::Phase::Ready);
    // Four areas were seeded, but the foreign one is neither listed nor counted.
    QCOMPARE(state->areasHeading(), u"Aree assegnate (3)"_s);
    QStringList ids;
    for (int row = 0; row < state->areasModel()->rowCount(); ++row)
        ids.append(state->areasModel()->index(row).data(AssignedAreasModel::IdRole).toString());
    // Areas of 1 and 30 days come in that order, and the one without a creation time goes last.
    QCOMPARE(ids, (QStringList{u"new"_s, u"old"_s, u"undated"_s}));
    QCOMPARE(state->areasModel()->index(2).data().toString(), u"Corso Roma - Vie: 1"_s);
}

void TestAssignedAreaState::selectionFollowsTheList()
{
    m_fixture->setAsServer(u"assignedAreas/a1"_s,
                           areaOf(m_uid, daysAgo(2), {street(u"Via A"_s, {u"1"_s}), street(u"Via B"_s)}));
    m_fixture->setAsServer(u"assignedAreas/a2"_s, areaOf(m_uid, daysAgo(3), {street(u"Via C"_s)}));
    AssignedAreaState *state = startedState();
    QAbstractItemModelTester streets(state->streetsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTRY_COMPARE(state->areas().size(), 2);
    // Connected after the list has loaded, so that it counts just the selection changes made from
    // here on.
    QSignalSpy moved(state, &AssignedAreaState::selectionChanged);
    state->select(u"a1"_s);
    QCOMPARE(moved.size(), 1);
    // Area a1 is two days old and a2 three, so a1 is in row 0.
    QVERIFY(state->areasModel()->index(0).data(AssignedAreasModel::SelectedRole).toBool());
    QCOMPARE(state->streetsModel()->rowCount(), 2);
    QCOMPARE(state->streetsModel()->index(1).data(AreaStreetsModel::SubtitleRole).toString(), u"Civici: n/d"_s);

    // A new version of the selected area comes through; its removal clears the selection.
    m_fixture->mergeAsServer(u"assignedAreas/a1"_s,
                             {{u"streetStatuses"_s, QVariantMap{{u"Via A"_s, QVariantMap{{u"1"_s, u"venduto"_s}}}}}});
    // The selection itself did not move, but the street rows must follow the new version of the
    // area.
    QTRY_COMPARE(state->streetsModel()->index(0).data(AreaStreetsModel::SubtitleRole).toString(),
                 u"Civici: 1 | Stato: venduto"_s);
    m_fixture->removeAsServer(u"assignedAreas/a1"_s);
    QTRY_VERIFY(!state->selectedAreaId());
    // One signal for select() and one for the removal. The update in between must not add a third,
    // because the selected id stayed the same.
    QCOMPARE(moved.size(), 2);
    QCOMPARE(state->streetsModel()->rowCount(), 0);
    QVERIFY(!state->selectedArea());
}

void TestAssignedAreaState::statusesSaveUnderTheWholeStreetName_data()
{
    // Each name must end up as a single key in the stored map, whatever its characters would mean
    // in a written path.
    QTest::addColumn<QString>("name");
    QTest::newRow("initials with dots") << u"Via G. B. Pergolesi"_s;
    QTest::newRow("slash") << u"Strada 12/B"_s;
    QTest::newRow("backticks") << u"Via `del` Borgo"_s;
    QTest::newRow("brackets") << u"Via Roma [nord] (2)"_s;
}

void TestAssignedAreaState::statusesSaveUnderTheWholeStreetName()
{
    QFETCH(QString, name);
    QVariantMap area = areaOf(m_uid, daysAgo(2), {street(name, {u"1"_s, u"2"_s}), street(u"Via Altra"_s)});
    // Both streets start with stored statuses, to show that a save keeps the untouched number of
    // the same street as well as the other street.
    area.insert(u"streetStatuses"_s, QVariantMap{{u"Via Altra"_s, QVariantMap{{u"7"_s, u"presente"_s}}},
                                                 {name, QVariantMap{{u"2"_s, u"presente"_s}}}});
    m_fixture->setAsServer(u"assignedAreas/a1"_s, area);
    AssignedAreaState *state = startedState();
    QTRY_COMPARE(state->areas().size(), 1);
    state->select(u"a1"_s);

    StreetStatusDraft draft(state->selectedArea()->streets.first(), state->selectedArea()->statusesOf(name));
    // Number 1 has nothing stored, and assente is what the draft shows for such a number.
    QCOMPARE(draft.statusOf(u"1"_s), u"assente"_s);
    draft.choose(u"1"_s, u"interessato"_s);
    const Outcome outcome = test::await(state->saveStatuses(u"a1"_s, name, draft.statuses()));
    QVERIFY2(outcome.succeeded, qPrintable(outcome.message));

    const QVariantMap statuses = m_fixture->readAsServer(u"assignedAreas/a1"_s)->value(u"streetStatuses"_s).toMap();
    // The save writes the street's whole map, so the draft has to carry the stored status of
    // number 2 along with the new one of number 1.
    QCOMPARE(statuses.value(name).toMap(), (QVariantMap{{u"1"_s, u"interessato"_s}, {u"2"_s, u"presente"_s}}));
    QCOMPARE(statuses.value(u"Via Altra"_s).toMap(), (QVariantMap{{u"7"_s, u"presente"_s}}));
    // Still two streets: a name cut at its dots or slash would have left an extra key.
    QCOMPARE(statuses.size(), 2);
    QTRY_COMPARE(state->streetsModel()->index(0).data(AreaStreetsModel::SubtitleRole).toString(),
                 u"Civici: 1, 2 | Stato: interessato, presente"_s);
}

void TestAssignedAreaState::refusedSaveSaysSo()
{
    // Someone else's area: the rules refuse, and the failure reaches the caller.
    m_fixture->setAsServer(u"assignedAreas/foreign"_s, areaOf(u"someoneElse"_s, daysAgo(2), {street(u"Via A"_s)}));
    // The foreign area does not appear in the list, but saveStatuses takes an id, so the request
    // can still be made.
    AssignedAreaState *state = startedState();
    QTRY_COMPARE(state->phase(), AssignedAreaState::Phase::Ready);
    const Outcome outcome =
        test::await(state->saveStatuses(u"foreign"_s, u"Via A"_s, {{u"1"_s, u"venduto"_s}}));
    QVERIFY(!outcome.succeeded);
    QVERIFY2(outcome.message.startsWith(u"Errore: "_s), qPrintable(outcome.message));
    // The stored document is read back to show that the refusal left no partial write.
    QVERIFY(!m_fixture->readAsServer(u"assignedAreas/foreign"_s)->contains(u"streetStatuses"_s));
}

void TestAssignedAreaState::oldAreasGoOnlyByTheServersClock_data()
{
    QTest::addColumn<int>("deviceDaysAhead");
    QTest::addColumn<QStringList>("left");
    // A device a year ahead asks to remove the recent area too; the backend refuses the batch.
    QTest::newRow("right clock: only the old one goes") << 0 << QStringList{u"recent"_s, u"undated"_s};
    // With the device 400 days ahead, the area of 10 days looks 410 days old and joins the
    // request. Since the batch is refused as a whole, the area that really is old stays too. The
    // undated one does not expire under either clock.
    QTest::newRow("clock a year ahead: nothing goes") << 400 << QStringList{u"recent"_s, u"old"_s, u"undated"_s};
}

void TestAssignedAreaState::oldAreasGoOnlyByTheServersClock()
{
    QFETCH(int, deviceDaysAhead);
    QFETCH(QStringList, left);
    m_fixture->setAsServer(u"assignedAreas/old"_s, areaOf(m_uid, daysAgo(366), {}));
    m_fixture->setAsServer(u"assignedAreas/recent"_s, areaOf(m_uid, daysAgo(10), {}));
    m_fixture->setAsServer(u"assignedAreas/undated"_s, areaOf(m_uid, {}, {}));
    // The number is captured by value because the state keeps the clock until cleanup, after this
    // function has returned.
    AssignedAreaState *state =
        startedState([deviceDaysAhead] { return QDateTime::currentDateTime().addDays(deviceDaysAhead); });
    QSignalSpy finished(state, &AssignedAreaState::cleanupFinished);
    // Waits for at least one finished pass and allows for more, since changes to the list may lead
    // to another.
    QTRY_VERIFY(finished.size() >= 1);
    QTRY_COMPARE(state->areas().size(), left.size());
    QTRY_VERIFY(!state->isCleaningUp());
    QStringList ids;
    for (const AssignedArea &area : state->areas())
        ids.append(area.id);
    // The order is compared too: newest first, undated last.
    QCOMPARE(ids, left);
    QCOMPARE(m_fixture->readAsServer(u"assignedAreas/old"_s).has_value(), left.contains(u"old"_s));
    // Counts areas that were really removed, so a refused batch adds nothing.
    QCOMPARE(state->deletedAreas(), left.contains(u"old"_s) ? 0 : 1);
}

void TestAssignedAreaState::draftStartsFromTheStoredStatuses()
{
    // The street has no house numbers of its own, hence the 100 offered ones.
    StreetStatusDraft untouched({u"Via"_s, {}}, {{u"4"_s, u"venduto"_s}});
    QCOMPARE(untouched.houseNumbers().size(), 100);
    QCOMPARE(untouched.statusOf(u"4"_s), u"venduto"_s);
    QCOMPARE(untouched.statusOf(u"5"_s), u"assente"_s);
    // Saving without touching a house number stores nothing for it.
    QCOMPARE(untouched.statuses(), (HouseStatuses{{u"4"_s, u"venduto"_s}}));
    // An explicit choice is stored even when it equals what the number showed before.
    untouched.choose(u"5"_s, u"assente"_s);
    QCOMPARE(untouched.statuses().value(u"5"_s), u"assente"_s);
}

void TestAssignedAreaState::draftKnowsWhetherChoicesWereMade_data()
{
    QTest::addColumn<QStringList>("chosen"); // "number=status", in the order chosen
    QTest::addColumn<bool>("hasChoices");
    QTest::newRow("nothing chosen") << QStringList() << false;
    QTest::newRow("the stored status again") << QStringList{u"4=venduto"_s} << false;
    // Number 5 already shows assente, so picking it loses nothing when the sheet is closed,
    // although statuses() would now hold it.
    QTest::newRow("the status a number shows unstored") << QStringList{u"5=assente"_s} << false;
    QTest::newRow("another status") << QStringList{u"5=venduto"_s} << true;
    QTest::newRow("a stored status changed") << QStringList{u"4=assente"_s} << true;
    // The comparison is with the stored status, not with the history of clicks, so going back
    // clears the mark.
    QTest::newRow("changed, then back") << QStringList{u"4=assente"_s, u"4=venduto"_s} << false;
}

// What a stray click beside the sheet would lose: only a status that differs from the stored one.
void TestAssignedAreaState::draftKnowsWhetherChoicesWereMade()
{
    QFETCH(QStringList, chosen);
    QFETCH(bool, hasChoices);
    StreetStatusDraft draft({u"Via"_s, {}}, {{u"4"_s, u"venduto"_s}});
    // Splits at the equals sign: "4=venduto" gives number "4" and status "venduto". An empty list
    // leaves the draft untouched.
    for (const QString &choice : chosen)
        draft.choose(choice.section(u'=', 0, 0), choice.section(u'=', 1));
    QCOMPARE(draft.hasChoices(), hasChoices);
}

void TestAssignedAreaState::signedOutShowsNothing()
{
    // Signs out before the state starts, which is why the phase can be compared at once, without
    // waiting.
    test::await(m_fixture->accounts().signOut());
    AssignedAreaState *state = startedState();
    QCOMPARE(state->phase(), AssignedAreaState::Phase::SignedOut);
}

// Runs without a display; the models are read directly, with no view on top.
QTEST_GUILESS_MAIN(TestAssignedAreaState)
#include "tst_assigned_area_state.moc"
