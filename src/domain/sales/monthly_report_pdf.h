#pragma once

#include "domain/sales/monthly_report.h"

#include <QByteArray>

namespace tarvio {

// The report as an A4 PDF with 2 cm margins: the heading, the subheading in bold and one bullet
// line per product. Lines that do not fit continue on further pages, so none is ever lost; a
// line longer than the column wraps. Needs a QGuiApplication for the fonts.
QByteArray monthlyReportPdf(const MonthlyReport &report);

} // namespace tarvio
