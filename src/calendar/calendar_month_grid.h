#pragma once

#include "domain/calendar/calendar_month.h"

#include <QColor>
#include <QDate>
#include <QWidget>

namespace tarvio {

class CalendarMonthModel;

// The 42 days of a `CalendarMonthModel` as square cells under the weekday row. A day's marker
// tints its cell and draws its border and dot; the selected day is solid blue, today orange. A
// click on a day of the month reports it; days of other months take no clicks.
class CalendarMonthGrid : public QWidget {
    Q_OBJECT
public:
    explicit CalendarMonthGrid(CalendarMonthModel &model, QWidget *parent = nullptr);

    static QColor markerColor(DayHighlight highlight);
    // Where the cell of `day` is drawn; empty when the grid does not show it.
    QRect cellRect(const QDate &day) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void dayClicked(const QDate &day);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int weekdayRowHeight() const;
    QRect cellRectAt(int row, int column) const;
    void paintCell(QPainter &painter, const QModelIndex &index, const QRect &cell) const;

    CalendarMonthModel &m_model;
};

} // namespace tarvio
