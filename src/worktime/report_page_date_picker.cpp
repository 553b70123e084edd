#include "worktime/report_page_date_picker.h"
#include "worktime/logging.h"

#include <QCoroSignal>
#include <QKeyEvent>
#include <QTimer>

namespace tarvio {

ReportPageDatePicker::ReportPageDatePicker(QDate selected, QWidget *anchor) : QCalendarWidget(nullptr)
{
    // A window of its own that goes with its field, so that whoever waits is always answered.
    connect(anchor, &QObject::destroyed, this, &QWidget::close);
    setObjectName(QStringLiteral("reportDatePicker"));
    setWindowFlags(Qt::Popup);
    setAutoFillBackground(true);
    setMinimumSize(300, 230);
    setLocale(QLocale(QLocale::Italian, QLocale::Italy));
    setFirstDayOfWeek(Qt::Monday);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    const int year = QDate::currentDate().year();
    setDateRange(QDate(year - 2, 1, 1), QDate(year + 2, 1, 1));
    setSelectedDate(selected);
    connect(this, &QCalendarWidget::clicked, this, &ReportPageDatePicker::finish);
    connect(this, &QCalendarWidget::activated, this, &ReportPageDatePicker::finish);
}

QCoro::Task<std::optional<QDate>> ReportPageDatePicker::pick(QWidget *anchor, std::optional<QDate> selected)
{
    auto *picker = new ReportPageDatePicker(selected.value_or(QDate::currentDate()), anchor);
    picker->adjustSize();
    picker->move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    picker->show();
    picker->setFocus(Qt::PopupFocusReason);
    const QDate chosen = co_await qCoro(picker, &ReportPageDatePicker::finished);
    // Deleted only now: a picker that went away before its answer arrived would leave the wait
    // unanswered.
    picker->deleteLater();
    if (!chosen.isValid())
        co_return std::nullopt;
    co_return chosen;
}

void ReportPageDatePicker::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QCalendarWidget::keyPressEvent(event);
}

void ReportPageDatePicker::hideEvent(QHideEvent *event)
{
    QCalendarWidget::hideEvent(event);
    finish(QDate());
}

// The answer leaves on the next turn of the event loop: the waiting page must not resume
// inside the click or the hide that ended the picker.
void ReportPageDatePicker::finish(const QDate &date)
{
    if (std::exchange(m_finished, true))
        return;
    QTimer::singleShot(0, this, [this, date] {
        // Emitted before the close, which deletes the picker: its answer is delivered queued.
        Q_EMIT finished(date);
        close();
    });
}

} // namespace tarvio
