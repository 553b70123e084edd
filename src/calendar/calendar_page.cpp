/*
 * Joins the calendar's state, its two models and the widgets that draw them into one page. Clicks
 * on days and on the month arrows go to the state; its `changed` signal refreshes the title and
 * the add button, while a reset of the day model rebuilds the event cards. `arrange()` chooses
 * between the side-by-side and the stacked layout, and runs again on a resize, after cards are
 * built and when their heights change. The dialogs are coroutines, so each holds a guarded pointer
 * to the page and tests it after a wait before using the page again.
 */
#include "calendar/calendar_page.h"

#include "calendar/add_event_dialog.h"
#include "calendar/calendar_month_grid.h"
#include "calendar/event_card.h"
#include "calendar/event_details_dialog.h"
#include "calendar/meeting_point_dialog.h"
#include "domain/calendar/calendar_day_model.h"
#include "domain/calendar/calendar_month_model.h"
#include "domain/calendar/calendar_state.h"
#include "shell/app_context.h"
#include "shell/navigator.h"
#include "shell/onboarding_service.h"
#include "shell/responsive_app_bar.h"
#include "ui/floating_action_button.h"
#include "ui/icons.h"
#include "ui/list_state.h"
#include "ui/material_icon.h"
#include "ui/page_parts.h"
#include "ui/raised_card.h"
#include "ui/snack_bar.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QEvent>
#include <QLocale>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

#include <utility>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// The card the page draws its month on: raised, at most 900 pixels wide.
class CalendarCard : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *) override { paintRaisedCard(this, 12); }
};

QToolButton *chevronButton(char32_t glyph, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIconSize(QSize(28, 28));
    button->setIcon(materialIcon(installedMaterialGlyph(glyph), parent->palette().color(QPalette::WindowText), 28));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

CalendarPage::CalendarPage(AppContext &context, std::optional<QDateTime> initialDay, QWidget *parent)
    : SignedInPage(context, u"Calendario Lavorativo"_s, parent),
      m_state(new CalendarState(context.backend(), initialDay, this)),
      // Built before the page listens to the state, so they have taken each change when the page
      // reads them.
      m_monthModel(new CalendarMonthModel(*m_state, this)),
      m_dayModel(new CalendarDayModel(*m_state, this))
{
    setPageTour(OnboardingPage::Calendar);
    setObjectName(u"calendarPage"_s);
    // Back returns to the page before this one; with no navigator, or nothing to pop, it goes home
    // instead.
    appBar()->setOnBack([this] {
        Navigator *navigator = Navigator::of(this);
        if (!navigator || !navigator->pop())
            appBar()->goHome();
    });
    // The body comes before `showMonth()` and `rebuildDayPanel()`, which write into labels and
    // layouts it creates. It needs the state and both models itself, which the initialiser list
    // has already made.
    setBody(buildBody());
    connect(m_state, &CalendarState::changed, this, &CalendarPage::showMonth);
    connect(m_dayModel, &QAbstractItemModel::modelReset, this, &CalendarPage::rebuildDayPanel);
    connect(m_state, &CalendarState::loadFailed, this, [this](const QString &message) { showSnackBar(this, message); });
    m_addEvent = new FloatingActionButton(u"addEventButton"_s, icons::add, this);
    m_addEvent->setToolTip(u"Aggiungi evento"_s);
    m_addEvent->setAccessibleName(u"Aggiungi evento"_s);
    m_addEvent->hide();
    // The returned task is dropped here. QCoro lets the coroutine run on without it, so nothing
    // ties its life to the page's.
    connect(m_addEvent, &QToolButton::clicked, this, [this] { openAddEvent(); });
    // The first fill is done by hand, because the signals connected above report only changes.
    showMonth();
    rebuildDayPanel();
    // Comes last, so that the connections are in place for whatever the state reports once it
    // starts.
    m_state->start();
}

CalendarPage::~CalendarPage() = default;

QWidget *CalendarPage::buildBody()
{
    auto *scroll = new QScrollArea;
    m_pageScroll = scroll;
    scroll->setObjectName(u"calendarScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *canvas = new QWidget;
    auto *centre = new QHBoxLayout(canvas);
    // Room under the card for the add button.
    centre->setContentsMargins(16, 16, 16, FloatingActionButton::kSide + 2 * FloatingActionButton::kMargin);
    m_card = new CalendarCard(canvas);
    m_card->setObjectName(u"calendarCard"_s);
    m_card->setMaximumWidth(900);
    centre->addWidget(m_card);

    m_split = new QBoxLayout(QBoxLayout::LeftToRight, m_card);
    m_split->setContentsMargins(16, 16, 16, 16);
    m_split->setSpacing(0);
    auto *monthColumn = new QWidget(m_card);
    auto *monthLayout = new QVBoxLayout(monthColumn);
    monthLayout->setContentsMargins(0, 0, 0, 0);
    monthLayout->addWidget(buildMonthHeader(monthColumn));
    m_grid = new CalendarMonthGrid(*m_monthModel, monthColumn);
    connect(m_grid, &CalendarMonthGrid::dayClicked, m_state, &CalendarState::selectDay);
    monthLayout->addWidget(m_grid);
    monthLayout->addStretch(1);
    // A thin line in the theme's divider colour, in the middle of its gap.
    m_divider = new QWidget(m_card);
    m_divider->setObjectName(u"calendarDivider"_s);
    auto *dividerLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_divider);
    dividerLayout->setContentsMargins(0, 0, 0, 0);
    m_dividerLine = rowDivider(m_divider);
    dividerLayout->addWidget(m_dividerLine);
    // The stretch factors share the width 3 to 2 when side by side. At an inner width of 752 the
    // divider takes 32 and leaves 720, about 432 for the month and 288 for the day.
    m_split->addWidget(monthColumn, 3);
    m_split->addWidget(m_divider);
    m_split->addWidget(buildDayPanel(m_card), 2);
    // Has to wait until the day panel is built: `arrange()` reads the divider, the grid, the
    // heading, the cards' scroller and `m_pageScroll`, all set by now.
    arrange();
    scroll->setWidget(canvas);
    return scroll;
}

QWidget *CalendarPage::buildMonthHeader(QWidget *parent)
{
    auto *header = new QWidget(parent);
    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 8);
    QToolButton *previous = chevronButton(icons::chevronLeft, u"previousMonthButton"_s, header);
    QToolButton *next = chevronButton(icons::chevronRight, u"nextMonthButton"_s, header);
    m_monthTitle = new QLabel(header);
    m_monthTitle->setObjectName(u"monthTitle"_s);
    QFont title = m_monthTitle->font();
    title.setPixelSize(20);
    title.setBold(true);
    m_monthTitle->setFont(title);
    m_monthTitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(previous);
    layout->addWidget(m_monthTitle, 1);
    layout->addWidget(next);
    // The arrows change only the state. The new title comes back through `changed` and
    // `showMonth()`.
    connect(previous, &QToolButton::clicked, m_state, &CalendarState::showPreviousMonth);
    connect(next, &QToolButton::clicked, m_state, &CalendarState::showNextMonth);
    return header;
}

QWidget *CalendarPage::buildDayPanel(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(u"dayPanel"_s);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_dayHeading = new QLabel(panel);
    m_dayHeading->setObjectName(u"dayHeading"_s);
    QFont heading = m_dayHeading->font();
    heading.setPixelSize(16);
    heading.setBold(true);
    m_dayHeading->setFont(heading);
    m_dayHeading->setWordWrap(true);
    layout->addWidget(m_dayHeading);
    // Side by side, the day's cards scroll on their own and the month stays in view however
    // many events the day has; stacked, they are as tall as they need and the page scrolls.
    m_cardsScroll = new QScrollArea(panel);
    m_cardsScroll->setObjectName(u"dayCardsScroll"_s);
    m_cardsScroll->setFrameShape(QFrame::NoFrame);
    m_cardsScroll->setWidgetResizable(true);
    m_cardsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_cardsScroll->viewport()->setAutoFillBackground(false);
    m_cardsBox = new QWidget;
    m_cardsBox->setObjectName(u"dayCards"_s);
    m_cards = new QVBoxLayout(m_cardsBox);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(8);
    m_cardsScroll->setWidget(m_cardsBox);
    // `QScrollArea::setWidget()` turns the widget's background fill on, so switching it off has to
    // come after that call for the card to show through.
    m_cardsBox->setAutoFillBackground(false);
    // Lets `eventFilter()` see the layout requests of this box, which follow when a card changes
    // its minimum height.
    m_cardsBox->installEventFilter(this);
    layout->addWidget(m_cardsScroll, 1);
    return panel;
}

QString CalendarPage::monthTitle() const
{
    return m_monthTitle->text();
}

void CalendarPage::showMonth()
{
    m_addEvent->setVisible(m_state->mayManageCalendar());
    placeFloatingButtons(this, {m_addEvent}, Qt::Horizontal);
    // The locale is fixed to Italian, whatever the system's language: March 2025 reads "marzo
    // 2025".
    m_monthTitle->setText(QLocale(QLocale::Italian, QLocale::Italy).toString(m_state->focusedMonth(), u"MMMM yyyy"_s));
}

// Throws the old cards away and builds one per row of the day model, or a single placeholder when
// the day has no events.
void CalendarPage::rebuildDayPanel()
{
    m_dayHeading->setText(CalendarDayModel::heading(m_dayModel->day()));
    clearLayout(m_cards);
    if (m_dayModel->rowCount() == 0) {
        m_cards->addWidget(listStateWidget({QString(), false, true}, u"Nessun evento in questa data"_s, m_card));
        return;
    }
    for (int row = 0; row < m_dayModel->rowCount(); ++row) {
        auto *card = new EventCard(m_dayModel->index(row), m_card);
        // The click handler keeps its own copy of the event, so it does not depend on the row
        // still being in the model when the card is clicked.
        const Event event = *m_dayModel->eventAt(m_dayModel->index(row));
        connect(card, &EventCard::clicked, this, [this, event] { openEventDetails(event); });
        m_cards->addWidget(card);
    }
    // Takes up the spare height, so that a few cards stay at the top instead of spreading over the
    // panel.
    m_cards->addStretch(1);
    arrange();
}

// A filter sees the request before the box does. The zero timer puts `arrange()` off until the box
// has handled it, and with the page as its context the call is dropped if the page is destroyed
// first. The event itself is passed on, not consumed.
bool CalendarPage::eventFilter(QObject *watched, QEvent *event)
{
    // The cards learn their wrapped heights as they are laid out; the stacked panel follows.
    if (watched == m_cardsBox && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, &CalendarPage::arrange);
    return SignedInPage::eventFilter(watched, event);
}

QList<EventCard *> CalendarPage::eventCards() const
{
    return m_card->findChildren<EventCard *>();
}

bool CalendarPage::isSideBySide() const
{
    return m_split->direction() == QBoxLayout::LeftToRight;
}

void CalendarPage::resizeEvent(QResizeEvent *event)
{
    SignedInPage::resizeEvent(event);
    arrange();
    placeFloatingButtons(this, {m_addEvent}, Qt::Horizontal);
}

QCoro::Task<void> CalendarPage::openAddEvent()
{
    QPointer<CalendarPage> self(this);
    // Taken before the wait, so the calendar shows the day the event was added to even if the
    // selection has changed meanwhile.
    const QDate day = m_state->selectedDay();
    const bool added = co_await AddEventDialog::open(this, context().backend(), day);
    if (self && added)
        m_state->showDay(day);
}

// Fits the card to the page's width and can be called again at any time once the body is built,
// because each branch also undoes what the other one set.
void CalendarPage::arrange()
{
    // The card's inner width: the page less its margins and the card's own padding.
    const int inner = std::min(width() - 32, m_card->maximumWidth()) - 32;
    // The page's own width is used, so the result does not wait for the card to be laid out. A
    // page 784 wide gives 784 - 32 - 32 = 720 and stands side by side; at 783 it is stacked. From
    // 932 on, the card's maximum of 900 holds the inner width at 868.
    const bool sideBySide = inner >= kSideBySideWidth;
    m_split->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Equal minimum and maximum fix the gap's thickness, 32 wide or 33 high. The other direction
    // is freed each time, or a limit from the previous arrangement would keep the divider from
    // stretching.
    m_divider->setMinimumSize(sideBySide ? QSize(32, 0) : QSize(0, 33));
    m_divider->setMaximumSize(sideBySide ? QSize(32, QWIDGETSIZE_MAX) : QSize(QWIDGETSIZE_MAX, 33));
    m_dividerLine->setMinimumSize(sideBySide ? QSize(1, 0) : QSize(0, 1));
    m_dividerLine->setMaximumSize(sideBySide ? QSize(1, QWIDGETSIZE_MAX) : QSize(QWIDGETSIZE_MAX, 1));
    m_divider->layout()->setAlignment(m_dividerLine, sideBySide ? Qt::AlignHCenter : Qt::AlignVCenter);
    if (!m_cardsScroll)
        return;
    if (sideBySide) {
        // The card fits the window: its padding, the page's margins and the day's heading aside.
        const int room = m_pageScroll->viewport()->height() - 32 - 16
                       - (FloatingActionButton::kSide + 2 * FloatingActionButton::kMargin)
                       - m_dayHeading->sizeHint().height() - 12;
        // Clears the minimum that the stacked layout set; otherwise the scroller could not shrink
        // below the height of all its cards.
        m_cardsScroll->setMinimumHeight(0);
        // In a low window `room` can be small or even negative. The grid's preferred height is
        // then the cap instead, and the page scrolls for the rest.
        m_cardsScroll->setMaximumHeight(std::max(room, m_grid->sizeHint().height()));
        m_cardsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    } else {
        // Without a scroll bar of its own the scroller has to be as tall as its cards, or the
        // lower ones would be cut off. Its minimum height sees to that, and the page does the
        // scrolling.
        m_cardsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        const int width = m_cardsScroll->viewport()->width();
        // Wrapped text makes the height depend on the width, so the cards are measured at the
        // width they really have.
        const int needed = m_cards->hasHeightForWidth() ? m_cards->totalHeightForWidth(width)
                                                         : m_cards->totalMinimumSize().height();
        // The cap of the side-by-side layout is lifted before the new minimum is set, which may
        // well be larger.
        m_cardsScroll->setMaximumHeight(QWIDGETSIZE_MAX);
        m_cardsScroll->setMinimumHeight(std::max(needed, m_cards->totalMinimumSize().height()));
    }
}

// The event is taken by value: the coroutine goes on after its caller has returned, when a
// reference could be dangling.
QCoro::Task<void> CalendarPage::openEventDetails(Event event)
{
    QPointer<CalendarPage> self(this);
    const EventDetailsDialog::Choice choice =
        co_await EventDetailsDialog::open(this, *m_state, context().browser(), event);
    // The page may have been destroyed while the dialog was open; its members must not be touched
    // then.
    if (!self)
        co_return;
    // Adding a meeting point happens here in a second dialog, while organising one opens another
    // page with the event as its argument. Any other choice simply ends the coroutine.
    if (choice == EventDetailsDialog::Choice::AddMeetingPoint)
        co_await addMeetingPoint(event);
    else if (choice == EventDetailsDialog::Choice::OrganizeMeeting)
        context().navigator().pushNamed(u"/meeting-organization"_s,
                                        QVariantMap{{u"event"_s, QVariant::fromValue(event)}});
}

// Waits twice, for the dialog and for the state, and tests the page after each. If the dialog
// yields no result, nothing is sent to the state.
QCoro::Task<void> CalendarPage::addMeetingPoint(Event event)
{
    QPointer<CalendarPage> self(this);
    const std::optional<MeetingPointDialog::Result> chosen = co_await MeetingPointDialog::collect(this, event);
    if (!self || !chosen)
        co_return;
    const Outcome outcome = co_await m_state->addMeetingPoint(event, chosen->address, chosen->time);
    // The outcome brings its own message, so success and failure are shown the same way.
    if (self)
        showSnackBar(this, outcome.message);
}

} // namespace tarvio
