/*
 * Lists the organised meetings and lets managers create, edit and delete them. MeetingListState
 * holds the data and the rights: its changed signal leads to showManager(), while a reset of the
 * model leads to showMeetings(), which swaps the list for a waiting, error or empty widget.
 * Creation goes from startCreation(), with the event picker if needed, to createMeeting(); editing
 * opens the same dialog with another save function. These flows are coroutines that can outlast
 * the page, so they check a QPointer after waiting.
 */
#include "calendar/meeting_organization_page.h"

#include "backend/backend.h"
#include "calendar/event_picker_dialog.h"
#include "calendar/logging.h"
#include "calendar/meeting_dialog.h"
#include "domain/calendar/meeting_form.h"
#include "domain/calendar/meeting_list_model.h"
#include "domain/calendar/meeting_list_state.h"
#include "domain/company/user_message.h"
#include "platform/system_browser.h"
#include "shell/app_context.h"
#include "shell/navigator.h"
#include "shell/onboarding_service.h"
#include "shell/responsive_app_bar.h"
#include "ui/app_dialog.h"
#include "ui/floating_action_button.h"
#include "ui/icons.h"
#include "ui/link_opener.h"
#include "ui/list_state.h"
#include "ui/material_icon.h"
#include "ui/page_parts.h"
#include "ui/snack_bar.h"
#include "ui/status_colors.h"

#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// The meetings area takes this share of the window's height; its list scrolls inside it.
constexpr double kAreaShare = 0.6;

// `color` goes into the icon only; the label keeps the button's own text colour.
QPushButton *flatButton(const QString &label, char32_t glyph, const QColor &color, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(materialIcon(installedMaterialGlyph(glyph), color, 24));
    return button;
}

} // namespace

MeetingOrganizationPage::MeetingOrganizationPage(AppContext &context, QVariant arguments, QWidget *parent)
    : SignedInPage(context, u"Organizzazione Ritrovi"_s, parent),
      m_state(new MeetingListState(context.backend(), this)),
      m_model(new MeetingListModel(*m_state, this)), m_delegate(new MeetingRowDelegate(this))
{
    setPageTour(OnboardingPage::Meeting);
    setObjectName(u"meetingOrganizationPage"_s);
    // Goes back one step if the navigator can. Without a navigator, or when pop() returns false,
    // it goes to the home page, so the button does something in either case.
    appBar()->setOnBack([this] {
        Navigator *navigator = Navigator::of(this);
        if (!navigator || !navigator->pop())
            appBar()->goHome();
    });
    setBody(buildBody());
    m_newMeeting = new FloatingActionButton(u"newMeetingButton"_s, icons::add, this);
    m_newMeeting->setToolTip(u"Nuovo Ritrovo"_s);
    m_newMeeting->setAccessibleName(u"Nuovo Ritrovo"_s);
    // Hidden until showManager() finds that the user may manage meetings.
    m_newMeeting->hide();
    connect(m_newMeeting, &QToolButton::clicked, this, [this] { startCreation(std::nullopt); });
    connect(m_state, &MeetingListState::changed, this, &MeetingOrganizationPage::showManager);
    connect(m_model, &QAbstractItemModel::modelReset, this, &MeetingOrganizationPage::showMeetings);
    connect(m_delegate, &MeetingRowDelegate::triggered, this, &MeetingOrganizationPage::rowTriggered);
    // A launch request without an event still starts the creation after the message, and
    // startCreation() then offers the list to choose from.
    connect(m_state, &MeetingListState::launchRequested, this, [this](const std::optional<Event> &event) {
        if (!event)
            showSnackBar(this, u"Impossibile trovare la commessa selezionata. Seleziona una commessa dall'elenco."_s);
        startCreation(event);
    });
    // The connections above must already exist, so that a signal sent by takeRouteArguments() or
    // start() finds its handler. showMeetings() runs between the two, so the page has its content
    // in place before the state starts.
    m_state->takeRouteArguments(arguments);
    showMeetings();
    m_state->start();
}

MeetingOrganizationPage::~MeetingOrganizationPage() = default;

QWidget *MeetingOrganizationPage::buildBody()
{
    // The second argument adds up to the side of the floating button with one margin on either
    // side of it.
    const PageCard page = buildPageCard(u"meetingCard"_s, FloatingActionButton::kSide + 2 * FloatingActionButton::kMargin);
    page.column->setSpacing(16);
    page.column->addWidget(headingLabel(u"Ritrovi Organizzati"_s, 18, page.card));
    // Created before buildList(), which uses it as the parent of the view.
    m_area = new QWidget(page.card);
    m_area->setObjectName(u"meetingsArea"_s);
    m_areaLayout = new QVBoxLayout(m_area);
    m_areaLayout->setContentsMargins(0, 0, 0, 0);
    m_areaLayout->setSpacing(0);
    m_view = buildList();
    m_areaLayout->addWidget(m_view);
    page.column->addWidget(m_area);
    return page.scroll;
}

// Rows can be neither selected nor edited; what the user does on them arrives through the
// delegate's triggered signal. The view starts hidden, and showMeetings() decides when it appears.
QListView *MeetingOrganizationPage::buildList()
{
    auto *view = new QListView(m_area);
    view->setObjectName(u"meetingList"_s);
    view->setFrameShape(QFrame::NoFrame);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tracking reports mouse moves without a pressed button, and the hover attribute repaints the
    // viewport as the pointer enters and leaves, so rows can react to the pointer.
    view->setMouseTracking(true);
    view->viewport()->setAttribute(Qt::WA_Hover);
    view->viewport()->setAutoFillBackground(false);
    view->setItemDelegate(m_delegate);
    view->setModel(m_model);
    view->hide();
    return view;
}

// Takes the height from the window and not from the page, with a floor of 200 pixels. A window 900
// high gives 540; one 300 high would give 180 and is raised to 200. It runs on resize and again on
// show, since a page not yet placed in its window would measure itself.
void MeetingOrganizationPage::fitArea()
{
    if (QWidget *shown = window())
        m_area->setFixedHeight(std::max(200, int(shown->height() * kAreaShare)));
}

// Brings the controls in line with the user's rights and the busy flag at each change of the
// state.
void MeetingOrganizationPage::showManager()
{
    m_newMeeting->setVisible(m_state->mayManage());
    m_newMeeting->setEnabled(!m_state->isBusy());
    placeFloatingButtons(this, {m_newMeeting}, Qt::Horizontal);
    // The rows are laid out again only when the right has flipped, since a change of their actions
    // may also change their size. Other changes skip this work.
    if (m_delegate->showsActions() != m_state->mayManage()) {
        m_delegate->setShowsActions(m_state->mayManage());
        m_view->doItemsLayout();
        m_view->viewport()->update();
    }
    // The empty state offers its own creation button, to managers only and never while busy.
    if (m_model->rowCount() == 0)
        showMeetings();
}

// Rebuilds the widget that stands in for the list. A null m_stateWidget means there is nothing to
// report, and only then is the list visible, so the two are not shown together.
void MeetingOrganizationPage::showMeetings()
{
    if (m_stateWidget) {
        // Removed through the event loop and not at once, so a signal handler of one of its
        // children that is still running can finish.
        m_stateWidget->deleteLater();
        m_stateWidget = nullptr;
    }
    // The error text is passed on only in the failed state. The last field stays false because
    // this page builds its own empty state, with a button, below.
    const ListState shown{m_state->listState() == MeetingListState::ListState::Failed ? m_state->listError() : QString(),
                          m_state->listState() == MeetingListState::ListState::Waiting, false};
    m_stateWidget = listStateWidget(shown, {}, m_area);
    // An empty model counts as "no meetings" only if there is neither a wait nor an error to show;
    // otherwise the hint to create one would appear while the list is still loading.
    if (!m_stateWidget && m_model->rowCount() == 0)
        m_stateWidget = buildEmptyState();
    if (m_stateWidget)
        m_areaLayout->addWidget(m_stateWidget, 0, Qt::AlignTop);
    m_view->setVisible(!m_stateWidget);
    Q_EMIT meetingsShown();
}

// The creation button is added for managers only; others see just the icon and the two texts.
QWidget *MeetingOrganizationPage::buildEmptyState()
{
    auto *empty = new QWidget(m_area);
    empty->setObjectName(u"meetingsEmptyState"_s);
    auto *layout = new QVBoxLayout(empty);
    layout->setContentsMargins(16, 32, 16, 32);
    layout->setSpacing(8);
    auto *icon = new QLabel(empty);
    icon->setPixmap(materialIconPixmap(installedMaterialGlyph(icons::locationOn), 64,
                                       palette().color(QPalette::PlaceholderText)));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto *none = new QLabel(u"Nessun ritrovo organizzato."_s, empty);
    none->setObjectName(u"emptyText"_s);
    QFont bigger = none->font();
    bigger.setPixelSize(18);
    none->setFont(bigger);
    layout->addWidget(none, 0, Qt::AlignHCenter);
    auto *hint = new QLabel(u"Crea la tua prima organizzazione ritrovo."_s, empty);
    setTextColor(hint, palette().color(QPalette::PlaceholderText));
    layout->addWidget(hint, 0, Qt::AlignHCenter);
    if (m_state->mayManage()) {
        layout->addSpacing(8);
        QPushButton *create = flatButton(u"Nuovo Ritrovo (Seleziona commessa)"_s, icons::add,
                                         palette().color(QPalette::Highlight), u"emptyNewMeetingButton"_s, empty);
        // Read once, when the button is built. It stays correct because showManager() has the
        // empty state rebuilt after each change while the model has no rows.
        create->setEnabled(!m_state->isBusy());
        connect(create, &QPushButton::clicked, this, [this] { startCreation(std::nullopt); });
        layout->addWidget(create, 0, Qt::AlignHCenter);
    }
    return empty;
}

// Editing and deleting are coroutines that are started here and not awaited. They take the id by
// value, because the reference may end before they do.
void MeetingOrganizationPage::rowTriggered(MeetingRowDelegate::Action action, const QString &meetingId)
{
    switch (action) {
    case MeetingRowDelegate::Action::Edit:
        editMeeting(meetingId);
        break;
    case MeetingRowDelegate::Action::Delete:
        deleteMeeting(meetingId);
        break;
    case MeetingRowDelegate::Action::OpenMap:
        // The meeting is looked up again by its id, and if the state no longer has it nothing
        // happens.
        if (const std::optional<MeetingOrganization> meeting = m_state->meetingOf(meetingId))
            openMaps(*meeting);
        break;
    case MeetingRowDelegate::Action::None:
        break;
    }
}

// Tries the links in order and stops at the first that opens. With two links the loop tries the
// first and ends, and the last goes to openLinkOrShowAddress(), so a failure is handled only once.
// The list must hold at least one link, since constLast() needs an element.
void MeetingOrganizationPage::openMaps(const MeetingOrganization &meeting)
{
    const QList<QUrl> links = MeetingListModel::mapLinks(meeting);
    for (qsizetype i = 0; i + 1 < links.size(); ++i) {
        if (context().browser().openUrl(links.at(i)))
            return;
    }
    openLinkOrShowAddress(context().browser(), this, links.constLast());
}

// Shared entry for the floating button, the button of the empty state and launch requests. It
// checks the rights and the busy flag itself, so a launch request is held to the same conditions
// as a click.
QCoro::Task<void> MeetingOrganizationPage::startCreation(std::optional<Event> initialEvent)
{
    QPointer<MeetingOrganizationPage> self(this);
    if (m_state->isBusy() || !m_state->mayManage())
        co_return;
    // The picker opens only if no event was given and there are some to choose from. Cancelling it
    // ends the creation, whereas an empty list goes straight on to the dialog without an event.
    if (!initialEvent && !m_state->events().isEmpty()) {
        const std::optional<Event> chosen = co_await EventPickerDialog::pick(this, m_state->events());
        if (!self || !chosen)
            co_return;
        initialEvent = chosen;
    }
    co_await createMeeting(initialEvent);
}

QCoro::Task<void> MeetingOrganizationPage::createMeeting(std::optional<Event> initialEvent)
{
    QPointer<MeetingOrganizationPage> self(this);
    // The second argument is empty for a new meeting; editMeeting() passes the existing one there.
    MeetingForm form(m_state->offeredEvents(initialEvent), std::nullopt, initialEvent);
    MeetingListState *state = m_state;
    const MeetingDialog::Save save = [state](QVariantMap fields) -> QCoro::Task<void> {
        co_await state->create(std::move(fields));
    };
    // False after a cancel, so the message appears only when the meeting was really stored.
    const bool saved = co_await MeetingDialog::open(this, &context().backend().functions(), std::move(form), save);
    if (self && saved)
        showSnackBar(this, MeetingListState::kCreated);
}

// Stops without a message if the meeting is no longer in the state or the user may not manage
// meetings. The save function copies the id, so the update goes to the meeting the dialog was
// opened for.
QCoro::Task<void> MeetingOrganizationPage::editMeeting(QString id)
{
    QPointer<MeetingOrganizationPage> self(this);
    const std::optional<MeetingOrganization> meeting = m_state->meetingOf(id);
    if (!meeting || !m_state->mayManage())
        co_return;
    MeetingForm form(m_state->events(), meeting, std::nullopt);
    MeetingListState *state = m_state;
    const MeetingDialog::Save save = [state, id](QVariantMap fields) -> QCoro::Task<void> {
        co_await state->update(id, std::move(fields));
    };
    const bool saved = co_await MeetingDialog::open(this, &context().backend().functions(), std::move(form), save);
    if (self && saved)
        showSnackBar(this, MeetingListState::kUpdated);
}

// Nothing is removed without the user's confirmation. The message starts as the success text and
// is replaced if the removal throws, so both outcomes are reported in one place at the end.
QCoro::Task<void> MeetingOrganizationPage::deleteMeeting(QString id)
{
    QPointer<MeetingOrganizationPage> self(this);
    if (!m_state->mayManage())
        co_return;
    const QString title = u"Conferma Eliminazione"_s;
    const QString question = u"Sei sicuro di voler eliminare questa organizzazione ritrovo?"_s;
    const QString confirm = u"Elimina"_s;
    const bool confirmed = co_await showConfirmDialog(this, title, question, confirm);
    if (!self || !confirmed)
        co_return;
    QString message = MeetingListState::kDeleted;
    try {
        co_await m_state->remove(id);
    } catch (const std::exception &error) {
        message = u"Errore: "_s + userMessage(error);
    }
    // The removal may finish after the page has closed. There is then no page to show the message
    // on, so it goes to the debug log.
    if (self)
        showSnackBar(this, message);
    else
        qCDebug(lcCalendarPages) << "Ritrovo da eliminare, pagina chiusa:" << message;
}

// The floating button is placed by hand and not by a layout, so it has to be moved at each change
// of size, as does the height of the meetings area.
void MeetingOrganizationPage::resizeEvent(QResizeEvent *event)
{
    SignedInPage::resizeEvent(event);
    fitArea();
    placeFloatingButtons(this, {m_newMeeting}, Qt::Horizontal);
}

void MeetingOrganizationPage::showEvent(QShowEvent *event)
{
    SignedInPage::showEvent(event);
    fitArea();
}

} // namespace tarvio
