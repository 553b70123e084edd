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

ReportMovement delivery(const QString &name, qint64 pieces, const QDateTime &at)
{
    return {name, -pieces, true, at};
}

ReportMovement addition(const QString &name, qint64 pieces, const QDateTime &at)
{
    return {name, pieces, false, at};
}

QDateTime at(int year, int month, int day, int hour = 12, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

// The text of every page, through poppler's pdftotext; pages are separated by form feeds.
QString pdfText(const QByteArray &pdf)
{
    const QString tool = QStandardPaths::findExecutable(u"pdftotext"_s);
    if (tool.isEmpty()) {
        qWarning("pdftotext is missing: scripts/setup installs poppler-utils");
        return {};
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(u"report.pdf"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        return {};
    file.close();
    QProcess process;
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
        if (!lines.isEmpty())
            pages.append(lines);
    }
    return pages;
}

} // namespace

// Runs with TZ=Europe/Rome, so that months begin at a local midnight that is not UTC's.
class TestMonthlyReport : public QObject {
    Q_OBJECT

private slots:
    void monthBoundaries_data();
    void monthBoundaries();
    void sumsDeliveriesPerName();
    void nameAndHeading_data();
    void nameAndHeading();
    void emptyMonthHasNoLines();
    void pdfHoldsEveryLineInOrder_data();
    void pdfHoldsEveryLineInOrder();
};

void TestMonthlyReport::monthBoundaries_data()
{
    QTest::addColumn<QDate>("month");
    QTest::addColumn<QDateTime>("deliveredAt");
    QTest::addColumn<bool>("counted");

    QTest::newRow("23:59 of the last day of February, in March") << QDate(2025, 3, 10) << at(2025, 2, 28, 23, 59) << false;
    QTest::newRow("23:59 of the last day, in its own month") << QDate(2025, 2, 1) << at(2025, 2, 28, 23, 59) << true;
    QTest::newRow("midnight of the 1st") << QDate(2025, 3, 31) << at(2025, 3, 1, 0, 0) << true;
    QTest::newRow("midnight of the next 1st") << QDate(2025, 3, 31) << at(2025, 4, 1, 0, 0) << false;
    QTest::newRow("December ends at the new year") << QDate(2026, 12, 5) << at(2026, 12, 31, 23, 59) << true;
    QTest::newRow("new year's midnight is January's") << QDate(2026, 12, 5) << at(2027, 1, 1, 0, 0) << false;
    // 23:30 on 31 March is already 1 April in UTC: the local clock decides.
    QTest::newRow("late on the last day, after UTC's midnight") << QDate(2026, 3, 1) << at(2026, 3, 31, 23, 30) << true;
    QTest::newRow("early on the 1st, before UTC's midnight") << QDate(2026, 3, 1) << at(2026, 4, 1, 0, 30) << false;
}

void TestMonthlyReport::monthBoundaries()
{
    QFETCH(QDate, month);
    QFETCH(QDateTime, deliveredAt);
    QFETCH(bool, counted);

    const auto totals =
        monthly_report::deliveredPerProduct({delivery(u"Crema"_s, 4, deliveredAt)}, monthly_report::monthOf(month));
    const QList<DeliveredTotal> expected =
        counted ? QList<DeliveredTotal>{{u"Crema"_s, 4}} : QList<DeliveredTotal>{};
    QCOMPARE(totals, expected);
}

void TestMonthlyReport::sumsDeliveriesPerName()
{
    const QList<ReportMovement> movements = {
        // Read newest first, as a careless caller might: the first delivery in time still leads.
        delivery(u"Siero"_s, 1, at(2025, 3, 20)),
        delivery(u"Crema"_s, 3, at(2025, 3, 9)),
        addition(u"Balsamo"_s, 50, at(2025, 3, 8)),
        delivery(u"Crema"_s, 2, at(2025, 3, 5)),
        delivery(u"Siero"_s, 7, at(2025, 2, 27)),
        delivery(u"crema"_s, 1, at(2025, 3, 6)),
    };
    const auto totals = monthly_report::deliveredPerProduct(movements, monthly_report::monthOf(QDate(2025, 3, 1)));
    QCOMPARE(totals, (QList<DeliveredTotal>{{u"Crema"_s, 5}, {u"crema"_s, 1}, {u"Siero"_s, 1}}));
    QCOMPARE(monthly_report::lines(totals), (QStringList{u"Crema: 5 pz"_s, u"crema: 1 pz"_s, u"Siero: 1 pz"_s}));
}

void TestMonthlyReport::nameAndHeading_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("heading");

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
}

void TestMonthlyReport::emptyMonthHasNoLines()
{
    const QList<ReportMovement> onlyAdditionsAndOtherMonths = {
        addition(u"Crema"_s, 10, at(2025, 3, 2)),
        delivery(u"Crema"_s, 2, at(2025, 4, 2)),
    };
    const auto totals =
        monthly_report::deliveredPerProduct(onlyAdditionsAndOtherMonths, monthly_report::monthOf(QDate(2025, 3, 1)));
    QVERIFY(totals.isEmpty());
    QVERIFY(monthly_report::build(QDate(2025, 3, 1), totals).lines.isEmpty());
}

void TestMonthlyReport::pdfHoldsEveryLineInOrder_data()
{
    QTest::addColumn<QList<DeliveredTotal>>("totals");
    QTest::addColumn<int>("minimumPages");

    QTest::newRow("one line") << QList<DeliveredTotal>{{u"Crema idratante àèìòù"_s, 5}} << 1;
    QList<DeliveredTotal> many;
    for (int i = 0; i < 200; ++i)
        many.append({u"Prodotto %1"_s.arg(i, 3, 10, QChar(u'0')), i + 1});
    QTest::newRow("200 lines over several pages") << many << 4;
}

void TestMonthlyReport::pdfHoldsEveryLineInOrder()
{
    QFETCH(QList<DeliveredTotal>, totals);
    QFETCH(int, minimumPages);

    const MonthlyReport report = monthly_report::build(QDate(2025, 3, 1), totals);
    const QByteArray pdf = monthlyReportPdf(report);
    QVERIFY(pdf.startsWith("%PDF-"));
    const QList<QStringList> pages = pagesOf(pdf);
    QVERIFY2(pages.size() >= minimumPages, qPrintable(QString::number(pages.size())));

    QStringList read;
    for (const QStringList &page : pages)
        read += page;
    // The heading may wrap; every product is a line of its own, in order.
    QVERIFY(read.size() > report.lines.size());
    const qsizetype headLines = read.size() - report.lines.size();
    QCOMPARE(read.first(headLines).join(u' '), report.heading + u' ' + report.subheading);
    QCOMPARE(read.sliced(headLines), report.lines);
}

QTEST_MAIN(TestMonthlyReport)
#include "tst_monthly_report.moc"
