/*
 * Checks the fuel data held for a company, namely entries, cards and regional prices, together
 * with the schedule, figures and list model built on them. Schedule, formatting and daily totals
 * are checked on plain values. The other tests mostly use a Rig, which joins a test backend, a
 * fake price source and a clock the test can set. A test prepares the fake or the stored documents
 * first, then open() builds the provider, which begins loading at once, and then the test waits.
 * Entries and prices load independently, so the wait has to be for the part being checked.
 */
#include "domain/fuel/fuel_entries_model.h"
#include "domain/fuel/fuel_figures.h"
#include "domain/fuel/fuel_provider.h"
#include "protocol/backend_error.h"
#include "protocol/timestamp.h"
#include "support/app_fixture.h"
#include "support/document_values.h"

#include <QAbstractItemModelTester>
#include <QCoroSignal>
#include <QtTest>

#include <ctime>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

// Answers with the rows it is given, or fails without them; holds its answer while `hold` is set.
class FakePrices : public FuelPriceService {
    Q_OBJECT
public:
    // The host is never contacted. It has to be non-empty, because an empty one marks the service
    // as switched off.
    explicit FakePrices(QString host = u"prezzi.test"_s) : FuelPriceService(FuelPriceSettings{std::move(host)}) {}

    // Counted on entry, before any hold or failure, so it tells that a load has begun and not that
    // it has ended.
    int calls = 0;
    bool hold = false;
    // No value makes the fetch throw; an empty list would be a successful answer without rows.
    std::optional<QList<RegionalFuelPrice>> rows = QList<RegionalFuelPrice>{{u"LAZIO"_s, 1.819, 1.729, 0.729, 1.459}};

    QCoro::Task<QList<RegionalFuelPrice>> fetchRegionalAverages() override
    {
        ++calls;
        // The coroutine waits for the signal itself, so a release() sent before this point is lost
        // and does not shorten a later wait.
        if (hold)
            co_await qCoro(this, &FakePrices::released);
        // Looked at after the hold, so a test may still change the outcome while a load is
        // waiting.
        if (!rows)
            throw BackendError(ErrorCode::Unavailable, u"Impossibile recuperare i prezzi medi (503)"_s);
        co_return *rows;
    }

    // Frees a load that is waiting now but leaves `hold` as it is, so the next load would wait
    // again.
    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();
};

// Distance and tolls are fixed at 10 km and 1 €, so n entries add up to 10n km and n €. The price
// per litre is left at its default, which the dashboard test relies on.
FuelEntry entryOn(const QDateTime &date, const QString &type, double liters, double total,
                  std::optional<QString> region = std::nullopt)
{
    FuelEntry entry;
    entry.date = date;
    entry.fuelType = type;
    entry.liters = liters;
    entry.totalCost = total;
    entry.distanceKm = 10;
    entry.tollCost = 1;
    entry.region = std::move(region);
    return entry;
}

// The provider is declared after the app, the clock and the fake, so it is destroyed before the
// backend it refers to. Its clock function captures `this`, so a Rig must stay where it was built.
struct Rig {
    AppFixture app;
    // Belongs to the provider from open() on; the pointer is kept to steer the fake and is good
    // for as long as the provider lives. A test that wants another fake must delete this one and
    // put in the new one before open().
    FakePrices *prices = new FakePrices;
    // Lies between the two refresh times, 09:00 and 14:00, so the morning slot is current and the
    // next refresh is today's at 14:00.
    QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(10, 0));
    std::unique_ptr<FuelProvider> provider;
    QString uid;

    // The member is created and signed in before a provider exists, so the provider finds the
    // company as soon as it is built.
    explicit Rig(bool admin = true)
    {
        uid = app.createMember(u"acme"_s, u"capo@example.it"_s, admin ? QVariantMap{{u"role"_s, u"admin"_s}} : QVariantMap{});
        app.signIn(u"capo@example.it"_s);
    }
    FuelEntry mine(FuelEntry entry) const
    {
        entry.createdBy = uid;
        return entry;
    }
    // Kept apart from the constructor because loading starts here: a hold, a replaced fake or a
    // stored document must be in place beforehand. The clock is asked through the function, so a
    // later change of `now` takes effect without a new provider.
    void open()
    {
        provider = std::make_unique<FuelProvider>(*app.backend, std::unique_ptr<FuelPriceService>(prices),
                                                  [this] { return now; });
    }
};

} // namespace

class TestFuelProvider : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void figuresReadAsItalian_data();
    void figuresReadAsItalian();
    void priceSlot_data();
    void priceSlot();
    void refreshTimes_data();
    void refreshTimes();
    void dailyStatsGroupByDayAndType();
    void dashboardFigures();

    void followsTheCompanyAndPutsANewEntryFirst();
    void entriesModelShowsTheHoldersRows();
    void withoutCompanySavingIsRefused();
    void unreadableDocumentEndsLoadingWithAnError();
    void regionalAverageByRegionAndFuel();
    void timerDuringALoadStartsNoSecondLoadButReArms();
    void failedReloadKeepsTheLastPrices();
    void switchedOffShowsTheRecordedPrices();
};

void TestFuelProvider::initTestCase()
{
    // Refresh times are local times; a zone with summer time shows they keep to the clock.
    qputenv("TZ", "Europe/Rome");
    // The C library may have cached the earlier zone, and this makes it read TZ again. Qt Test
    // runs initTestCase before the data functions, so their local times are built in this zone
    // too.
    tzset();
}

// A day has two slots, named by their starting time: up to 13:59:59 it is 09:00, from 14:00 to
// midnight it is 14:00.
void TestFuelProvider::priceSlot_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("slot");
    const QDate day(2026, 3, 2);
    QTest::newRow("13:59") << QDateTime(day, QTime(13, 59, 59)) << u"2026-03-02T09:00:00.000"_s;
    QTest::newRow("14:00") << QDateTime(day, QTime(14, 0)) << u"2026-03-02T14:00:00.000"_s;
    // Before nine the slot is already that of the same day, not the previous afternoon's.
    QTest::newRow("00:30") << QDateTime(day, QTime(0, 30)) << u"2026-03-02T09:00:00.000"_s;
    QTest::newRow("23:59") << QDateTime(day, QTime(23, 59)) << u"2026-03-02T14:00:00.000"_s;
}

void TestFuelProvider::priceSlot()
{
    QFETCH(QDateTime, time);
    // QTEST compares with the named column of the current row, so `slot` needs no QFETCH.
    QTEST(fuel_schedule::priceSlotId(time), "slot");
}

// The next refresh is strictly later than now: at exactly 09:00 it is 24 hours away, not zero, so
// a timer that has just fired is not set for the same moment again.
void TestFuelProvider::refreshTimes_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<qint64>("morningHours");
    QTest::addColumn<qint64>("afternoonHours");
    const QDate day(2026, 3, 2);
    QTest::newRow("10:00") << QDateTime(day, QTime(10, 0)) << qint64(23) << qint64(4);
    QTest::newRow("exactly 09:00") << QDateTime(day, QTime(9, 0)) << qint64(24) << qint64(5);
    QTest::newRow("exactly 14:00") << QDateTime(day, QTime(14, 0)) << qint64(19) << qint64(24);
    // The clocks go forward that night: by the calendar the next 09:00 is 22 hours away.
    QTest::newRow("before spring forward") << QDateTime(QDate(2026, 3, 28), QTime(10, 0)) << qint64(22) << qint64(4);
    // The night has an extra hour: from 15:00 to 09:00 is 18 hours by the clock but 19 in fact,
    // and to 14:00 it is 24 instead of 23.
    QTest::newRow("before fall back") << QDateTime(QDate(2026, 10, 24), QTime(15, 0)) << qint64(19) << qint64(24);
}

void TestFuelProvider::refreshTimes()
{
    QFETCH(QDateTime, now);
    const QDateTime morning = fuel_schedule::nextRefresh(now, fuel_schedule::kMorningHour);
    const QDateTime afternoon = fuel_schedule::nextRefresh(now, fuel_schedule::kAfternoonHour);
    QCOMPARE(morning.time(), QTime(9, 0));
    QCOMPARE(afternoon.time(), QTime(14, 0));
    // secsTo counts the seconds that really pass, so a change of the clocks shows here, while the
    // checks above show that the time of day stays put.
    QTEST(now.secsTo(morning) / 3600, "morningHours");
    QTEST(now.secsTo(afternoon) / 3600, "afternoonHours");
}

// Five entries make four groups. The two diesel entries share a day and differ in case, so they
// join: 10 + 30 litres and 18 + 54 €. The entries at 23:59 and 00:01 fall on the neighbouring
// days, and the newest day comes first.
void TestFuelProvider::dailyStatsGroupByDayAndType()
{
    const QDate day(2026, 3, 2);
    const QList<FuelEntry> entries{
        entryOn(QDateTime(day, QTime(18, 0)), u"Diesel"_s, 10, 18),
        entryOn(QDateTime(day, QTime(9, 0)), u"gpl"_s, 20, 15),
        entryOn(QDateTime(day, QTime(7, 0)), u"diesel"_s, 30, 54),
        entryOn(QDateTime(day.addDays(-1), QTime(23, 59)), u"metano"_s, 0, 0),
        entryOn(QDateTime(day.addDays(1), QTime(0, 1)), u"benzina"_s, 5, 9),
    };
    const QList<FuelDailyStat> stats = dailyStats(entries);
    QCOMPARE(stats.size(), 4);
    QCOMPARE(stats.at(0).day, QDateTime(day.addDays(1), QTime(0, 0)));
    // The group keeps the spelling of the first entry in the list.
    QCOMPARE(stats.at(1).fuelType, u"Diesel"_s);
    QCOMPARE(stats.at(1).liters, 40.0);
    QCOMPARE(stats.at(1).total, 72.0);
    // A litre's price leaves the tolls out: (72 - 2) / 40.
    QCOMPARE(stats.at(1).avgPrice, 1.75);
    QCOMPARE(stats.at(1).km, 20.0);
    QCOMPARE(stats.at(1).tolls, 2.0);
    QCOMPARE(stats.at(2).fuelType, u"gpl"_s);
    // This group has no litres, so the average is set to zero and not divided.
    QCOMPARE(stats.at(3).avgPrice, 0.0);
}

// The figures are formatted while the table is built, so the test only compares strings. The space
// before the unit is a no-break one, which looks like a plain space in a failure message.
void TestFuelProvider::figuresReadAsItalian_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a pump's price") << fuel_format::perLitre(1.789) << u"1,789\u00a0€/L"_s;
    QTest::newRow("a round price") << fuel_format::perLitre(2) << u"2,000\u00a0€/L"_s;
    QTest::newRow("thousands of kilometres") << fuel_format::kilometres(12345) << u"12.345"_s;
    QTest::newRow("a few kilometres") << fuel_format::kilometres(87.6) << u"88"_s;
    QTest::newRow("litres") << fuel_format::litres(45.26) << u"45,3"_s;
    QTest::newRow("money") << fuel_format::money(1234.5) << u"1.234,50\u00a0€"_s;
}

void TestFuelProvider::figuresReadAsItalian()
{
    QFETCH(QString, shown);
    QFETCH(QString, expected);
    QCOMPARE(shown, expected);
}

void TestFuelProvider::dashboardFigures()
{
    Rig rig;
    rig.open();
    // Both loads must be over, or the figures would mix an empty list with prices still on their
    // way.
    QTRY_VERIFY(!rig.provider->isLoading() && !rig.provider->isLoadingPrices());
    FuelDashboardFigures empty = FuelDashboardFigures::from(*rig.provider);
    QCOMPARE(empty.kpis.at(0).value, u"0,00\u00a0€"_s);
    QCOMPARE(empty.kpis.at(2).value, u"0 km"_s);
    QCOMPARE(empty.kpis.at(4).label, u"Prezzo medio regionale"_s);
    // A missing price is said in words; a sum over no entries is shown as zero.
    QCOMPARE(empty.kpis.at(4).value, u"Non disponibile"_s);
    QVERIFY(empty.days.isEmpty());

    const QDate day(2026, 3, 2);
    // The one entry with a region, and the oldest. Its total of 1234.5 € and the twelve at 18 €
    // below make 1450.50 €; thirteen entries also make 130 km and 13 € of tolls.
    await(rig.provider->addOrUpdateEntry(rig.mine(entryOn(QDateTime(day.addDays(-30), QTime(8, 0)), u"diesel"_s, 600, 1234.5, u"Lazio"_s))));
    // Twelve entries on twelve consecutive days, the last of them on the day itself.
    for (int i = 0; i < 12; ++i)
        await(rig.provider->addOrUpdateEntry(rig.mine(entryOn(QDateTime(day.addDays(-11 + i), QTime(8, 0)), u"benzina"_s, 10, 18))));
    QTRY_COMPARE(rig.provider->entries().size(), 13);
    const FuelDashboardFigures figures = FuelDashboardFigures::from(*rig.provider);
    QCOMPARE(figures.kpis.at(0).value, u"1.450,50\u00a0€"_s);
    QCOMPARE(figures.kpis.at(1).value, figures.kpis.at(0).value);
    QCOMPARE(figures.kpis.at(2).value, u"130 km"_s);
    QCOMPARE(figures.kpis.at(3).value, u"13,00\u00a0€"_s);
    // The newest entry has no region: the older one's region and fuel decide.
    QCOMPARE(figures.kpis.at(4).label, u"Prezzo medio diesel - Lazio"_s);
    // The diesel price the fake gives for LAZIO.
    QCOMPARE(figures.kpis.at(4).value, u"1,729\u00a0€/L"_s);
    // The entries fall on thirteen different days, but the list stops at ten, newest first.
    QCOMPARE(figures.days.size(), 10);
    QCOMPARE(figures.days.first().title, u"2 mar - benzina"_s);
    // 18 € paid, 1 € of it tolls: the litre cost 1,70 €.
    QCOMPARE(figures.days.first().subtitle, u"Prezzo medio: 1,700\u00a0€/L - Litri: 10,0\nKm: 10 - Pedaggi: 1,00\u00a0€"_s);
    // The price per litre reads zero because the row shows the entry's own field, which entryOn
    // leaves unset, and does not work it out from cost and litres.
    QCOMPARE(FuelEntryRow::from(rig.provider->entries().last()).subtitle,
             u"Regione: Lazio\nLitri: 600,0 - Prezzo/L: 0,000\u00a0€/L\nKm: 10 - Pedaggi: 1,00\u00a0€"_s);
}

void TestFuelProvider::followsTheCompanyAndPutsANewEntryFirst()
{
    Rig rig;
    rig.open();
    // Loading is already on when the constructor returns, so the wait below cannot pass before the
    // load has begun.
    QVERIFY(rig.provider->isLoading());
    QTRY_VERIFY(!rig.provider->isLoading());
    QCOMPARE(rig.provider->companyId(), u"acme"_s);
    QVERIFY(rig.provider->entries().isEmpty());
    // The soonest comes first: at 10:00 today's 14:00 is ahead of tomorrow's 09:00.
    QCOMPARE(rig.provider->pendingRefreshTimes(),
             (QList<QDateTime>{QDateTime(QDate(2026, 3, 2), QTime(14, 0)), QDateTime(QDate(2026, 3, 3), QTime(9, 0))}));

    FuelEntry entry = rig.mine(entryOn(QDateTime(QDate(2026, 3, 1), QTime(8, 0)), u"diesel"_s, 30, 54, u"Lazio"_s));
    entry.notes = u"autostrada"_s;
    // Attached after the first load, so that its signals are not taken for those of the save.
    QSignalSpy changed(rig.provider.get(), &FuelProvider::changed);
    await(rig.provider->addOrUpdateEntry(entry));
    QVERIFY(!changed.isEmpty());
    // Read without waiting: once the save is done the entry is already in the list, with an id.
    // value(0) gives an empty entry if the list is empty, and the next check then fails.
    const FuelEntry first = rig.provider->entries().value(0);
    QVERIFY(!first.id.isEmpty());
    QCOMPARE(first.notes, entry.notes);
    // The stored document is looked up on the server side and may arrive a little later, hence the
    // retry.
    QTRY_VERIFY(rig.app.readAsServer(u"companies/acme/fuel_entries/"_s + first.id));

    FuelCard card;
    card.name = u"Flotta"_s;
    await(rig.provider->addOrUpdateCard(card));
    QTRY_COMPARE(rig.provider->cards().size(), 1);
    const QString cardId = rig.provider->cards().first().id;
    await(rig.provider->toggleCard(cardId, false));
    QTRY_VERIFY(!rig.provider->cards().first().active);
    // Switching a card that does not exist is an error, not a silent no-op.
    QVERIFY(expectError(rig.provider->toggleCard(u"nessuna"_s, false), ErrorCode::NotFound));
}

void TestFuelProvider::entriesModelShowsTheHoldersRows()
{
    Rig rig;
    rig.open();
    // Built while the provider is still loading, so the tester below also sees the change from
    // loading to loaded. Being declared after the rig, the model goes away before the provider it
    // refers to.
    FuelEntriesModel model(*rig.provider);
    // Checks the model's signals and indexes at each change and reports what does not agree as a
    // test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTRY_VERIFY(!rig.provider->isLoading());
    QCOMPARE(model.rowCount(), 0);
    // Saved first but dated a day earlier, so it has to end up in the second row.
    await(rig.provider->addOrUpdateEntry(rig.mine(entryOn(QDateTime(QDate(2026, 3, 1), QTime(8, 0)), u"gpl"_s, 20, 15))));
    await(rig.provider->addOrUpdateEntry(rig.mine(entryOn(QDateTime(QDate(2026, 3, 2), QTime(8, 0)), u"diesel"_s, 30, 54, u"Lazio"_s))));
    QTRY_COMPARE(model.rowCount(), 2);
    QTRY_COMPARE(model.index(0).data().toString(), u"diesel - 2 mar"_s);
    QCOMPARE(model.index(0).data(FuelEntriesModel::TotalRole).toString(), u"54,00 €"_s);
    QVERIFY(model.index(1).data(FuelEntriesModel::SubtitleRole).toString().startsWith(u"Regione: -\n"_s));
    QCOMPARE(model.index(1).data(FuelEntriesModel::IdRole).toString(), rig.provider->entries().at(1).id);
}

// An account that belongs to no company must still reach the end of loading. It gets no price load
// and no refresh timer, and a save is refused with FailedPrecondition.
void TestFuelProvider::withoutCompanySavingIsRefused()
{
    AppFixture app;
    app.createAccount(u"solo@example.it"_s);
    app.signIn(u"solo@example.it"_s);
    // The provider takes ownership in the next line; the pointer stays good for reading `calls`
    // while the provider lives.
    auto *prices = new FakePrices;
    FuelProvider provider(*app.backend, std::unique_ptr<FuelPriceService>(prices));
    QTRY_VERIFY(!provider.isLoading());
    QVERIFY(provider.companyId().isEmpty());
    QCOMPARE(prices->calls, 0);
    QVERIFY(provider.pendingRefreshTimes().isEmpty());
    QVERIFY(expectError(provider.addOrUpdateEntry(FuelEntry()), ErrorCode::FailedPrecondition));
}

void TestFuelProvider::unreadableDocumentEndsLoadingWithAnError()
{
    Rig rig;
    // Written before open(), so the document is part of the first load. Its litres are a word
    // where a number is expected.
    rig.app.setAsServer(u"companies/acme/fuel_entries/bad"_s,
                        doc({{u"date"_s, QVariant::fromValue(Timestamp::now())}, {u"liters"_s, u"trenta"_s}}));
    rig.open();
    QTRY_VERIFY(!rig.provider->isLoading());
    QVERIFY(rig.provider->listError());
    // The error names the field, so that the document at fault can be found.
    QVERIFY(rig.provider->listError()->contains(u"liters"_s));
}

void TestFuelProvider::regionalAverageByRegionAndFuel()
{
    Rig rig;
    rig.open();
    // Waits for the load to begin. Asking for isLoadingPrices() alone could pass before it has
    // started.
    QTRY_COMPARE(rig.prices->calls, 1);
    QTRY_VERIFY(!rig.provider->isLoadingPrices());
    QCOMPARE(rig.provider->priceOrigin(), FuelProvider::PriceOrigin::Live);
    QCOMPARE(rig.provider->averagePriceForRegion(u"Lazio"_s, u"Diesel"_s), std::optional(1.729));
    // Names match without regard to case, and gasolio and diesel lead to the same price.
    QCOMPARE(rig.provider->averagePriceForRegion(u"lazio"_s, u"gasolio"_s), std::optional(1.729));
    QCOMPARE(rig.provider->averagePriceForRegion(u"Lazio"_s, u"benzin"_s), std::optional(1.819));
    QCOMPARE(rig.provider->averagePriceForRegion(u"Lazio"_s, u"GPL"_s), std::optional(0.729));
    QCOMPARE(rig.provider->averagePriceForRegion(u"Lazio"_s, u"metano"_s), std::optional(1.459));
    // A fuel without a price gives no value, which a caller can tell from a price of zero. The
    // same holds for an empty region and for one that is not in the list.
    QCOMPARE(rig.provider->averagePriceForRegion(u"Lazio"_s, u"Elettrico"_s), std::nullopt);
    QCOMPARE(rig.provider->averagePriceForRegion(u""_s, u"diesel"_s), std::nullopt);
    QCOMPARE(rig.provider->averagePriceForRegion(u"Umbria"_s, u"diesel"_s), std::nullopt);
    // The same slot is not loaded again unless forced.
    await(rig.provider->loadRegionalPrices());
    QCOMPARE(rig.prices->calls, 1);
    // 10:00 plus four hours is 14:00, the first moment of the afternoon slot, so the call below
    // loads without being forced.
    rig.now = rig.now.addSecs(4 * 3600);
    await(rig.provider->loadRegionalPrices());
    QCOMPARE(rig.prices->calls, 2);
}

void TestFuelProvider::timerDuringALoadStartsNoSecondLoadButReArms()
{
    Rig rig;
    // Set before open(), because the first price load starts there.
    rig.prices->hold = true;
    rig.open();
    QTRY_COMPARE(rig.prices->calls, 1);
    QVERIFY(rig.provider->isLoadingPrices());
    rig.now = QDateTime(QDate(2026, 3, 2), QTime(14, 0));
    rig.provider->runRefreshTimer();
    // At exactly 14:00 today's refresh counts as past, so both times lie on the next day. The
    // timer is set again although its load was skipped.
    QTRY_COMPARE(rig.provider->pendingRefreshTimes(),
                 (QList<QDateTime>{QDateTime(QDate(2026, 3, 3), QTime(9, 0)), QDateTime(QDate(2026, 3, 3), QTime(14, 0))}));
    QCOMPARE(rig.prices->calls, 1);
    // The waiting load is already past its look at `hold`, so just the signal can free it;
    // clearing the flag alone would not.
    rig.prices->release();
    QTRY_VERIFY(!rig.provider->isLoadingPrices());
    rig.prices->hold = false;
    // With no load running any more, the same call now starts one.
    rig.provider->runRefreshTimer();
    QTRY_COMPARE(rig.prices->calls, 2);
}

void TestFuelProvider::failedReloadKeepsTheLastPrices()
{
    Rig rig;
    rig.open();
    QTRY_VERIFY(rig.prices->calls == 1 && !rig.provider->isLoadingPrices());
    rig.prices->rows.reset();
    // Forced, since the slot has not changed. The failure does not come out of the await; it is
    // kept in lastPriceError() and shown by the origin.
    await(rig.provider->loadRegionalPrices(true));
    QCOMPARE(rig.provider->priceOrigin(), FuelProvider::PriceOrigin::Stale);
    // The price of the first load, still on offer after the failed one.
    QCOMPARE(rig.provider->averagePriceForRegion(u"Lazio"_s, u"diesel"_s), std::optional(1.729));
    QCOMPARE(rig.provider->lastPriceError(), std::optional(u"Impossibile recuperare i prezzi medi (503)"_s));
    QCOMPARE(FuelDashboardFigures::from(*rig.provider).kpis.at(4).note,
             u"Aggiornamento non riuscito: prezzi dell'ultima lettura riuscita"_s);
    rig.prices->rows = QList<RegionalFuelPrice>{{u"LAZIO"_s, 1.9, 1.8, 0.8, 1.5}};
    await(rig.provider->loadRegionalPrices(true));
    // A good load puts the origin back to Live and clears the error, so no trace of the failure
    // stays on the dashboard.
    QCOMPARE(rig.provider->priceOrigin(), FuelProvider::PriceOrigin::Live);
    QVERIFY(!rig.provider->lastPriceError());
}

void TestFuelProvider::switchedOffShowsTheRecordedPrices()
{
    Rig rig;
    // The fake still belongs to the test here, as open() has not run. Afterwards the provider
    // would delete it.
    delete rig.prices;
    rig.prices = new FakePrices(QString());
    rig.open();
    QTRY_COMPARE(rig.provider->priceOrigin(), FuelProvider::PriceOrigin::Recorded);
    // The recorded prices are shown without asking the service at all.
    QCOMPARE(rig.prices->calls, 0);
    // The amount itself is left open. value_or(0) makes a region that is not found fail the check,
    // so this also shows that the form's spelling leads to a recorded row.
    QVERIFY(rig.provider->averagePriceForRegion(u"Vallee d'Aoste"_s, u"diesel"_s).value_or(0) > 1);
    QVERIFY(rig.provider->averagePriceForRegion(u"Trentino-Alto Adige/Sudtirol"_s, u"benzina"_s).value_or(0) > 1);
    QVERIFY(FuelDashboardFigures::from(*rig.provider).kpis.at(4).note.contains(u"disattivato"_s));
}

QTEST_GUILESS_MAIN(TestFuelProvider)
#include "tst_fuel_provider.moc"
