// The appointments tab with 500 visits in one week: the time to the first painted frame of the
// tab (the weekly and daily agendas and the list of every visit), and of a move to the next week
// and back, next to a plain list widget painting the same 500 rows. Medians of several rounds.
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

double msSince(const QElapsedTimer &clock)
{
    return clock.nsecsElapsed() / 1e6;
}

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

    QList<double> firstFrame, weekMove, baseline;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        AppointmentsTab tab;
        tab.resize(900, 800);
        tab.setSelectedDate(QDateTime(monday.addDays(2), QTime(12, 0)));
        tab.setVisits(visits);
        tab.setLoading(false);
        tab.show();
        (void)tab.grab();
        firstFrame.append(msSince(clock));

        clock.restart();
        press(tab.weeklyAgenda(), u"Settimana successiva"_s);
        (void)tab.grab();
        press(tab.weeklyAgenda(), u"Settimana precedente"_s);
        (void)tab.grab();
        weekMove.append(msSince(clock) / 2);

        clock.restart();
        QListWidget list;
        list.resize(900, 800);
        for (const AgendaVisit &visit : visits)
            list.addItem(visit.date.toString(u"HH:mm"_s) + u"  "_s + visit.clientName + u"\n"_s + visit.notes);
        list.show();
        (void)list.grab();
        baseline.append(msSince(clock));
    }
    std::printf("appointments tab, %d visits in one week (medians of %d rounds)\n", count, rounds);
    std::printf("  first painted frame      %8.1f ms (target < 100 ms)\n", median(firstFrame));
    std::printf("  week move                %8.1f ms (target < 50 ms)\n", median(weekMove));
    std::printf("  plain list, same rows    %8.1f ms\n", median(baseline));
    std::printf("  ratio first frame/list   %8.2f\n", median(firstFrame) / median(baseline));
    return 0;
}
