#pragma once

#include "shell/signed_in_page.h"

#include <QCoroTask>
#include <QDateTime>

#include <optional>

class QBoxLayout;
class QFrame;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tarvio {

class CalendarDayModel;
class CalendarMonthGrid;
class CalendarMonthModel;
class CalendarState;
class EventCard;
struct Event;

// "/calendar": one month of the company's events as a grid of days with a marker each and,
// beside or below it, the events of the selected day; an event opens its details. What is
// shown and decided is `CalendarState`'s; the grid and the panel draw from its two models.
class CalendarPage : public SignedInPage {
    Q_OBJECT
public:
    // From this width inside the card, the day panel stands beside the grid.
    static constexpr int kSideBySideWidth = 720;

    CalendarPage(AppContext &context, std::optional<QDateTime> initialDay, QWidget *parent = nullptr);
    ~CalendarPage() override;

    CalendarState &state() const { return *m_state; }
    const CalendarMonthModel &monthModel() const { return *m_monthModel; }
    const CalendarDayModel &dayModel() const { return *m_dayModel; }
    CalendarMonthGrid *grid() const { return m_grid; }
    QList<EventCard *> eventCards() const;
    QString monthTitle() const;
    bool isSideBySide() const;

    QCoro::Task<void> openEventDetails(Event event);
    // The add-event dialog for the selected day; the month is read again once an event was added.
    QCoro::Task<void> openAddEvent();
    QToolButton *addEventButton() const { return m_addEvent; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildBody();
    QWidget *buildMonthHeader(QWidget *parent);
    QWidget *buildDayPanel(QWidget *parent);
    void showMonth();
    void rebuildDayPanel();
    void arrange();
    QCoro::Task<void> addMeetingPoint(Event event);

    CalendarState *m_state;
    CalendarMonthModel *m_monthModel;
    CalendarDayModel *m_dayModel;
    CalendarMonthGrid *m_grid = nullptr;
    QWidget *m_card = nullptr;
    QBoxLayout *m_split = nullptr;
    QWidget *m_divider = nullptr;
    QFrame *m_dividerLine = nullptr;
    QLabel *m_monthTitle = nullptr;
    QLabel *m_dayHeading = nullptr;
    QVBoxLayout *m_cards = nullptr;
    QWidget *m_cardsBox = nullptr;
    QScrollArea *m_cardsScroll = nullptr;
    QScrollArea *m_pageScroll = nullptr;
    QToolButton *m_addEvent = nullptr;
};

} // namespace tarvio
