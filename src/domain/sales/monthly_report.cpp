/*
 * Turns product totals into the finished texts of a report, without fetching or drawing anything.
 * build sorts a copy of the totals by name, then has heading, lines and fileName make the parts.
 * Only the month and year of the day passed in matter.
 */
#include "domain/sales/monthly_report.h"

#include <QCollator>

#include <algorithm>

namespace tarvio::monthly_report {

using namespace Qt::StringLiterals;

QString fileName(const QDate &anyDay)
{
    // The month is not padded but the year is filled to four digits: March 2025 gives "3_2025".
    return u"report_prodotti_campione_%1_%2.pdf"_s.arg(anyDay.month()).arg(anyDay.year(), 4, 10, QChar(u'0'));
}

QString heading(const QDate &anyDay)
{
    return u"Report Rappresentanza - Prodotti mancanti %1/%2"_s.arg(anyDay.month())
        .arg(anyDay.year(), 4, 10, QChar(u'0'));
}

QStringList lines(const QList<MissingProduct> &totals)
{
    QStringList result;
    result.reserve(totals.size());
    for (const MissingProduct &total : totals)
        result.append(total.name + u": "_s + QString::number(total.quantity) + u" pz"_s);
    return result;
}

MonthlyReport build(const QDate &anyDay, const QList<MissingProduct> &totals)
{
    // Whoever reorders looks a product up by its name: the lines go as a catalogue does, in
    // Italian order, case aside, "Prodotto 9" before "Prodotto 10".
    QCollator collator(QLocale(QLocale::Italian, QLocale::Italy));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    QList<MissingProduct> byName = totals;
    // Stable, so names the collator holds equal, such as "Vino" and "vino", keep their order in
    // the totals.
    std::stable_sort(byName.begin(), byName.end(), [&collator](const MissingProduct &a, const MissingProduct &b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return {heading(anyDay), u"Prodotti da riordinare:"_s, lines(byName), fileName(anyDay)};
}

} // namespace tarvio::monthly_report
