#include "ui/date_picker.h"

#include "ui/app_dialog.h"
#include "ui/dialog_frame.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tarvio {

namespace {

void paintWeekends(QCalendarWidget *calendar)
{
    QTextCharFormat weekend = calendar->weekdayTextFormat(Qt::Saturday);
    weekend.setForeground(calendar->palette().color(QPalette::BrightText));
    calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
    calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
}

class WeekendPainter : public QObject {
public:
    explicit WeekendPainter(QCalendarWidget *calendar) : QObject(calendar) { calendar->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            paintWeekends(static_cast<QCalendarWidget *>(watched));
        return false;
    }
};

} // namespace

void useThemeWeekendColours(QCalendarWidget *calendar)
{
    paintWeekends(calendar);
    new WeekendPainter(calendar);
}

DatePicker::DatePicker(QDate selected, QDate first, QDate last, QWidget *parent) : QCalendarWidget(parent)
{
    useThemeWeekendColours(this);
    setLocale(QLocale(QLocale::Italian, QLocale::Italy));
    setFirstDayOfWeek(Qt::Monday);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setGridVisible(false);
    setDateRange(first, last);
    setSelectedDate(std::clamp(selected, first, last));
    greyOutOfRangeDays();
    connect(this, &QCalendarWidget::currentPageChanged, this, &DatePicker::greyOutOfRangeDays);
}

void DatePicker::greyOutOfRangeDays()
{
    // Six weeks from the Monday on or before the first of the month cover every shown day.
    const QDate firstOfMonth(yearShown(), monthShown(), 1);
    const QDate start = firstOfMonth.addDays(1 - firstOfMonth.dayOfWeek() - 7);
    QTextCharFormat outside;
    outside.setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
    for (QDate day = start; day < start.addDays(7 * 8); day = day.addDays(1)) {
        if (day < minimumDate() || day > maximumDate())
            setDateTextFormat(day, outside);
    }
}

QCoro::Task<std::optional<QDate>> DatePicker::dropDown(QWidget *anchor, QDate selected, QDate first, QDate last)
{
    auto *picker = new DatePicker(selected, first, last);
    picker->m_dropDown = true;
    // A window of its own that goes with its field, so that whoever waits is always answered.
    connect(anchor, &QObject::destroyed, picker, &QWidget::close);
    picker->setObjectName(u"datePicker"_s);
    picker->setWindowFlags(Qt::Popup);
    picker->setAutoFillBackground(true);
    picker->setMinimumSize(300, 230);
    connect(picker, &QCalendarWidget::clicked, picker, &DatePicker::finish);
    connect(picker, &QCalendarWidget::activated, picker, &DatePicker::finish);
    picker->adjustSize();
    picker->move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    picker->show();
    picker->setFocus(Qt::PopupFocusReason);
    const QDate chosen = co_await qCoro(picker, &DatePicker::finished);
    // Deleted only now: a picker that went away before its answer arrived would leave the wait
    // unanswered.
    picker->deleteLater();
    if (!chosen.isValid())
        co_return std::nullopt;
    co_return chosen;
}

void DatePicker::keyPressEvent(QKeyEvent *event)
{
    if (m_dropDown && event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QCalendarWidget::keyPressEvent(event);
}

void DatePicker::hideEvent(QHideEvent *event)
{
    QCalendarWidget::hideEvent(event);
    if (m_dropDown)
        finish(QDate());
}

// The answer leaves on the next turn of the event loop: the waiting page must not resume
// inside the click or the hide that ended the picker.
void DatePicker::finish(const QDate &date)
{
    if (std::exchange(m_finished, true))
        return;
    QTimer::singleShot(0, this, [this, date] {
        // Emitted before the close, which deletes the picker: its answer is delivered queued.
        Q_EMIT finished(date);
        close();
    });
}

QCoro::Task<std::optional<QDate>> pickDate(QWidget *context, QDate initial, QDate first, QDate last)
{
    auto *dialog = new QWidget;
    dialog->setObjectName(u"datePickerDialog"_s);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *calendar = new DatePicker(initial, first, last, dialog);
    layout->addWidget(calendar);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(dialogCancelButton(dialog));
    auto *ok = new QPushButton(u"OK"_s, dialog);
    ok->setObjectName(u"okButton"_s);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog,
                     [dialog, calendar] { closeAppDialog(dialog, calendar->selectedDate()); });
    QObject::connect(calendar, &QCalendarWidget::activated, dialog,
                     [dialog](QDate date) { closeAppDialog(dialog, date); });
    actions->addWidget(ok);
    layout->addLayout(actions);
    const QVariant chosen = co_await showAppDialog(context, dialog);
    if (!chosen.isValid())
        co_return std::nullopt;
    co_return chosen.toDate();
}

} // namespace tarvio
