#pragma once

#include <QCalendarWidget>
#include <QCoroTask>
#include <QDate>

#include <optional>

namespace tarvio {

// The calendar every date field opens: Italian names, weeks from Monday, only the days between
// `first` and `last` (the selection moved into them); the shown days outside them are drawn in
// the palette's disabled text colour, so that they do not look selectable.
class DatePicker : public QCalendarWidget {
    Q_OBJECT
public:
    DatePicker(QDate selected, QDate first, QDate last, QWidget *parent = nullptr);

    // Drops a picker down under `anchor`, as a popup window of its own that closes when `anchor`
    // goes. Choosing a day (click, Enter) gives that day; closing it any other way (Escape, a
    // click elsewhere) gives none.
    static QCoro::Task<std::optional<QDate>> dropDown(QWidget *anchor, QDate selected, QDate first, QDate last);

Q_SIGNALS:
    // A dropped-down picker's answer: an invalid date when nothing was chosen.
    void finished(QDate date);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void finish(const QDate &date);
    void greyOutOfRangeDays();

    bool m_dropDown = false;
    bool m_finished = false;
};

// Saturdays and Sundays, in their header and their days, in the theme's error colour of the
// calendar's palette, followed on every palette change (QCalendarWidget's own fixed red is hard
// to read on the dark theme's header). DatePicker does it for itself.
void useThemeWeekendColours(QCalendarWidget *calendar);

// A dialog with a picker, "Annulla" and "OK", named "datePickerDialog"; none when cancelled.
QCoro::Task<std::optional<QDate>> pickDate(QWidget *context, QDate initial, QDate first, QDate last);

} // namespace tarvio
