#include "worktime/work_session_control.h"
#include "domain/company/collection_names.h"
#include "worktime/logging.h"
#include "domain/people/user_profile.h"

#include "domain/company/user_message.h"

#include "backend/backend.h"
#include "domain/worktime/company_time.h"
#include "worktime/geofence_monitor_section.h"
#include "worktime/punch_clock_dialogs.h"
#include "domain/worktime/punch_clock_fields.h"
#include "worktime/punch_clock_widgets.h"
#include "domain/worktime/session_location_resolver.h"
#include "ui/raised_card.h"
#include "shell/app_context.h"
#include "domain/company/auth_service.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/feature_flags_provider.h"
#include "ui/loading_widget.h"
#include "ui/material_icon.h"
#include "shell/navigator.h"
#include "ui/snack_bar.h"
#include "domain/worktime/work_area_street_service.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

namespace tarvio {

namespace {

constexpr char32_t kStartIcon = 0xE037;
constexpr char32_t kStopIcon = 0xE047;
constexpr char32_t kRetryIcon = 0xE5D5;
constexpr char32_t kCarIcon = 0xE531;
constexpr char32_t kCheckIcon = 0xE5CA;
constexpr int kCardRadius = 12;

const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kOrange(0xEF, 0x6C, 0x00);
const QColor kRed(0xC6, 0x28, 0x28);

const QString kCarMeetingFlag = QStringLiteral("carMeeting");
const QString kUnknownUser = QStringLiteral("Utente Sconosciuto");
const QString kNotSignedIn = QStringLiteral("Utente non autenticato.");
const QString kSearchingAddress = QStringLiteral("Ricerca indirizzo...");

// A failure of the punch clock's own checks, shown as "Exception: " and its text.
class PunchClockFailure : public std::runtime_error {
public:
    explicit PunchClockFailure(const QString &message) : std::runtime_error(message.toStdString()) {}
};

QString textOf(const QVariant &value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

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
    icon->setPixmap(materialIconPixmap(kCarIcon, 20, color));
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
    const QString start = session.startTime ? session.startTime->toString(QStringLiteral("dd/MM/yyyy HH:mm"))
                                            : QStringLiteral("N/A");
    return QStringLiteral("Iniziata: ") + start;
}

} // namespace

WorkSessionControl::WorkSessionControl(AppContext &context, QWidget *parent, WorkSessionControlOptions options)
    : QWidget(parent),
      m_context(context),
      m_backend(&context.backend()),
      m_flags(&context.holder<FeatureFlagsProvider>()),
      m_companySettings(&context.holder<CompanySettingsProvider>()),
      m_resolver(&context.holder<SessionLocationResolver>()),
      m_location(options.positionSource ? std::make_shared<LocationService>(*options.positionSource)
                                        : std::make_shared<LocationService>()),
      m_checks(context.backend(), m_resolver, std::make_shared<EventPositionCache>())
{
    setObjectName(QStringLiteral("workSessionControl"));
    // The geofence asks its own location service, as its checks run beside the actions.
    m_geofence = new GeofenceMonitor(context.backend(), m_checks, options.positionSource, this);
    m_geofence->setCheckInterval(options.geofenceInterval);
    buildView();
    connect(m_flags, &FeatureFlagsProvider::changed, this, [this] {
        updateView();
        updateGeofenceWatching();
    });
    if (const std::optional<User> user = context.backend().accounts().currentUser()) {
        m_userId = user->uid;
        listenForActiveSession();
    }
    updateView();
    updateGeofenceWatching();
}

WorkSessionControl::~WorkSessionControl() = default;

// ---- the view

void WorkSessionControl::buildView()
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(20, 18, 20, 18);
    m_column->setSpacing(12);

    auto *spinner = new LoadingWidget(this);
    spinner->setObjectName(QStringLiteral("punchClockSpinner"));
    spinner->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    spinner->setFixedHeight(spinner->sizeHint().height());
    m_spinner = spinner;
    m_queryErrorLabel = coloredLabel(kRed, false, this);
    m_queryErrorLabel->setObjectName(QStringLiteral("punchClockQueryError"));
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("punchClockTitle"));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_errorLabel = coloredLabel(kRed, false, this);
    m_errorLabel->setObjectName(QStringLiteral("punchClockError"));
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_geofenceSection = new GeofenceStatusSection(m_geofence, this);
    connect(m_geofenceSection, &GeofenceStatusSection::streetsRequested, this,
            [this] { handleWorkAreaStreetLookup(); });

    m_mainButton = new PunchClockButton(this);
    m_mainButton->setObjectName(QStringLiteral("punchClockMainButton"));
    connect(m_mainButton, &PunchClockButton::clicked, this, &WorkSessionControl::onMainButton);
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
    updateLayoutForWidth();
}

QWidget *WorkSessionControl::buildCarUseRow()
{
    m_carUseRow = new QWidget(this);
    m_carUseRow->setObjectName(QStringLiteral("carUseRow"));
    m_carUseCheck = new QCheckBox(QStringLiteral("Ho usato l'auto per arrivare al lavoro"), m_carUseRow);
    m_carUseCheck->setObjectName(QStringLiteral("carUseCheck"));
    connect(m_carUseCheck, &QCheckBox::toggled, this, [this](bool checked) { m_carUse = checked; });
    auto *subtitle = new QLabel(QStringLiteral("Abilita per caricare ricevute (pedaggi, benzina) entro 7 giorni"),
                                m_carUseRow);
    subtitle->setObjectName(QStringLiteral("carUseSubtitle"));
    subtitle->setWordWrap(true);
    QPalette muted = subtitle->palette();
    muted.setColor(QPalette::WindowText, muted.color(QPalette::PlaceholderText));
    subtitle->setPalette(muted);
    // The subtitle lines up with the box's text, not with the box.
    const int indent = style()->pixelMetric(QStyle::PM_IndicatorWidth)
                       + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    subtitle->setContentsMargins(indent, 0, 0, 0);
    auto *icon = new QLabel(m_carUseRow);
    icon->setPixmap(materialIconPixmap(kCarIcon, 24, kGreen));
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
    m_carProviderRow = iconTextRow(QStringLiteral("carProvider"), kOrange, QStringLiteral("Auto disponibile"),
                                   m_sessionBlock);
    m_carUsedRow = iconTextRow(QStringLiteral("carUsed"), kGreen,
                               QStringLiteral("Auto utilizzata (ricevute entro 7 giorni)"), m_sessionBlock);
    m_markCarButton = new QPushButton(QStringLiteral("Segna utilizzo auto"), m_sessionBlock);
    m_markCarButton->setObjectName(QStringLiteral("markCarUsedButton"));
    m_markCarButton->setIcon(materialIcon(kCheckIcon, kGreen, 20));
    m_markCarButton->setCursor(Qt::PointingHandCursor);
    connect(m_markCarButton, &QPushButton::clicked, this, [this] {
        if (const std::optional<QString> id = activeSessionId(); id && !m_busy)
            markCarUsed(*id);
    });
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

bool WorkSessionControl::carMeetingEnabled() const
{
    return m_flags && m_flags->isFeatureEnabled(kCarMeetingFlag);
}

std::optional<QString> WorkSessionControl::activeSessionId() const
{
    if (m_queryState != QueryState::Delivered || !m_activeSession)
        return std::nullopt;
    return m_activeSession->id();
}

void WorkSessionControl::scheduleViewUpdate()
{
    // Coalesced and queued, so that a lookup that answers at once does not redraw inside a redraw.
    if (m_viewUpdateScheduled)
        return;
    m_viewUpdateScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_viewUpdateScheduled = false;
        updateView();
    });
}

void WorkSessionControl::updateView()
{
    const bool signedIn = m_userId.has_value();
    const bool waiting = signedIn && m_queryState == QueryState::Waiting;
    const bool failed = signedIn && m_queryState == QueryState::Failed;
    const bool delivered = signedIn && m_queryState == QueryState::Delivered;
    const bool active = delivered && m_activeSession.has_value();
    const bool carMeeting = carMeetingEnabled();

    m_spinner->setVisible(waiting);
    m_queryErrorLabel->setVisible(failed);
    m_queryErrorLabel->setText(QStringLiteral("Errore nel recupero delle sessioni: ") + m_queryError);
    m_title->setVisible(delivered);
    m_title->setText(active ? QStringLiteral("Timbratura attiva") : QStringLiteral("Timbra ingresso"));
    m_errorLabel->setVisible(delivered && m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
    m_geofenceSection->setVisible(delivered && carMeeting);
    m_carUseRow->setVisible(delivered && !active && carMeeting);
    m_carUseRow->setEnabled(!m_busy);
    m_sessionBlock->setVisible(active);
    if (active)
        updateSessionBlock(WorkSession::fromSnapshot(*m_activeSession));
    m_mainButton->setVisible(delivered || failed);
    updateMainButton(active);
    m_allSessionsButton->setVisible(delivered);
    m_allSessionsButton->setEnabled(!m_busy);
    m_column->setContentsMargins(signedIn ? QMargins(20, 18, 20, 18) : QMargins());
    update();
}

void WorkSessionControl::updateMainButton(bool active)
{
    QString label;
    if (m_queryState == QueryState::Failed) {
        m_mainButton->setTone(PunchClockButton::Tone::Green);
        m_mainButton->setGlyph(kRetryIcon);
        label = QStringLiteral("Riprova");
    } else if (active) {
        m_mainButton->setTone(PunchClockButton::Tone::Red);
        m_mainButton->setGlyph(kStopIcon);
        label = m_busy ? QStringLiteral("Registrazione...") : QStringLiteral("Timbra fine");
    } else {
        m_mainButton->setTone(PunchClockButton::Tone::Green);
        m_mainButton->setGlyph(kStartIcon);
        label = m_busy ? QStringLiteral("Avvio in corso...") : QStringLiteral("Timbra inizio");
    }
    m_mainButton->setText(label.toUpper());
    m_mainButton->setBusy(m_busy);
    updateLayoutForWidth();
}

void WorkSessionControl::updateSessionBlock(const WorkSession &session)
{
    const bool carMeeting = carMeetingEnabled();
    m_startedLabel->setText(startedText(session));
    m_positionLabel->setText(QStringLiteral("Posizione: ") + resolveStartAddress(session));
    m_carProviderRow->setVisible(carMeeting && session.hasCarProvider);
    m_carUsedRow->setVisible(session.carUsed);
    m_markCarButton->setVisible(!session.carUsed && carMeeting);
    m_markCarButton->setEnabled(!m_busy);
}

void WorkSessionControl::updateLayoutForWidth()
{
    const bool narrow = isNarrow();
    // The query's failure always offers the round button, as the narrow card does.
    const bool round = narrow || m_queryState == QueryState::Failed;
    m_mainButton->setShape(round ? PunchClockButton::Shape::Round : PunchClockButton::Shape::Wide);
    m_column->setAlignment(m_mainButton, round ? Qt::AlignHCenter : Qt::Alignment());
    // A text button in the primary colour on wide cards, a raised one on narrow cards.
    m_allSessionsButton->setFlat(!narrow);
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
    if (isNarrow() || !m_userId)
        return;
    paintRaisedCard(this, kCardRadius);
}

// ---- the live query and the state

void WorkSessionControl::listenForActiveSession()
{
    if (!m_userId || !m_backend)
        return;
    m_queryState = QueryState::Waiting;
    m_activeSession.reset();
    const Query query = m_backend->documents()
                            .collection(collections::kWorkSessions)
                            .where(QStringLiteral("userId"), FilterOp::Equal, *m_userId)
                            .where(QStringLiteral("status"), FilterOp::Equal, punch_clock_fields::kActive)
                            .limit(1);
    m_activeQuery = query.listen(
        this, [this](const QuerySnapshot &snapshot) { takeActiveSessions(snapshot); },
        [this](const BackendError &error) { takeQueryError(error); });
}

void WorkSessionControl::takeActiveSessions(const QuerySnapshot &snapshot)
{
    m_queryState = QueryState::Delivered;
    if (snapshot.isEmpty())
        m_activeSession.reset();
    else
        m_activeSession = snapshot.docs().first();
    updateView();
    updateGeofenceWatching();
}

void WorkSessionControl::takeQueryError(const BackendError &error)
{
    m_queryState = QueryState::Failed;
    m_queryError = error.toString();
    m_activeSession.reset();
    updateView();
    updateGeofenceWatching();
}

void WorkSessionControl::updateGeofenceWatching()
{
    const bool carMeeting = carMeetingEnabled();
    m_geofence->setWatching(activeSessionId().has_value() && carMeeting);
    // The section shows the day's target (and its streets) before any session too.
    if (carMeeting && !m_targetRequested && !m_geofence->isWatching() && m_userId) {
        m_targetRequested = true;
        m_geofence->restart();
    } else if (m_geofence->isWatching()) {
        m_targetRequested = true;
    }
}

void WorkSessionControl::setBusy(bool busy)
{
    m_busy = busy;
    updateView();
}

void WorkSessionControl::setError(const QString &text)
{
    m_error = text;
    m_busy = false;
    updateView();
}

void WorkSessionControl::clearError()
{
    m_error.reset();
}

void WorkSessionControl::onMainButton()
{
    if (m_busy)
        return;
    if (m_queryState == QueryState::Failed) {
        // Listening again is all a retry does: it never starts a session by itself.
        listenForActiveSession();
        updateView();
        return;
    }
    if (const std::optional<QString> id = activeSessionId())
        stopSession(*id);
    else if (m_queryState == QueryState::Delivered)
        startSession();
}

void WorkSessionControl::openAllSessions()
{
    if (!m_busy && m_context.hasNavigator())
        m_context.navigator().pushNamed(QStringLiteral("/all-sessions"));
}

TimezoneSnapshot WorkSessionControl::companyTimezone(const QDateTime &nowUtc) const
{
    QString zoneId = QStringLiteral("Europe/Rome");
    int fallbackOffset = 60;
    if (m_companySettings) {
        const std::optional<QString> stored = m_companySettings->timezoneId();
        if (stored && !stored->trimmed().isEmpty())
            zoneId = stored->trimmed();
        fallbackOffset = m_companySettings->timezoneOffsetMinutes();
    }
    TimezoneSnapshot zone = TimezoneSnapshot::at(zoneId, fallbackOffset, nowUtc);
    if (zone.zoneId.isEmpty())
        zone.zoneId = zoneId;
    return zone;
}

// ---- the actions

QCoro::Task<QString> WorkSessionControl::userFullName(QPointer<Backend> backend, QString userId)
{
    try {
        if (!backend)
            co_return kUnknownUser;
        const DocumentSnapshot profile = co_await backend->documents().doc(collections::kUsers + u'/' + userId).get();
        if (!profile.exists())
            co_return kUnknownUser;
        const QString name = UserProfile::displayName(profile.data(), UserNameStyle::Trimmed);
        co_return name.isEmpty() ? kUnknownUser : name;
    } catch (const std::exception &error) {
        qCDebug(lcWorktimePages).noquote() << QString(QStringLiteral("Errore nel recupero del nome utente: ") + userMessage(error));
    }
    co_return kUnknownUser;
}

// The words a start or a stop shows for its failure: the position's own message as it stands,
// the backend's after `backendPrefix`, anything else after `generalPrefix`.
QString WorkSessionControl::actionFailureText(std::exception_ptr failure, const QString &generalPrefix,
                                              const QString &backendPrefix)
{
    try {
        std::rethrow_exception(failure);
    } catch (const LocationServiceException &error) {
        return error.message();
    } catch (const PositionPlatformError &error) {
        return generalPrefix + error.message();
    } catch (const BackendError &error) {
        return backendPrefix + error.message();
    } catch (const std::exception &error) {
        return generalPrefix + userMessage(error);
    } catch (...) {
        return generalPrefix + QStringLiteral("errore sconosciuto.");
    }
}

void WorkSessionControl::finishAction(const QString &failure)
{
    if (failure.isEmpty())
        setBusy(false);
    else
        setError(failure);
}

QCoro::Task<void> WorkSessionControl::startSession()
{
    QPointer<WorkSessionControl> self(this);
    clearError();
    setBusy(true);
    const QPointer<Backend> backend = m_backend;
    const std::optional<User> user = backend ? backend->accounts().currentUser() : std::nullopt;
    if (!user) {
        setError(kNotSignedIn);
        co_return;
    }
    // What the start needs is held here, so the write goes through even when the card goes.
    const std::shared_ptr<LocationService> location = m_location;
    const PunchClockChecks checks = m_checks;
    const bool carUsed = m_carUse;
    QString failure;
    try {
        const AuthService auth(*backend);
        const std::optional<QString> companyId = co_await auth.reachableCompanyId();
        if (!companyId || companyId->isEmpty())
            throw PunchClockFailure(QStringLiteral("Company ID non disponibile."));
        SessionStart start{user->uid, *companyId, {}, carUsed};
        start.moment.userName = co_await userFullName(backend, user->uid);
        start.moment.position = co_await location->getCurrentLocation();
        start.moment.nowUtc = QDateTime::currentDateTimeUtc();
        start.moment.zone = self ? self->companyTimezone(start.moment.nowUtc)
                                 : TimezoneSnapshot::at(QString(), 60, start.moment.nowUtc);
        if (!backend)
            throw PunchClockFailure(QStringLiteral("Il backend non è più disponibile."));
        const QVariantMap fields = punch_clock_fields::toMap(punch_clock_fields::start(start));
        // The id is known before the write: the live query may show the session before the
        // write returns, and its placeholder must then read as "being looked for".
        const DocumentRef added = backend->documents().collection(collections::kWorkSessions).doc();
        if (self)
            m_pendingPatches.insert(added.id());
        QCoro::Task<void> write = added.set(fields);
        try {
            co_await write;
        } catch (...) {
            if (self)
                m_pendingPatches.remove(added.id());
            throw;
        }
        if (!self)
            co_return;
        showSnackBar(this, QStringLiteral("Sessione avviata! Aggiornamento dati in corso..."),
                     SnackBarStyle::Selectable);
        runStartPatch(checks, self, added.id(), user->uid, *companyId, start.moment.position);
    } catch (...) {
        failure = actionFailureText(std::current_exception(), QStringLiteral("Impossibile avviare la sessione: "),
                                    QStringLiteral("Errore salvataggio sessione: "));
    }
    if (self)
        finishAction(failure);
}

QCoro::Task<void> WorkSessionControl::stopSession(QString sessionId)
{
    QPointer<WorkSessionControl> self(this);
    clearError();
    setBusy(true);
    const QPointer<Backend> backend = m_backend;
    const std::optional<User> user = backend ? backend->accounts().currentUser() : std::nullopt;
    if (!user) {
        setError(kNotSignedIn);
        co_return;
    }
    const std::shared_ptr<LocationService> location = m_location;
    const PunchClockChecks checks = m_checks;
    QString failure;
    try {
        PunchMoment moment;
        moment.userName = co_await userFullName(backend, user->uid);
        moment.position = co_await location->getCurrentLocation();
        moment.nowUtc = QDateTime::currentDateTimeUtc();
        moment.zone = self ? self->companyTimezone(moment.nowUtc) : TimezoneSnapshot::at(QString(), 60, moment.nowUtc);
        if (!backend)
            throw PunchClockFailure(QStringLiteral("Il backend non è più disponibile."));
        const DocumentRef session = backend->documents().doc(collections::kWorkSessions + u'/' + sessionId);
        const QVariantMap fields = punch_clock_fields::toMap(punch_clock_fields::stop(moment));
        // A session completed meanwhile (elsewhere, or by a second tap) stays as it is.
        bool stopped = false;
        const auto stopIfActive = [session, fields, &stopped](Transaction &transaction) -> QCoro::Task<void> {
            const DocumentSnapshot current = co_await transaction.get(session);
            stopped = current.exists() && textOf(current.get(QStringLiteral("status"))) == punch_clock_fields::kActive;
            if (stopped)
                transaction.update(session, fields);
        };
        QCoro::Task<void> stop = backend->documents().runTransaction(stopIfActive);
        co_await stop;
        if (!self)
            co_return;
        m_startAddressTexts.remove(sessionId);
        m_pendingLookups.remove(sessionId);
        if (stopped) {
            showSnackBar(this, QStringLiteral("Sessione completata. Aggiornamento dati in corso..."));
            runStopPatch(checks, sessionId, moment.position);
        }
    } catch (...) {
        failure = actionFailureText(std::current_exception(), QStringLiteral("Impossibile completare la sessione: "),
                                    QStringLiteral("Errore aggiornamento sessione: "));
    }
    if (self)
        finishAction(failure);
}

QCoro::Task<void> WorkSessionControl::markCarUsed(QString sessionId)
{
    QPointer<WorkSessionControl> self(this);
    clearError();
    setBusy(true);
    const QPointer<Backend> backend = m_backend;
    QString failure;
    try {
        if (!backend)
            throw PunchClockFailure(QStringLiteral("Il backend non è più disponibile."));
        const SessionFields fields = punch_clock_fields::carUsed(QDateTime::currentDateTimeUtc());
        co_await backend->documents()
            .doc(collections::kWorkSessions + u'/' + sessionId)
            .update(punch_clock_fields::toUpdate(fields));
        if (self)
            showSnackBar(this, QStringLiteral("Utilizzo auto registrato. Puoi caricare le ricevute entro 7 giorni."));
    } catch (const std::exception &error) {
        failure = QStringLiteral("Errore nel salvataggio dell'utilizzo auto: ") + userMessage(error);
    }
    if (!self)
        co_return;
    if (failure.isEmpty())
        setBusy(false);
    else
        setError(failure);
}

// ---- the background patches

QCoro::Task<void> WorkSessionControl::runStartPatch(PunchClockChecks checks, QPointer<WorkSessionControl> card,
                                                    QString sessionId, QString userId, QString companyId,
                                                    ResolvedLocation position)
{
    const std::optional<QString> address = co_await checks.runStartUpdates(sessionId, userId, companyId, position);
    if (card)
        card->backgroundPatchFinished(sessionId, address);
}

QCoro::Task<void> WorkSessionControl::runStopPatch(PunchClockChecks checks, QString sessionId,
                                                   ResolvedLocation position)
{
    co_await checks.runStopUpdates(sessionId, position);
}

void WorkSessionControl::backgroundPatchFinished(const QString &sessionId, const std::optional<QString> &address)
{
    m_pendingPatches.remove(sessionId);
    if (address)
        m_startAddressTexts.insert(sessionId, *address);
    scheduleViewUpdate();
}

// ---- the start address

QString WorkSessionControl::resolveStartAddress(const WorkSession &session)
{
    const QString known = m_startAddressTexts.value(session.id);
    if (!known.isEmpty())
        return known;
    const QString address = session.startAddress.value_or(QString()).trimmed();
    const bool placeholder = address == SessionLocationResolver::kAddressPlaceholder;
    // The placeholder stands while the patch looks for the address; after it, it means none.
    if (placeholder && m_pendingPatches.contains(session.id))
        return address;
    if (!address.isEmpty() && !placeholder) {
        if (const std::optional<Coordinates> coordinates = SessionLocationResolver::tryParseCoordinates(address)) {
            lookUpStartAddress(session.id, coordinates->first, coordinates->second);
            return kSearchingAddress;
        }
        m_startAddressTexts.insert(session.id, address);
        return address;
    }
    std::optional<Coordinates> coordinates;
    if (session.startLatitude && session.startLongitude)
        coordinates = Coordinates(*session.startLatitude, *session.startLongitude);
    else
        coordinates = SessionLocationResolver::tryParseCoordinates(session.startLocation);
    if (coordinates) {
        lookUpStartAddress(session.id, coordinates->first, coordinates->second);
        return kSearchingAddress;
    }
    const QString location = session.startLocation.value_or(QString()).trimmed();
    if (location.isEmpty() || location == SessionLocationResolver::kAddressPlaceholder)
        return SessionLocationResolver::kNoAddress;
    m_startAddressTexts.insert(session.id, location);
    return location;
}

void WorkSessionControl::lookUpStartAddress(const QString &sessionId, double latitude, double longitude)
{
    if (m_pendingLookups.contains(sessionId))
        return;
    m_pendingLookups.insert(sessionId);
    storeLookedUpAddress(sessionId, latitude, longitude);
}

QCoro::Task<void> WorkSessionControl::storeLookedUpAddress(QString sessionId, double latitude, double longitude)
{
    QPointer<WorkSessionControl> self(this);
    const QPointer<SessionLocationResolver> resolver = m_resolver;
    std::optional<QString> text;
    try {
        std::optional<QString> address;
        if (resolver)
            address = co_await resolver->lookupAddress(latitude, longitude);
        const QString trimmed = address.value_or(QString()).trimmed();
        text = trimmed.isEmpty() ? SessionLocationResolver::kNoAddress : trimmed;
    } catch (const std::exception &) {
        text = SessionLocationResolver::formatCoordinates(latitude, longitude);
    }
    if (!self)
        co_return;
    // A stop meanwhile forgot the lookup: its answer belongs to nobody.
    if (m_pendingLookups.remove(sessionId))
        m_startAddressTexts.insert(sessionId, *text);
    scheduleViewUpdate();
}

// ---- nearby streets

QCoro::Task<void> WorkSessionControl::handleWorkAreaStreetLookup()
{
    QPointer<WorkSessionControl> self(this);
    const std::optional<GeofenceTarget> target = m_geofence->target();
    if (!target) {
        showSnackBar(this, QStringLiteral("Nessuna area commessa disponibile. Aggiorna l'agenda e riprova."),
                     SnackBarStyle::Selectable);
        co_return;
    }
    const std::optional<int> radius = co_await punch_clock_dialogs::selectAreaRadiusMeters(this);
    if (!self || !radius || !m_backend)
        co_return;
    m_geofenceSection->setStreetsBusy(true);
    WorkAreaStreetService streets(&m_backend->functions());
    QString failure;
    try {
        const QStringList names = co_await streets.fetchStreetNames(target->latitude, target->longitude, *radius);
        if (!self)
            co_return;
        co_await punch_clock_dialogs::showStreetResults(this, names);
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    if (!self)
        co_return;
    if (!failure.isEmpty())
        showSnackBar(this, QStringLiteral("Errore nel recupero delle vie: ") + failure, SnackBarStyle::Selectable);
    m_geofenceSection->setStreetsBusy(false);
}

} // namespace tarvio
