#pragma once

#include "ui/dialog_save.h"

#include <QCoroTask>

#include <functional>

class QWidget;

namespace tarvio {

// How the product and client dialogs show a failed save (saveAndClose): "Errore salvataggio: "
// and the failure over the dialog.
SaveShown salesSaveShown();

// "Errore eliminazione: " and the failure, or `done`, over `context` when it is still shown.
QCoro::Task<void> deleteWithMessage(QWidget *context, std::function<QCoro::Task<void>()> remove, QString done);

} // namespace tarvio
