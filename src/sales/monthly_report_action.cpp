/*
 * Reads the month's totals, turns them into a PDF and passes it to the saver, then reports one
 * outcome. Results are gathered in failure, empty and savedAt, and told after the try block, so a
 * single check of the widget covers them all.
 */
#include "sales/monthly_report_action.h"

#include "domain/company/user_message.h"
#include "domain/sales/monthly_report_pdf.h"
#include "platform/file_saver.h"

#include <QPointer>
#include <QWidget>

namespace tarvio {

using namespace Qt::StringLiterals;

QCoro::Task<void> generateMonthlyReport(QWidget *context, FileSaver &saver, QDate today, MonthTotalsReader read,
                                        std::function<void(const QString &)> tell)
{
    QPointer<QWidget> self(context);
    std::optional<QString> failure;
    std::optional<QString> savedAt;
    bool empty = false;
    try {
        const QList<MissingProduct> totals = co_await read(today);
        empty = totals.isEmpty();
        if (!empty) {
            const MonthlyReport report = monthly_report::build(today, totals);
            QByteArray pdf = monthlyReportPdf(report);
            const QString extension = u"pdf"_s;
            const QString mimeType = u"application/pdf"_s;
            // Taken from the guarded pointer after the read, so a widget destroyed meanwhile gives
            // null instead of a dangling pointer.
            QWidget *parent = self.data();
            savedAt = co_await saver.saveFile(parent, report.fileName, std::move(pdf), extension, mimeType);
        }
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    // Nothing is told once the widget is gone, even if the file was saved.
    if (!self)
        co_return;
    // With no failure, totals present and no savedAt, no branch applies: that is the cancelled
    // save.
    if (failure)
        tell(u"Errore nella generazione del report: "_s + *failure);
    else if (empty)
        tell(u"Nessun prodotto mancante per questo mese."_s);
    else if (savedAt)
        tell(u"Report generato con successo: salvato in "_s + *savedAt);
}

} // namespace tarvio
