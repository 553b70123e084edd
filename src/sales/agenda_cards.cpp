/*
 * Builds the week and day cards of the sales agenda and refills them for a selected date. Both
 * constructors create the labels, models and views once; showVisits then picks the visits of the
 * wanted dates, sets the titles and hands the visits to the models, to whose signals the views
 * listen. The cards keep no date of their own: the previous and next buttons only emit a request,
 * and nothing changes until showVisits is called with another date.
 */
#include "sales/agenda_cards.h"

#include "domain/sales/agenda_calendar.h"
#include "domain/sales/agenda_day_model.h"
#include "sales/agenda_day_view.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/page_parts.h"
#include "ui/raised_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// The stretch of 1 gives the title the spare width, which pushes the two buttons to the right
// edge. The buttons go back through the pointers because each card connects them to its own
// signals, and the row has no parent until the caller adds it to a layout.
QHBoxLayout *headerRow(QWidget *card, QLabel *title, const QString &previousTip, const QString &nextTip,
                       QToolButton **previous, QToolButton **next)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(title, 1);
    const QColor colour = card->palette().color(QPalette::WindowText);
    *previous = iconToolButton(u"previousButton"_s, icons::chevronLeft, colour, previousTip, card);
    *next = iconToolButton(u"nextButton"_s, icons::chevronRight, colour, nextTip, card);
    row->addWidget(*previous);
    row->addWidget(*next);
    return row;
}

} // namespace

AgendaCardFrame::AgendaCardFrame(QWidget *parent) : QFrame(parent)
{
    // A layout set on the frame is placed inside these margins, so the cards give their own column
    // zero margins; otherwise the two insets would add up.
    setContentsMargins(12, 12, 12, 12);
}

void AgendaCardFrame::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    // QFrame's own painting is not called, so a frame shape set on the card would not show.
    paintRaisedCard(this, 0);
}

WeeklyAgendaCard::WeeklyAgendaCard(QWidget *parent) : AgendaCardFrame(parent)
{
    setObjectName(u"weeklyAgenda"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_title = headingLabel(QString(), 11, this);
    m_title->setObjectName(u"weeklyTitle"_s);
    QToolButton *previous = nullptr;
    QToolButton *next = nullptr;
    column->addLayout(headerRow(this, m_title, u"Settimana precedente"_s, u"Settimana successiva"_s, &previous, &next));
    connect(previous, &QToolButton::clicked, this, &WeeklyAgendaCard::previousRequested);
    connect(next, &QToolButton::clicked, this, &WeeklyAgendaCard::nextRequested);
    column->addSpacing(8);
    // The three lists grow together, so one index from 0 to 6 names the same day in each of them.
    for (int day = 0; day < 7; ++day) {
        auto *title = headingLabel(QString(), 10, this);
        auto *model = new AgendaDayModel(this);
        auto *content = new AgendaDayView(AgendaDayView::Style::Week, u"Nessun appuntamento"_s, this);
        content->setModel(model);
        column->addWidget(title);
        column->addSpacing(4);
        // The day's lines are indented under its title.
        auto *indented = new QHBoxLayout;
        indented->setContentsMargins(12, 0, 0, 0);
        indented->addWidget(content);
        column->addLayout(indented);
        if (day < 6)
            column->addSpacing(8);
        m_dayTitles.append(title);
        m_dayModels.append(model);
        m_dayViews.append(content);
    }
}

void WeeklyAgendaCard::showVisits(const QList<AgendaVisit> &sorted, const QDate &selected)
{
    m_title->setText(agenda_calendar::weeklyTitle(selected));
    const QList<AgendaDay> days = agenda_days::week(sorted, selected);
    // There are seven titles and seven models, so week() must not return more days than that.
    for (qsizetype index = 0; index < days.size(); ++index) {
        const AgendaDay &day = days.at(index);
        m_dayTitles.at(index)->setText(agenda_calendar::formatDayHeader(day.date));
        m_dayModels.at(index)->setVisits(day.visits);
    }
}

QString WeeklyAgendaCard::title() const
{
    return m_title->text();
}

// The index must lie between 0 and 6, here and in dayText.
QString WeeklyAgendaCard::dayTitle(int index) const
{
    return m_dayTitles.at(index)->text();
}

QString WeeklyAgendaCard::dayText(int index) const
{
    return m_dayViews.at(index)->shownText();
}

DailyAgendaCard::DailyAgendaCard(QWidget *parent) : AgendaCardFrame(parent)
{
    setObjectName(u"dailyAgenda"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QToolButton *previous = nullptr;
    QToolButton *next = nullptr;
    column->addLayout(headerRow(this, headingLabel(u"Agenda giornaliera"_s, 11, this), u"Giorno precedente"_s,
                                u"Giorno successivo"_s, &previous, &next));
    connect(previous, &QToolButton::clicked, this, &DailyAgendaCard::previousRequested);
    connect(next, &QToolButton::clicked, this, &DailyAgendaCard::nextRequested);
    m_date = new QLabel(this);
    m_date->setObjectName(u"dailyDate"_s);
    column->addWidget(m_date);
    m_model = new AgendaDayModel(this);
    m_view = new AgendaDayView(AgendaDayView::Style::Day, u"Nessun appuntamento per questo giorno."_s, this);
    m_view->setModel(m_model);
    column->addWidget(m_view);
}

void DailyAgendaCard::showVisits(const QList<AgendaVisit> &sorted, const QDate &selected)
{
    m_date->setText(agenda_calendar::formatFullDate(selected));
    m_model->setVisits(agenda_days::day(sorted, selected).visits);
}

QString DailyAgendaCard::dateText() const
{
    return m_date->text();
}

QString DailyAgendaCard::contentText() const
{
    return m_view->shownText();
}

} // namespace tarvio
