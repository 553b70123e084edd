#pragma once

#include "domain/sales/sales_records.h"

#include <QWidget>

namespace tarvio {

// "Storico Consegne - " and the client's name: one card per appointment (date, notes and the
// products delivered, by the name stored with each line), or "Nessun appuntamento trovato per
// questo cliente.", and "Chiudi". Shows the appointments it is given and follows no change.
class ClientHistoryView : public QWidget {
    Q_OBJECT
public:
    ClientHistoryView(const Client &client, const QList<Appointment> &history, QWidget *parent = nullptr);
};

} // namespace tarvio
