#pragma once

#include "domain/sales/agenda_days.h"

#include <QAbstractListModel>

namespace tarvio {

// One day of an agenda: its visits in the order given (earliest first). DisplayRole is the
// client's name.
class AgendaDayModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        // "09:05" on the local clock
        TimeRole = Qt::UserRole + 1,
        NotesRole,
        // "2 prodotti", or "—" without delivered lines
        DeliveredLinesRole,
        AppointmentIdRole,
    };

    explicit AgendaDayModel(QObject *parent = nullptr);

    void setVisits(QList<AgendaVisit> visits);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<AgendaVisit> m_visits;
};

} // namespace tarvio
