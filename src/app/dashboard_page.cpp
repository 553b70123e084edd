/*
 * Builds the signed-in home page and the cards on it. The page opens on a loading widget;
 * loadPermissions fetches the user's rights, switches the stack to the content and has
 * updateQuickLinks turn rights and feature flags into cards, which are handed to the grid. The
 * grid places its cards by hand instead of through a layout, because each step of a card's
 * animation shifts the card and calls for a new placement. Page width decides both how the event
 * cards are arranged and which links are offered, so resizeEvent refreshes both when the narrow
 * limit is crossed.
 */
#include "app/dashboard_page.h"

#include "ui/date_picker.h"
#include "ui/icons.h"
#include "ui/raised_card.h"
#include "shell/app_bar_action.h"
#include "shell/app_context.h"
#include "domain/company/company_logo_provider.h"
#include "domain/company/feature_flags_provider.h"
#include "ui/loading_widget.h"
#include "ui/material_icon.h"
#include "shell/navigator.h"
#include "domain/company/permission_service.h"
#include "backend/backend.h"
#include "shell/responsive_app_bar.h"
#include "worktime/work_session_control.h"

#include <QCalendarWidget>
#include <QDate>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tarvio {

namespace {

constexpr int kCardRadius = 12;
constexpr int kCardGap = 12;
constexpr int kLogoHeight = 72;
// The logo's 72 pixels plus the 16-pixel bottom margin set in buildContent; change the three
// together.
constexpr int kLogoBlockHeight = 88;

// Works on a copy of the base font, so family and style carry over and only size and weight
// change.
QFont pixelFont(const QFont &base, int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QLabel *cardTitle(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("cardTitle"));
    label->setFont(pixelFont(parent->font(), 16, QFont::Bold));
    return label;
}

} // namespace

DashboardCardFrame::DashboardCardFrame(QWidget *parent) : QFrame(parent)
{
    setAttribute(Qt::WA_TranslucentBackground, false);
}

// QFrame's own painting is not called, so a frame shape set on a card would not be drawn.
void DashboardCardFrame::paintEvent(QPaintEvent *)
{
    paintRaisedCard(this, kCardRadius);
}

// A new card is laid out at once but stays invisible until its delay has passed. At position 3 it
// waits 300 ms and then animates for 400 ms, so it is in place about 700 ms after creation.
QuickLinkCard::QuickLinkCard(const AppDestination &destination, int position, QWidget *parent)
    : DashboardCardFrame(parent), m_route(destination.routeName()), m_position(position)
{
    setObjectName(QStringLiteral("quickLink") + m_route);
    setProperty("tarvioClickable", true);
    setCursor(Qt::PointingHandCursor);
    // Without a focus policy the card could not be reached with Tab, and keyPressEvent would get
    // no keys.
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(destination.titleText());

    auto *icon = new QLabel(this);
    icon->setPixmap(materialIconPixmap(destinationGlyph(destination.icon), 28, palette().color(QPalette::Highlight)));
    auto *title = new QLabel(destination.titleText(), this);
    title->setObjectName(QStringLiteral("quickLinkTitle"));
    title->setFont(pixelFont(font(), 16, QFont::Bold));
    auto *description = new QLabel(destination.descriptionText(), this);
    description->setObjectName(QStringLiteral("quickLinkDescription"));
    description->setWordWrap(true);
    description->setFont(pixelFont(font(), 12));
    description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(0);
    layout->addWidget(icon);
    layout->addSpacing(12);
    layout->addWidget(title);
    layout->addSpacing(6);
    layout->addWidget(description, 1);

    // Full transparency from the start keeps the card from flashing up during its delay.
    auto *fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(0);
    setGraphicsEffect(fade);
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(kAnimationMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setProgress(value.toReal()); });
    // Clearing the effect also deletes it, and the card is then painted directly again.
    // setProgress copes with the missing effect through its cast.
    connect(m_animation, &QVariantAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    // The timer belongs to the card: a card that is gone starts nothing.
    QTimer::singleShot(animationDelayMs(), this, &QuickLinkCard::startAnimation);
}

void QuickLinkCard::startAnimation()
{
    m_started = true;
    m_animation->start();
}

// The animation runs linearly from 0 to 1, and fade and slide each put their own curve on that one
// value. The new progress must be stored before the signal goes out, because the grid answers it
// by reading slideOffset.
void QuickLinkCard::setProgress(qreal progress)
{
    m_progress = progress;
    if (auto *fade = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect()))
        fade->setOpacity(QEasingCurve(QEasingCurve::InQuad).valueForProgress(progress));
    Q_EMIT progressChanged();
}

// The slide starts a fifth of the card's height below its place and slows down towards the end.
// For a card 200 pixels high the offset is 40 at progress 0, 10 at 0.5 (the curve gives 0.75,
// leaving 0.25) and 0 at 1.
int QuickLinkCard::slideOffset() const
{
    const qreal remaining = 1.0 - QEasingCurve(QEasingCurve::OutQuad).valueForProgress(m_progress);
    return qRound(remaining * 0.2 * height());
}

// Only remembers that the left button went down here; the click itself is decided on release.
// Pressing another button in the meantime clears the mark.
void QuickLinkCard::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void QuickLinkCard::mouseReleaseEvent(QMouseEvent *event)
{
    // Dragging off the card before letting go cancels the click, as with an ordinary button.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    // The pressed mark is already cleared at this point, so whatever the receiver does finds the
    // card at rest.
    if (click)
        Q_EMIT clicked();
}

void QuickLinkCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        Q_EMIT clicked();
        return;
    }
    // Keys the card has no use for go to the base class, which leaves them unhandled so that they
    // reach the parent widget.
    DashboardCardFrame::keyPressEvent(event);
}

// The height-for-width flag makes the surrounding layout ask heightForWidth, since the number of
// rows follows from the width.
QuickLinkGrid::QuickLinkGrid(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("quickLinkGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Measures the grid's own width, not the window's: 1000 gives four columns, 999 two and 699 one.
// There is no three-column step.
int QuickLinkGrid::columnsForWidth(int width)
{
    if (width >= 1000)
        return 4;
    if (width >= 700)
        return 2;
    return 1;
}

// Takes the complete list in display order and replaces the previous one. Cards dropped from the
// list are not deleted here; that is up to the caller.
void QuickLinkGrid::setCards(const QList<QuickLinkCard *> &cards)
{
    m_cards = cards;
    for (QuickLinkCard *card : cards) {
        card->setParent(this);
        // Cards kept from the last update come through here again. The unique connection stops
        // them from being connected twice, which would place the whole grid several times per
        // animation step.
        connect(card, &QuickLinkCard::progressChanged, this, &QuickLinkGrid::placeCards, Qt::UniqueConnection);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        card->show();
    }
    updateGeometry();
    placeCards();
}

// Must use the same arithmetic as placeCards, or cards would be cut off or leave a gap. Six cards
// at width 1000 take four columns and, rounded up, two rows; a cell is (1000 - 48) / 4 = 238 wide
// and 132 high, so the result is 2 * 132 + 16 = 280.
int QuickLinkGrid::heightForWidth(int width) const
{
    if (m_cards.isEmpty())
        return 0;
    const int columns = columnsForWidth(width);
    const int rows = int((m_cards.size() + columns - 1) / columns);
    const int cellWidth = (width - kSpacing * (columns - 1)) / columns;
    const int cellHeight = qRound(cellWidth / kCellAspect);
    return rows * cellHeight + (rows - 1) * kSpacing;
}

QSize QuickLinkGrid::sizeHint() const
{
    // The lower bound gives a usable hint while the grid is still tiny or has not been laid out.
    const int width = qMax(this->width(), 300);
    return QSize(width, heightForWidth(width));
}

void QuickLinkGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCards();
}

// Fills the rows from left to right. With the 238 by 132 cells of a 1000-pixel grid, the card at
// index 5 falls in column 1 of row 1, at x 254 and y 148, plus its slide offset.
void QuickLinkGrid::placeCards()
{
    const int columns = this->columns();
    const int cellWidth = (width() - kSpacing * (columns - 1)) / columns;
    const int cellHeight = qRound(cellWidth / kCellAspect);
    for (int i = 0; i < m_cards.size(); ++i) {
        QuickLinkCard *card = m_cards.at(i);
        const int x = (i % columns) * (cellWidth + kSpacing);
        const int y = (i / columns) * (cellHeight + kSpacing);
        // The size has to be set before the move, because slideOffset is a fraction of the card's
        // current height.
        card->resize(cellWidth, cellHeight);
        card->move(x, y + card->slideOffset());
    }
}

// The order matters: the content is built first, since updateLogo and the permission load write to
// widgets that buildContent creates.
DashboardPage::DashboardPage(AppContext &context, QWidget *parent)
    : SignedInPage(context, QStringLiteral("Dashboard"), parent)
{
    setObjectName(QStringLiteral("dashboardPage"));
    setDrawerMinimumWidth(kDrawerWidth);
    // On narrow windows the dashboard is home already: its back arrow does nothing.
    appBar()->setOnBack([] {});
    addRefreshAction();

    // Index 0 is the loading widget and index 1 the content; loadPermissions switches by that
    // number.
    m_stack = new QStackedWidget;
    m_stack->setObjectName(QStringLiteral("dashboardStack"));
    m_stack->addWidget(new LoadingWidget);
    m_stack->addWidget(buildContent());
    setBody(m_stack);

    // A flag change that arrives during the first load is ignored by updateQuickLinks, and nothing
    // is lost: the load ends with an update that reads the flags as they are then.
    connect(&context.holder<FeatureFlagsProvider>(), &FeatureFlagsProvider::changed, this,
            &DashboardPage::updateQuickLinks);
    connect(&context.holder<CompanyLogoProvider>(), &CompanyLogoProvider::changed, this,
            &DashboardPage::updateLogo);
    updateLogo();
    // Permissions read while the server could not be reached are none: the links come back with it.
    context.backend().onReconnected(this, [this] { loadPermissions(); });
    loadPermissions();
}

void DashboardPage::addRefreshAction()
{
    auto *refresh = new AppBarAction(icons::refresh, QStringLiteral("Aggiorna (F5)"), QStringLiteral("refreshAction"));
    connect(refresh, &QToolButton::clicked, this, [this] { loadPermissions(); });
    appBar()->addAction(refresh);
    auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // F5 acts only while the focus is in this page or one of its children, so it does not fire for
    // other parts of the window.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { loadPermissions(); });
}

// Creates the widgets that the update methods later fill, so it runs once, from the constructor.
// From top to bottom: logo, punch clock, event cards with calendar, quick links.
QWidget *DashboardPage::buildContent()
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("dashboardScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that is always shown keeps the content width independent of the content height.
    // The grid's height depends on its width, so a bar that came and went could change the number
    // of columns and with it the height again.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("dashboardContent"));
    auto *content = new QWidget(page);
    content->setMaximumWidth(kMaxContentWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_logoBlock = new QWidget(content);
    m_logoBlock->setFixedHeight(kLogoBlockHeight);
    m_logo = new NetworkImageLabel(context(), kLogoHeight, m_logoBlock);
    m_logo->setObjectName(QStringLiteral("dashboardLogo"));
    auto *logoLayout = new QVBoxLayout(m_logoBlock);
    logoLayout->setContentsMargins(0, 0, 0, 16);
    logoLayout->addWidget(m_logo, 0, Qt::AlignHCenter);
    column->addWidget(m_logoBlock);

    column->addWidget(buildPunchClockSlot());
    column->addSpacing(24);

    // The three cards have no parent yet. They get one when arrangeCards puts them into the
    // layout, which by then belongs to the content widget.
    m_todayCard = buildEventCard(QStringLiteral("Eventi di oggi"), QStringLiteral("todayEventsCard"));
    m_tomorrowCard = buildEventCard(QStringLiteral("Eventi di domani"), QStringLiteral("tomorrowEventsCard"));
    m_calendarCard = buildCalendarCard();
    m_cardsLayout = new QGridLayout;
    m_cardsLayout->setHorizontalSpacing(kCardGap);
    m_cardsLayout->setVerticalSpacing(kCardGap);
    column->addLayout(m_cardsLayout);
    column->addSpacing(24);

    m_quickLinksHeading = new QLabel(QStringLiteral("Collegamenti rapidi"), content);
    m_quickLinksHeading->setObjectName(QStringLiteral("quickLinksHeading"));
    m_quickLinksHeading->setFont(pixelFont(font(), 22));
    column->addWidget(m_quickLinksHeading);
    column->addSpacing(12);
    m_grid = new QuickLinkGrid(content);
    column->addWidget(m_grid);
    column->addStretch(1);

    auto *centring = new QHBoxLayout(page);
    centring->setContentsMargins(16, 16, 16, 16);
    // The side stretches only take what the content leaves beyond its maximum width.
    centring->addStretch(0);
    centring->addWidget(content, 1);
    centring->addStretch(0);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    scroll->setWidget(page);
    // Fills the still empty card layout, so it must come after the cards and the layout exist.
    arrangeCards();
    return scroll;
}

QWidget *DashboardPage::buildPunchClockSlot()
{
    // The punch clock draws its own card: raised when wide, flat on narrow windows.
    auto *slot = new QWidget;
    slot->setObjectName(QStringLiteral("punchClockSlot"));
    auto *layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WorkSessionControl(context(), slot));
    return slot;
}

QWidget *DashboardPage::buildEventCard(const QString &title, const QString &objectName)
{
    auto *card = new DashboardCardFrame;
    card->setObjectName(objectName);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(8);
    layout->addWidget(cardTitle(title, card));
    auto *empty = new QLabel(QStringLiteral("Nessun evento disponibile."), card);
    empty->setObjectName(QStringLiteral("noEventsText"));
    empty->setWordWrap(true);
    layout->addWidget(empty);
    layout->addStretch(1);
    // Maximum stops the card from growing beyond its size hint; together with the top alignment in
    // arrangeCards, it keeps its own height next to the taller calendar.
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    return card;
}

QWidget *DashboardPage::buildCalendarCard()
{
    auto *card = new DashboardCardFrame;
    card->setObjectName(QStringLiteral("calendarCard"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(8);
    layout->addWidget(cardTitle(QStringLiteral("Calendario"), card));
    auto *calendar = new QCalendarWidget(card);
    calendar->setObjectName(QStringLiteral("dashboardCalendar"));
    calendar->setLocale(QLocale(QLocale::Italian, QLocale::Italy));
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setDateRange(QDate(2020, 1, 1), QDate(2100, 1, 1));
    calendar->setSelectedDate(QDate::currentDate());
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setMinimumHeight(260);
    useThemeWeekendColours(calendar);
    // A day chosen here opens the company calendar on that day.
    connect(calendar, &QCalendarWidget::clicked, this, [this](const QDate &day) {
        // The chosen day travels as a date and time at midnight. Without a navigator for this page
        // the click does nothing.
        if (Navigator *navigator = Navigator::of(this))
            navigator->pushNamed(QStringLiteral("/calendar"), QDateTime(day, QTime(0, 0)));
    });
    layout->addWidget(calendar);
    return card;
}

// Moves the same three cards between two arrangements instead of building them anew, so the
// calendar keeps its selected day and month.
void DashboardPage::arrangeCards()
{
    const bool narrow = isNarrow();
    // The remembered arrangement is empty before the first call and so equals neither true nor
    // false; the first call therefore always lays the cards out.
    if (m_arrangedNarrow == narrow)
        return;
    m_arrangedNarrow = narrow;
    for (QWidget *card : {m_todayCard, m_tomorrowCard, m_calendarCard})
        m_cardsLayout->removeWidget(card);
    // Stretch factors outlive the removed widgets. Without this reset, the third column's factor
    // of 2 would still claim half the width after a change from wide to narrow.
    for (int column = 0; column < 4; ++column)
        m_cardsLayout->setColumnStretch(column, 0);
    if (narrow) {
        m_cardsLayout->addWidget(m_todayCard, 0, 0, Qt::AlignTop);
        m_cardsLayout->addWidget(m_tomorrowCard, 0, 1, Qt::AlignTop);
        // The calendar takes the second row across both columns, below the two event cards.
        m_cardsLayout->addWidget(m_calendarCard, 1, 0, 1, 2);
        m_cardsLayout->setColumnStretch(0, 1);
        m_cardsLayout->setColumnStretch(1, 1);
    } else {
        m_cardsLayout->addWidget(m_todayCard, 0, 0, Qt::AlignTop);
        m_cardsLayout->addWidget(m_tomorrowCard, 0, 1, Qt::AlignTop);
        m_cardsLayout->addWidget(m_calendarCard, 0, 2, Qt::AlignTop);
        m_cardsLayout->setColumnStretch(0, 1);
        m_cardsLayout->setColumnStretch(1, 1);
        m_cardsLayout->setColumnStretch(2, 2);
    }
}

void DashboardPage::updateLogo()
{
    const std::optional<QString> url = context().holder<CompanyLogoProvider>().logoUrl();
    // No address and an empty address are treated alike: the whole block is hidden, margin
    // included, so no gap stays above the punch clock.
    const bool hasLogo = url && !url->isEmpty();
    m_logo->setUrl(hasLogo ? *url : QString());
    m_logoBlock->setVisible(hasLogo);
}

// Depends only on its arguments and the catalogue, whose order it keeps. A destination needs its
// features switched on in every case; an administrator is merely spared the permission test. The
// super administrator flag does not widen this filter, so without the administrator flag the
// permissions still count.
QList<AppDestination> DashboardPage::computeQuickLinks(const FeatureTest &isFeatureEnabled,
                                                       const QStringList &permissions, bool administrator,
                                                       bool superAdministrator, bool narrow)
{
    QList<AppDestination> links;
    for (const AppDestination &destination : kDestinationCatalogue) {
        if (!destination.showInQuickLinks || !isDestinationEnabledForFeatures(destination, isFeatureEnabled))
            continue;
        if (!administrator && !destination.isGrantedBy(permissions))
            continue;
        links << destination;
    }
    // The feature-flags link comes first and passes neither test above, but it is offered only on
    // a narrow page.
    if (superAdministrator && narrow)
        links.prepend(kFeatureFlagsDestination);
    return links;
}

// Matches existing cards to the new links by route, so each route may occur only once. If the
// links go from A, B to B, C, card B is reused, C is created at position 1 and starts after 100
// ms, and A is deleted.
void DashboardPage::updateQuickLinks()
{
    if (m_loading)
        return;
    const FeatureFlagsProvider &flags = context().holder<FeatureFlagsProvider>();
    m_quickLinks = computeQuickLinks([&flags](const QString &key) { return flags.isFeatureEnabled(key); },
                                     m_permissions, m_administrator, m_superAdministrator, isNarrow());
    QHash<QString, QPointer<QuickLinkCard>> kept;
    QList<QuickLinkCard *> cards;
    for (const AppDestination &destination : std::as_const(m_quickLinks)) {
        const QString route = destination.routeName();
        // Taking a card out of the old table marks it as still in use; what remains there after
        // the loop has no link any more. A reused card does not repeat its animation.
        QPointer<QuickLinkCard> card = m_cards.take(route);
        if (!card) {
            card = new QuickLinkCard(destination, int(cards.size()), m_grid);
            connect(card, &QuickLinkCard::clicked, this, [this, route] { openRoute(route); });
        }
        kept.insert(route, card);
        cards << card.data();
    }
    // The grid still lists these cards until setCards runs, so nothing that makes it place its
    // cards may come in between.
    for (const QPointer<QuickLinkCard> &gone : std::as_const(m_cards))
        delete gone.data();
    m_cards = kept;
    m_grid->setCards(cards);
    m_quickLinksHeading->setVisible(!cards.isEmpty());
    m_grid->setVisible(!cards.isEmpty());
}

void DashboardPage::openRoute(const QString &route)
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->pushReplacementNamed(route);
}

// Runs as a coroutine, and the page may be destroyed during any of the waits. The guard is
// therefore checked after each one, before a member is touched. Results stay in local variables
// until all three have arrived, so the page never works with new permissions and old roles.
QCoro::Task<void> DashboardPage::loadPermissions()
{
    QPointer<DashboardPage> self(this);
    const PermissionService service(context().backend());
    const QStringList permissions = co_await service.getUserPermissions();
    if (!self)
        co_return;
    const bool administrator = co_await service.isAdmin();
    if (!self)
        co_return;
    const bool superAdministrator = co_await service.isSuperAdmin();
    if (!self)
        co_return;
    m_permissions = permissions;
    m_administrator = administrator;
    m_superAdministrator = superAdministrator;
    // Must be cleared before updateQuickLinks, which returns at once while it is set. It is not
    // set again on a reload, so the old links stay visible until the new answers are in.
    m_loading = false;
    m_stack->setCurrentIndex(1);
    updateQuickLinks();
    Q_EMIT permissionsLoaded();
}

void DashboardPage::resizeEvent(QResizeEvent *event)
{
    SignedInPage::resizeEvent(event);
    // A resize can arrive before buildContent has created the layout; there is nothing to arrange
    // then.
    if (!m_cardsLayout)
        return;
    // Has to be read before arrangeCards overwrites it. Going from 720 to 690 pixels gives false
    // here and true from isNarrow, so the links are computed again; a resize on one side of the
    // limit leaves them alone.
    const bool wasNarrow = m_arrangedNarrow.value_or(false);
    arrangeCards();
    if (wasNarrow != isNarrow())
        updateQuickLinks();
}

} // namespace tarvio
