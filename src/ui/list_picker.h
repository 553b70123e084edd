#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>

class QWidget;

namespace tarvio {

// One row of a list picker: what it shows and the value the picker completes with.
struct PickerRow {
    QString title;
    QString subtitle;
    QVariant value;
};

// A dialog titled `title` over a list of `rows` `height` pixels high with the one action
// "Annulla". Completes with the value of the row tapped, or an invalid QVariant when the dialog
// is closed without a choice.
QCoro::Task<QVariant> pickFromList(QWidget *context, QString title, QList<PickerRow> rows, int height);

} // namespace tarvio
