#pragma once

#include "domain/company/user_message.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>

class QWidget;

namespace tarvio {

class BusyButton;
class NoticeBox;

// How a dialog's save shows its end. Name it in a local before awaiting the save: GCC 12
// destroys an aggregate made inside a co_await expression twice.
struct SaveShown {
    // The words before a thrown failure's userMessage (read with `words`).
    QString failurePrefix = QStringLiteral("Errore: ");
    OtherErrorWords words = OtherErrorWords::Prefixed;
    // The dialog's own notice box, where a failure is shown; a message bar over the dialog when none.
    NoticeBox *notice = nullptr;
    // What the dialog is closed with once the save succeeded.
    QVariant closedWith = true;
    // Told once the save ended, saved or not, while the dialog is still open.
    std::function<void(bool saved)> finished;
};

// The save of a form dialog or sheet. Nothing happens while `button` is busy, so a second press
// makes no second record. Else `button` is busy while `save` runs; a failure's message is shown
// as `shown` says and the dialog stays with what was typed; `finished` is told; and the dialog
// closes once the save succeeded (the message of a success is the caller's to show). Nothing
// touches the dialog when it was closed meanwhile. Completes with whether the save succeeded.
QCoro::Task<bool> saveAndClose(QWidget *dialog, BusyButton *button, std::function<QCoro::Task<Outcome>()> save,
                               SaveShown shown = {});

// The same for a write that throws its failure, which then reads `failurePrefix` and its userMessage.
QCoro::Task<bool> saveAndClose(QWidget *dialog, BusyButton *button, std::function<QCoro::Task<void>()> write,
                               SaveShown shown = {});

} // namespace tarvio
