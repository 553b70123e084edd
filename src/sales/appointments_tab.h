#pragma once

#include "domain/sales/agenda_days.h"

#include <QDateTime>
#include <QWidget>

class QLabel;
class QStackedWidget;

namespace tarvio {

class AppointmentCardsView;
class DailyAgendaCard;
class WeeklyAgendaCard;

// "Appuntamenti": the button for a new appointment, the weekly and the daily agenda of the
// selected day, and every appointment as a card with its edit button. The tab keeps only the
// selected day; what it shows comes from setVisits, what the user asks for leaves as signals.
class AppointmentsTab : public QWidget {
    Q_OBJECT
public:
    explicit AppointmentsTab(QWidget *parent = nullptr);

    // The spinner while the holders wait for their first lists.
    void setLoading(bool loading);
    // Any order: the tab sorts them by date once.
    void setVisits(QList<AgendaVisit> visits);

    QDateTime selectedDate() const { return m_selectedDate; }
    void setSelectedDate(const QDateTime &selected);

    WeeklyAgendaCard *weeklyAgenda() const { return m_week; }
    DailyAgendaCard *dailyAgenda() const { return m_day; }
    AppointmentCardsView *cards() const { return m_cards; }

Q_SIGNALS:
    void newAppointmentRequested();
    void editRequested(const QString &appointmentId);

private:
    void showSelection();

    QDateTime m_selectedDate;
    QList<AgendaVisit> m_sorted;
    QStackedWidget *m_stack;
    WeeklyAgendaCard *m_week;
    DailyAgendaCard *m_day;
    AppointmentCardsView *m_cards;
    QLabel *m_empty;
};

} // namespace tarvio
