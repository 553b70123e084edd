/*
 * Lays a report out as PDF pages in memory. monthlyReportPdf sets up the page, then hands each
 * text to one ColumnWriter, whose current height runs on from call to call, so the order of the
 * calls is the order on paper. Lengths are given in points or millimetres and turned into device
 * units at kResolution; the writer must have that same resolution for them to be true to size.
 */
#include "domain/sales/monthly_report_pdf.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

namespace tarvio {

namespace {

constexpr int kResolution = 300;
constexpr qreal kMarginMm = 20.0;
constexpr qreal kHeadingPoints = 24.0;
constexpr qreal kSubheadingPoints = 16.0;
constexpr qreal kBodyPoints = 12.0;
constexpr qreal kAfterHeadingPoints = 20.0;
constexpr qreal kAfterSubheadingPoints = 10.0;
constexpr qreal kBulletIndentMm = 5.0;
constexpr qreal kBulletWidthMm = 2.0;
constexpr qreal kBulletGapMm = 2.0;
constexpr qreal kAfterLineMm = 2.0;

// A point is 1/72 inch: at 300 units per inch, 24 points are 100 units.
qreal fromPoints(qreal points)
{
    return points * kResolution / 72.0;
}

// An inch is 25.4 mm: at 300 units per inch, 2 mm are about 23.6 units.
qreal fromMm(qreal mm)
{
    return mm * kResolution / 25.4;
}

// The size stays in points, since the font is resolved against the device it is drawn on; passing
// it through fromPoints would scale it twice.
QFont fontOf(qreal points, bool bold)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Draws text into the column from the current height down, wrapping at word boundaries (or
// anywhere in a word wider than the column) and turning the page whenever a line does not fit;
// a page after the first starts with the running heading, so that it says what it belongs to.
class ColumnWriter {
public:
    ColumnWriter(QPdfWriter &writer, QPainter &painter)
        : m_writer(writer), m_painter(painter), m_width(painter.viewport().width()),
          m_height(painter.viewport().height())
    {
    }

    // Applies to pages turned from now on; until it is called, a new page starts bare.
    void setRunningHeading(const QString &text, const QFont &font, qreal spaceAfter)
    {
        m_running = text;
        m_runningFont = font;
        m_runningSpace = spaceAfter;
    }

    void write(const QString &text, const QFont &font, qreal indent, bool bullet)
    {
        // Measured against the PDF device, not the screen, so that line widths and heights are in
        // the same units as the column.
        QTextLayout layout(text, font, m_painter.device());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        bool first = true;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(m_width - indent);
            // Each line stays at the layout's origin because draw adds the indent and m_y; a
            // position of its own would be counted twice.
            line.setPosition(QPointF(0, 0));
            // With a column about 3035 units high, a line of 60 at 2980 would end at 3040 and
            // moves to the next page. At the top of a page the line is drawn even if too tall, as
            // another page would give it no more room.
            if (m_y > 0 && m_y + line.height() > m_height)
                turnPage();
            // Wrapped lines after the first get the indent but no bullet, so they align under the
            // text. This comes after the page turn, so the bullet lands on the same page as its
            // line.
            if (bullet && first)
                drawBullet(line);
            line.draw(&m_painter, QPointF(indent, m_y));
            m_y += line.height();
            first = false;
        }
        layout.endLayout();
    }

    // Never turns the page itself: a gap past the bottom only makes the next line turn it, so the
    // gap after the last line adds no empty page.
    void space(qreal height) { m_y += height; }

private:
    void turnPage()
    {
        m_writer.newPage();
        m_y = 0;
        if (m_running.isEmpty())
            return;
        QTextLayout layout(m_running, m_runningFont, m_painter.device());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(m_width);
            line.setPosition(QPointF(0, 0));
            line.draw(&m_painter, QPointF(0, m_y));
            m_y += line.height();
        }
        layout.endLayout();
        m_y += m_runningSpace;
    }

    void drawBullet(const QTextLine &line)
    {
        const qreal diameter = fromMm(kBulletWidthMm);
        // Centred half an x-height above the baseline, level with the middle of small letters. The
        // x-height comes from the painter's font, not the line's, so the caller must set the
        // painter to the font of the text.
        const qreal centreY = m_y + line.ascent() - QFontMetricsF(m_painter.font(), m_painter.device()).xHeight() / 2;
        // Restoring brings back the black pen; text drawn with no pen would not show.
        m_painter.save();
        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(Qt::black);
        m_painter.drawEllipse(QRectF(fromMm(kBulletIndentMm), centreY - diameter / 2, diameter, diameter));
        m_painter.restore();
    }

    QPdfWriter &m_writer;
    QPainter &m_painter;
    qreal m_width;
    qreal m_height;
    qreal m_y = 0;
    QString m_running;
    QFont m_runningFont;
    qreal m_runningSpace = 0;
};

} // namespace

QByteArray monthlyReportPdf(const MonthlyReport &report)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the painter and then the writer before the bytes are returned,
        // because the PDF is only completed when painting ends.
        QPdfWriter writer(&buffer);
        writer.setResolution(kResolution);
        writer.setTitle(report.heading);
        writer.setCreator(QStringLiteral("Tarvio"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                         QPageLayout::Millimeter));
        // Opened after the resolution and page layout are set, since ColumnWriter takes its width
        // and height from the painter's viewport.
        QPainter painter(&writer);
        painter.setPen(Qt::black);
        ColumnWriter column(writer, painter);
        column.write(report.heading, fontOf(kHeadingPoints, true), 0, false);
        column.space(fromPoints(kAfterHeadingPoints));
        column.write(report.subheading, fontOf(kSubheadingPoints, true), 0, false);
        column.space(fromPoints(kAfterSubheadingPoints));
        const QFont body = fontOf(kBodyPoints, false);
        // Set only once the headings are written, so it appears on pages that continue the product
        // lines.
        column.setRunningHeading(report.heading + QStringLiteral(" (segue)"), fontOf(kBodyPoints, true),
                                 fromPoints(kAfterSubheadingPoints));
        // For drawBullet, which measures the painter's font; write uses the font it is passed.
        painter.setFont(body);
        // 5 mm before the bullet, 2 for it and 2 after: text starts 9 mm in, about 106 units.
        const qreal textIndent = fromMm(kBulletIndentMm + kBulletWidthMm + kBulletGapMm);
        for (const QString &line : report.lines) {
            column.write(line, body, textIndent, true);
            column.space(fromMm(kAfterLineMm));
        }
    }
    return bytes;
}

} // namespace tarvio
