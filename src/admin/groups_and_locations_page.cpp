#include "admin/groups_and_locations_page.h"

#include "admin/group_dialogs.h"
#include "admin/location_dialog.h"
#include "ui/page_parts.h"
#include "domain/company/user_message.h"
#include "shell/app_context.h"
#include "shell/onboarding_service.h"
#include "ui/app_dialog.h"
#include "ui/error_message_widget.h"
#include "ui/icon_button.h"
#include "ui/loading_widget.h"
#include "ui/material_icon.h"
#include "ui/snack_bar.h"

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

constexpr char32_t kGroupIcon = 0xE7EF;
constexpr char32_t kPlaceIcon = 0xE55F;
constexpr char32_t kEditIcon = 0xE3C9;
constexpr char32_t kMembersIcon = 0xF02E;
constexpr char32_t kDeleteIcon = 0xE872;
constexpr char32_t kGroupAddIcon = 0xE7F0;
constexpr char32_t kAddPlaceIcon = 0xE567;
constexpr char32_t kExpandIcon = 0xE5CF;
constexpr char32_t kCollapseIcon = 0xE5CE;
const QColor kBlue(0x19, 0x76, 0xD2);
const QColor kOrange(0xF5, 0x7C, 0x00);
const QColor kGreen(0x38, 0x8E, 0x3C);
const QColor kRed(0xD3, 0x2F, 0x2F);
const QColor kGrey(0x75, 0x75, 0x75);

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
    card->setAutoFillBackground(true);
    card->setBackgroundRole(QPalette::Base);
    return card;
}

constexpr int kPanelAnimationMs = 200;

// Opens or closes a panel's body by sliding its height; a closed body ends hidden, an open one
// free to grow with its rows.
void slidePanel(QWidget *body, QPropertyAnimation *slide, bool expanded)
{
    slide->stop();
    const int from = body->isVisible() ? body->height() : 0;
    body->setMaximumHeight(from);
    body->show();
    slide->setStartValue(from);
    slide->setEndValue(expanded ? body->sizeHint().height() : 0);
    QObject::disconnect(slide, &QPropertyAnimation::finished, nullptr, nullptr);
    QObject::connect(slide, &QPropertyAnimation::finished, body, [body, expanded] {
        body->setVisible(expanded);
        body->setMaximumHeight(QWIDGETSIZE_MAX);
    });
    slide->start();
}

// The first of an error, the spinner and the empty text that applies, or null for the rows.
template<typename Record>
QWidget *stateWidget(const LiveList<Record> &list, const QString &emptyText, QWidget *parent)
{
    if (!list.error.isEmpty())
        return new ErrorMessageWidget(u"Errore: "_s % list.error, parent);
    if (list.started && list.waiting) {
        auto *spinner = new LoadingWidget(parent);
        spinner->setFixedHeight(64);
        return spinner;
    }
    if (list.records.isEmpty()) {
        auto *empty = new QLabel(emptyText, parent);
        empty->setObjectName(u"emptyText"_s);
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(16, 16, 16, 16);
        return empty;
    }
    return nullptr;
}

} // namespace

GroupsAndLocationsPage::GroupsAndLocationsPage(AppContext &context, QWidget *parent)
    : SignedInPage(context, u"Gruppi e Sedi"_s, parent), m_lists(new GroupsAndPlacesLists(context.backend(), this))
{
    setObjectName(u"groupsAndLocationsPage"_s);
    setBody(buildBody());
    m_addGroup = iconToolButton(u"addGroupButton"_s, kGroupAddIcon, Qt::white, u"Aggiungi gruppo"_s, this);
    m_addLocation = iconToolButton(u"addLocationButton"_s, kAddPlaceIcon, Qt::white, u"Aggiungi luogo"_s, this);
    for (QToolButton *button : {m_addGroup, m_addLocation}) {
        button->setFixedSize(56, 56);
        button->setAutoRaise(false);
        button->setStyleSheet(u"QToolButton { background: %1; border-radius: 28px; border: none; }"_s
                                  .arg(palette().color(QPalette::Highlight).name()));
        button->hide();
    }
    connect(m_addGroup, &QToolButton::clicked, this, [this] { openAddGroup(); });
    connect(m_addLocation, &QToolButton::clicked, this, [this] { openAddLocation(); });
    connect(m_lists, &GroupsAndPlacesLists::groupsChanged, this, &GroupsAndLocationsPage::rebuildGroups);
    connect(m_lists, &GroupsAndPlacesLists::locationsChanged, this, &GroupsAndLocationsPage::rebuildLocations);
    rebuildGroups();
    rebuildLocations();
    m_lists->start();
    askMayManage();
}

QWidget *GroupsAndLocationsPage::buildBody()
{
    const PageCard page = buildPageCard(u"groupsAndLocationsCard"_s, 88);
    page.column->addWidget(
        buildPanel(u"Gruppi di Lavoro"_s, kGroupIcon, kBlue, m_groupsHeader, m_groupsBody, m_groupRows));
    page.column->addWidget(buildPanel(u"Luoghi di Lavoro"_s, kPlaceIcon, kOrange, m_locationsHeader, m_locationsBody,
                                      m_locationRows));
    return page.scroll;
}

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
    header->setChecked(true);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *arrow = new QLabel(header);
    arrow->setPixmap(materialIconPixmap(installedMaterialGlyph(kCollapseIcon), 24, kGrey));
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 8, 0);
    headerLayout->addStretch(1);
    headerLayout->addWidget(arrow);
    body = new QWidget(panel);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(16, 0, 16, 16);
    bodyLayout->setSpacing(8);
    rows = bodyLayout;
    QWidget *panelBody = body;
    auto *slide = new QPropertyAnimation(body, "maximumHeight", body);
    slide->setDuration(kPanelAnimationMs);
    slide->setEasingCurve(QEasingCurve::InOutCubic);
    connect(header, &QToolButton::toggled, panel, [panelBody, slide, arrow](bool expanded) {
        slidePanel(panelBody, slide, expanded);
        arrow->setPixmap(materialIconPixmap(installedMaterialGlyph(expanded ? kCollapseIcon : kExpandIcon), 24, kGrey));
    });
    layout->addWidget(header);
    layout->addWidget(body);
    return panel;
}

void GroupsAndLocationsPage::rebuildGroups()
{
    clearLayout(m_groupRows);
    if (QWidget *state = stateWidget(m_lists->groups(), u"Nessun gruppo trovato."_s, m_groupsBody)) {
        m_groupRows->addWidget(state);
    } else {
        for (const Group &group : m_lists->groups().records)
            m_groupRows->addWidget(groupRow(group));
    }
    Q_EMIT rowsRebuilt();
}

void GroupsAndLocationsPage::rebuildLocations()
{
    clearLayout(m_locationRows);
    if (QWidget *state = stateWidget(m_lists->locations(), u"Nessun luogo trovato."_s, m_locationsBody)) {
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
    layout->addWidget(iconLabel(kGroupIcon, kBlue, card));
    layout->addWidget(boldLabel(group.name, card), 1);
    if (m_mayManage) {
        QToolButton *edit = iconToolButton(u"editGroup"_s, kEditIcon, kGrey, u"Modifica"_s, card);
        QToolButton *members = iconToolButton(u"groupMembers"_s, kMembersIcon, kGreen, u"Gestisci membri"_s, card);
        QToolButton *remove = iconToolButton(u"deleteGroup"_s, kDeleteIcon, kRed, u"Elimina"_s, card);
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
    layout->addWidget(iconLabel(kPlaceIcon, kOrange, card));
    auto *texts = new QVBoxLayout;
    texts->addWidget(boldLabel(location.name, card));
    auto *address = new QLabel(location.address, card);
    address->setWordWrap(true);
    texts->addWidget(address);
    layout->addLayout(texts, 1);
    if (m_mayManage) {
        QToolButton *edit = iconToolButton(u"editLocation"_s, kEditIcon, kGrey, u"Modifica"_s, card);
        QToolButton *remove = iconToolButton(u"deleteLocation"_s, kDeleteIcon, kRed, u"Elimina"_s, card);
        connect(edit, &QToolButton::clicked, this, [this, location] { openEditLocation(location); });
        connect(remove, &QToolButton::clicked, this, [this, id = location.id] { deleteLocation(id); });
        layout->addWidget(edit);
        layout->addWidget(remove);
    }
    return card;
}

QCoro::Task<void> GroupsAndLocationsPage::askMayManage()
{
    QPointer<GroupsAndLocationsPage> self(this);
    const GroupsAndPlacesService service(context().backend());
    const bool may = co_await service.mayManage();
    if (!self)
        co_return;
    m_mayManage = may;
    m_addGroup->setVisible(may);
    m_addLocation->setVisible(may);
    placeButtons();
    rebuildGroups();
    rebuildLocations();
    Q_EMIT mayManageChanged();
}

void GroupsAndLocationsPage::placeButtons()
{
    const int y = height() - 56 - 16;
    m_addLocation->move(width() - 56 - 16, y);
    m_addGroup->move(width() - 2 * 56 - 32, y);
    m_addGroup->raise();
    m_addLocation->raise();
}

void GroupsAndLocationsPage::resizeEvent(QResizeEvent *event)
{
    SignedInPage::resizeEvent(event);
    placeButtons();
}

void GroupsAndLocationsPage::showEvent(QShowEvent *event)
{
    SignedInPage::showEvent(event);
    if (std::exchange(m_tourAsked, true))
        return;
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            context().holder<OnboardingService>().maybeShowPageTour(this, OnboardingPage::Groups);
    });
}

QCoro::Task<void> GroupsAndLocationsPage::openAddGroup()
{
    co_await showAppDialog(this, new GroupNameDialog(context().backend(), std::nullopt));
}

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

QCoro::Task<void> GroupsAndLocationsPage::deleteGroup(QString groupId)
{
    QPointer<GroupsAndLocationsPage> self(this);
    const bool confirmed = co_await confirmDeletion(u"Sei sicuro di voler eliminare questo gruppo?"_s);
    if (!self || !confirmed)
        co_return;
    try {
        co_await GroupsAndPlacesService(context().backend()).deleteGroup(groupId);
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(this, u"Errore: "_s % userMessage(error));
    }
}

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
