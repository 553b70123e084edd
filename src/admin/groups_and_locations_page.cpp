/*
 * Shows work groups and work places in two collapsible panels and lets users with the right manage
 * them. The constructor builds the empty panels, starts the live lists and asks the backend
 * whether the user may manage. A list change clears and refills that list's panel, while an answer
 * about the right refills both, because row buttons exist only for managers. Clicks start
 * coroutines that open a dialog or, once confirmed, delete by id. Those coroutines never touch the
 * rows themselves: what a write changed shows up through the lists' change signals.
 */
#include "admin/groups_and_locations_page.h"

#include "admin/group_dialogs.h"
#include "admin/location_dialog.h"
#include "backend/backend.h"
#include "ui/floating_action_button.h"
#include "ui/icons.h"
#include "ui/list_state.h"
#include "ui/page_parts.h"
#include "domain/company/user_message.h"
#include "shell/app_context.h"
#include "shell/onboarding_service.h"
#include "ui/app_dialog.h"
#include "ui/icon_button.h"
#include "ui/material_icon.h"
#include "ui/palette_glyph.h"
#include "ui/snack_bar.h"
#include "ui/status_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

QLabel *iconLabel(char32_t icon, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(materialIconPixmap(installedMaterialGlyph(icon), 24, colour));
    return label;
}

QLabel *boldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QFrame *rowCard(QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setFrameShape(QFrame::StyledPanel);
    // A child widget normally lets its parent's background show through, so the Base role is
    // painted only because auto-fill is on.
    card->setAutoFillBackground(true);
    card->setBackgroundRole(QPalette::Base);
    return card;
}

constexpr int kPanelAnimationMs = 200;

// Opens or closes a panel's body by sliding its height; a closed body ends hidden, an open one
// free to grow with its rows.
void slidePanel(QWidget *body, QPropertyAnimation *slide, bool expanded)
{
    // A second click may come in mid-slide. Stopping first freezes the body where it is, so the
    // new slide starts from that height: a body closed again when it has opened to 120 pixels runs
    // from 120 to 0.
    slide->stop();
    const int from = body->isVisible() ? body->height() : 0;
    // The cap is set before show(), so that a hidden body appears at height 0 instead of flashing
    // at full size.
    body->setMaximumHeight(from);
    body->show();
    slide->setStartValue(from);
    // The target is the height the present rows ask for; rows added during the slide get their
    // room only when the cap is lifted at the end.
    slide->setEndValue(expanded ? body->sizeHint().height() : 0);
    // Each run connects a handler holding its own `expanded`, so the earlier ones are dropped
    // first or they would pile up and all run. This removes every receiver of the signal, so
    // nothing else should listen to this animation's end.
    QObject::disconnect(slide, &QPropertyAnimation::finished, nullptr, nullptr);
    QObject::connect(slide, &QPropertyAnimation::finished, body, [body, expanded] {
        body->setVisible(expanded);
        // Without lifting the cap, an open body would stay clipped at the height it had when the
        // slide began.
        body->setMaximumHeight(QWIDGETSIZE_MAX);
    });
    slide->start();
}

// Reduces a live list to what the state display needs: its error, whether it is waiting, and
// whether it has no records. A list that hasn't been started doesn't count as waiting.
template<typename Record>
ListState stateOf(const LiveList<Record> &list)
{
    return {list.error, list.started && list.waiting, list.records.isEmpty()};
}

} // namespace

// The order matters: setBody(buildBody()) sets the body and row pointers that the rebuilds use,
// and the list signals are connected before start() so that no change is missed.
GroupsAndLocationsPage::GroupsAndLocationsPage(AppContext &context, QWidget *parent)
    : SignedInPage(context, u"Gruppi e Sedi"_s, parent), m_lists(new GroupsAndPlacesLists(context.backend(), this))
{
    setPageTour(OnboardingPage::Groups);
    setObjectName(u"groupsAndLocationsPage"_s);
    setBody(buildBody());
    m_addGroup =
        new FloatingActionButton(u"addGroupButton"_s, icons::groupAdd, this, FloatingActionButton::Shape::Circle);
    m_addLocation =
        new FloatingActionButton(u"addLocationButton"_s, icons::addLocation, this, FloatingActionButton::Shape::Circle);
    m_addGroup->setToolTip(u"Aggiungi gruppo"_s);
    m_addLocation->setToolTip(u"Aggiungi luogo"_s);
    // Both buttons stay hidden until askMayManage() gets a yes, in step with m_mayManage starting
    // as false.
    m_addGroup->hide();
    m_addLocation->hide();
    connect(m_addGroup, &QToolButton::clicked, this, [this] { openAddGroup(); });
    connect(m_addLocation, &QToolButton::clicked, this, [this] { openAddLocation(); });
    connect(m_lists, &GroupsAndPlacesLists::groupsChanged, this, &GroupsAndLocationsPage::rebuildGroups);
    connect(m_lists, &GroupsAndPlacesLists::locationsChanged, this, &GroupsAndLocationsPage::rebuildLocations);
    rebuildGroups();
    rebuildLocations();
    m_lists->start();
    askMayManage();
    // Asked while the server was away, the answer was no: ask again once it is back.
    context.backend().onReconnected(this, [this] { askMayManage(); });
}

QWidget *GroupsAndLocationsPage::buildBody()
{
    const PageCard page = buildPageCard(u"groupsAndLocationsCard"_s, 88);
    page.column->addWidget(buildPanel(u"Gruppi di Lavoro"_s, icons::group, statusColors::blue700, m_groupsHeader,
                                      m_groupsBody, m_groupRows));
    page.column->addWidget(buildPanel(u"Luoghi di Lavoro"_s, icons::place, statusColors::orange700, m_locationsHeader,
                                      m_locationsBody, m_locationRows));
    return page.scroll;
}

// Hands its header, body and row layout back through the reference parameters, which buildBody()
// binds to the page's members. The header is a checkable button whose checked state means "open".
QWidget *GroupsAndLocationsPage::buildPanel(const QString &title, char32_t icon, const QColor &colour,
                                            QToolButton *&header, QWidget *&body, QVBoxLayout *&rows)
{
    auto *panel = new QWidget;
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 8);
    header = new QToolButton(panel);
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setIcon(materialIcon(installedMaterialGlyph(icon), colour));
    header->setIconSize(QSize(24, 24));
    header->setText(title);
    QFont font = header->font();
    font.setBold(true);
    header->setFont(font);
    header->setAutoRaise(true);
    header->setCheckable(true);
    // Checked before `toggled` is connected, so the panel starts open without running a slide.
    header->setChecked(true);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *arrow = new QLabel(header);
    arrow->setObjectName(u"panelArrow"_s);
    PaletteGlyph *arrowGlyph = PaletteGlyph::onLabel(arrow, icons::expandLess, QPalette::ButtonText);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 8, 0);
    // The stretch pushes the arrow to the right edge of the button, which paints its own icon and
    // title beneath this layout.
    headerLayout->addStretch(1);
    headerLayout->addWidget(arrow);
    body = new QWidget(panel);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(16, 0, 16, 16);
    bodyLayout->setSpacing(8);
    rows = bodyLayout;
    QWidget *panelBody = body;
    // Animates the same maximumHeight property that slidePanel() sets by hand. The animation is a
    // child of the body and is reused for each slide.
    auto *slide = new QPropertyAnimation(body, "maximumHeight", body);
    slide->setDuration(kPanelAnimationMs);
    slide->setEasingCurve(QEasingCurve::InOutCubic);
    connect(header, &QToolButton::toggled, panel, [panelBody, slide, arrowGlyph](bool expanded) {
        slidePanel(panelBody, slide, expanded);
        arrowGlyph->setGlyph(expanded ? icons::expandLess : icons::expandMore);
    });
    layout->addWidget(header);
    layout->addWidget(body);
    return panel;
}

// Runs at construction, on each change of the groups and after each answer about the right to
// manage. The rows are made afresh each time, so no pointer to a row should be kept across a call.
void GroupsAndLocationsPage::rebuildGroups()
{
    clearLayout(m_groupRows);
    // A non-null widget stands in for the rows; null means there are records to list.
    if (QWidget *state = listStateWidget(stateOf(m_lists->groups()), u"Nessun gruppo trovato."_s, m_groupsBody)) {
        m_groupRows->addWidget(state);
    } else {
        for (const Group &group : m_lists->groups().records)
            m_groupRows->addWidget(groupRow(group));
    }
    Q_EMIT rowsRebuilt();
}

// Works as rebuildGroups() does, on the places and their own panel.
void GroupsAndLocationsPage::rebuildLocations()
{
    clearLayout(m_locationRows);
    if (QWidget *state = listStateWidget(stateOf(m_lists->locations()), u"Nessun luogo trovato."_s, m_locationsBody)) {
        m_locationRows->addWidget(state);
    } else {
        for (const Location &location : m_lists->locations().records)
            m_locationRows->addWidget(locationRow(location));
    }
    Q_EMIT rowsRebuilt();
}

QWidget *GroupsAndLocationsPage::groupRow(const Group &group)
{
    QFrame *card = rowCard(m_groupsBody);
    card->setObjectName(u"groupRow"_s);
    auto *layout = new QHBoxLayout(card);
    layout->addWidget(iconLabel(icons::group, statusColors::blue700, card));
    layout->addWidget(boldLabel(group.name, card), 1);
    // The right is read only while the row is built, so a change of m_mayManage shows only after a
    // rebuild.
    if (m_mayManage) {
        QToolButton *edit = iconToolButton(u"editGroup"_s, icons::edit, QPalette::Text, u"Modifica"_s, card);
        QToolButton *members = iconToolButton(u"groupMembers"_s, icons::manageAccounts, statusColors::green700,
                                              u"Gestisci membri"_s, card);
        QToolButton *remove =
            iconToolButton(u"deleteGroup"_s, icons::deleteBin, statusColors::red700, u"Elimina"_s, card);
        // The handlers hold copies of the record as it was when the row was built; a changed
        // record comes with a new row.
        connect(edit, &QToolButton::clicked, this, [this, group] { openEditGroup(group); });
        connect(members, &QToolButton::clicked, this, [this, group] { openMembers(group); });
        connect(remove, &QToolButton::clicked, this, [this, id = group.id] { deleteGroup(id); });
        layout->addWidget(edit);
        layout->addWidget(members);
        layout->addWidget(remove);
    }
    return card;
}

QWidget *GroupsAndLocationsPage::locationRow(const Location &location)
{
    QFrame *card = rowCard(m_locationsBody);
    card->setObjectName(u"locationRow"_s);
    auto *layout = new QHBoxLayout(card);
    layout->addWidget(iconLabel(icons::place, statusColors::orange700, card));
    auto *texts = new QVBoxLayout;
    texts->addWidget(boldLabel(location.name, card));
    auto *address = new QLabel(location.address, card);
    address->setWordWrap(true);
    texts->addWidget(address);
    // The stretch factor gives the texts all the spare width, which keeps the action buttons at
    // the right edge.
    layout->addLayout(texts, 1);
    if (m_mayManage) {
        QToolButton *edit = iconToolButton(u"editLocation"_s, icons::edit, QPalette::Text, u"Modifica"_s, card);
        QToolButton *remove =
            iconToolButton(u"deleteLocation"_s, icons::deleteBin, statusColors::red700, u"Elimina"_s, card);
        connect(edit, &QToolButton::clicked, this, [this, location] { openEditLocation(location); });
        connect(remove, &QToolButton::clicked, this, [this, id = location.id] { deleteLocation(id); });
        layout->addWidget(edit);
        layout->addWidget(remove);
    }
    return card;
}

// Asks the backend and applies the answer to the whole page. It runs once at construction and
// again after each reconnection, so a right that was granted or withdrawn in between takes effect
// then.
QCoro::Task<void> GroupsAndLocationsPage::askMayManage()
{
    // The page can be destroyed while the coroutine is suspended. The QPointer then turns null,
    // and members may be touched only after checking it.
    QPointer<GroupsAndLocationsPage> self(this);
    const GroupsAndPlacesService service(context().backend());
    bool may = false;
    try {
        may = co_await service.mayManage();
    } catch (const std::exception &) {
        // Unanswered (the server is away) counts as no until it is asked again.
        may = false;
    }
    if (!self)
        co_return;
    m_mayManage = may;
    m_addGroup->setVisible(may);
    m_addLocation->setVisible(may);
    placeButtons();
    // The rows carry their action buttons from the moment they are built, so both panels are
    // rebuilt to add or drop them.
    rebuildGroups();
    rebuildLocations();
    Q_EMIT mayManageChanged();
}

void GroupsAndLocationsPage::placeButtons()
{
    placeFloatingButtons(this, {m_addLocation, m_addGroup}, Qt::Horizontal);
}

// The floating buttons are in no layout, so they have to be placed again whenever the page changes
// size.
void GroupsAndLocationsPage::resizeEvent(QResizeEvent *event)
{
    SignedInPage::resizeEvent(event);
    placeButtons();
}

// No group means the dialog adds one; openEditGroup() passes the group to rename.
QCoro::Task<void> GroupsAndLocationsPage::openAddGroup()
{
    co_await showAppDialog(this, new GroupNameDialog(context().backend(), std::nullopt));
}

// The group is taken by value: the coroutine keeps its own copy while the dialog is open, even if
// a rebuild removes the row that was clicked.
QCoro::Task<void> GroupsAndLocationsPage::openEditGroup(Group group)
{
    co_await showAppDialog(this, new GroupNameDialog(context().backend(), group));
}

QCoro::Task<void> GroupsAndLocationsPage::openMembers(Group group)
{
    co_await showAppDialog(this, new ManageGroupMembersDialog(context().backend(), group));
}

QCoro::Task<void> GroupsAndLocationsPage::openAddLocation()
{
    co_await showAppDialog(this, new LocationDialog(context().backend(), std::nullopt));
}

QCoro::Task<void> GroupsAndLocationsPage::openEditLocation(Location location)
{
    co_await showAppDialog(this, new LocationDialog(context().backend(), location));
}

QCoro::Task<bool> GroupsAndLocationsPage::confirmDeletion(QString text)
{
    co_return co_await showConfirmDialog(this, u"Conferma Eliminazione"_s, text, u"Elimina"_s);
}

// Asks first, then deletes. The page is checked after each wait, and refusing the question ends
// the coroutine with nothing written.
QCoro::Task<void> GroupsAndLocationsPage::deleteGroup(QString groupId)
{
    QPointer<GroupsAndLocationsPage> self(this);
    const bool confirmed = co_await confirmDeletion(u"Sei sicuro di voler eliminare questo gruppo?"_s);
    if (!self || !confirmed)
        co_return;
    try {
        // The temporary service lives until the end of the full expression, and so across the
        // whole co_await.
        co_await GroupsAndPlacesService(context().backend()).deleteGroup(groupId);
    } catch (const std::exception &error) {
        // If the page closed during the deletion, there is nowhere left to show the error and it
        // is dropped.
        if (self)
            showSnackBar(this, u"Errore: "_s % userMessage(error));
    }
}

// Follows the same steps as deleteGroup(), with the id held by value across both waits.
QCoro::Task<void> GroupsAndLocationsPage::deleteLocation(QString locationId)
{
    QPointer<GroupsAndLocationsPage> self(this);
    const bool confirmed = co_await confirmDeletion(u"Sei sicuro di voler eliminare questo luogo?"_s);
    if (!self || !confirmed)
        co_return;
    try {
        co_await GroupsAndPlacesService(context().backend()).deleteLocation(locationId);
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(this, u"Errore: "_s % userMessage(error));
    }
}

} // namespace tarvio
