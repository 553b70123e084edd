/*
 * Shows the punch clock card and keeps it in step with a PunchClockState, which holds the phase,
 * the errors and the active session. User actions go to the state's slots; its changed signal
 * comes back to updateView, which sets texts, visibility and enabled flags again from the state,
 * while its notice signal becomes a snack bar. Width is a second input: resizing goes through
 * updateLayoutForWidth, which switches between the narrow and the wide look. The nearby streets
 * lookup is a coroutine of its own that can outlive the widget, so it checks for that after its
 * waits.
 */
#include "worktime/work_session_control.h"

#include "domain/company/company_settings_provider.h"
#include "domain/company/feature_flags_provider.h"
#include "domain/company/user_message.h"
#include "domain/worktime/session_location_resolver.h"
#include "shell/app_context.h"
#include "shell/navigator.h"
#include "ui/icons.h"
#include "ui/loading_widget.h"
#include "ui/material_icon.h"
#include "ui/raised_card.h"
#include "ui/snack_bar.h"
#include "ui/status_colors.h"
#include "worktime/geofence_monitor_section.h"
#include "worktime/punch_clock_dialogs.h"
#include "worktime/punch_clock_widgets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tarvio {

namespace {

constexpr int kCardRadius = 12;

// The colour is set through the palette's WindowText role, which a QLabel uses for plain text, so
// the rest of the inherited palette stays as it was.
QLabel *coloredLabel(const QColor &color, bool bold, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

// An icon followed by a bold text in one colour ("Auto disponibile", "Auto utilizzata ...").
QWidget *iconTextRow(const QString &objectName, const QColor &color, const QString &text, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(objectName);
    auto *icon = new QLabel(row);
    icon->setPixmap(materialIconPixmap(icons::directionsCar, 20, color));
    QLabel *label = coloredLabel(color, true, row);
    label->setObjectName(objectName + QStringLiteral("Text"));
    label->setText(text);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(icon);
    layout->addWidget(label, 1);
    return row;
}

QString startedText(const WorkSession &session)
{
    // A session without a start time still gets its line, reading "Iniziata: N/A".
    const QString start = session.startTime ? session.startTime->toString(QStringLiteral("dd/MM/yyyy HH:mm"))
                                            : QStringLiteral("N/A");
    return QStringLiteral("Iniziata: ") + start;
}

} // namespace

// The state is created before the body runs because buildView connects widgets to it and asks it
// for the geofence monitor. As a child of this widget it is deleted along with it.
WorkSessionControl::WorkSessionControl(AppContext &context, QWidget *parent, WorkSessionControlOptions options)
    : QWidget(parent),
      m_context(context),
      m_state(new PunchClockState(context.backend(), &context.holder<FeatureFlagsProvider>(),
                                  &context.holder<CompanySettingsProvider>(),
                                  &context.holder<SessionLocationResolver>(), options, this))
{
    setObjectName(QStringLiteral("workSessionControl"));
    buildView();
    connect(m_state, &PunchClockState::changed, this, &WorkSessionControl::updateView);
    connect(m_state, &PunchClockState::notice, this, &WorkSessionControl::showNotice);
    // Started last, so that a change or notice emitted during the start finds the widgets built
    // and the connections in place.
    m_state->start();
}

WorkSessionControl::~WorkSessionControl() = default;

// ---- the view

void WorkSessionControl::buildView()
{
    // Every widget is created here once and stays in the column for good; later updates show, hide
    // or restyle them, and the column closes up around the hidden ones.
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(20, 18, 20, 18);
    m_column->setSpacing(12);

    auto *spinner = new LoadingWidget(this);
    spinner->setObjectName(QStringLiteral("punchClockSpinner"));
    spinner->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Pinned to its hint so that the column cannot stretch the spinner when the card has height to
    // spare.
    spinner->setFixedHeight(spinner->sizeHint().height());
    m_spinner = spinner;
    m_queryErrorLabel = coloredLabel(statusColors::red800, false, this);
    m_queryErrorLabel->setObjectName(QStringLiteral("punchClockQueryError"));
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("punchClockTitle"));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_errorLabel = coloredLabel(statusColors::red800, false, this);
    m_errorLabel->setObjectName(QStringLiteral("punchClockError"));
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_geofenceSection = new GeofenceStatusSection(m_state->geofenceMonitor(), this);
    connect(m_geofenceSection, &GeofenceStatusSection::streetsRequested, this,
            [this] { handleWorkAreaStreetLookup(); });

    m_mainButton = new PunchClockButton(this);
    m_mainButton->setObjectName(QStringLiteral("punchClockMainButton"));
    // This single connection serves retry, start and stop. The label and colour chosen in
    // updateMainButton must therefore agree with what the state does with a press in the same
    // phase.
    connect(m_mainButton, &PunchClockButton::clicked, m_state, &PunchClockState::pressMain);
    m_allSessionsButton = new QPushButton(QStringLiteral("Visualizza tutte le sessioni"), this);
    m_allSessionsButton->setObjectName(QStringLiteral("allSessionsButton"));
    m_allSessionsButton->setCursor(Qt::PointingHandCursor);
    connect(m_allSessionsButton, &QPushButton::clicked, this, &WorkSessionControl::openAllSessions);

    m_column->addWidget(m_spinner);
    m_column->addWidget(m_queryErrorLabel);
    m_column->addWidget(m_title);
    m_column->addWidget(m_errorLabel);
    m_column->addWidget(m_geofenceSection);
    m_column->addWidget(buildCarUseRow());
    m_column->addWidget(buildSessionBlock());
    m_column->addWidget(m_mainButton);
    m_column->addWidget(m_allSessionsButton, 0, Qt::AlignHCenter);
    // Has to follow the addWidget calls: it touches several of the widgets made above, and a
    // layout's setAlignment for a widget works only once that widget is in the layout.
    updateLayoutForWidth();
}

QWidget *WorkSessionControl::buildCarUseRow()
{
    m_carUseRow = new QWidget(this);
    m_carUseRow->setObjectName(QStringLiteral("carUseRow"));
    m_carUseCheck = new QCheckBox(QStringLiteral("Ho usato l'auto per arrivare al lavoro"), m_carUseRow);
    m_carUseCheck->setObjectName(QStringLiteral("carUseCheck"));
    connect(m_carUseCheck, &QCheckBox::toggled, m_state, &PunchClockState::setCarUse);
    auto *subtitle = new QLabel(QStringLiteral("Abilita per caricare ricevute (pedaggi, benzina) entro 7 giorni"),
                                m_carUseRow);
    subtitle->setObjectName(QStringLiteral("carUseSubtitle"));
    subtitle->setWordWrap(true);
    QPalette muted = subtitle->palette();
    // The placeholder role supplies a subdued text colour that follows the current theme, where a
    // fixed grey might not suit it.
    muted.setColor(QPalette::WindowText, muted.color(QPalette::PlaceholderText));
    subtitle->setPalette(muted);
    // The subtitle lines up with the box's text, not with the box.
    const int indent = style()->pixelMetric(QStyle::PM_IndicatorWidth)
                       + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    // With an indicator 16 pixels wide and a spacing of 6, the left margin is 22 pixels. Both come
    // from the style in use when the row is built.
    subtitle->setContentsMargins(indent, 0, 0, 0);
    auto *icon = new QLabel(m_carUseRow);
    icon->setPixmap(materialIconPixmap(icons::directionsCar, 24, statusColors::green800));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_carUseCheck);
    texts->addWidget(subtitle);
    auto *row = new QHBoxLayout(m_carUseRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addLayout(texts, 1);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    return m_carUseRow;
}

QWidget *WorkSessionControl::buildSessionBlock()
{
    m_sessionBlock = new QWidget(this);
    m_sessionBlock->setObjectName(QStringLiteral("sessionBlock"));
    m_startedLabel = new QLabel(m_sessionBlock);
    m_startedLabel->setObjectName(QStringLiteral("sessionStarted"));
    m_positionLabel = new QLabel(m_sessionBlock);
    m_positionLabel->setObjectName(QStringLiteral("sessionPosition"));
    m_positionLabel->setWordWrap(true);
    m_positionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Both car rows and the button below are built up front; updateSessionBlock decides which of
    // them a given session shows.
    m_carProviderRow = iconTextRow(QStringLiteral("carProvider"), statusColors::orange800,
                                   QStringLiteral("Auto disponibile"), m_sessionBlock);
    m_carUsedRow = iconTextRow(QStringLiteral("carUsed"), statusColors::green800,
                               QStringLiteral("Auto utilizzata (ricevute entro 7 giorni)"), m_sessionBlock);
    m_markCarButton = new QPushButton(QStringLiteral("Segna utilizzo auto"), m_sessionBlock);
    m_markCarButton->setObjectName(QStringLiteral("markCarUsedButton"));
    m_markCarButton->setIcon(materialIcon(icons::check, statusColors::green800, 20));
    m_markCarButton->setCursor(Qt::PointingHandCursor);
    connect(m_markCarButton, &QPushButton::clicked, m_state, &PunchClockState::pressMarkCarUsed);
    auto *layout = new QVBoxLayout(m_sessionBlock);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_startedLabel);
    layout->addWidget(m_positionLabel);
    layout->addWidget(m_carProviderRow);
    layout->addWidget(m_carUsedRow);
    layout->addWidget(m_markCarButton, 0, Qt::AlignLeft);
    return m_sessionBlock;
}

void WorkSessionControl::showNotice(PunchClockState::Notice notice)
{
    // There is no default branch, so a notice added to the enum shows nothing until it gets a case
    // here.
    switch (notice) {
    case PunchClockState::Notice::Started:
        showSnackBar(this, QStringLiteral("Sessione avviata! Aggiornamento dati in corso..."),
                     SnackBarStyle::Selectable);
        break;
    case PunchClockState::Notice::Stopped:
        showSnackBar(this, QStringLiteral("Sessione completata. Aggiornamento dati in corso..."));
        break;
    case PunchClockState::Notice::CarUseRecorded:
        showSnackBar(this, QStringLiteral("Utilizzo auto registrato. Puoi caricare le ricevute entro 7 giorni."));
        break;
    }
}

// Derives the view from the state on each change and keeps no earlier values for comparison, so it
// can be called at any time after buildView and as often as needed.
void WorkSessionControl::updateView()
{
    using Phase = PunchClockState::Phase;
    const Phase phase = m_state->phase();
    const bool signedIn = phase != Phase::SignedOut;
    const bool failed = phase == Phase::Failed;
    const bool active = phase == Phase::Active;
    // True once there is an answer to show, with or without a running session. While waiting,
    // signed out or failed, the title, the geofence section and the sessions button are all
    // hidden.
    const bool delivered = active || phase == Phase::Idle;
    const bool carMeeting = m_state->carMeetingEnabled();
    const bool busy = m_state->isBusy();
    const std::optional<QString> error = m_state->errorText();

    m_spinner->setVisible(phase == Phase::Waiting);
    m_queryErrorLabel->setVisible(failed);
    m_queryErrorLabel->setText(QStringLiteral("Errore nel recupero delle sessioni: ") + m_state->queryErrorText());
    m_title->setVisible(delivered);
    m_title->setText(active ? QStringLiteral("Timbratura attiva") : QStringLiteral("Timbra ingresso"));
    m_errorLabel->setVisible(delivered && error.has_value());
    m_errorLabel->setText(error.value_or(QString()));
    m_geofenceSection->setVisible(delivered && carMeeting);
    // Car use is asked for here before a session starts. During one, the button in the session
    // block takes over, so the two are never offered together.
    m_carUseRow->setVisible(delivered && !active && carMeeting);
    m_carUseRow->setEnabled(!busy);
    m_sessionBlock->setVisible(active);
    // The session is tested separately from the phase. With none at hand, the block's texts are
    // left untouched rather than filled from an empty value.
    if (const std::optional<WorkSession> session = m_state->activeSession())
        updateSessionBlock(*session);
    // Also shown after a failed query, when it is the way to retry.
    m_mainButton->setVisible(delivered || failed);
    updateMainButton(active);
    m_allSessionsButton->setVisible(delivered);
    m_allSessionsButton->setEnabled(!busy);
    // Signed out, the margins drop to zero; with the widgets hidden and no card painted, the
    // control then adds no padding of its own to the page.
    m_column->setContentsMargins(signedIn ? QMargins(20, 18, 20, 18) : QMargins());
    // paintEvent depends on the sign-in state, which can change without a resize, so a repaint is
    // requested explicitly.
    update();
}

void WorkSessionControl::updateMainButton(bool active)
{
    const bool busy = m_state->isBusy();
    QString label;
    // Failure needs its own branch ahead of the last one: active is false then too, and the button
    // would otherwise offer to start a session. Its label stays "Riprova" even while busy.
    if (m_state->phase() == PunchClockState::Phase::Failed) {
        m_mainButton->setTone(PunchClockButton::Tone::Green);
        m_mainButton->setGlyph(icons::refresh);
        label = QStringLiteral("Riprova");
    } else if (active) {
        m_mainButton->setTone(PunchClockButton::Tone::Red);
        m_mainButton->setGlyph(icons::stop);
        label = busy ? QStringLiteral("Registrazione...") : QStringLiteral("Timbra fine");
    } else {
        m_mainButton->setTone(PunchClockButton::Tone::Green);
        m_mainButton->setGlyph(icons::playArrow);
        label = busy ? QStringLiteral("Avvio in corso...") : QStringLiteral("Timbra inizio");
    }
    // Capitals are applied in one place for all the labels, so "Timbra fine" is shown as "TIMBRA
    // FINE".
    m_mainButton->setText(label.toUpper());
    m_mainButton->setBusy(busy);
    // The button's shape depends on the phase as well as the width, so entering or leaving the
    // failed phase must redo the layout even when the size is unchanged.
    updateLayoutForWidth();
}

void WorkSessionControl::updateSessionBlock(const WorkSession &session)
{
    const bool carMeeting = m_state->carMeetingEnabled();
    m_startedLabel->setText(startedText(session));
    m_positionLabel->setText(QStringLiteral("Posizione: ") + m_state->startAddressText(session));
    m_carProviderRow->setVisible(carMeeting && session.hasCarProvider);
    // Not tied to the car feature flag: car use already recorded stays visible when the feature is
    // off.
    m_carUsedRow->setVisible(session.carUsed);
    // The button and the row above exclude each other. With the feature on, a session without car
    // use shows the button; once carUsed is true, the row replaces it.
    m_markCarButton->setVisible(!session.carUsed && carMeeting);
    m_markCarButton->setEnabled(!m_state->isBusy());
}

// Applies whatever depends on the width. It runs after building, on resize and with each update of
// the main button, so it must set both looks in full and never rely on the previous one.
void WorkSessionControl::updateLayoutForWidth()
{
    const bool narrow = isNarrow();
    // The query's failure always offers the round button, as the narrow card does.
    const bool round = narrow || m_state->phase() == PunchClockState::Phase::Failed;
    m_mainButton->setShape(round ? PunchClockButton::Shape::Round : PunchClockButton::Shape::Wide);
    // An empty alignment lets the wide button fill the column's width, while centring keeps the
    // round one at its own size.
    m_column->setAlignment(m_mainButton, round ? Qt::AlignHCenter : Qt::Alignment());
    // A text button in the primary colour on wide cards, a raised one on narrow cards.
    m_allSessionsButton->setFlat(!narrow);
    // Starts again from the card's own palette each time, so the highlight colour set for a wide
    // card is gone when it turns narrow.
    QPalette buttonColors = palette();
    if (!narrow)
        buttonColors.setColor(QPalette::ButtonText, palette().color(QPalette::Highlight));
    m_allSessionsButton->setPalette(buttonColors);
    m_title->setAlignment(narrow ? Qt::AlignHCenter : Qt::AlignLeft);
    m_geofenceSection->setCompact(narrow);
}

void WorkSessionControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateLayoutForWidth();
}

void WorkSessionControl::paintEvent(QPaintEvent *)
{
    // Narrow cards are flat and transparent; wide ones are raised cards.
    if (isNarrow() || !m_state->isSignedIn())
        return;
    paintRaisedCard(this, kCardRadius);
}

void WorkSessionControl::openAllSessions()
{
    // Checks the busy flag itself instead of relying on the disabled button, and asks for the
    // navigator only where the context has one.
    if (!m_state->isBusy() && m_context.hasNavigator())
        m_context.navigator().pushNamed(QStringLiteral("/all-sessions"));
}

// ---- nearby streets

QCoro::Task<void> WorkSessionControl::handleWorkAreaStreetLookup()
{
    // The caller drops the returned task, so the lookup runs on by itself and the card may be
    // destroyed during a wait. This pointer turns null then, and has to be checked before members
    // are used again.
    QPointer<WorkSessionControl> self(this);
    // A copy taken before the dialog opens, so the search uses the area that was current at the
    // click even if the monitor moves on meanwhile.
    const std::optional<GeofenceTarget> target = m_state->geofenceMonitor()->target();
    if (!target) {
        showSnackBar(this, QStringLiteral("Nessuna area commessa disponibile. Aggiorna l'agenda e riprova."),
                     SnackBarStyle::Selectable);
        co_return;
    }
    const std::optional<int> radius = co_await punch_clock_dialogs::selectAreaRadiusMeters(this);
    // The order matters: m_state may be read only once self is known to be alive. Without a radius
    // nothing is looked up, and the state is asked here because it may have changed while the
    // dialog was open.
    if (!self || !radius || !m_state->canLookUpStreets())
        co_return;
    // From here on the early returns are those where the card is gone, so a living card reaches
    // the reset at the end. The section stays busy while the results dialog is open too, since
    // that is awaited as well.
    m_geofenceSection->setStreetsBusy(true);
    QString failure;
    try {
        QCoro::Task<QStringList> lookup = m_state->workAreaStreets(target->latitude, target->longitude, *radius);
        const QStringList names = co_await lookup;
        if (!self)
            co_return;
        co_await punch_clock_dialogs::showStreetResults(this, names);
    } catch (const std::exception &error) {
        // Only the text is kept here. The check below then covers success and failure alike before
        // the card is touched, and an empty text means there is nothing to report.
        failure = userMessage(error);
    }
    if (!self)
        co_return;
    if (!failure.isEmpty())
        showSnackBar(this, QStringLiteral("Errore nel recupero delle vie: ") + failure, SnackBarStyle::Selectable);
    m_geofenceSection->setStreetsBusy(false);
}

} // namespace tarvio
