#pragma once

#include <QCoroTask>

#include <functional>

class QWidget;

namespace tarvio {

class BusyButton;

// The save of a field-sales dialog: `button` disabled and busy while `write` runs, so a second
// press makes no second record; the dialog closed once it succeeded, else "Errore salvataggio: "
// and the failure over the dialog, which keeps what was typed. Nothing touches the dialog when
// it was closed meanwhile.
QCoro::Task<void> saveSalesDialog(QWidget *dialog, BusyButton *button, std::function<QCoro::Task<void>()> write);

// "Errore eliminazione: " and the failure, or `done`, over `context` when it is still shown.
QCoro::Task<void> deleteWithMessage(QWidget *context, std::function<QCoro::Task<void>()> remove, QString done);

} // namespace tarvio
