#pragma once

#include "domain/studio/studio_records.h"

#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace tarvio {

// The frame of the studio pages' dialogs: title, fields, a red error line and the buttons.
struct StudioDialog {
    QWidget *content;
    QVBoxLayout *fields;
    QLabel *error;
    QPushButton *cancel;
    // None for a dialog that can only be closed.
    QPushButton *save;
};
StudioDialog studioDialog(const QString &name, const QString &title, bool withSave);

// A drop-down of `choices` with `current` chosen, or none when it is not among them.
QComboBox *choiceBox(const QString &name, const QList<StudioChoice> &choices, const QString &current, QWidget *parent);
// The chosen value, or `unchanged` when nothing is chosen.
QString chosenValue(const QComboBox *box, const QString &unchanged);
QLineEdit *dialogField(const QString &name, const QString &text, QWidget *parent);

} // namespace tarvio
