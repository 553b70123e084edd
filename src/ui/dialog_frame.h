#pragma once

#include <QCoroTask>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace tarvio {

class BusyButton;

// The bold title at the top of a dialog, named "dialogTitle".
QLabel *dialogTitle(const QString &text, QWidget *parent);

// The "Annulla" button of a dialog: it closes the dialog that holds `dialog` without a result.
QPushButton *dialogCancelButton(QWidget *dialog);

// The title, the content and the "Annulla" / save row of a form dialog.
struct DialogFrame {
    QWidget *root;
    QVBoxLayout *content;
    QPushButton *cancel;
    BusyButton *save;
};
DialogFrame buildDialogFrame(const QString &title, const QString &saveLabel, QWidget *parent);

// The save of a form dialog: `button` busy while `write` runs, "Errore: " and the failure in a
// message bar, then `finished`, and the dialog closed once the write succeeded. Nothing touches
// the dialog when it was closed meanwhile.
QCoro::Task<void> saveAndClose(QWidget *dialog, BusyButton *button, std::function<QCoro::Task<void>()> write,
                               std::function<void()> finished);

} // namespace tarvio
