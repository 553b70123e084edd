#include "calendar/meeting_organization_page.h"

#include "backend/backend.h"
#include "calendar/event_picker_dialog.h"
#include "calendar/meeting_dialog.h"
#include "domain/calendar/meeting_form.h"
#include "domain/calendar/meeting_list_model.h"
#include "domain/calendar/meeting_list_state.h"
#include "domain/company/user_message.h"
#include "platform/system_browser.h"
#include "shell/app_context.h"
#include "shell/navigator.h"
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

#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// Drawn once per glyph, size and colour: a long list draws the same few icons on every row.
QPixmap cachedIcon(char32_t glyph, int size, const QColor &color)
{
    static QHash<QString, QPixmap> drawn;
    const QString key = QString::number(uint(glyph)) + u':' + QString::number(size) + u':' + color.name();
    auto found = drawn.constFind(key);
    if (found == drawn.constEnd())
        found = drawn.insert(key, materialIconPixmap(installedMaterialGlyph(glyph), size, color));
    return *found;
}

QLabel *iconLabel(char32_t glyph, int size, const QColor &color, QWidget *parent)
{
    auto *icon = new QLabel(parent);
    icon->setPixmap(cachedIcon(glyph, size, color));
    return icon;
}

QWidget *iconRow(char32_t glyph, const QString &text, const QString &name, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(iconLabel(glyph, 18, parent->palette().color(QPalette::Text), row));
    auto *label = new QLabel(text, row);
    label->setObjectName(name);
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    return row;
}

QPushButton *flatButton(const QString &label, char32_t glyph, const QColor &color, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(QIcon(cachedIcon(glyph, 24, color)));
    return button;
}

} // namespace

MeetingOrganizationPage::MeetingOrganizationPage(AppContext &context, QVariant arguments, QWidget *parent)
    : SignedInPage(context, u"Organizzazione Ritrovi"_s, parent),
      m_state(new MeetingListState(context.backend(), this)),
      m_model(new MeetingListModel(*m_state, this))
{
    setObjectName(u"meetingOrganizationPage"_s);
    appBar()->setOnBack([this] {
        Navigator *navigator = Navigator::of(this);
        if (!navigator || !navigator->pop())
            appBar()->goHome();
    });
    setBody(buildBody());
    m_newMeeting = new FloatingActionButton(u"newMeetingButton"_s, icons::add, this);
    m_newMeeting->setToolTip(u"Nuovo Ritrovo"_s);
    m_newMeeting->setAccessibleName(u"Nuovo Ritrovo"_s);
    m_newMeeting->hide();
    connect(m_newMeeting, &QToolButton::clicked, this, [this] { startCreation(std::nullopt); });
    connect(m_state, &MeetingListState::changed, this, &MeetingOrganizationPage::showManager);
    connect(m_model, &QAbstractItemModel::modelReset, this, &MeetingOrganizationPage::showMeetings);
    connect(m_state, &MeetingListState::launchRequested, this, [this](const std::optional<Event> &event) {
        if (!event)
            showSnackBar(this, u"Impossibile trovare la commessa selezionata. Seleziona una commessa dall'elenco."_s);
        startCreation(event);
    });
    m_state->takeRouteArguments(arguments);
    showMeetings();
    m_state->start();
}

MeetingOrganizationPage::~MeetingOrganizationPage() = default;

QWidget *MeetingOrganizationPage::buildBody()
{
    const PageCard page = buildPageCard(u"meetingCard"_s, FloatingActionButton::kSide + 2 * FloatingActionButton::kMargin);
    page.column->setSpacing(16);
    page.column->addWidget(headingLabel(u"Ritrovi Organizzati"_s, 18, page.card));
    m_list = new QVBoxLayout;
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    page.column->addLayout(m_list);
    page.column->addStretch(1);
    return page.scroll;
}

void MeetingOrganizationPage::showManager()
{
    m_newMeeting->setVisible(m_state->mayManage());
    m_newMeeting->setEnabled(!m_state->isBusy());
    placeFloatingButtons(this, {m_newMeeting}, Qt::Horizontal);
    // The empty state offers its own creation button, to managers only and never while busy.
    if (m_model->rowCount() == 0)
        showMeetings();
}

void MeetingOrganizationPage::showMeetings()
{
    clearLayout(m_list);
    QWidget *card = m_list->parentWidget() ? m_list->parentWidget() : this;
    const ListState shown{m_state->listState() == MeetingListState::ListState::Failed ? m_state->listError() : QString(),
                          m_state->listState() == MeetingListState::ListState::Waiting, false};
    if (QWidget *stateWidget = listStateWidget(shown, {}, card)) {
        m_list->addWidget(stateWidget);
    } else if (m_model->rowCount() == 0) {
        m_list->addWidget(buildEmptyState());
    } else {
        for (int row = 0; row < m_model->rowCount(); ++row) {
            if (row > 0)
                m_list->addWidget(rowDivider(card));
            m_list->addWidget(buildCard(row));
        }
    }
    Q_EMIT meetingsShown();
}

QWidget *MeetingOrganizationPage::buildEmptyState()
{
    auto *empty = new QWidget;
    empty->setObjectName(u"meetingsEmptyState"_s);
    auto *layout = new QVBoxLayout(empty);
    layout->setContentsMargins(16, 32, 16, 32);
    layout->setSpacing(8);
    layout->addWidget(iconLabel(icons::locationOn, 64, palette().color(QPalette::PlaceholderText), empty), 0,
                      Qt::AlignHCenter);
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
        create->setEnabled(!m_state->isBusy());
        connect(create, &QPushButton::clicked, this, [this] { startCreation(std::nullopt); });
        layout->addWidget(create, 0, Qt::AlignHCenter);
    }
    return empty;
}

QWidget *MeetingOrganizationPage::buildCard(int row)
{
    const QModelIndex index = m_model->index(row);
    const MeetingOrganization meeting = *m_model->meetingAt(index);
    auto *card = new QWidget;
    card->setObjectName(u"meetingRow"_s);
    card->setProperty("meetingId", meeting.id);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(6);

    auto *top = new QHBoxLayout;
    top->setSpacing(4);
    auto *name = new QLabel(index.data(Qt::DisplayRole).toString(), card);
    name->setObjectName(u"meetingEventName"_s);
    name->setWordWrap(true);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    top->addWidget(name, 1);
    if (m_state->mayManage()) {
        QPushButton *edit = flatButton(u"Modifica"_s, icons::edit, palette().color(QPalette::Text), u"editMeetingButton"_s, card);
        QPushButton *remove =
            flatButton(u"Elimina"_s, icons::deleteBin, statusColors::red700, u"deleteMeetingButton"_s, card);
        QPalette red = remove->palette();
        red.setColor(QPalette::ButtonText, statusColors::red700);
        remove->setPalette(red);
        connect(edit, &QPushButton::clicked, this, [this, id = meeting.id] { editMeeting(id); });
        connect(remove, &QPushButton::clicked, this, [this, id = meeting.id] { deleteMeeting(id); });
        top->addWidget(edit);
        top->addWidget(remove);
    }
    layout->addLayout(top);
    layout->addWidget(iconRow(icons::accessTime, u"Ritrovo: "_s + index.data(MeetingListModel::MeetingTimeRole).toString(),
                              u"meetingTimeText"_s, card));
    if (const QString departure = index.data(MeetingListModel::DepartureTimeRole).toString(); !departure.isEmpty())
        layout->addWidget(iconRow(icons::directionsCar, u"Partenza: "_s + departure, u"departureTimeText"_s, card));

    auto *address = new QPushButton(card);
    address->setObjectName(u"meetingAddressLink"_s);
    address->setFlat(true);
    address->setCursor(Qt::PointingHandCursor);
    const QColor blue = palette().color(QPalette::Link);
    address->setIcon(QIcon(cachedIcon(icons::place, 24, blue)));
    address->setText(meeting.meetingPointAddress);
    // Colour and underline through palette and font: a style sheet on each of many rows slows
    // every turn of the event loop.
    QPalette link = address->palette();
    link.setColor(QPalette::ButtonText, blue);
    address->setPalette(link);
    QFont underlined = address->font();
    underlined.setUnderline(true);
    address->setFont(underlined);
    connect(address, &QPushButton::clicked, this, [this, meeting] { openMaps(meeting); });
    layout->addWidget(address, 0, Qt::AlignLeft);
    return card;
}

void MeetingOrganizationPage::openMaps(const MeetingOrganization &meeting)
{
    const QList<QUrl> links = MeetingListModel::mapLinks(meeting);
    for (qsizetype i = 0; i + 1 < links.size(); ++i) {
        if (context().browser().openUrl(links.at(i)))
            return;
    }
    openLinkOrShowAddress(context().browser(), this, links.constLast());
}

QCoro::Task<void> MeetingOrganizationPage::startCreation(std::optional<Event> initialEvent)
{
    QPointer<MeetingOrganizationPage> self(this);
    if (m_state->isBusy() || !m_state->mayManage())
        co_return;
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
    MeetingForm form(m_state->offeredEvents(initialEvent), std::nullopt, initialEvent);
    MeetingListState *state = m_state;
    const MeetingDialog::Save save = [state](QVariantMap fields) -> QCoro::Task<void> {
        co_await state->create(std::move(fields));
    };
    const bool saved = co_await MeetingDialog::open(this, &context().backend().functions(), std::move(form), save);
    if (self && saved)
        showSnackBar(this, MeetingListState::kCreated);
}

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
    if (self)
        showSnackBar(this, message);
}

void MeetingOrganizationPage::resizeEvent(QResizeEvent *event)
{
    SignedInPage::resizeEvent(event);
    placeFloatingButtons(this, {m_newMeeting}, Qt::Horizontal);
}

} // namespace tarvio
