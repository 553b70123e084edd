// The fuel page of a company with a long history: 20,000 refuellings in one company. Prints,
// as medians of several rounds, the time from opening the page to its first painted dashboard
// next to a plain read of the entries' query, the daily analysis over all entries next to one
// pass that only adds them up, and the parsing of a 2 MiB price page next to one scan of its rows.
//   build-release/bench/bench_fuel [entries] [rounds]

#include "bench_harness.h"

#include "fuel/fuel_window.h"

#include "domain/fuel/fuel_prices.h"
#include "domain/fuel/fuel_provider.h"
#include "protocol/timestamp.h"
#include "protocol/write.h"
#include "server/accounts/account_service.h"
#include "server/engine/document_engine.h"
#include "server/server_core.h"
#include "support/embedded_core.h"

#include <QApplication>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <QCoroTask>

#include <cstdio>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// The entry paths in seed and readAll spell out acme, so a different value here has to be carried
// into them too.
const QString kCompany = u"acme"_s;

// Commits straight to the engine as the server caller, so it needs no signed-in client. Every
// value follows from the index, which makes runs with the same entry count comparable.
void seed(ServerCore &core, const QString &adminUid, int entries)
{
    QList<Write> writes;
    writes << Write::set(u"companies/"_s + kCompany, {{u"name"_s, u"Acme"_s}});
    writes << Write::set(u"users/"_s + adminUid, {{u"companyId"_s, kCompany}, {u"role"_s, u"admin"_s}});
    writes << Write::set(u"feature_flags/"_s + kCompany, {{u"flags"_s, QVariantMap{{u"fuelManagement"_s, true}}}});
    const QStringList types{u"diesel"_s, u"benzina"_s, u"gpl"_s};
    const QStringList regions{u"Lombardia"_s, u"Piemonte"_s, u"Veneto"_s, u"Lazio"_s};
    // Entries lie five hours apart: 20,000 of them span 99,995 hours, about 4,166 days. The qint64
    // below keeps the seconds from overflowing an int from index 119,305 on.
    const QDateTime first(QDate(2020, 1, 1), QTime(8, 0));
    for (int index = 0; index < entries; ++index) {
        const double liters = 20 + index % 30;
        // Index 31, for example, is stored as e000031 with 21 litres of benzina, 315 km, a toll of
        // 3 and a total of 21 * 1.7 + 3 = 38.7, in Lazio.
        writes << Write::set(u"companies/acme/fuel_entries/e%1"_s.arg(index, 6, 10, QChar(u'0')),
                             {{u"date"_s, QVariant::fromValue(Timestamp::fromDateTime(first.addSecs(qint64(index) * 5 * 3600)))},
                              {u"fuelType"_s, types.at(index % 3)},
                              {u"liters"_s, liters},
                              {u"pricePerLiter"_s, 1.7},
                              {u"distanceKm"_s, liters * 15},
                              {u"tollCost"_s, double(index % 7)},
                              {u"totalCost"_s, liters * 1.7 + index % 7},
                              {u"region"_s, regions.at(index % 4)},
                              {u"createdBy"_s, adminUid}});
        // The three setup documents count towards the first batch, which therefore carries 497
        // entries. 20,000 entries make 20,003 writes: 40 full batches and 3 writes left for the
        // commit after the loop.
        if (writes.size() == 500) {
            core.documents().commit(Caller::server(), writes);
            writes.clear();
        }
    }
    if (!writes.isEmpty())
        core.documents().commit(Caller::server(), writes);
}

// The documents are dropped once they have arrived; only the time until then matters, as the
// baseline for the page.
QCoro::Task<void> readAll(Backend &backend)
{
    co_await backend.documents()
        .collection(u"companies/acme/fuel_entries"_s)
        .orderBy(u"date"_s, true)
        .get();
}

// A price page of about 2 MiB: the regional table many times over, between other markup.
QString pricePage()
{
    QString page = u"<html><body>"_s;
    int row = 0;
    // The size is counted in UTF-16 units and checked between tables, so the page ends on a whole
    // table, slightly above the limit.
    while (page.size() < 2 * 1024 * 1024) {
        page += u"<div class=\"nota\">Aggiornamento %1</div><table>"_s.arg(row);
        // Rows are numbered on across tables while regions start again at 0. The decimals repeat
        // every 99 rows and keep three digits: the first price runs from 1,700 to 1,798. The bare
        // row tag is what the scan in main counts.
        for (int region = 0; region < 20; ++region, ++row)
            page += u"<tr>\n  <td>REGIONE %1</td><td class=\"n\">1,%2</td><td class=\"n\">1,%3</td>"
                    u"<td class=\"n\">0,%4</td><td class=\"n\">1,%5</td>\n</tr>\n"_s
                        .arg(region).arg(700 + row % 99).arg(600 + row % 99).arg(700 + row % 99).arg(400 + row % 99);
        page += u"</table>"_s;
    }
    return page + u"</body></html>"_s;
}

} // namespace

int main(int argc, char **argv)
{
    bench::keepToThisMachine();
    QApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

    QTemporaryDir dir;
    std::unique_ptr<Backend> backend = Backend::openEmbedded(dir.filePath(u"data"_s));
    ServerCore &core = *embeddedCore(*backend);
    const QString adminUid = core.accounts().createAccount(u"anna@acme.it"_s, u"password-1"_s, {}).uid;
    // Seeded before signing in, so the account's company, role and feature flag are already stored
    // when the client starts.
    seed(core, adminUid, entries);
    if (!bench::signIn(*backend, u"anna@acme.it"_s, u"password-1"_s))
        return 1;

    bench::Samples pageMs, readMs, statsMs, sumMs, parseMs, scanMs;
    // One window serves all rounds. Declared after the backend, it is destroyed before it.
    test::FuelWindow window(*backend, dir.filePath(u"prefs.ini"_s), dir.path());
    for (int round = 0; round < rounds; ++round) {
        const std::optional<double> read = bench::timeTask([&] { return readAll(*backend); });
        if (!read)
            return 1;
        readMs.add(*read);

        bench::Stopwatch clock;
        window.navigator.pushNamed(u"/fuel-management"_s);
        auto *page = qobject_cast<FuelManagementPage *>(window.navigator.currentPage());
        // Both conditions are needed: the list must have finished loading and hold every seeded
        // entry, or a partly filled dashboard could be timed.
        if (!page || !bench::spinUntil([&] { return !page->provider().isLoading() && page->provider().entries().size() == entries; }))
            return 1;
        // Paints at once instead of waiting for a scheduled update; the events that follow from it
        // are still inside the measured time.
        page->repaint();
        QCoreApplication::processEvents();
        pageMs.add(clock.ms());

        // Taken before the clock restarts, so fetching the list counts towards neither figure.
        const QList<FuelEntry> list = page->provider().entries();
        clock.restart();
        const QList<FuelDailyStat> stats = dailyStats(list);
        statsMs.add(clock.ms());
        clock.restart();
        double total = 0;
        for (const FuelEntry &entry : list)
            total += entry.totalCost + entry.liters + entry.distanceKm + entry.tollCost;
        sumMs.add(clock.ms());
        // Checking both results also keeps them in use, so the adding loop cannot be optimised
        // away. A run with 0 entries ends here, since its total is 0.
        if (stats.isEmpty() || total <= 0)
            return 1;
        // Leaves the page, so the next round opens it anew instead of finding it loaded.
        window.navigator.pop();
        QCoreApplication::processEvents();
    }

    const QString page = pricePage();
    for (int round = 0; round < rounds; ++round) {
        bench::Stopwatch clock;
        const QList<RegionalFuelPrice> rows = fuel_prices::parsePrices(page);
        parseMs.add(clock.ms());
        clock.restart();
        qsizetype found = 0;
        // Goes on 4 characters further, the length of the tag, so no row is counted twice.
        for (qsizetype at = page.indexOf(u"<tr>"); at >= 0; at = page.indexOf(u"<tr>", at + 4))
            ++found;
        scanMs.add(clock.ms());
        // Exit code 2 sets a parser that lost or added rows apart from the other failures, which
        // return 1. Region names repeat from table to table, so merging equal names would fail
        // here.
        if (rows.size() != found)
            return 2;
    }

    std::printf("fuel page, %d entries, %d rounds\n", entries, rounds);
    bench::printComparison(u"first painted dashboard"_s, pageMs, u"< 300 ms"_s, u"plain read of the query"_s, readMs);
    bench::printComparison(u"dailyStats"_s, statsMs, u"< 50 ms"_s, u"one adding pass"_s, sumMs);
    bench::printComparison(u"parse of a %1 MiB page"_s.arg(page.size() / 1048576.0, 0, 'f', 1), parseMs, u"< 50 ms"_s,
                           u"scan for its rows"_s, scanMs);
    return 0;
}
