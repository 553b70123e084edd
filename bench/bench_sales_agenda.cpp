// The appointments tab with 500 visits in one week: the time to the first painted frame of the
// tab (the weekly and daily agendas and the list of every visit), and of a move to the next week
// and back, next to a plain list widget painting the same 500 rows. Medians of several rounds, as
// wall-clock time and as the main thread's processor time, which a loaded machine disturbs less.
//   build-release/bench/bench_sales_agenda [visits] [rounds]

#include "domain/sales/agenda_days.h"
#include "sales/agenda_cards.h"
#include "sales/appointments_tab.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

QList<AgendaVisit> weekOfVisits(const QDate &monday, int count)
{
    QList<AgendaVisit> visits;
    visits.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QDateTime when(monday.addDays(i % 7), QTime(8 + (i / 7) % 11, (i * 5) % 60));
        visits.append({u"a%1"_s.arg(i), when, u"Cliente %1"_s.arg(i % 25), u"Note della visita %1"_s.arg(i), 1 + i % 3,
                       u"Crema (2 pz), Siero (1 pz)"_s});
    }
    return visits;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Wall-clock and processor time since it was started.
struct Stopwatch {
    QElapsedTimer wall;
    double cpuStart = 0;

    void restart()
    {
        wall.start();
        cpuStart = threadCpuMs();
    }
    double wallMs() const { return wall.nsecsElapsed() / 1e6; }
    double cpuMs() const { return threadCpuMs() - cpuStart; }
};

struct Figures {
    QList<double> wall;
    QList<double> cpu;

    void add(const Stopwatch &clock, double divisor = 1)
    {
        wall.append(clock.wallMs() / divisor);
        cpu.append(clock.cpuMs() / divisor);
    }
};

void press(QWidget *card, const QString &tip)
{
    for (QToolButton *button : card->findChildren<QToolButton *>()) {
        if (button->toolTip() == tip)
            button->click();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 500;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const QDate monday(2026, 12, 14);
    const QList<AgendaVisit> visits = weekOfVisits(monday, count);

    Figures firstFrame, weekMove, baseline;
    for (int round = 0; round < rounds; ++round) {
        Stopwatch clock;
        clock.restart();
        AppointmentsTab tab;
        tab.resize(900, 800);
        tab.setSelectedDate(QDateTime(monday.addDays(2), QTime(12, 0)));
        tab.setVisits(visits);
        tab.setLoading(false);
        tab.show();
        (void)tab.grab();
        firstFrame.add(clock);

        clock.restart();
        press(tab.weeklyAgenda(), u"Settimana successiva"_s);
        (void)tab.grab();
        press(tab.weeklyAgenda(), u"Settimana precedente"_s);
        (void)tab.grab();
        weekMove.add(clock, 2);

        clock.restart();
        QListWidget list;
        list.resize(900, 800);
        for (const AgendaVisit &visit : visits)
            list.addItem(visit.date.toString(u"HH:mm"_s) + u"  "_s + visit.clientName + u"\n"_s + visit.notes);
        list.show();
        (void)list.grab();
        baseline.add(clock);
    }
    std::printf("appointments tab, %d visits in one week (medians of %d rounds; wall ms, processor ms)\n", count, rounds);
    const auto line = [](const char *what, const Figures &figures, const char *target) {
        std::printf("  %-24s %8.1f %8.1f  %s\n", what, median(figures.wall), median(figures.cpu), target);
    };
    line("first painted frame", firstFrame, "(target < 100 ms)");
    line("week move", weekMove, "(target < 50 ms)");
    line("plain list, same rows", baseline, "");
    std::printf("  ratio first frame/list   %8.2f %8.2f\n", median(firstFrame.wall) / median(baseline.wall),
                median(firstFrame.cpu) / median(baseline.cpu));
    return 0;
}
