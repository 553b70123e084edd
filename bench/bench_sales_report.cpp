// The monthly field-sales report of a busy month: 3,000 deliveries of 200 products summed per
// product and written as a multi-page PDF, next to the same lines laid out and printed by Qt's
// own rich-text document into the same kind of PDF writer. Prints the medians of several rounds.
//   build-release/bench/bench_sales_report [rounds]

#include "domain/sales/monthly_report.h"
#include "domain/sales/monthly_report_pdf.h"
#include "domain/sales/sales_records.h"
#include "domain/sales/warehouse_service.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// With 200 products the 3,000 deliveries come to exactly 15 per product, and main expects one
// report line for each product. Changing either constant changes both figures.
constexpr int kDeliveries = 3000;
constexpr int kProducts = 200;

// The month's ledger as the warehouse service reads it, oldest first: the stock added on the
// 1st, then the deliveries spread over the month.
QList<WarehouseEntry> monthOfEntries(const QDate &month)
{
    QList<WarehouseEntry> entries;
    entries.reserve(kDeliveries + kProducts);
    const QDateTime start = month.startOfDay();
    // The sign of the change chooses the type: above zero is an addition, anything else a
    // delivery. The quantity keeps its sign, so deliveries are stored as negative numbers.
    const auto entry = [](int product, int change, const QDateTime &at) {
        WarehouseEntry made;
        made.id = newSalesId();
        made.productId = u"p%1"_s.arg(product);
        made.product.id = made.productId;
        made.product.name = u"Prodotto campione %1"_s.arg(product);
        made.quantity = change;
        made.type = change > 0 ? WarehouseEntryType::Addition : WarehouseEntryType::Delivery;
        made.createdAt = at;
        return made;
    };
    for (int i = 0; i < kProducts; ++i)
        entries.append(entry(i, 500, start.addSecs(60 * i)));
    // Taken between two local midnights. For November's 30 days it is 2,592,000 s, so deliveries
    // fall 864 s apart, the last one still inside the month.
    const qint64 span = start.secsTo(month.addMonths(1).startOfDay());
    // 7 and 200 share no factor, so 200 deliveries in a row touch every product once. Since 200 is
    // a multiple of 5, a product always gets the same quantity: product 7 (i = 1, 201, ...) loses
    // 2 fifteen times, 30 of its 500. The most a product loses is 75, so stock stays positive.
    for (int i = 0; i < kDeliveries; ++i)
        entries.append(entry((i * 7) % kProducts, -(1 + i % 5), start.addSecs(span * i / kDeliveries)));
    return entries;
}

QByteArray richTextPdf(const MonthlyReport &report)
{
    QString html = u"<h1>"_s + report.heading.toHtmlEscaped() + u"</h1><p><b>"_s + report.subheading + u"</b></p><ul>"_s;
    for (const QString &line : report.lines)
        html += u"<li>"_s + line.toHtmlEscaped() + u"</li>"_s;
    html += u"</ul>"_s;
    // Declared before the buffer and the writer, which both write into it, so it outlives them.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(300);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                     QPageLayout::Millimeter));
    QTextDocument document;
    document.setHtml(html);
    // Printing ends its painter before it returns, which completes the PDF, so the bytes are whole
    // although the writer is still alive.
    document.print(&writer);
    return bytes;
}

// Sorts its own copy, leaving the caller's rounds in order. An even count gives the upper middle
// value (index 2 of 4); the list must not be empty.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Text that is no number reads as 0 and is raised to 1, so the medians always have a value.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QDate month(2026, 11, 1);
    const QList<WarehouseEntry> entries = monthOfEntries(month);

    QList<double> reportMs;
    QList<double> baselineMs;
    qsizetype pages = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        // Summing, building and PDF writing are all timed; making the ledger is not.
        const QList<MissingProduct> totals = WarehouseService::missingProducts(entries);
        const MonthlyReport report = monthly_report::build(month, totals);
        const QByteArray pdf = monthlyReportPdf(report);
        reportMs.append(clock.nsecsElapsed() / 1e6);
        // The character after "Page" keeps the "/Type /Pages" tree nodes out of the count.
        pages = pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page ");

        clock.restart();
        // Gets the finished report, so the baseline pays for layout and printing but not for the
        // summing.
        const QByteArray baseline = richTextPdf(report);
        baselineMs.append(clock.nsecsElapsed() / 1e6);
        // Checked outside both timings: an empty PDF or a missing product line ends the run before
        // any figure is printed.
        if (pdf.isEmpty() || baseline.isEmpty() || report.lines.size() != kProducts)
            return 1;
    }
    const double report = median(reportMs);
    const double baseline = median(baselineMs);
    std::printf("monthly report, %d deliveries of %d products (%lld PDF pages)\n", kDeliveries, kProducts,
                static_cast<long long>(pages));
    std::printf("  totals + PDF           %8.1f ms (target < 1000 ms)\n", report);
    std::printf("  rich-text PDF baseline %8.1f ms\n", baseline);
    std::printf("  ratio report/baseline  %8.2f\n", report / baseline);
    return 0;
}
