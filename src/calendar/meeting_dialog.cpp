/*
 * Edits one meeting through a MeetingForm, which holds the values while the widgets display them.
 * A click on a read-only field starts a coroutine that opens a search or the pickers, stores the
 * result in the form and calls showValues(). save() shows the form's errors or passes its fields
 * to the given write function, and saved() is emitted once that write completes. open() listens
 * for this signal to tell its caller whether anything was stored.
 */
#include "calendar/meeting_dialog.h"

#include "calendar/place_search_dialog.h"
#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/date_picker.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_save.h"
#include "ui/form_field.h"
#include "ui/icons.h"
#include "ui/material_icon.h"
#include "ui/page_parts.h"
#include "ui/status_colors.h"
#include "ui/time_picker.h"

#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QTextDocument>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace tarvio {

namespace {

// Measured in pixels, as elidedText() expects, and not in characters.
constexpr int kLongestEventLabel = 480;

} // namespace

using namespace Qt::StringLiterals;

// `form` decides between the texts for creating and for editing. The widgets must exist before the
// two show calls at the end, and showEvents() goes first because showValues() looks for the
// selected event among the items it adds.
MeetingDialog::MeetingDialog(Functions *functions, MeetingForm form, Save save, QWidget *parent)
    : QWidget(parent), m_functions(functions), m_form(std::move(form)), m_write(std::move(save))
{
    setObjectName(u"meetingDialog"_s);
    setMinimumWidth(420);
    const DialogFrame frame =
        buildDialogFrame(m_form.isEditing() ? u"Modifica Organizzazione Ritrovo"_s : u"Crea Organizzazione Ritrovo"_s,
                         m_form.isEditing() ? u"Salva"_s : u"Crea"_s, this);
    m_save = frame.save;

    auto *eventColumn = new QVBoxLayout;
    eventColumn->setSpacing(4);
    eventColumn->addWidget(new QLabel(u"Evento"_s, this));
    m_eventBox = new QComboBox(this);
    m_eventBox->setObjectName(u"eventBox"_s);
    m_eventBox->setAccessibleName(u"Evento"_s);
    m_eventBox->setMinimumHeight(36);
    // With this policy the box takes its width from the minimum of 20 characters set below and not
    // from its longest entry.
    m_eventBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_eventBox->setMinimumContentsLength(20);
    eventColumn->addWidget(m_eventBox);
    m_eventError = new QLabel(this);
    m_eventError->setObjectName(u"eventError"_s);
    setTextColor(m_eventError, statusColors::red700);
    m_eventError->hide();
    eventColumn->addWidget(m_eventError);
    frame.content->addLayout(eventColumn);

    m_meetingPoint = readOnlyField(u"Punto di Ritrovo"_s, icons::search, u"meetingPointEdit"_s);
    m_meetingTime = readOnlyField(u"Orario Ritrovo"_s, icons::accessTime, u"meetingTimeEdit"_s);
    m_departure = readOnlyField(u"Orario Partenza (opzionale)"_s, icons::directionsCar, u"departureTimeEdit"_s);
    // A second trailing icon beside the one that opens the picker. showValues() hides it while
    // there is no departure to remove.
    m_clearDeparture = m_departure->edit()->addAction(
        materialIcon(installedMaterialGlyph(icons::close), palette().color(QPalette::Text), 20), QLineEdit::TrailingPosition);
    m_clearDeparture->setToolTip(u"Rimuovi orario partenza"_s);
    m_clearDeparture->setObjectName(u"clearDepartureAction"_s);
    connect(m_clearDeparture, &QAction::triggered, this, &MeetingDialog::clearDeparture);
    for (FormField *field : {m_meetingPoint, m_meetingTime, m_departure})
        frame.content->addWidget(field);

    // activated comes only from a choice by the user, so the setCurrentIndex() call in
    // showValues() does not lead back into this handler.
    connect(m_eventBox, &QComboBox::activated, this, [this](int index) {
        m_form.selectEvent(m_eventBox->itemData(index).toString());
        showValues();
    });
    connect(m_save, &QPushButton::clicked, this, &MeetingDialog::save);
    showEvents();
    showValues();
}

// The flag is shared between this coroutine and the lambda and is set only by saved(), so a dialog
// that was cancelled returns false. It is connected before the dialog is shown, so no save can be
// missed.
QCoro::Task<bool> MeetingDialog::open(QWidget *context, Functions *functions, MeetingForm form, Save save)
{
    auto *dialog = new MeetingDialog(functions, std::move(form), std::move(save));
    auto saved = std::make_shared<bool>(false);
    connect(dialog, &MeetingDialog::saved, dialog, [saved] { *saved = true; });
    co_await showAppDialog(context, dialog);
    co_return bool(*saved);
}

// The picker can be opened in two ways: by the icon, through the action below, and by a click in
// the text, through eventFilter(). The lambda compares against the members when it is triggered,
// because the member for this field is not yet assigned while this method runs.
FormField *MeetingDialog::readOnlyField(const QString &caption, char32_t icon, const QString &name)
{
    auto *field = new FormField(caption, this);
    QLineEdit *edit = field->edit();
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setCursor(Qt::PointingHandCursor);
    edit->installEventFilter(this);
    QAction *action = edit->addAction(materialIcon(installedMaterialGlyph(icon), palette().color(QPalette::Text), 20),
                                      QLineEdit::TrailingPosition);
    connect(action, &QAction::triggered, this, [this, edit] {
        if (edit == m_meetingPoint->edit())
            searchMeetingPoint();
        else if (edit == m_meetingTime->edit())
            pickMeetingTime();
        else
            pickDepartureTime();
    });
    return field;
}

// The filter is installed while the fields are still being created. m_departure is assigned last,
// so once it is set all three pointers can be used. The event is passed on and not consumed, so
// the line edit still handles it.
bool MeetingDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease && m_departure) {
        if (watched == m_meetingPoint->edit())
            searchMeetingPoint();
        else if (watched == m_meetingTime->edit())
            pickMeetingTime();
        else if (watched == m_departure->edit())
            pickDepartureTime();
    }
    return QWidget::eventFilter(watched, event);
}

// Each entry carries the event's id as its data. The activated handler reads it to select the
// event, and showValues() searches for it.
void MeetingDialog::showEvents()
{
    m_eventBox->clear();
    // A long title is cut: the drop-down stays within the dialog's width, the whole in a tooltip.
    const QFontMetrics metrics(m_eventBox->font());
    for (const MeetingEventChoice &choice : m_form.choices()) {
        const QString label = choice.label();
        m_eventBox->addItem(metrics.elidedText(label, Qt::ElideRight, kLongestEventLabel), choice.id);
        m_eventBox->setItemData(m_eventBox->count() - 1, label, Qt::ToolTipRole);
    }
    m_eventBox->setEnabled(!m_form.choices().isEmpty());
}

// Copies the form into the widgets; the methods that change the form end by calling it. Without a
// selected event the index is -1, which leaves the box blank.
void MeetingDialog::showValues()
{
    m_eventBox->setCurrentIndex(m_form.selected() ? m_eventBox->findData(m_form.selected()->id) : -1);
    if (m_form.selected())
        m_eventBox->setToolTip(m_form.selected()->label());
    m_meetingPoint->setText(m_form.meetingPoint());
    // Shows the beginning of a long address, since setting the text leaves the cursor, and so the
    // visible part, at its end.
    m_meetingPoint->edit()->setCursorPosition(0);
    m_meetingTime->setText(MeetingForm::timeText(m_form.meetingTime()));
    m_departure->setText(MeetingForm::timeText(m_form.departureTime()));
    m_clearDeparture->setVisible(m_form.departureTime().has_value());
}

// isHidden() reads the label's own flag, so the error is also reported while the dialog itself is
// not on screen.
QString MeetingDialog::eventError() const
{
    return m_eventError->isHidden() ? QString() : m_eventError->text();
}

// Address and coordinates are stored together, so they describe the same place. If the search ends
// without a place, the form stays as it was.
QCoro::Task<void> MeetingDialog::searchMeetingPoint()
{
    QPointer<MeetingDialog> self(this);
    const std::optional<FoundPlace> place = co_await PlaceSearchDialog::search(this, m_functions);
    if (!self || !place)
        co_return;
    m_form.setPlace(place->address, place->lat, place->lng);
    showValues();
}

// Asks for the day and then the time; cancelling either one gives nullopt, so no half-chosen value
// reaches the form. `self` is checked after each wait, because the second picker needs the dialog
// as its parent.
QCoro::Task<std::optional<QDateTime>> MeetingDialog::pickDateTime(QDateTime start)
{
    QPointer<MeetingDialog> self(this);
    const QDateTime now = QDateTime::currentDateTime();
    const QDate first = MeetingForm::firstPickerDay(now);
    const QDate last = MeetingForm::lastPickerDay(now);
    // `start` may lie outside the days on offer, so its day is clamped. The bounds and the
    // clamping use the same `now`, so they agree even around midnight.
    const QDate initial = MeetingForm::clampedPickerDay(start.date(), now);
    const std::optional<QDate> day = co_await pickDate(this, initial, first, last);
    if (!self || !day)
        co_return std::nullopt;
    const std::optional<QTime> time = co_await pickTime(this, start.time());
    if (!self || !time)
        co_return std::nullopt;
    co_return QDateTime(*day, *time);
}

QCoro::Task<void> MeetingDialog::pickMeetingTime()
{
    QPointer<MeetingDialog> self(this);
    const QDateTime start = m_form.meetingTime().value_or(QDateTime::currentDateTime());
    const std::optional<QDateTime> picked = co_await pickDateTime(start);
    if (!self || !picked)
        co_return;
    m_form.setMeetingTime(picked->date(), picked->time());
    showValues();
}

QCoro::Task<void> MeetingDialog::pickDepartureTime()
{
    QPointer<MeetingDialog> self(this);
    // The form proposes the starting point here, while pickMeetingTime() falls back to the current
    // time by itself.
    const QDateTime start = m_form.departureStart(QDateTime::currentDateTime());
    const std::optional<QDateTime> picked = co_await pickDateTime(start);
    if (!self || !picked)
        co_return;
    m_form.setDepartureTime(picked->date(), picked->time());
    showValues();
}

void MeetingDialog::clearDeparture()
{
    m_form.clearDepartureTime();
    showValues();
}

// The errors are set again on each press, which also removes those that no longer apply. The busy
// check comes after them, so a press during a running write refreshes the errors but starts no
// second write.
void MeetingDialog::save()
{
    const std::optional<QString> noEvent = m_form.eventError();
    m_eventError->setText(noEvent.value_or(QString()));
    m_eventError->setVisible(noEvent.has_value());
    m_meetingPoint->setError(m_form.meetingPointError());
    m_meetingTime->setError(m_form.meetingTimeError());
    if (!m_form.isValid() || m_save->isBusy())
        return;
    const QVariantMap fields = m_form.resultFields();
    const Save write = m_write;
    QPointer<MeetingDialog> self(this);
    // Works on copies of the function and the fields, so edits made during the write do not alter
    // what is stored. If the write throws, the emit is skipped and the exception passes to the
    // caller of `store`.
    const std::function<QCoro::Task<void>()> store = [write, fields, self]() -> QCoro::Task<void> {
        co_await write(fields);
        if (self)
            Q_EMIT self->saved();
    };
    saveAndClose(this, m_save, store);
}

} // namespace tarvio
