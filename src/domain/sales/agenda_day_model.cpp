/*
 * Serves one day's visits to a Qt view as a flat list. setVisits swaps the whole list in a model
 * reset, and data makes the time and product texts from the stored visit whenever a view asks for
 * them.
 */
#include "domain/sales/agenda_day_model.h"

#include "domain/sales/agenda_calendar.h"

namespace tarvio {

AgendaDayModel::AgendaDayModel(QObject *parent) : QAbstractListModel(parent) {}

void AgendaDayModel::setVisits(QList<AgendaVisit> visits)
{
    beginResetModel();
    m_visits = std::move(visits);
    endResetModel();
}

int AgendaDayModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_visits.size());
}

QVariant AgendaDayModel::data(const QModelIndex &index, int role) const
{
    // Refuses rows outside the list and indexes of other models, so at() below gets a row in
    // range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const AgendaVisit &visit = m_visits.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return visit.clientName;
    case TimeRole:
        return agenda_calendar::formatTime(visit.date);
    case NotesRole:
        return visit.notes;
    case DeliveredLinesRole:
        return agenda_days::deliveredLinesText(visit.deliveredLines);
    case AppointmentIdRole:
        return visit.appointmentId;
    default:
        return {};
    }
}

} // namespace tarvio
