#pragma once

#include "domain/sales/monthly_report.h"

#include <QCoroTask>
#include <QDate>

#include <functional>

class QWidget;

namespace tarvio {

class FileSaver;

// Reads the month's delivered totals; it waits for whatever the reading needs first (the
// warehouse holder's company), so an empty answer really means an empty month.
using MonthTotalsReader = std::function<QCoro::Task<QList<MissingProduct>>(QDate month)>;

// "Genera report mensile": the month holding `today` as a PDF handed to `saver`, or the word that
// nothing was delivered. Every outcome is told through `tell`; a cancelled save tells nothing.
QCoro::Task<void> generateMonthlyReport(QWidget *context, FileSaver &saver, QDate today, MonthTotalsReader read,
                                        std::function<void(const QString &)> tell);

} // namespace tarvio
