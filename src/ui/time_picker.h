#pragma once

#include <QCoroTask>
#include <QTime>

#include <optional>

class QWidget;

namespace tarvio {

// A dialog with the hour and minute of a 24-hour clock, starting at `initial`, "Annulla" and
// "OK", named "timePickerDialog" (its edit "timePickerEdit"); none when cancelled or dismissed.
QCoro::Task<std::optional<QTime>> pickTime(QWidget *context, QTime initial);

} // namespace tarvio
