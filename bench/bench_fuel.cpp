// The fuel page of a company with a long history: 20,000 refuellings in one company. Prints,
// as medians of several rounds, the time from opening the page to its first painted dashboard
// next to a plain read of the entries' query, the daily analysis over all entries next to one
// pass that only adds them up, and the parsing of a 2 MiB price page next to one scan of its rows.
//   build-release/bench/bench_fuel [entries] [rounds]

#include "fuel/fuel_window.h"

#include "domain/fuel/fuel_prices.h"
#include "domain/fuel/fuel_provider.h"
#include "protocol/timestamp.h"
#include "protocol/write.h"
#include "server/account_service.h"
#include "server/document_engine.h"
#include "server/server_core.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

const QString kCompany = u"acme"_s;

void seed(ServerCore &core, const QString &adminUid, int entries)
{
    QList<Write> writes;
    writes << Write::set(u"companies/"_s + kCompany, {{u"name"_s, u"Acme"_s}});
    writes << Write::set(u"users/"_s + adminUid, {{u"companyId"_s, kCompany}, {u"role"_s, u"admin"_s}});
    writes << Write::set(u"feature_flags/"_s + kCompany, {{u"flags"_s, QVariantMap{{u"fuelManagement"_s, true}}}});
    const QStringList types{u"diesel"_s, u"benzina"_s, u"gpl"_s};
    const QStringList regions{u"Lombardia"_s, u"Piemonte"_s, u"Veneto"_s, u"Lazio"_s};
    const QDateTime first(QDate(2020, 1, 1), QTime(8, 0));
    for (int index = 0; index < entries; ++index) {
        const double liters = 20 + index % 30;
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
        if (writes.size() == 500) {
            core.documents().commit(Caller::server(), writes);
            writes.clear();
        }
    }
    if (!writes.isEmpty())
        core.documents().commit(Caller::server(), writes);
}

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

QCoro::Task<void> readAll(Backend &backend, bool &done)
{
    co_await backend.documents()
        .collection(u"companies/acme/fuel_entries"_s)
        .orderBy(u"date"_s, true)
        .get();
    done = true;
}

QCoro::Task<void> signIn(Backend &backend, bool &done)
{
    co_await backend.accounts().signInWithEmailAndPassword(u"anna@acme.it"_s, u"password-1"_s);
    done = true;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// A price page of about 2 MiB: the regional table many times over, between other markup.
QString pricePage()
{
    QString page = u"<html><body>"_s;
    int row = 0;
    while (page.size() < 2 * 1024 * 1024) {
        page += u"<div class=\"nota\">Aggiornamento %1</div><table>"_s.arg(row);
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
    qputenv("TARVIO_FUEL_PRICESHOST", "none");
    QApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

    QTemporaryDir dir;
    std::unique_ptr<Backend> backend = Backend::openEmbedded(dir.filePath(u"data"_s));
    const QString adminUid =
        backend->embeddedCore()->accounts().createAccount(u"anna@acme.it"_s, u"password-1"_s, {}).uid;
    seed(*backend->embeddedCore(), adminUid, entries);
    bool signedIn = false;
    signIn(*backend, signedIn);
    spinUntil([&] { return signedIn; });

    QList<double> pageMs, readMs, statsMs, sumMs, parseMs, scanMs;
    test::FuelWindow window(*backend, dir.filePath(u"prefs.ini"_s), dir.path());
    for (int round = 0; round < rounds; ++round) {
        bool read = false;
        QElapsedTimer clock;
        clock.start();
        readAll(*backend, read);
        spinUntil([&] { return read; });
        readMs << clock.elapsed();

        clock.restart();
        window.navigator.pushNamed(u"/fuel-management"_s);
        auto *page = qobject_cast<FuelManagementPage *>(window.navigator.currentPage());
        spinUntil([&] { return !page->provider().isLoading() && page->provider().entries().size() == entries; });
        page->repaint();
        QCoreApplication::processEvents();
        pageMs << clock.elapsed();

        const QList<FuelEntry> list = page->provider().entries();
        clock.restart();
        const QList<FuelDailyStat> stats = dailyStats(list);
        statsMs << clock.nsecsElapsed() / 1e6;
        clock.restart();
        double total = 0;
        for (const FuelEntry &entry : list)
            total += entry.totalCost + entry.liters + entry.distanceKm + entry.tollCost;
        sumMs << clock.nsecsElapsed() / 1e6;
        if (stats.isEmpty() || total <= 0)
            return 1;
        window.navigator.pop();
        QCoreApplication::processEvents();
    }

    const QString page = pricePage();
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        const QList<RegionalFuelPrice> rows = fuel_prices::parsePrices(page);
        parseMs << clock.nsecsElapsed() / 1e6;
        clock.restart();
        qsizetype found = 0;
        for (qsizetype at = page.indexOf(u"<tr>"); at >= 0; at = page.indexOf(u"<tr>", at + 4))
            ++found;
        scanMs << clock.nsecsElapsed() / 1e6;
        if (rows.size() != found)
            return 2;
    }

    std::printf("fuel page, %d entries, median of %d rounds\n", entries, rounds);
    std::printf("  first painted dashboard   %8.1f ms   (target < 300 ms)   plain read of the query %8.1f ms   ratio %.2f\n",
                median(pageMs), rounds, median(readMs), median(pageMs) / std::max(1.0, median(readMs)));
    std::printf("  dailyStats                %8.2f ms   (target < 50 ms)    one adding pass         %8.2f ms   ratio %.1f\n",
                median(statsMs), median(sumMs), median(statsMs) / std::max(0.001, median(sumMs)));
    std::printf("  parse of a %.1f MiB page   %8.2f ms   (target < 50 ms)    scan for its rows       %8.2f ms   ratio %.1f\n",
                page.size() / 1048576.0, median(parseMs), median(scanMs), median(parseMs) / std::max(0.001, median(scanMs)));
    return 0;
}
