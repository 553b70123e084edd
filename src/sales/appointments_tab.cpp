/*
 * Builds the agenda page as a stack of two pages, the spinner and a scrolling column, and keeps
 * the week card and the day card on one shared date. Visits come in through setVisits, are sorted
 * once into m_sorted, and showSelection hands that list with the selected day to both agenda
 * cards. The arrows of either card go through setSelectedDate, so both cards move together. New
 * and edit requests leave as signals. setVisits does not take the spinner away; that needs a
 * separate setLoading(false).
 */
#include "sales/appointments_tab.h"

#include "domain/sales/agenda_calendar.h"
#include "sales/agenda_cards.h"
#include "sales/appointment_cards_view.h"
#include "ui/floating_action_button.h"
#include "ui/icons.h"
#include "ui/loading_widget.h"
#include "ui/material_icon.h"
#include "ui/page_parts.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

// The two agenda cards and the card list start without a parent. Adding them to the column, which
// is the layout of content, makes content their owner, and the scroll area then owns content.
AppointmentsTab::AppointmentsTab(QWidget *parent)
    : QWidget(parent), m_selectedDate(QDateTime::currentDateTime()), m_stack(new QStackedWidget(this)),
      m_week(new WeeklyAgendaCard), m_day(new DailyAgendaCard), m_cards(new AppointmentCardsView)
{
    setObjectName(u"appointmentsTab"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_stack);
    // Must be added before the scroll area: setLoading picks the pages by position, 0 for the
    // spinner and 1 for the content.
    m_stack->addWidget(new LoadingWidget);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"appointmentsScroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    // Room under the last card for the page's report button floating over the corner.
    column->setContentsMargins(12, 12, 12, FloatingActionButton::kRoom);
    column->setSpacing(0);

    auto *newButton = new QPushButton(materialIcon(installedMaterialGlyph(icons::add), palette().color(QPalette::ButtonText)),
                                      u"Nuovo appuntamento"_s, content);
    newButton->setObjectName(u"newAppointmentButton"_s);
    connect(newButton, &QPushButton::clicked, this, &AppointmentsTab::newAppointmentRequested);
    column->addWidget(newButton, 0, Qt::AlignLeft);
    column->addSpacing(16);
    column->addWidget(m_week);
    column->addSpacing(16);
    column->addWidget(m_day);
    column->addSpacing(16);
    column->addWidget(headingLabel(u"Tutti gli appuntamenti"_s, 13, content));
    column->addSpacing(8);
    m_empty = new QLabel(u"Nessun appuntamento registrato."_s, content);
    m_empty->setObjectName(u"emptyText"_s);
    column->addWidget(m_empty);
    column->addWidget(m_cards);
    column->addSpacing(12);
    column->addStretch(1);
    scroll->setWidget(content);
    m_stack->addWidget(scroll);

    // The arrow lambdas read m_selectedDate at the click rather than at connection time, so
    // repeated steps add up.
    connect(m_week, &WeeklyAgendaCard::previousRequested, this,
            [this] { setSelectedDate(agenda_calendar::movedByWeeks(m_selectedDate, -1)); });
    connect(m_week, &WeeklyAgendaCard::nextRequested, this,
            [this] { setSelectedDate(agenda_calendar::movedByWeeks(m_selectedDate, 1)); });
    connect(m_day, &DailyAgendaCard::previousRequested, this,
            [this] { setSelectedDate(agenda_calendar::movedByDays(m_selectedDate, -1)); });
    connect(m_day, &DailyAgendaCard::nextRequested, this,
            [this] { setSelectedDate(agenda_calendar::movedByDays(m_selectedDate, 1)); });
    connect(m_cards, &AppointmentCardsView::editRequested, this, &AppointmentsTab::editRequested);
    setLoading(true);
    showSelection();
}

void AppointmentsTab::setLoading(bool loading)
{
    m_stack->setCurrentIndex(loading ? 0 : 1);
}

void AppointmentsTab::setVisits(QList<AgendaVisit> visits)
{
    m_sorted = agenda_days::sortedByDate(std::move(visits));
    m_cards->setVisits(m_sorted);
    // The card list and the empty notice trade places, so exactly one of them is set visible after
    // each call.
    m_cards->setVisible(!m_sorted.isEmpty());
    m_empty->setVisible(m_sorted.isEmpty());
    showSelection();
}

void AppointmentsTab::setSelectedDate(const QDateTime &selected)
{
    m_selectedDate = selected;
    showSelection();
}

void AppointmentsTab::showSelection()
{
    // The day is taken in local time: a selection of 23:30 UTC on the 10th is 00:30 on the 11th at
    // UTC+1, and the agendas then show the 11th.
    const QDate day = m_selectedDate.toLocalTime().date();
    m_week->showVisits(m_sorted, day);
    m_day->showVisits(m_sorted, day);
}

} // namespace tarvio
