/*
 * Shows the dialog that adds an event to the calendar on a given day. What the user enters goes
 * into m_form, and the show methods then redraw the widgets from m_form and from the live lists in
 * m_state, so a list that arrives late or changes keeps the choices already made. Error texts
 * first appear on save() and from then on follow the edits. A valid form is written by addEvent(),
 * whose success raises eventAdded, and open() turns that signal into the result its caller awaits.
 */
#include "calendar/add_event_dialog.h"

#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_save.h"
#include "ui/flow_layout.h"
#include "ui/form_field.h"
#include "ui/icons.h"
#include "ui/loading_widget.h"
#include "ui/material_icon.h"
#include "ui/page_parts.h"
#include "ui/status_colors.h"
#include "ui/time_picker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// The label starts hidden because its hidden state is what marks "no error": refreshShownErrors(),
// placeError() and timesError() all test it.
QLabel *errorLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    setTextColor(label, statusColors::red700);
    label->hide();
    return label;
}

// An empty optional both clears and hides the label, so the text and the hidden state change
// together.
void showError(QLabel *label, const std::optional<QString> &message)
{
    label->setText(message.value_or(QString()));
    label->setVisible(message.has_value());
}

QLabel *semiBold(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

// A selected group or colleague, with a button (named "chipRemoveButton") that takes it off the list.
QWidget *removableChip(const QString &label, QWidget *parent)
{
    auto *chip = new QFrame(parent);
    chip->setObjectName(u"selectionChip"_s);
    // The selector names the chip itself. A rule without one would pass on to the child widgets
    // and draw a border around the label and the button too.
    chip->setStyleSheet(u"#selectionChip { border: 1px solid palette(mid); border-radius: 8px; }"_s);
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 2, 2, 2);
    row->setSpacing(2);
    auto *text = new QLabel(label, chip);
    text->setObjectName(u"chipLabel"_s);
    row->addWidget(text);
    auto *close = new QToolButton(chip);
    close->setObjectName(u"chipRemoveButton"_s);
    close->setAutoRaise(true);
    close->setToolTip(u"Rimuovi"_s);
    close->setIcon(materialIcon(installedMaterialGlyph(icons::close), chip->palette().color(QPalette::Text), 16));
    close->setCursor(Qt::PointingHandCursor);
    row->addWidget(close);
    return chip;
}

} // namespace

AddEventDialog::AddEventDialog(Backend &backend, QDate day, QWidget *parent)
    : QWidget(parent), m_form(day), m_state(backend)
{
    setObjectName(u"addEventDialog"_s);
    setMinimumWidth(420);
    const DialogFrame frame = buildDialogFrame(u"Aggiungi Evento"_s, u"Aggiungi"_s, this);
    m_save = frame.save;
    QVBoxLayout *content = frame.content;

    auto *dayLabel = new QLabel(u"Giorno: "_s + m_form.dayText(), this);
    dayLabel->setObjectName(u"eventDayLabel"_s);
    content->addWidget(dayLabel);

    m_title = new FormField(u"Titolo"_s, this);
    m_title->edit()->setObjectName(u"titleEdit"_s);
    m_title->edit()->setMaxLength(int(AddEventForm::kMaxTitleLength));
    content->addWidget(m_title);
    // refreshShownErrors() also reads m_placeError and m_timesError, which are created further
    // down, so the title must not be filled in before they exist.
    connect(m_title->edit(), &QLineEdit::textChanged, this, [this](const QString &text) {
        m_form.title = text;
        refreshShownErrors();
    });

    auto *place = new QWidget(this);
    auto *placeColumn = new QVBoxLayout(place);
    placeColumn->setContentsMargins(0, 0, 0, 0);
    placeColumn->setSpacing(4);
    placeColumn->addWidget(new QLabel(u"Luogo"_s, place));
    m_placesSpinner = new LoadingWidget(place);
    m_placesSpinner->setFixedHeight(36);
    placeColumn->addWidget(m_placesSpinner);
    m_placeBox = new QComboBox(place);
    m_placeBox->setObjectName(u"placeBox"_s);
    m_placeBox->setMinimumHeight(36);
    m_placeBox->setAccessibleName(u"Luogo"_s);
    placeColumn->addWidget(m_placeBox);
    m_placeError = errorLabel(u"placeError"_s, place);
    placeColumn->addWidget(m_placeError);
    content->addWidget(place);
    // activated fires only for a choice made by the user, so the clear() and setCurrentIndex()
    // calls in showPlaces() do not come back here as choices.
    connect(m_placeBox, &QComboBox::activated, this, [this](int index) {
        const QString value = m_placeBox->itemData(index).toString();
        // This entry is a command and not a place: the form keeps its old value until the
        // sub-dialog is confirmed.
        if (value == AddEventForm::kCustomPlace) {
            enterCustomPlace();
            return;
        }
        m_form.choosePlace(value, m_state.locations().records());
        showPlaces();
        refreshShownErrors();
    });

    content->addWidget(buildTimeRow(u"Inizio: "_s, true));
    content->addWidget(buildTimeRow(u"Fine: "_s, false));
    m_timesError = errorLabel(u"timesError"_s, this);
    content->addWidget(m_timesError);

    content->addWidget(headingLabel(u"Visibilità Evento"_s, 12, this));
    auto *note = new QLabel(u"Seleziona i gruppi e/o gli utenti che possono vedere questo evento. Se non selezioni "
                            u"nulla, l'evento sarà visibile a tutti."_s,
                            this);
    note->setWordWrap(true);
    QFont small = note->font();
    small.setPixelSize(12);
    note->setFont(small);
    setTextColor(note, palette().color(QPalette::PlaceholderText));
    content->addWidget(note);
    // buildChooser() sets the box and chip layout members through its reference parameters, so
    // naming and connecting the boxes has to come after these two calls.
    content->addWidget(buildChooser(u"Gruppi:"_s, u"Seleziona gruppi"_s, m_groupBox, m_groupChips));
    content->addWidget(buildChooser(u"Utenti:"_s, u"Seleziona utenti"_s, m_userBox, m_userChips));
    m_groupBox->setObjectName(u"groupBox"_s);
    m_userBox->setObjectName(u"userBox"_s);
    connect(m_groupBox, &QComboBox::activated, this, [this](int index) {
        m_form.selectGroup(m_groupBox->itemData(index).toString());
        showGroups();
    });
    connect(m_userBox, &QComboBox::activated, this, [this](int index) {
        m_form.selectUser(m_userBox->itemData(index).toString());
        showUsers();
    });

    connect(m_save, &QPushButton::clicked, this, &AddEventDialog::save);
    // listsChanged goes out after the redraw, so whoever receives it finds the widgets already
    // showing the new list. The same order holds for groups and users below.
    connect(&m_state.locations(), &CompanyLiveListBase::changed, this, [this] {
        showPlaces();
        Q_EMIT listsChanged();
    });
    connect(&m_state.groups(), &CompanyLiveListBase::changed, this, [this] {
        showGroups();
        Q_EMIT listsChanged();
    });
    connect(&m_state.users(), &CompanyLiveListBase::changed, this, [this] {
        showUsers();
        Q_EMIT listsChanged();
    });
    // This first pass draws the form's initial values and the waiting state of each list.
    showPlaces();
    showGroups();
    showUsers();
    showTimes();
    // Started last, when every widget exists and the three lists are connected, so that even a
    // change reported during this call would be handled.
    m_state.start();
}

AddEventDialog::~AddEventDialog() = default;

// The result comes from eventAdded and not from the value the dialog closes with: it is true only
// if a write succeeded, and false after a cancel.
QCoro::Task<bool> AddEventDialog::open(QWidget *context, Backend &backend, QDate day)
{
    auto *dialog = new AddEventDialog(backend, day);
    // Shared between this coroutine and the connected lambda, so the flag stays valid whichever of
    // the two goes first. The dialog itself is not touched after the wait.
    auto added = std::make_shared<bool>(false);
    connect(dialog, &AddEventDialog::eventAdded, dialog, [added] { *added = true; });
    co_await showAppDialog(context, dialog);
    co_return bool(*added);
}

QWidget *AddEventDialog::buildTimeRow(const QString &label, bool start)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *text = new QLabel(row);
    text->setObjectName(start ? u"startTimeText"_s : u"endTimeText"_s);
    (start ? m_startText : m_endText) = text;
    // Kept apart from the label's text because showTimes() rebuilds the whole text each time and
    // needs the bare caption to put in front.
    text->setProperty("caption", label);
    layout->addWidget(text, 1);
    auto *button = new QToolButton(row);
    button->setObjectName(start ? u"startTimeButton"_s : u"endTimeButton"_s);
    button->setAutoRaise(true);
    button->setToolTip(start ? u"Orario di inizio"_s : u"Orario di fine"_s);
    button->setIcon(materialIcon(installedMaterialGlyph(icons::timer), palette().color(QPalette::Text), 24));
    button->setCursor(Qt::PointingHandCursor);
    // The returned task is dropped; the coroutine runs on by itself and checks after its wait
    // whether the dialog is still there.
    connect(button, &QToolButton::clicked, this, [this, start] { pickTimeFor(start); });
    layout->addWidget(button);
    return row;
}

// Hands the new box and an empty chip layout back through `box` and `chips`. The layout takes no
// part in choosing: showChips() fills it from the ids held by the form.
QWidget *AddEventDialog::buildChooser(const QString &caption, const QString &placeholder, QComboBox *&box,
                                      QVBoxLayout *&chips)
{
    auto *section = new QWidget(this);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(semiBold(caption, section));
    box = new QComboBox(section);
    box->setMinimumHeight(36);
    box->setPlaceholderText(placeholder);
    box->setAccessibleName(placeholder);
    layout->addWidget(box);
    chips = new QVBoxLayout;
    chips->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(chips);
    return section;
}

bool AddEventDialog::isLoading() const
{
    return m_state.isLoading();
}

// Shows either the spinner or the box, never both, and rebuilds the entries from scratch.
void AddEventDialog::showPlaces()
{
    const QList<Location> locations = m_state.locations().records();
    m_placesSpinner->setVisible(m_state.locations().isWaiting());
    m_placeBox->setVisible(!m_state.locations().isWaiting());
    m_placeBox->clear();
    for (const FormChoice &choice : m_form.placeChoices(locations))
        m_placeBox->addItem(choice.label, choice.value);
    // The selection is derived again from the form, since clear() lost it. A value not among the
    // entries gives -1 from findData(), which leaves nothing selected.
    m_placeBox->setCurrentIndex(m_placeBox->findData(m_form.placeChoiceValue(locations)));
}

void AddEventDialog::showGroups()
{
    const QList<FormChoice> choices = AddEventForm::groupChoices(m_state.groups().records());
    m_groupBox->clear();
    for (const FormChoice &choice : choices)
        m_groupBox->addItem(choice.label, choice.value);
    // With no current entry the box shows its placeholder again. It only serves to add groups;
    // those already picked are seen as chips.
    m_groupBox->setCurrentIndex(-1);
    m_groupBox->setEnabled(!m_state.groups().isWaiting());
    // The chips are redrawn with the list because their labels are looked up in `choices`, so a
    // renamed group also changes its chip.
    showChips(m_groupChips, m_form.groupIds(), choices, true);
}

void AddEventDialog::showUsers()
{
    const QList<FormChoice> choices = AddEventForm::userChoices(m_state.users().records());
    m_userBox->clear();
    for (const FormChoice &choice : choices)
        m_userBox->addItem(choice.label, choice.value);
    m_userBox->setCurrentIndex(-1);
    m_userBox->setEnabled(!m_state.users().isWaiting());
    showChips(m_userChips, m_form.userIds(), choices, false);
}

// Replaces the whole row of chips. With no ids no container is created; with two ids, removing one
// takes it out of the form, and the redraw then builds a container with a single chip.
void AddEventDialog::showChips(QVBoxLayout *layout, const QStringList &ids, const QList<FormChoice> &choices,
                               bool groups)
{
    clearLayout(layout);
    if (ids.isEmpty())
        return;
    auto *chips = new QWidget(this);
    chips->setObjectName(groups ? u"groupChips"_s : u"userChips"_s);
    auto *flow = new FlowLayout(chips, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const QString &id : ids) {
        QWidget *chip = removableChip(AddEventForm::chipLabel(id, choices), chips);
        // Queued: the chips are rebuilt, the pressed button with them.
        connect(chip->findChild<QToolButton *>(u"chipRemoveButton"_s), &QToolButton::clicked, this,
                [this, id, groups] {
                    // `id` is a copy held by the lambda, so it outlives both the chip and the list
                    // it was read from.
                    if (groups) {
                        m_form.removeGroup(id);
                        showGroups();
                    } else {
                        m_form.removeUser(id);
                        showUsers();
                    }
                },
                Qt::QueuedConnection);
        flow->addWidget(chip);
    }
    layout->addWidget(chips);
}

// Reads the labels from the widgets and not from the form, so it reports what is on screen.
// Without a container the list is empty.
QStringList AddEventDialog::groupChips() const
{
    QStringList labels;
    if (QWidget *chips = findChild<QWidget *>(u"groupChips"_s))
        for (const QLabel *label : chips->findChildren<QLabel *>(u"chipLabel"_s))
            labels << label->text();
    return labels;
}

QStringList AddEventDialog::userChips() const
{
    QStringList labels;
    if (QWidget *chips = findChild<QWidget *>(u"userChips"_s))
        for (const QLabel *label : chips->findChildren<QLabel *>(u"chipLabel"_s))
            labels << label->text();
    return labels;
}

// A start of 09:30 gives "Inizio: 09:30"; a time not chosen yet gives "Inizio: Seleziona".
void AddEventDialog::showTimes()
{
    const auto shown = [](const std::optional<QTime> &time) {
        return time ? time->toString(u"HH:mm"_s) : u"Seleziona"_s;
    };
    m_startText->setText(m_startText->property("caption").toString() + shown(m_form.start));
    m_endText->setText(m_endText->property("caption").toString() + shown(m_form.end));
}

// The form is updated first, because both calls that follow read the time from it.
void AddEventDialog::setStartTime(const QTime &time)
{
    m_form.start = time;
    showTimes();
    refreshShownErrors();
}

void AddEventDialog::setEndTime(const QTime &time)
{
    m_form.end = time;
    showTimes();
    refreshShownErrors();
}

// Checks again only the errors already on display, so the user is not warned about fields before
// the first save(). An error that has been corrected disappears and can return only at the next
// save().
void AddEventDialog::refreshShownErrors()
{
    if (!m_title->errorText().isEmpty())
        m_title->setError(m_form.titleError());
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
    // the dialog around it is not shown, and the error would not be refreshed.
    if (!m_placeError->isHidden())
        showError(m_placeError, m_form.placeError());
    if (!m_timesError->isHidden())
        showError(m_timesError, m_form.timesError());
}

// The dialog may be destroyed while the picker is open, so no member is touched before `self` is
// checked. A picker closed without a choice leaves the time as it was.
QCoro::Task<void> AddEventDialog::pickTimeFor(bool start)
{
    QPointer<AddEventDialog> self(this);
    const std::optional<QTime> picked = co_await pickTime(this, QTime::currentTime());
    if (!self || !picked)
        co_return;
    if (start)
        setStartTime(*picked);
    else
        setEndTime(*picked);
}

QCoro::Task<void> AddEventDialog::enterCustomPlace()
{
    QPointer<AddEventDialog> self(this);
    auto *dialog = new QWidget;
    dialog->setObjectName(u"customPlaceDialog"_s);
    const DialogFrame frame = buildDialogFrame(u"Inserisci Luogo"_s, u"OK"_s, dialog);
    auto *name = new QLineEdit(m_form.place, dialog);
    name->setObjectName(u"customPlaceEdit"_s);
    name->setPlaceholderText(u"Nome del luogo"_s);
    name->setMaxLength(int(AddEventForm::kMaxPlaceLength));
    name->setMinimumHeight(36);
    frame.content->addWidget(name);
    connect(frame.save, &QPushButton::clicked, dialog, [dialog, name] { closeAppDialog(dialog, name->text()); });
    connect(name, &QLineEdit::returnPressed, dialog, [dialog, name] { closeAppDialog(dialog, name->text()); });
    // The sub-dialog edits a copy: "Annulla" keeps the place as it was.
    const QVariant typed = co_await showAppDialog(this, dialog);
    if (!self)
        co_return;
    // An invalid value means that the sub-dialog closed without confirming. An empty text is still
    // a valid QVariant, so confirming an empty field empties the place.
    if (typed.isValid())
        m_form.place = typed.toString();
    // Needed after a cancel too: the box still stands on the entry that opened the sub-dialog and
    // has to return to the form's place.
    showPlaces();
    refreshShownErrors();
}

QString AddEventDialog::placeError() const
{
    return m_placeError->isHidden() ? QString() : m_placeError->text();
}

QString AddEventDialog::timesError() const
{
    return m_timesError->isHidden() ? QString() : m_timesError->text();
}

void AddEventDialog::save()
{
    // All three errors are set before the validity check, so the user sees every problem at once
    // and not one per attempt.
    m_title->setError(m_form.titleError());
    showError(m_placeError, m_form.placeError());
    showError(m_timesError, m_form.timesError());
    // The busy check keeps a second click from starting another write while one is running.
    if (!m_form.isValid() || m_save->isBusy())
        return;
    addEvent();
}

QCoro::Task<void> AddEventDialog::addEvent()
{
    AddEventState &state = m_state;
    // A copy, so that edits made while the write is running do not change what is written.
    const AddEventForm form = m_form;
    QPointer<AddEventDialog> self(this);
    // The inner coroutine reads its captures from this lambda object, not from its own frame.
    // Keeping `write` as a local of addEvent() makes them last until saveAndClose() has finished.
    const std::function<QCoro::Task<Outcome>()> write = [&state, form, self]() -> QCoro::Task<Outcome> {
        const Outcome outcome = co_await state.addEvent(form);
        // Raised before the outcome is returned, hence before saveAndClose() can act on it: the
        // flag in open() is already set when the dialog closes. `self` is checked because the
        // dialog may have gone during the write.
        if (self && outcome.succeeded)
            Q_EMIT self->eventAdded();
        co_return outcome;
    };
    co_await saveAndClose(this, m_save, write);
}

} // namespace tarvio
