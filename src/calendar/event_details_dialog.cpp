/*
 * Shows one event and lets the user answer for it or choose a meeting action. The constructor lays
 * out the sections once, from its copy of the event and from what CalendarState reports at that
 * moment. Later only the style of the answer buttons and the participants column change. An answer
 * is written through the state; success restyles the buttons and starts a new participants read,
 * and a round counter decides which read may show its result. The action buttons close the dialog
 * with a Choice sent as an int, which open() turns back into the enum.
 */
#include "calendar/event_details_dialog.h"

#include "domain/calendar/calendar_writes.h"
#include "platform/system_browser.h"
#include "ui/app_dialog.h"
#include "ui/dialog_frame.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/link_opener.h"
#include "ui/list_state.h"
#include "ui/material_icon.h"
#include "ui/page_parts.h"
#include "ui/snack_bar.h"
#include "ui/status_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// Days, months and hours keep their leading zero, so five past nine reads 09:05. The pattern
// converts no time zone, so each use applies toLocalTime() first.
const QString kDateTime = u"dd/MM/yyyy HH:mm"_s;

// Style of the chosen answer. %1 stands twice in the pattern and one arg() fills both places, so
// the background and the border get the same colour.
QString answerStyle(const QColor &fill)
{
    return u"QPushButton { background: %1; color: white; border: 1px solid %1; border-radius: 6px;"
           u" padding: 8px; }"_s.arg(fill.name());
}

// Style of an answer that is not chosen. It has the same border width, radius and padding as
// answerStyle(), so a button keeps its size when the choice changes.
const QString kOpenAnswerStyle =
    u"QPushButton { background: transparent; border: 1px solid #BDBDBD; border-radius: 6px; padding: 8px; }"_s;

// Changes only the weight on a copy of the label's own font, so the family and the size stay as
// they were.
QLabel *boldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// An icon and a label in a rounded box tinted with the theme's secondary colour.
QWidget *detailChip(char32_t glyph, const QString &text, QWidget *parent)
{
    auto *chip = new QFrame(parent);
    // The style sheet below selects by this name, so the labels inside the chip get no background
    // or radius of their own.
    chip->setObjectName(u"detailChip"_s);
    QColor tint = chip->palette().color(QPalette::Highlight);
    // One tenth opacity. The colour must be written as HexArgb below, since the default form of
    // name() leaves out the alpha and would give a solid box.
    tint.setAlphaF(0.1f);
    chip->setStyleSheet(u"#detailChip { background: %1; border-radius: 20px; }"_s.arg(tint.name(QColor::HexArgb)));
    auto *layout = new QHBoxLayout(chip);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    auto *icon = new QLabel(chip);
    icon->setPixmap(materialIconPixmap(installedMaterialGlyph(glyph), 18, chip->palette().color(QPalette::Text)));
    layout->addWidget(icon);
    layout->addWidget(new QLabel(text, chip));
    layout->addStretch(1);
    return chip;
}

} // namespace

// `state` and `browser` are kept as references and must outlive the dialog. `event` is moved into
// m_event, so the body has to read the member and not the parameter. Sections without data are
// left out together with their spacing.
EventDetailsDialog::EventDetailsDialog(CalendarState &state, SystemBrowser &browser, Event event, QWidget *parent)
    : QWidget(parent), m_state(state), m_browser(browser), m_event(std::move(event))
{
    setObjectName(u"eventDetailsDialog"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(dialogTitle(calendar_writes::titleOrUntitled(m_event), this));
    layout->addSpacing(16);

    addDetailRow(layout, u"Inizio"_s, m_event.start.toLocalTime().toString(kDateTime));
    if (m_event.end)
        addDetailRow(layout, u"Fine"_s, m_event.end->toLocalTime().toString(kDateTime));
    // The text is trimmed before the test, so a place made only of blanks adds neither a row nor a
    // map button. The notes below follow the same rule.
    if (const QString location = m_event.location.value_or(QString()).trimmed(); !location.isEmpty()) {
        addDetailRow(layout, u"Luogo"_s, location);
        // The lambda copies the text, because `location` ends with this block while the button
        // lives as long as the dialog.
        addMapButton(layout, u"eventMapButton"_s, [this, location] { openInMaps(location); });
    }
    if (const QString notes = m_event.description.value_or(QString()).trimmed(); !notes.isEmpty())
        addDetailRow(layout, u"Note"_s, notes);
    if (m_event.hasCarProvider) {
        layout->addSpacing(4);
        layout->addWidget(detailChip(icons::directionsCar, u"Auto disponibile per la commessa"_s, this));
    }
    if (const std::optional<MeetingOrganization> meeting = m_state.meetingOf(m_event.id)) {
        layout->addSpacing(16);
        layout->addWidget(boldLabel(u"Punto di ritrovo"_s, this));
        layout->addSpacing(8);
        addDetailRow(layout, u"Indirizzo"_s, meeting->meetingPointAddress);
        addDetailRow(layout, u"Orario ritrovo"_s, meeting->meetingTime.toLocalTime().toString(kDateTime));
        if (meeting->departureTime)
            addDetailRow(layout, u"Orario partenza"_s, meeting->departureTime->toLocalTime().toString(kDateTime));
        // The button keeps its own copy of the meeting, so it opens the place shown in the rows
        // above even if the state changes later.
        addMapButton(layout, u"meetingMapButton"_s, [this, found = *meeting] { openMeetingLocation(found); });
    }
    // Null when nobody is signed in, and then the gap above the buttons is left out too.
    if (QWidget *answers = buildAnswerButtons()) {
        layout->addSpacing(16);
        layout->addWidget(answers);
    }
    if (m_state.maySeeAvailability()) {
        layout->addSpacing(16);
        layout->addWidget(buildParticipants());
    }
    layout->addSpacing(24);
    layout->addWidget(buildActions());
    // Comes after buildParticipants(), under the same condition, because the result is written
    // into the column created there. The task is not awaited: the read continues on its own while
    // the constructor returns.
    if (m_state.maySeeAvailability())
        loadParticipants();
}

// The choice comes back as the int given to closeAppDialog(), so AddMeetingPoint travels as 1. A
// dialog that ends without a result gives an invalid QVariant, which counts as Close.
QCoro::Task<EventDetailsDialog::Choice> EventDetailsDialog::open(QWidget *context, CalendarState &state,
                                                                 SystemBrowser &browser, Event event)
{
    auto *dialog = new EventDetailsDialog(state, browser, std::move(event));
    const QVariant result = co_await showAppDialog(context, dialog);
    co_return result.isValid() ? Choice(result.toInt()) : Choice::Close;
}

// The row is rich text for the sake of the bold label, so both parts are escaped: a place such as
// "A & B <nord>" appears as typed and is not read as markup.
void EventDetailsDialog::addDetailRow(QVBoxLayout *layout, const QString &label, const QString &value)
{
    auto *row = new QLabel(u"<b>"_s + label.toHtmlEscaped() + u"</b>: "_s + value.toHtmlEscaped(), this);
    row->setObjectName(u"detailRow"_s);
    row->setTextFormat(Qt::RichText);
    row->setWordWrap(true);
    // An explicit minimum replaces the one a wrapped label works out from its text, so a long word
    // cannot hold the dialog wide.
    row->setMinimumWidth(1);
    layout->addWidget(row);
    layout->addSpacing(8);
}

// `open` is connected with the dialog as its context, so it is not called after the dialog is
// destroyed and may use `this` freely.
void EventDetailsDialog::addMapButton(QVBoxLayout *layout, const QString &name, std::function<void()> open)
{
    auto *button = new QPushButton(u"Apri in Google Maps"_s, this);
    button->setObjectName(name);
    button->setFlat(true);
    button->setIcon(materialIcon(installedMaterialGlyph(icons::map), palette().color(QPalette::Highlight)));
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, std::move(open));
    layout->addWidget(button, 0, Qt::AlignLeft);
}

// Without a signed-in user this returns null and both button members stay null. showAnswer() uses
// them unchecked, which holds because it runs only from here and after a click on one of them.
QWidget *EventDetailsDialog::buildAnswerButtons()
{
    if (!m_state.isSignedIn())
        return nullptr;
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_available = new QPushButton(u"Disponibile"_s, row);
    m_available->setObjectName(u"availableButton"_s);
    m_unavailable = new QPushButton(u"Non disponibile"_s, row);
    m_unavailable->setObjectName(u"unavailableButton"_s);
    for (QPushButton *button : {m_available, m_unavailable}) {
        button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(button, 1);
    }
    connect(m_available, &QPushButton::clicked, this, [this] { answer(AvailabilityStatus::Available); });
    connect(m_unavailable, &QPushButton::clicked, this, [this] { answer(AvailabilityStatus::Unavailable); });
    // Marks the answer already known to the state, so the dialog opens with the user's earlier
    // choice filled in.
    showAnswer(m_state.answerOf(m_event.id));
    return row;
}

// Every status other than Available maps to the second button. The result is null if nobody was
// signed in when the dialog was built.
QPushButton *EventDetailsDialog::answerButton(AvailabilityStatus status) const
{
    return status == AvailabilityStatus::Available ? m_available : m_unavailable;
}

// An empty optional equals neither status, so without an answer both buttons get the open style.
// Both are set on each call, so at most one is filled.
void EventDetailsDialog::showAnswer(std::optional<AvailabilityStatus> answer)
{
    m_available->setStyleSheet(answer == AvailabilityStatus::Available ? answerStyle(statusColors::green500) : kOpenAnswerStyle);
    m_unavailable->setStyleSheet(answer == AvailabilityStatus::Unavailable ? answerStyle(statusColors::red500) : kOpenAnswerStyle);
}

// The dialog may be closed while the write runs, so `self` is checked before any member is
// touched. The buttons change only after success, which leaves the earlier answer marked when the
// write fails. A message is shown in both cases if there is one.
QCoro::Task<void> EventDetailsDialog::answer(AvailabilityStatus status)
{
    QPointer<EventDetailsDialog> self(this);
    const Outcome outcome = co_await m_state.setAvailability(m_event, status);
    if (!self)
        co_return;
    if (outcome.succeeded) {
        showAnswer(status);
        // The user's own answer may add them to who comes, or take them off.
        if (m_state.maySeeAvailability())
            loadParticipants();
    }
    if (!outcome.message.isEmpty())
        showSnackBar(this, outcome.message);
}

QWidget *EventDetailsDialog::buildParticipants()
{
    auto *section = new QWidget(this);
    section->setObjectName(u"participantsSection"_s);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(boldLabel(u"Dipendenti disponibili"_s, section));
    // A layout of its own below the title, so that showParticipants() can empty it without
    // removing the title.
    m_participants = new QVBoxLayout;
    m_participants->setContentsMargins(0, 0, 0, 0);
    // The waiting state stands here until the first read is shown.
    m_participants->addWidget(listStateWidget({QString(), true, false}, {}, section));
    layout->addLayout(m_participants);
    return section;
}

// Reads may overlap, and only the newest one may show its result. The read at the opening is round
// 1; an answer given meanwhile starts round 2. When round 1 returns it finds 1 != 2 and stops,
// leaving m_loadingParticipants true until round 2 is done.
QCoro::Task<void> EventDetailsDialog::loadParticipants()
{
    QPointer<EventDetailsDialog> self(this);
    const quint64 round = ++m_participantsRound;
    m_loadingParticipants = true;
    const QList<ParticipantSummary> participants = co_await m_state.availableParticipants(m_event);
    // A read that an answer given meanwhile overtook shows what was true before that answer.
    if (!self || round != m_participantsRound)
        co_return;
    m_loadingParticipants = false;
    showParticipants(participants);
    Q_EMIT participantsShown();
}

// Clears the column first, so it replaces the waiting state as well as the chips of an earlier
// read.
void EventDetailsDialog::showParticipants(const QList<ParticipantSummary> &participants)
{
    clearLayout(m_participants);
    if (participants.isEmpty()) {
        m_participants->addWidget(listStateWidget({QString(), false, true}, u"Nessun dipendente ha confermato disponibilità."_s, this));
        return;
    }
    auto *chips = new QWidget(this);
    chips->setObjectName(u"participantChips"_s);
    auto *flow = new FlowLayout(chips, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const ParticipantSummary &participant : participants) {
        auto *chip = new QFrame(chips);
        chip->setObjectName(u"participantChip"_s);
        chip->setStyleSheet(u"#participantChip { border: 1px solid #BDBDBD; border-radius: 8px; }"_s);
        auto *row = new QHBoxLayout(chip);
        row->setContentsMargins(8, 4, 8, 4);
        row->setSpacing(4);
        if (participant.hasCar) {
            auto *car = new QLabel(chip);
            car->setPixmap(materialIconPixmap(installedMaterialGlyph(icons::directionsCar), 16, statusColors::orange500));
            row->addWidget(car);
        }
        auto *name = new QLabel(participant.displayName, chip);
        // participantNames() finds the labels by this name, so the two must change together.
        name->setObjectName(u"participantName"_s);
        row->addWidget(name);
        flow->addWidget(chip);
    }
    m_participants->addWidget(chips);
}

// Takes the names from the labels themselves and not from a stored list. findChildren() searches
// through nested widgets, so it reaches the labels inside the chips.
QStringList EventDetailsDialog::participantNames() const
{
    QStringList names;
    for (const QLabel *label : findChildren<QLabel *>(u"participantName"_s))
        names << label->text();
    return names;
}

QWidget *EventDetailsDialog::buildActions()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addStretch(1);
    // Captures by reference, since it is called only within this method. The click handler inside
    // runs later and therefore copies `choice`.
    const auto action = [&](const QString &label, const QString &name, Choice choice, std::optional<char32_t> glyph) {
        auto *button = new QPushButton(label, row);
        button->setObjectName(name);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        if (glyph)
            button->setIcon(materialIcon(installedMaterialGlyph(*glyph), palette().color(QPalette::Highlight)));
        connect(button, &QPushButton::clicked, this, [this, choice] { closeAppDialog(this, int(choice)); });
        layout->addWidget(button);
    };
    if (m_state.mayManageMeetings()) {
        action(u"Aggiungi punto di ritrovo"_s, u"addMeetingPointButton"_s, Choice::AddMeetingPoint,
               icons::addLocation);
        action(u"Organizza ritrovo"_s, u"organizeMeetingButton"_s, Choice::OrganizeMeeting,
               icons::eventAvailable);
    }
    action(u"Chiudi"_s, u"closeButton"_s, Choice::Close, std::nullopt);
    return row;
}

void EventDetailsDialog::openInMaps(const QString &query)
{
    openLinkOrShowAddress(m_browser, this, calendar_writes::mapSearchUrl(query));
}

// Coordinates come first, the address second. The search by address runs both when the meeting
// yields no coordinates link and when openUrl() does not report success.
void EventDetailsDialog::openMeetingLocation(const MeetingOrganization &meeting)
{
    if (const std::optional<QUrl> url = calendar_writes::meetingCoordinatesUrl(meeting); url && m_browser.openUrl(*url))
        return;
    openInMaps(meeting.meetingPointAddress);
}

} // namespace tarvio
