/*
 * Checks the monthly report of products to reorder, first as plain data (file name, headings,
 * sorted lines) and then as a finished PDF. For the PDF, the report is built, rendered to bytes,
 * turned back into text by an external tool and split into pages and lines, which must match the
 * report's own lines. Page and line breaks are not fixed by the tests, so headings are joined
 * again before they are compared.
 */
#include "domain/sales/monthly_report.h"
#include "domain/sales/monthly_report_pdf.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// The text of every page, through poppler's pdftotext; pages are separated by form feeds.
QString pdfText(const QByteArray &pdf)
{
    const QString tool = QStandardPaths::findExecutable(u"pdftotext"_s);
    // Every failure in this helper returns an empty text. That yields no pages, so the page count
    // check in the PDF test fails and the test does not pass without having read anything.
    if (tool.isEmpty()) {
        qWarning("pdftotext is missing: scripts/setup installs poppler-utils");
        return {};
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(u"report.pdf"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        return {};
    // Closing flushes the buffered bytes to disk; the tool started next would otherwise risk
    // reading an incomplete file.
    file.close();
    QProcess process;
    // The final dash sends the text to standard output, where it is read as UTF-8 to match the
    // requested encoding.
    process.start(tool, {u"-enc"_s, u"UTF-8"_s, path, u"-"_s});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The non-empty text lines of the PDF in reading order, page by page.
QList<QStringList> pagesOf(const QByteArray &pdf)
{
    QList<QStringList> pages;
    const QStringList texts = pdfText(pdf).split(u'\f');
    for (const QString &text : texts) {
        QStringList lines;
        for (const QString &line : text.split(u'\n')) {
            if (!line.trimmed().isEmpty())
                lines.append(line.trimmed());
        }
        // The form feed after the last page leaves an empty piece when the text is split, which
        // must not count as a page.
        if (!lines.isEmpty())
            pages.append(lines);
    }
    return pages;
}

} // namespace

class TestMonthlyReport : public QObject {
    Q_OBJECT

private slots:
    void nameAndHeading_data();
    void nameAndHeading();
    void emptyMonthHasNoLines();
    void linesFollowTheNames();
    void pdfHoldsEveryLineInOrder_data();
    void pdfHoldsEveryLineInOrder();
};

void TestMonthlyReport::nameAndHeading_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("heading");

    // Only the month and year of the day matter, and the month has no leading zero: 17 March 2025
    // gives 3_2025.
    QTest::newRow("March") << QDate(2025, 3, 17) << u"report_prodotti_campione_3_2025.pdf"_s
                           << u"Report Rappresentanza - Prodotti mancanti 3/2025"_s;
    QTest::newRow("December") << QDate(2026, 12, 31) << u"report_prodotti_campione_12_2026.pdf"_s
                              << u"Report Rappresentanza - Prodotti mancanti 12/2026"_s;
}

void TestMonthlyReport::nameAndHeading()
{
    QFETCH(QDate, day);
    QFETCH(QString, fileName);
    QFETCH(QString, heading);

    const MonthlyReport report = monthly_report::build(day, {{u"Crema"_s, 2}});
    QCOMPARE(report.fileName, fileName);
    QCOMPARE(report.heading, heading);
    QCOMPARE(report.subheading, u"Prodotti da riordinare:"_s);
    QCOMPARE(report.lines, QStringList{u"Crema: 2 pz"_s});
    // Names that differ only in case are separate products and keep their own totals.
    QCOMPARE(monthly_report::lines({{u"Crema"_s, 5}, {u"crema"_s, 1}}), (QStringList{u"Crema: 5 pz"_s, u"crema: 1 pz"_s}));
}

void TestMonthlyReport::emptyMonthHasNoLines()
{
    QVERIFY(monthly_report::build(QDate(2025, 3, 1), {}).lines.isEmpty());
}

void TestMonthlyReport::linesFollowTheNames()
{
    // The expected order is that of a reader, not of character codes: case is ignored, À sorts
    // with A, and 9 comes before 10. Sorting by code would put crema after Siero and Àmbra last.
    const QList<MissingProduct> byFirstDelivery{
        {u"Siero"_s, 1}, {u"crema"_s, 2}, {u"Prodotto 10"_s, 3}, {u"Àmbra"_s, 4}, {u"Balsamo"_s, 5}, {u"Prodotto 9"_s, 6}};
    QCOMPARE(monthly_report::build(QDate(2025, 3, 1), byFirstDelivery).lines,
             (QStringList{u"Àmbra: 4 pz"_s, u"Balsamo: 5 pz"_s, u"crema: 2 pz"_s, u"Prodotto 9: 6 pz"_s,
                          u"Prodotto 10: 3 pz"_s, u"Siero: 1 pz"_s}));
}

void TestMonthlyReport::pdfHoldsEveryLineInOrder_data()
{
    QTest::addColumn<QList<MissingProduct>>("totals");
    QTest::addColumn<int>("minimumPages");

    QTest::newRow("one line") << QList<MissingProduct>{{u"Crema idratante àèìòù"_s, 5}} << 1;
    QList<MissingProduct> many;
    // Numbers are padded to three digits, from 000 to 199, so the list is already in the order the
    // report gives it. Quantities run from 1 to 200, which makes each line unique.
    for (int i = 0; i < 200; ++i)
        many.append({u"Prodotto %1"_s.arg(i, 3, 10, QChar(u'0')), i + 1});
    QTest::newRow("200 lines over several pages") << many << 4;
}

void TestMonthlyReport::pdfHoldsEveryLineInOrder()
{
    QFETCH(QList<MissingProduct>, totals);
    QFETCH(int, minimumPages);

    const MonthlyReport report = monthly_report::build(QDate(2025, 3, 1), totals);
    const QByteArray pdf = monthlyReportPdf(report);
    QVERIFY(pdf.startsWith("%PDF-"));
    const QList<QStringList> pages = pagesOf(pdf);
    QVERIFY2(pages.size() >= minimumPages, qPrintable(QString::number(pages.size())));

    QStringList read;
    for (qsizetype index = 0; index < pages.size(); ++index) {
        // Every later page says what it continues.
        if (index > 0) {
            // The running heading, wrapped or not.
            const QString running = report.heading + u" (segue)"_s;
            qsizetype headLines = 1;
            // Lines are added until the joined text is as long as the heading. The March heading
            // with its suffix has 56 characters: if it wraps before the suffix, the first line
            // holds 48, so a second is joined and 48 + 1 + 7 gives 56.
            while (headLines < pages.at(index).size()
                   && pages.at(index).first(headLines).join(u' ').size() < running.size())
                ++headLines;
            QCOMPARE(pages.at(index).first(headLines).join(u' '), running);
            read += pages.at(index).sliced(headLines);
        } else {
            read += pages.at(index);
        }
    }
    // The heading may wrap; every product is a line of its own, in order.
    QVERIFY(read.size() > report.lines.size());
    // Whatever exceeds the number of products must be heading. A lost, extra or wrapped product
    // line changes this count, and the comparisons below then fail.
    const qsizetype headLines = read.size() - report.lines.size();
    QCOMPARE(read.first(headLines).join(u' '), report.heading + u' ' + report.subheading);
    QCOMPARE(read.sliced(headLines), report.lines);
}

// Unlike the guiless main, this one can create a GUI application object, which Qt needs for fonts
// and text layout.
QTEST_MAIN(TestMonthlyReport)
#include "tst_monthly_report.moc"
