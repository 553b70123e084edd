#pragma once

#include "domain/sales/warehouse_service.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace tarvio {

// What the PDF of a month shows and the name it is saved under.
struct MonthlyReport {
    QString heading;
    QString subheading;
    QStringList lines;
    QString fileName;
};

namespace monthly_report {

// "report_prodotti_campione_3_2025.pdf" and "Report Rappresentanza - Prodotti mancanti 3/2025".
QString fileName(const QDate &anyDay);
QString heading(const QDate &anyDay);
// "Nome: 5 pz", one per total, in order.
QStringList lines(const QList<MissingProduct> &totals);

// The lines in the order of the products' names; empty lines when nothing was delivered: such a
// month has no report.
MonthlyReport build(const QDate &anyDay, const QList<MissingProduct> &totals);

} // namespace monthly_report

} // namespace tarvio
