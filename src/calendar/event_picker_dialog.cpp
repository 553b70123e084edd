/*
 * Offers events as clickable rows and gives back the chosen one. The constructor sorts its own
 * list and ties each row to its index in that order. A click closes the dialog with the index, and
 * pick() looks it up in a copy of the same sorted list. A dialog closed without an index gives
 * nullopt.
 */
#include "calendar/event_picker_dialog.h"

#include "domain/calendar/calendar_writes.h"
#include "domain/calendar/meeting_form.h"
#include "ui/app_dialog.h"
#include "ui/dialog_frame.h"
#include "ui/icons.h"
#include "ui/list_state.h"
#include "ui/material_icon.h"
#include "ui/page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// One event of the list; a click anywhere on it chooses it.
class EventRow : public QPushButton {
public:
    // The row is a button without text of its own: its content is a layout of labels placed on top
    // of it. The place is added only if something is left after trimming.
    EventRow(const Event &event, QWidget *parent) : QPushButton(parent)
    {
        setObjectName(u"eventRow"_s);
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(u"QPushButton#eventRow { text-align: left; padding: 8px; border: none; }"
                      u" QPushButton#eventRow:hover { background: palette(midlight); }"_s);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(16);
        auto *icon = new QLabel(this);
        icon->setPixmap(materialIconPixmap(installedMaterialGlyph(icons::event), 24, palette().color(QPalette::Text)));
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(icon, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new QLabel(calendar_writes::titleOrUntitled(event), this);
        title->setObjectName(u"eventRowTitle"_s);
        title->setWordWrap(true);
        texts->addWidget(title);
        auto *start = new QLabel(MeetingForm::timeText(event.start), this);
        QFont small = start->font();
        small.setPixelSize(12);
        QFont semiBold = small;
        semiBold.setWeight(QFont::DemiBold);
        start->setFont(semiBold);
        texts->addWidget(start);
        if (const QString place = event.location.value_or(QString()).trimmed(); !place.isEmpty()) {
            auto *location = new QLabel(place, this);
            location->setFont(small);
            location->setWordWrap(true);
            texts->addWidget(location);
        }
        // Lets the mouse pass through the labels to the button, so that hover and clicks work
        // across the whole row. It runs after the last label is created, so the optional place is
        // included.
        for (QLabel *label : findChildren<QLabel *>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addLayout(texts, 1);
        setMinimumHeight(layout->sizeHint().height());
    }

    // A button works out its size from its own text and icon, both unset here, so the hint has to
    // come from the layout. The constructor always installs one.
    QSize sizeHint() const override { return layout()->sizeHint(); }
};

} // namespace

EventPickerDialog::EventPickerDialog(QList<Event> events, QWidget *parent) : QWidget(parent), m_events(std::move(events))
{
    setObjectName(u"eventPickerDialog"_s);
    setMinimumWidth(480);
    // Must run before the rows are built, because their indexes refer to the sorted list. Events
    // with the same start keep the order in which the caller gave them.
    std::stable_sort(m_events.begin(), m_events.end(), [](const Event &a, const Event &b) { return a.start < b.start; });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(dialogTitle(u"Seleziona commessa"_s, this));
    if (m_events.isEmpty())
        layout->addWidget(listStateWidget({QString(), false, true}, u"Nessuna commessa disponibile."_s, this));
    for (int index = 0; index < m_events.size(); ++index) {
        if (index > 0)
            layout->addWidget(rowDivider(this));
        auto *row = new EventRow(m_events.at(index), this);
        // `index` is copied, so each row keeps its own number after the loop has moved on.
        connect(row, &QPushButton::clicked, this, [this, index] { closeAppDialog(this, index); });
        layout->addWidget(row);
    }
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(dialogCancelButton(this));
    layout->addSpacing(8);
    layout->addLayout(actions);
}

QCoro::Task<std::optional<Event>> EventPickerDialog::pick(QWidget *context, QList<Event> events)
{
    auto *dialog = new EventPickerDialog(std::move(events));
    // Copied before the wait, so that the lookup below does not depend on the dialog still
    // existing once it has closed.
    const QList<Event> shown = dialog->shownEvents();
    const QVariant chosen = co_await showAppDialog(context, dialog);
    if (!chosen.isValid())
        co_return std::nullopt;
    const int index = chosen.toInt();
    // The index is checked against the copy before it is used, and a value outside it counts as no
    // choice.
    if (index < 0 || index >= shown.size())
        co_return std::nullopt;
    co_return Event(shown.at(index));
}

} // namespace tarvio
