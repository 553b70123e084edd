// "studioExport" for a month of 300 employees (about 6,600 completed sessions) on the embedded
// backend: the time the server takes, next to one plain read of the same sessions (what any
// export must do at least) in the same run; the growth of the peak memory; and how long another
// client waits for a small read while the export runs, next to the same reads with nothing else
// going on.
//
//   build-release/bench/bench_studio_export [--employees N]

#include "work_sessions.h"

#include "protocol/timestamp.h"
#include "protocol/write.h"
#include "server/engine/document_engine.h"
#include "server/functions/function_registry.h"
#include "server/server_core.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <malloc.h>
#include <optional>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

const QString kCompany = u"bench-company"_s;
const QString kStudio = u"bench-studio"_s;
const QString kMember = u"bench-member"_s;
constexpr int kYear = 2025;
constexpr int kMonth = 3;

QVariant stamp(const QDateTime &time)
{
    return QVariant::fromValue(Timestamp::fromDateTime(time));
}

// Working days of March 2025, a morning and an afternoon shift for half the staff and one long
// shift for the others.
int seedSessions(DocumentEngine &engine, int employees)
{
    QList<Write> writes;
    int count = 0;
    const auto flush = [&] {
        if (!writes.isEmpty())
            engine.commit(Caller::server(), writes);
        writes.clear();
    };
    for (QDate day(kYear, kMonth, 1); day.month() == kMonth; day = day.addDays(1)) {
        if (day.dayOfWeek() > 5)
            continue;
        for (int employee = 0; employee < employees; ++employee) {
            QVariantMap session = bench::exportedSession(kCompany, day, employee);
            session.insert(u"carUsed"_s, employee % 3 == 0);
            session.insert(u"startAddress"_s, u"Via Giuseppe Mazzini 12, 20123 Milano MI"_s);
            session.insert(u"endAddress"_s, u"Viale Monza 58, 20127 Milano MI"_s);
            writes.append(Write::set(u"workSessions/s"_s + QString::number(++count), session));
            if (writes.size() == kMaxWritesPerCommit)
                flush();
        }
    }
    flush();
    return count;
}

void seedStudio(DocumentEngine &engine)
{
    engine.commit(Caller::server(),
                  {Write::set(u"studios/"_s % kStudio % u"/members/"_s % kMember, {{u"role"_s, u"owner"_s}}),
                   Write::set(u"companies/"_s % kCompany % u"/studioLinks/"_s % kStudio,
                              {{u"studioId"_s, kStudio}, {u"permissions"_s, QVariantMap{{u"exportData"_s, true}}}}),
                   Write::set(u"studios/"_s % kStudio % u"/mappings/"_s % kCompany,
                              {{u"mapping"_s, QVariantMap{{u"ORD"_s, u"0001"_s}, {u"AUTO"_s, u"T045"_s}}}})});
}

qint64 statusKiB(const QByteArray &field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// Starts the peak (VmHWM) again from the present size, so that the seeding's peak does not hide
// the export's; the heap the seeding freed goes back to the system first, or the export would
// reuse it unseen.
void resetPeakMemory()
{
    malloc_trim(0);
    QFile clearRefs(u"/proc/self/clear_refs"_s);
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

double percentile(QList<double> values, double fraction)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(qMin(values.size() - 1, qsizetype(fraction * values.size())));
}

// Another client's small reads, one every 2 ms, each timed from when it was due to its answer.
class Prober : public QObject {
public:
    explicit Prober(DocumentEngine &engine) : m_engine(engine)
    {
        m_timer.setInterval(2);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 due = m_lastDue < 0 ? m_clock.nsecsElapsed() : m_lastDue + 2'000'000;
            m_engine.get(Caller::server(), u"studios/"_s % kStudio % u"/members/"_s % kMember);
            m_waits.append((m_clock.nsecsElapsed() - due) / 1e6);
            m_lastDue = m_clock.nsecsElapsed();
        });
    }
    void start()
    {
        m_waits.clear();
        m_lastDue = -1;
        m_clock.start();
        m_timer.start();
    }
    QList<double> stop()
    {
        m_timer.stop();
        return m_waits;
    }

private:
    DocumentEngine &m_engine;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastDue = -1;
    QList<double> m_waits;
};

QCoro::Task<void> runExport(ServerCore &core, std::optional<QString> &error, bool &done)
{
    const Caller member = Caller::user(kMember, {}, {{u"studioId"_s, kStudio}});
    const QVariantMap request{{u"studioId"_s, kStudio}, {u"companyId"_s, kCompany}, {u"period"_s, u"2025-03"_s},
                              {u"format"_s, u"csv"_s}};
    try {
        QCoro::Task<QVariantMap> call = core.functions().callAsync(core.functionContext(member), u"studioExport"_s, request);
        co_await std::move(call);
    } catch (const std::exception &failure) {
        error = QString::fromUtf8(failure.what());
    }
    done = true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({u"employees"_s, u"Employees of the company."_s, u"n"_s, u"300"_s});
    parser.process(app);
    const int employees = qMax(1, parser.value(u"employees"_s).toInt());
    QTextStream out(stdout);

    QTemporaryDir dir;
    ServerCore core(dir.path());
    const int sessions = seedSessions(core.documents(), employees);
    seedStudio(core.documents());
    out << "sessions in the month: " << sessions << " of " << employees << " employees\n";

    // The baseline: the month's sessions in one query, decoded.
    QuerySpec month;
    month.collectionPath = u"workSessions"_s;
    const FieldPath end = FieldPath::fromDotted(u"endTimestampLocal"_s);
    month.filter = Filter::andOf(
        {Filter::field(u"companyId"_s, FilterOp::Equal, kCompany), Filter::field(u"status"_s, FilterOp::Equal, u"completed"_s),
         Filter::field(end, FilterOp::GreaterOrEqual, stamp(QDateTime(QDate(kYear, kMonth, 1), QTime(0, 0), Qt::UTC))),
         Filter::field(end, FilterOp::Less, stamp(QDateTime(QDate(kYear, kMonth + 1, 1), QTime(0, 0), Qt::UTC)))});
    QElapsedTimer clock;
    clock.start();
    const qsizetype read = core.documents().queryUnchecked(month).size();
    const double baselineMs = clock.nsecsElapsed() / 1e6;

    Prober prober(core.documents());
    QEventLoop loop;
    prober.start();
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    const QList<double> idle = prober.stop();

    resetPeakMemory();
    const qint64 residentBefore = statusKiB("VmRSS:");
    std::optional<QString> error;
    bool done = false;
    prober.start();
    clock.restart();
    runExport(core, error, done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double exportMs = clock.nsecsElapsed() / 1e6;
    const QList<double> during = prober.stop();
    const qint64 peakGrowthKiB = statusKiB("VmHWM:") - residentBefore;

    if (error) {
        out << "export failed: " << *error << "\n";
        return 1;
    }
    out << Qt::fixed << qSetRealNumberPrecision(1);
    out << "baseline, one query of " << read << " sessions: " << baselineMs << " ms\n";
    out << "studioExport:                       " << exportMs << " ms  (target < 2000 ms)  ratio to baseline "
        << qSetRealNumberPrecision(2) << exportMs / baselineMs << qSetRealNumberPrecision(1) << "\n";
    out << "peak memory growth:                 " << peakGrowthKiB / 1024.0 << " MiB  (target < 100 MiB)\n";
    out << "another client's read, p99 idle:    " << percentile(idle, 0.99) << " ms over " << idle.size() << " reads\n";
    out << "another client's read, p99 during:  " << percentile(during, 0.99) << " ms over " << during.size()
        << " reads  ratio " << qSetRealNumberPrecision(2) << percentile(during, 0.99) / qMax(0.01, percentile(idle, 0.99))
        << "\n";
    return 0;
}
