#pragma once

#include <QDate>
#include <QString>

#include <QCoroTask>
#include <optional>

class QWidget;

namespace tarvio {

// "Seleziona prefisso nazionale": one row per known calling code; none when cancelled.
QCoro::Task<std::optional<QString>> selectCallingCode(QWidget *context);

// A calendar between `first` and `last`, opened on `initial` (moved into the range); none when
// cancelled.
QCoro::Task<std::optional<QDate>> pickDate(QWidget *context, QDate initial, QDate first, QDate last);

} // namespace tarvio
