#pragma once

#include "domain/sales/appointment_form.h"
#include "domain/sales/sales_choices.h"

#include <QCoroTask>
#include <QHash>
#include <QList>

#include <functional>

class QWidget;

namespace tarvio {

// What the appointment sheet starts from and how it saves.
struct AppointmentSheetInput {
    bool editing = false;
    // In name order; the drop-downs offer them as they are when the sheet opens.
    QList<ClientChoice> clients;
    QList<ProductChoice> products;
    // Products of the edited lines that no longer exist: their stored names, by id. Such a row
    // keeps its product and shows it as a placeholder entry.
    QHash<QString, QString> goneProducts;
    AppointmentForm form;
    // Whether the chosen client still exists when the user saves.
    std::function<bool(const QString &clientId)> clientExists;
    std::function<QCoro::Task<void>(AppointmentForm)> save;
};

// "Nuovo appuntamento" / "Modifica appuntamento" as a bottom sheet. The save button is disabled
// while its save runs; a refused or failed save keeps the sheet open with what was typed. True
// once saved, when the sheet closes.
QCoro::Task<bool> showAppointmentSheet(QWidget *context, AppointmentSheetInput input);

// A dialog with a 24-hour time field, "Annulla" and "OK"; none when cancelled.
QCoro::Task<std::optional<QTime>> pickTime(QWidget *context, QTime initial);

} // namespace tarvio
