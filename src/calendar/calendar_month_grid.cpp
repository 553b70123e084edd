/*
 * Paints a month model as six rows of seven square cells under a line of weekday names, and turns
 * left clicks into day signals. Painting, hit testing and `cellRect()` take their geometry from
 * `cellRectAt()`, so a click lands on the cell the user sees. The widget keeps no copy of the
 * days: each paint reads the model's roles again, and the model's change and reset signals
 * schedule that paint. A day's look is decided in `paintCell()` from four roles and
 * `markerColor()`.
 */
#include "calendar/calendar_month_grid.h"

#include "domain/calendar/calendar_month_model.h"
#include "ui/status_colors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace tarvio {

namespace {

constexpr int kColumns = 7;
constexpr int kRows = 6;
constexpr int kMargin = 2;
constexpr double kRadius = 8;

QColor withAlpha(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

} // namespace

CalendarMonthGrid::CalendarMonthGrid(CalendarMonthModel &model, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("calendarMonthGrid"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setCursor(Qt::PointingHandCursor);
    // `update()` is overloaded, so `qOverload<>()` picks the form without arguments. The whole
    // grid is repainted, whichever rows the signal names.
    connect(&model, &QAbstractItemModel::dataChanged, this, qOverload<>(&QWidget::update));
    connect(&model, &QAbstractItemModel::modelReset, this, qOverload<>(&QWidget::update));
}

QColor CalendarMonthGrid::markerColor(DayHighlight highlight)
{
    switch (highlight) {
    case DayHighlight::Scheduled: return statusColors::amber500;
    case DayHighlight::MeetingScheduled: return statusColors::blue500;
    case DayHighlight::Available: return statusColors::green500;
    case DayHighlight::Unavailable: return statusColors::red500;
    case DayHighlight::None: break;
    }
    // An invalid colour means "no marker"; `paintCell()` tests `isValid()` to leave out the tint,
    // the border and the dot.
    return QColor();
}

int CalendarMonthGrid::weekdayRowHeight() const
{
    return fontMetrics().height() + 12;
}

int CalendarMonthGrid::heightForWidth(int width) const
{
    // Multiplying first matters in integer arithmetic, as `kRows / kColumns` alone would be 0. A
    // width of 420 gives 420 * 6 / 7 = 360, six rows of 60-pixel cells, plus the weekday row.
    return weekdayRowHeight() + width * kRows / kColumns;
}

QSize CalendarMonthGrid::sizeHint() const
{
    return QSize(420, heightForWidth(420));
}

QSize CalendarMonthGrid::minimumSizeHint() const
{
    return QSize(7 * 28, heightForWidth(7 * 28));
}

QRect CalendarMonthGrid::cellRectAt(int row, int column) const
{
    // Square cells as wide as a seventh of the width, or smaller when the height is short.
    const int side = std::min(width() / kColumns, std::max(1, (height() - weekdayRowHeight()) / kRows));
    // Width the cells do not use is split between both sides. When a short height limits the cells
    // to 40 pixels in a 500-pixel width, 500 - 280 = 220 is left over and the grid starts at 110.
    const int left = (width() - side * kColumns) / 2;
    return QRect(left + column * side, weekdayRowHeight() + row * side, side, side);
}

QRect CalendarMonthGrid::cellRect(const QDate &day) const
{
    const QModelIndex index = m_model.indexOf(day);
    return index.isValid() ? cellRectAt(index.row(), index.column()) : QRect();
}

void CalendarMonthGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(palette().color(QPalette::WindowText));
    for (int column = 0; column < kColumns; ++column) {
        const QRect cell = cellRectAt(0, column);
        const QRect header(cell.left(), 0, cell.width(), weekdayRowHeight());
        painter.drawText(header, Qt::AlignCenter, m_model.headerData(column, Qt::Horizontal).toString());
    }
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column)
            paintCell(painter, m_model.index(row, column), cellRectAt(row, column));
    }
}

void CalendarMonthGrid::paintCell(QPainter &painter, const QModelIndex &index, const QRect &cell) const
{
    const bool inMonth = index.data(CalendarMonthModel::InMonthRole).toBool();
    const bool selected = index.data(CalendarMonthModel::SelectedRole).toBool();
    const bool today = index.data(CalendarMonthModel::TodayRole).toBool();
    const auto highlight = DayHighlight(index.data(CalendarMonthModel::HighlightRole).toInt());
    const QColor marker = markerColor(highlight);
    const QRectF box = QRectF(cell).adjusted(kMargin, kMargin, -kMargin, -kMargin);

    // The first case that holds wins: selected, today, marker, other month. Today with a marker
    // therefore keeps its orange fill but still gets the marker's border and dot below. If no case
    // holds the colour stays invalid and nothing is filled.
    QColor background;
    if (selected)
        background = statusColors::blue500;
    else if (today)
        background = withAlpha(statusColors::orange500, 0.3);
    else if (marker.isValid())
        background = withAlpha(marker, 0.25);
    else if (!inMonth)
        background = withAlpha(Qt::gray, 0.1);
    QPainterPath path;
    path.addRoundedRect(box, kRadius, kRadius);
    if (background.isValid())
        painter.fillPath(path, background);
    // The selected day shows solid blue alone, without the border and dot of its marker.
    const bool marked = marker.isValid() && !selected;
    if (marked) {
        painter.setPen(QPen(marker, 2));
        painter.drawPath(path);
        painter.setPen(Qt::NoPen);
        painter.setBrush(marker);
        painter.drawEllipse(QRectF(box.right() - 2 - 8, box.top() + 2, 8, 8));
        // One painter serves all cells. With the brush left set, `drawPath()` would fill the next
        // marked cell with this marker's colour instead of only outlining it.
        painter.setBrush(Qt::NoBrush);
    }

    QFont number = font();
    number.setBold(today);
    painter.setFont(number);
    // The theme's text colour stands for black, so the numbers stay readable on dark cards.
    QColor text = palette().color(QPalette::WindowText);
    if (!inMonth)
        text = QColor(Qt::gray);
    else if (selected)
        text = Qt::white;
    painter.setPen(text);
    painter.drawText(box, Qt::AlignCenter, index.data().toString());
}

void CalendarMonthGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            if (!cellRectAt(row, column).contains(event->position().toPoint()))
                continue;
            const QModelIndex index = m_model.index(row, column);
            if (index.data(CalendarMonthModel::InMonthRole).toBool())
                Q_EMIT dayClicked(index.data(CalendarMonthModel::DateRole).toDate());
            // Cells do not overlap, so the first hit ends the search. A hit on a day of another
            // month ends it too, without a signal.
            return;
        }
    }
}

} // namespace tarvio
