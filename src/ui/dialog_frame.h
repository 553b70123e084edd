#pragma once

#include <QString>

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

} // namespace tarvio
