#pragma once

#include "domain/sales/agenda_days.h"

#include <QFrame>
#include <QList>

class QLabel;
class QToolButton;

namespace tarvio {

class AgendaDayModel;
class AgendaDayView;

// A card with square corners and a 12-pixel inset, as the two agendas are drawn.
class AgendaCardFrame : public QFrame {
    Q_OBJECT
public:
    explicit AgendaCardFrame(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The week of the selected day, Monday to Sunday, each day with its visits: time, client, notes.
// Its widgets are made once; a new week only refills the seven days' models.
class WeeklyAgendaCard : public AgendaCardFrame {
    Q_OBJECT
public:
    explicit WeeklyAgendaCard(QWidget *parent = nullptr);

    // `sorted` is every visit, earliest first.
    void showVisits(const QList<AgendaVisit> &sorted, const QDate &selected);

    QString title() const;
    QString dayTitle(int index) const;
    // The day's text as shown, or "Nessun appuntamento".
    QString dayText(int index) const;

Q_SIGNALS:
    void previousRequested();
    void nextRequested();

private:
    QLabel *m_title;
    QList<QLabel *> m_dayTitles;
    QList<AgendaDayModel *> m_dayModels;
    QList<AgendaDayView *> m_dayViews;
};

// The selected day's visits: time, client and notes, and how many lines were delivered.
class DailyAgendaCard : public AgendaCardFrame {
    Q_OBJECT
public:
    explicit DailyAgendaCard(QWidget *parent = nullptr);

    void showVisits(const QList<AgendaVisit> &sorted, const QDate &selected);

    QString dateText() const;
    QString contentText() const;

Q_SIGNALS:
    void previousRequested();
    void nextRequested();

private:
    QLabel *m_date;
    AgendaDayModel *m_model;
    AgendaDayView *m_view;
};

} // namespace tarvio
