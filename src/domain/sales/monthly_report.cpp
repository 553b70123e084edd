#include "domain/sales/monthly_report.h"

#include <QHash>

#include <algorithm>
#include <cstdlib>

namespace tarvio::monthly_report {

using namespace Qt::StringLiterals;

MonthRange monthOf(const QDate &anyDay)
{
    const QDate first(anyDay.year(), anyDay.month(), 1);
    return {first.startOfDay(), first.addMonths(1).startOfDay()};
}

QList<DeliveredTotal> deliveredPerProduct(QList<ReportMovement> movements, const MonthRange &month)
{
    // The order of first delivery is the order in time, whatever order the caller read them in.
    std::stable_sort(movements.begin(), movements.end(),
                     [](const ReportMovement &a, const ReportMovement &b) { return a.createdAt < b.createdAt; });
    QList<DeliveredTotal> totals;
    QHash<QString, qsizetype> indexByName;
    for (const ReportMovement &movement : std::as_const(movements)) {
        if (!movement.isDelivery || !month.contains(movement.createdAt))
            continue;
        const auto found = indexByName.constFind(movement.productName);
        if (found == indexByName.cend()) {
            indexByName.insert(movement.productName, totals.size());
            totals.append({movement.productName, std::llabs(movement.quantity)});
        } else {
            totals[*found].pieces += std::llabs(movement.quantity);
        }
    }
    return totals;
}

QString fileName(const QDate &anyDay)
{
    return u"report_prodotti_campione_%1_%2.pdf"_s.arg(anyDay.month()).arg(anyDay.year(), 4, 10, QChar(u'0'));
}

QString heading(const QDate &anyDay)
{
    return u"Report Rappresentanza - Prodotti mancanti %1/%2"_s.arg(anyDay.month())
        .arg(anyDay.year(), 4, 10, QChar(u'0'));
}

QStringList lines(const QList<DeliveredTotal> &totals)
{
    QStringList result;
    result.reserve(totals.size());
    for (const DeliveredTotal &total : totals)
        result.append(total.productName + u": "_s + QString::number(total.pieces) + u" pz"_s);
    return result;
}

MonthlyReport build(const QDate &anyDay, const QList<DeliveredTotal> &totals)
{
    return {heading(anyDay), u"Prodotti da riordinare:"_s, lines(totals), fileName(anyDay)};
}

} // namespace tarvio::monthly_report
