/*
 * Shows one row of the day model as a raised card that can be clicked. The constructor reads the
 * row's roles once and keeps only the event's id, so a card does not follow later changes of the
 * model; the page builds new cards instead. The labels wrap, so the height depends on the width,
 * and `resizeEvent()` turns it into a minimum height that the surrounding layout respects.
 */
#include "calendar/event_card.h"

#include "domain/calendar/calendar_day_model.h"
#include "ui/icons.h"
#include "ui/material_icon.h"
#include "ui/raised_card.h"
#include "ui/status_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace tarvio {

namespace {

QLabel *iconLabel(char32_t glyph, const QColor &colour, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(materialIconPixmap(installedMaterialGlyph(glyph), size, colour));
    label->setFixedSize(size, size);
    return label;
}

QLabel *textLabel(const QString &text, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    // A word longer than the card (a pasted address, a run of characters) must not widen the
    // card beyond the window: it is cut at the card's edge instead.
    label->setMinimumWidth(1);
    return label;
}

} // namespace

EventCard::EventCard(const QModelIndex &row, QWidget *parent)
    : QFrame(parent), m_eventId(row.data(CalendarDayModel::EventIdRole).toString())
{
    setObjectName(QStringLiteral("eventCard"));
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    // The text column takes all the width that the car icon, added at the end of the row, does not
    // need.
    layout->addLayout(column, 1);

    QLabel *title = textLabel(row.data().toString(), QStringLiteral("eventTitle"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.1);
    title->setFont(titleFont);
    column->addWidget(title);
    QLabel *times = textLabel(row.data(CalendarDayModel::TimesRole).toString(), QStringLiteral("eventTimes"), this);
    QFont bold = times->font();
    bold.setBold(true);
    times->setFont(bold);
    column->addWidget(times);
    // Empty fields get no label at all, so they leave no blank line or extra spacing in the
    // column. The notes and the meeting address below follow the same rule.
    if (const QString location = row.data(CalendarDayModel::LocationRole).toString(); !location.isEmpty())
        column->addWidget(textLabel(QStringLiteral("Luogo: ") + location, QStringLiteral("eventLocation"), this));
    if (const QString notes = row.data(CalendarDayModel::DescriptionRole).toString(); !notes.isEmpty())
        column->addWidget(textLabel(notes, QStringLiteral("eventDescription"), this));
    // The address decides for the whole meeting block: without one, the meeting time is not shown
    // either.
    if (const QString address = row.data(CalendarDayModel::MeetingAddressRole).toString(); !address.isEmpty()) {
        auto *meeting = new QHBoxLayout;
        meeting->setSpacing(4);
        meeting->addWidget(iconLabel(icons::place, statusColors::blue500, 16, this), 0, Qt::AlignTop);
        QLabel *place = textLabel(address, QStringLiteral("eventMeetingAddress"), this);
        QFont italic = place->font();
        italic.setItalic(true);
        place->setFont(italic);
        meeting->addWidget(place, 1);
        column->addLayout(meeting);
        QLabel *time = textLabel(row.data(CalendarDayModel::MeetingTimeRole).toString(),
                                 QStringLiteral("eventMeetingTime"), this);
        QFont medium = time->font();
        medium.setWeight(QFont::Medium);
        time->setFont(medium);
        column->addWidget(time);
    }
    // The icon has to exist before the loop below, which reaches only labels already created.
    // Added later, it would keep the clicks made on it from the card.
    if (row.data(CalendarDayModel::HasCarProviderRole).toBool()) {
        QLabel *car = iconLabel(icons::directionsCar, statusColors::orange500, 24, this);
        car->setObjectName(QStringLiteral("eventCarIcon"));
        layout->addWidget(car, 0, Qt::AlignVCenter);
    }
    // The labels pass clicks on to the card.
    for (QLabel *label : findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void EventCard::paintEvent(QPaintEvent *)
{
    paintRaisedCard(this, 12);
}

void EventCard::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // Wrapped lines need more height at a narrower width; the panel's layout learns it here.
    const int needed = layout()->totalHeightForWidth(width());
    // Setting the minimum can cause another resize, and the comparison ends that cycle once the
    // height is in place. The minimum also falls again when the card gets wider: text that needs
    // 110 pixels at a narrow width and 90 at a wide one moves it both ways.
    if (needed > 0 && needed != minimumHeight())
        setMinimumHeight(needed);
}

void EventCard::mouseReleaseEvent(QMouseEvent *event)
{
    // The widget that took the press also gets the release, even with the pointer outside it. The
    // test of the position lets the user call off a click by dragging away from the card.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked(m_eventId);
    QFrame::mouseReleaseEvent(event);
}

} // namespace tarvio
