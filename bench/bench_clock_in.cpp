// One clock-in on the embedded backend: the session add, the three background checks (address,
// distance to today's events, car provider) and their patch, with the geodata services answered
// by a loopback server. Prints the median and the 90th percentile over many clock-ins.
//
//   build-release/bench/bench_clock_in [--runs N]

#include "backend/backend.h"
#include "backend/documents.h"
#include "protocol/field_value.h"
#include "protocol/timestamp.h"
#include "geodata_stub.h"
#include "support/app_fixture.h"
#include "domain/worktime/company_time.h"
#include "domain/worktime/punch_clock_checks.h"
#include "domain/worktime/punch_clock_fields.h"
#include "domain/worktime/session_location_resolver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

const QString kCompany = u"bench-company"_s;

void seedToday(test::AppFixture &app, const QString &uid)
{
    const QDateTime noon(QDate::currentDate(), QTime(12, 0));
    app.setAsServer(u"events/bench-event"_s,
                    {{u"companyId"_s, kCompany},
                     {u"title"_s, u"Cantiere Via Roma"_s},
                     {u"start"_s, QVariant::fromValue(Timestamp::fromDateTime(noon))},
                     {u"employeeIds"_s, QVariantList{uid}},
                     {u"visibilityType"_s, u"private"_s},
                     {u"location"_s, u"Via Roma 10, Milano"_s},
                     {u"carProviders"_s, QVariantList{uid}}});
}

double percentile(QList<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values.at(qMin(values.size() - 1, qsizetype(fraction * values.size())));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({u"runs"_s, u"Clock-ins to time."_s, u"n"_s, u"200"_s});
    parser.process(app);
    const int runs = qMax(1, parser.value(u"runs"_s).toInt());

    bench::GeodataStub geodata;
    qputenv("TARVIO_GEODATA_GEOCODERURL", geodata.baseUrl().toUtf8());
    // The stand-in is our own geocoder: no pace to keep, and no public service to reach.
    qputenv("TARVIO_GEODATA_GEOCODERINTERVALMS", "0");
    qputenv("TARVIO_GEODATA_OVERPASSURL", "none");
    test::AppFixture fixture;
    const QString uid = fixture.createMember(kCompany, u"bench@tarvio.invalid"_s,
                                             {{u"name"_s, u"Mario"_s}, {u"surname"_s, u"Rossi"_s}});
    fixture.signIn(u"bench@tarvio.invalid"_s);
    seedToday(fixture, uid);

    SessionLocationResolver resolver(&fixture.backend->functions());
    QList<double> timings;
    for (int run = 0; run <= runs; ++run) {
        // A fresh event-position map each time: every clock-in geocodes the day's event again.
        PunchClockChecks checks(*fixture.backend, &resolver, std::make_shared<EventPositionCache>());
        const QDateTime nowUtc = QDateTime::currentDateTimeUtc();
        SessionStart start{uid, kCompany,
                           PunchMoment{u"Mario Rossi"_s, ResolvedLocation{45.4642, 9.19, std::nullopt},
                                       TimezoneSnapshot::at(u"Europe/Rome"_s, 60, nowUtc), nowUtc},
                           true};
        QElapsedTimer timer;
        timer.start();
        const DocumentRef added = test::await(fixture.documents().collection(u"workSessions"_s)
                                                  .add(punch_clock_fields::toMap(punch_clock_fields::start(start))));
        test::await(checks.runStartUpdates(added.id(), uid, kCompany, start.moment.position));
        const double elapsedMs = timer.nsecsElapsed() / 1e6;
        if (run > 0) // the first run warms caches and prepared statements
            timings.append(elapsedMs);
        fixture.mergeAsServer(added.path(), {{u"status"_s, u"completed"_s}});
    }

    QTextStream out(stdout);
    out << "clock-ins: " << timings.size() << '\n'
        << "median: " << QString::number(percentile(timings, 0.5), 'f', 2) << " ms\n"
        << "p90: " << QString::number(percentile(timings, 0.9), 'f', 2) << " ms\n"
        << "geodata requests served: " << geodata.requestCount() << '\n';
    return 0;
}
