#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace tarvio {

// One stock movement as the monthly report counts it: the product's name at the time of the
// movement, the signed amount (deliveries are negative) and when it happened.
struct ReportMovement {
    QString productName;
    qint64 quantity = 0;
    bool isDelivery = false;
    QDateTime createdAt;
};

// The pieces of one product name delivered in a month.
struct DeliveredTotal {
    QString productName;
    qint64 pieces = 0;
    bool operator==(const DeliveredTotal &) const = default;
};

// What the PDF of a month shows and the name it is saved under.
struct MonthlyReport {
    QString heading;
    QString subheading;
    QStringList lines;
    QString fileName;
};

namespace monthly_report {

// [local midnight of day 1, local midnight of day 1 of the next month).
struct MonthRange {
    QDateTime start;
    QDateTime end;
    bool contains(const QDateTime &instant) const { return instant >= start && instant < end; }
};
MonthRange monthOf(const QDate &anyDay);

// The deliveries of the month summed per product name, each name where its first delivery of
// the month puts it; additions and movements outside the month do not count.
QList<DeliveredTotal> deliveredPerProduct(QList<ReportMovement> movements, const MonthRange &month);

// "report_prodotti_campione_3_2025.pdf" and "Report Rappresentanza - Prodotti mancanti 3/2025".
QString fileName(const QDate &anyDay);
QString heading(const QDate &anyDay);
// "Nome: 5 pz", one per total, in order.
QStringList lines(const QList<DeliveredTotal> &totals);

// Empty lines when nothing was delivered: such a month has no report.
MonthlyReport build(const QDate &anyDay, const QList<DeliveredTotal> &totals);

} // namespace monthly_report

} // namespace tarvio
