#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

namespace tarvio {

// One appointment as the agendas and the list of the appointments tab show it.
struct AgendaVisit {
    QString appointmentId;
    QDateTime date;
    QString clientName;
    QString notes;
    // Delivered lines, not pieces.
    int deliveredLines = 0;
    // "Crema (2 pz), Siero (1 pz)" or "Nessun prodotto consegnato".
    QString productsText;
};

struct AgendaDay {
    QDate date;
    QList<AgendaVisit> visits;
};

namespace agenda_days {

// Earliest first; visits at the same moment keep their order.
QList<AgendaVisit> sortedByDate(QList<AgendaVisit> visits);

// The visits on each of the seven days of the selected date's week, and on one day, from a list
// sorted by date: one pass over the list, whatever its length.
QList<AgendaDay> week(const QList<AgendaVisit> &sorted, const QDate &selected);
AgendaDay day(const QList<AgendaVisit> &sorted, const QDate &date);

// "2 prodotti", or "—" without delivered lines.
QString deliveredLinesText(int lines);

} // namespace agenda_days

} // namespace tarvio
