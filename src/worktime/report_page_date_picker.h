#pragma once

#include <QCalendarWidget>
#include <QCoroTask>
#include <QDate>
#include <optional>

namespace tarvio {

// The report's date picker: a calendar that drops down under its field. Choosing a day (click,
// Enter) gives that day; closing it any other way (Escape, a click elsewhere) gives none.
class ReportPageDatePicker : public QCalendarWidget {
    Q_OBJECT
public:
    // Not a child of `anchor`: it is a popup window of its own and closes when `anchor` goes.
    ReportPageDatePicker(QDate selected, QWidget *anchor);

    // Opens the picker under `anchor`, from 1 January two years ago to 1 January in two years.
    static QCoro::Task<std::optional<QDate>> pick(QWidget *anchor, std::optional<QDate> selected);

Q_SIGNALS:
    // An invalid date when nothing was chosen.
    void finished(QDate date);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void finish(const QDate &date);

    bool m_finished = false;
};

} // namespace tarvio
