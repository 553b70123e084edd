/*
 * Drives the punch clock card: a live query for the user's active session sets the phase, the
 * phase sets the main button, and the button runs start, stop or retry. start() has to run first,
 * as it sets the user the query filters on. A session start or stop marks the card busy, gathers a
 * PunchMoment, writes the session and ends in finishAction; address and warning follow in a
 * background patch. The actions are coroutines that can outlive the card, so they hold copies of
 * what they need and test a QPointer to it after an await before touching members.
 */
#include "domain/worktime/punch_clock_state.h"

#include "backend/backend.h"
#include "domain/company/auth_service.h"
#include "domain/company/collection_names.h"
#include "domain/company/company_requirements.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/feature_flags_provider.h"
#include "domain/company/user_message.h"
#include "domain/people/user_profile.h"
#include "domain/places/work_area_street_service.h"
#include "domain/worktime/logging.h"
#include "domain/worktime/punch_clock_fields.h"
#include "domain/worktime/session_location_resolver.h"

#include <QTimer>

#include <stdexcept>

namespace tarvio {

namespace {

const QString kUnknownUser = QStringLiteral("Utente Sconosciuto");
const QString kNotSignedIn = QStringLiteral("Utente non autenticato.");

// A failure of the punch clock's own checks, shown as "Exception: " and its text.
class PunchClockFailure : public std::runtime_error {
public:
    explicit PunchClockFailure(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// A value of another type gives an empty text, which matches no status, so such a session is not
// treated as active.
QString textOf(const QVariant &value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

// Null is allowed for the flags and the company settings: without flags the car meeting counts as
// off, without settings the zone falls back to Europe/Rome.
PunchClockState::PunchClockState(Backend &backend, FeatureFlagsProvider *flags,
                                 CompanySettingsProvider *companySettings, SessionLocationResolver *resolver,
                                 Options options, QObject *parent)
    : QObject(parent),
      m_backend(&backend),
      m_flags(flags),
      m_companySettings(companySettings),
      m_resolver(resolver),
      m_location(options.positionSource ? std::make_shared<LocationService>(*options.positionSource)
                                        : std::make_shared<LocationService>()),
      m_checks(backend, m_resolver, std::make_shared<EventPositionCache>())
{
    // The geofence asks its own location service, as its checks run beside the actions.
    m_geofence = new GeofenceMonitor(backend, m_checks, options.positionSource, this);
    m_geofence->setCheckInterval(options.geofenceInterval);
    if (m_flags) {
        connect(m_flags, &FeatureFlagsProvider::changed, this, [this] {
            Q_EMIT changed();
            updateGeofenceWatching();
        });
    }
}

PunchClockState::~PunchClockState() = default;

void PunchClockState::start()
{
    if (m_backend) {
        if (const std::optional<User> user = m_backend->accounts().currentUser()) {
            m_userId = user->uid;
            listenForActiveSession();
        }
    }
    Q_EMIT changed();
    updateGeofenceWatching();
}

// ---- what the card shows

PunchClockState::Phase PunchClockState::phaseOf(bool signedIn, QueryState query, bool hasActiveSession)
{
    // Sign-in outranks the query, and a session counts only once delivered: a waiting query gives
    // Waiting even with hasActiveSession true.
    if (!signedIn)
        return Phase::SignedOut;
    switch (query) {
    case QueryState::Waiting:
        return Phase::Waiting;
    case QueryState::Failed:
        return Phase::Failed;
    case QueryState::Delivered:
        break;
    }
    return hasActiveSession ? Phase::Active : Phase::Idle;
}

// While busy there is no action in any phase, so a second press does not start a second write.
PunchClockState::MainAction PunchClockState::mainActionOf(Phase phase, bool busy)
{
    if (busy)
        return MainAction::None;
    switch (phase) {
    case Phase::Failed:
        return MainAction::Retry;
    case Phase::Active:
        return MainAction::Stop;
    case Phase::Idle:
        return MainAction::Start;
    case Phase::SignedOut:
    case Phase::Waiting:
        break;
    }
    return MainAction::None;
}

PunchClockState::Phase PunchClockState::phase() const
{
    return phaseOf(isSignedIn(), m_queryState, m_activeSession.has_value());
}

bool PunchClockState::carMeetingEnabled() const
{
    return m_flags && m_flags->isFeatureEnabled(kCarMeetingFlag);
}

std::optional<QString> PunchClockState::activeSessionId() const
{
    // A session is handed out only for a delivered query, so after an error or during a new listen
    // there is none to stop.
    if (m_queryState != QueryState::Delivered || !m_activeSession)
        return std::nullopt;
    return m_activeSession->id();
}

std::optional<WorkSession> PunchClockState::activeSession() const
{
    if (m_queryState != QueryState::Delivered || !m_activeSession)
        return std::nullopt;
    return WorkSession::fromSnapshot(*m_activeSession);
}

TimezoneSnapshot PunchClockState::companyTimezone(const QDateTime &nowUtc) const
{
    // Rome and 60 minutes serve when no settings are at hand. A blank stored id keeps Rome, yet
    // the settings' offset still replaces the 60.
    QString zoneId = QStringLiteral("Europe/Rome");
    int fallbackOffset = 60;
    if (m_companySettings) {
        const std::optional<QString> stored = m_companySettings->timezoneId();
        if (stored && !stored->trimmed().isEmpty())
            zoneId = stored->trimmed();
        fallbackOffset = m_companySettings->timezoneOffsetMinutes();
    }
    TimezoneSnapshot zone = TimezoneSnapshot::at(zoneId, fallbackOffset, nowUtc);
    // The requested id is put back when the snapshot comes without one, so the result always names
    // a zone.
    if (zone.zoneId.isEmpty())
        zone.zoneId = zoneId;
    return zone;
}

void PunchClockState::scheduleChanged()
{
    // Coalesced and queued, so that a lookup that answers at once does not redraw inside a redraw.
    if (m_changeScheduled)
        return;
    m_changeScheduled = true;
    // A zero timer fires from the event loop after the current call has returned, and with this as
    // context it is dropped if the card is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the signal, so a change asked for during the redraw schedules another
        // one.
        m_changeScheduled = false;
        Q_EMIT changed();
    });
}

// ---- the live query

void PunchClockState::listenForActiveSession()
{
    if (!m_userId || !m_backend)
        return;
    // Reset before listen, so a retry shows Waiting and drops the older state, and a snapshot
    // delivered during the call would not be overwritten afterwards.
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

void PunchClockState::takeActiveSessions(const QuerySnapshot &snapshot)
{
    m_queryState = QueryState::Delivered;
    // limit(1) leaves at most one document, so the first is the session; an empty snapshot means
    // that none is active.
    if (snapshot.isEmpty())
        m_activeSession.reset();
    else
        m_activeSession = snapshot.docs().first();
    Q_EMIT changed();
    updateGeofenceWatching();
}

void PunchClockState::takeQueryError(const BackendError &error)
{
    m_queryState = QueryState::Failed;
    m_queryError = error.toString();
    m_activeSession.reset();
    Q_EMIT changed();
    updateGeofenceWatching();
}

void PunchClockState::updateGeofenceWatching()
{
    const bool carMeeting = carMeetingEnabled();
    // Watching needs both an active session and the feature flag. It is set first because the
    // branches below read isWatching().
    m_geofence->setWatching(activeSessionId().has_value() && carMeeting);
    // The section shows the day's target (and its streets) before any session too.
    if (carMeeting && !m_targetRequested && !m_geofence->isWatching() && m_userId) {
        // One restart is enough for the target, so this mark keeps later snapshots and flag
        // changes from asking again.
        m_targetRequested = true;
        m_geofence->restart();
    } else if (m_geofence->isWatching()) {
        // Watching counts as the request too, so the end of a session does not set off another
        // restart.
        m_targetRequested = true;
    }
}

// ---- the actions

void PunchClockState::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT changed();
}

// The error text and the end of the busy state go out in one signal, so the card does not show the
// error with the button still blocked.
void PunchClockState::setError(const QString &text)
{
    m_error = text;
    m_busy = false;
    Q_EMIT changed();
}

void PunchClockState::finishAction(const QString &failure)
{
    if (failure.isEmpty())
        setBusy(false);
    else
        setError(failure);
}

void PunchClockState::pressMain()
{
    switch (mainAction()) {
    case MainAction::Retry:
        listenForActiveSession();
        Q_EMIT changed();
        break;
    case MainAction::Stop:
        // mainActionOf gives Stop for the Active phase alone, which phaseOf reaches only with a
        // delivered query and a session, so the id is present. The task runs on unawaited; its
        // outcome arrives through changed() and notice().
        stopSession(*activeSessionId());
        break;
    case MainAction::Start:
        startSession();
        break;
    case MainAction::None:
        break;
    }
}

void PunchClockState::pressMarkCarUsed()
{
    if (const std::optional<QString> id = activeSessionId(); id && !m_busy)
        markCarUsed(*id);
}

// Gives the unknown-user text for a missing backend, profile or name and for a failed read, so
// that a name problem does not block the punch.
QCoro::Task<QString> PunchClockState::userFullName(QPointer<Backend> backend, QString userId)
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
        qCDebug(lcWorktime).noquote() << QString(QStringLiteral("Errore nel recupero del nome utente: ") + userMessage(error));
    }
    co_return kUnknownUser;
}

// The first matching handler wins, so the specific types stand before std::exception.
// LocationServiceException texts are shown without a prefix; a backend error "X" during a start
// reads "Errore salvataggio sessione: X".
QString PunchClockState::actionFailureText(std::exception_ptr failure, const QString &generalPrefix,
                                           const QString &backendPrefix)
{
    try {
        std::rethrow_exception(failure);
    } catch (const LocationServiceException &error) {
        return error.message();
    } catch (const PositionPlatformError &error) {
        if (error.noSourceAnswered())
            return generalPrefix + error.message() + u' ' + positionSourceHint();
        return generalPrefix + error.message();
    } catch (const BackendError &error) {
        return backendPrefix + error.message();
    } catch (const std::exception &error) {
        return generalPrefix + userMessage(error);
    } catch (...) {
        return generalPrefix + QStringLiteral("errore sconosciuto.");
    }
}

std::optional<User> PunchClockState::beginAction()
{
    m_error.reset();
    setBusy(true);
    const std::optional<User> user = m_backend ? m_backend->accounts().currentUser() : std::nullopt;
    // setError has already ended the busy state here, so callers just return when they get no
    // user.
    if (!user)
        setError(kNotSignedIn);
    return user;
}

// Who punches, where and when, as a start and a stop both record it; the card may go meanwhile,
// the backend may not.
QCoro::Task<PunchMoment> PunchClockState::punchMoment(QPointer<PunchClockState> self, QPointer<Backend> backend,
                                                      std::shared_ptr<LocationService> location, QString userId)
{
    PunchMoment moment;
    moment.userName = co_await userFullName(backend, userId);
    moment.position = co_await location->getCurrentLocation();
    // Read after the position has arrived, so the time belongs to the fix and not to the press,
    // which may be some seconds earlier.
    moment.nowUtc = QDateTime::currentDateTimeUtc();
    // The company settings are reached through the card; without it the zone is built from an
    // empty id with an offset of 60 minutes.
    moment.zone = self ? self->companyTimezone(moment.nowUtc) : TimezoneSnapshot::at(QString(), 60, moment.nowUtc);
    // Tested after the awaits, because the callers dereference the backend as soon as this
    // returns.
    if (!backend)
        throw PunchClockFailure(QStringLiteral("Il backend non è più disponibile."));
    co_return moment;
}

QCoro::Task<void> PunchClockState::startSession()
{
    QPointer<PunchClockState> self(this);
    const QPointer<Backend> backend = m_backend;
    const std::optional<User> user = beginAction();
    if (!user)
        co_return;
    // What the start needs is held here, so the write goes through even when the card goes.
    const std::shared_ptr<LocationService> location = m_location;
    const PunchClockChecks checks = m_checks;
    // Read before the first await: toggling the car during the location lookup does not change
    // this start.
    const bool carUsed = m_carUse;
    QString failure;
    try {
        const AuthService auth(*backend);
        const std::optional<QString> reachable = co_await auth.reachableCompanyId();
        const QString companyId = requireCompanyId(reachable);
        SessionStart start{user->uid, companyId, {}, carUsed};
        start.moment = co_await punchMoment(self, backend, location, user->uid);
        const QVariantMap fields = punch_clock_fields::toMap(punch_clock_fields::start(start));
        // The id is known before the write: the live query may show the session before the
        // write returns, and its placeholder must then read as "being looked for".
        const DocumentRef added = backend->documents().collection(collections::kWorkSessions).doc();
        // Marked before the write and cleared by backgroundPatchFinished, or just below if the
        // write fails. While marked, startAddressText shows the placeholder instead of starting
        // its own lookup.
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
        Q_EMIT notice(Notice::Started);
        // Not awaited: the button is free again while address, warning and car check are still
        // under way.
        runStartPatch(checks, self, added.id(), user->uid, companyId, start.moment.position);
    } catch (...) {
        failure = actionFailureText(std::current_exception(), QStringLiteral("Impossibile avviare la sessione: "),
                                    QStringLiteral("Errore salvataggio sessione: "));
    }
    if (self)
        finishAction(failure);
}

QCoro::Task<void> PunchClockState::stopSession(QString sessionId)
{
    QPointer<PunchClockState> self(this);
    const QPointer<Backend> backend = m_backend;
    const std::optional<User> user = beginAction();
    if (!user)
        co_return;
    const std::shared_ptr<LocationService> location = m_location;
    const PunchClockChecks checks = m_checks;
    QString failure;
    try {
        const PunchMoment moment = co_await punchMoment(self, backend, location, user->uid);
        const DocumentRef session = backend->documents().doc(collections::kWorkSessions + u'/' + sessionId);
        const QVariantMap fields = punch_clock_fields::toMap(punch_clock_fields::stop(moment));
        // A session completed meanwhile (elsewhere, or by a second tap) stays as it is.
        bool stopped = false;
        // The status is read and written in one transaction, and stopped is set afresh on each
        // run, so a repeated run does not keep an old answer. The lambda is a coroutine that uses
        // its captures after an await, so its closure has to stay alive until the transaction is
        // done; the local variable sees to that.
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
        // Removing both entries also makes storeLookedUpAddress discard an answer still on its
        // way.
        m_startAddressTexts.remove(sessionId);
        m_pendingLookups.remove(sessionId);
        // A session that was no longer active gives neither a notice nor a patch, and the action
        // still ends without an error.
        if (stopped) {
            Q_EMIT notice(Notice::Stopped);
            runStopPatch(checks, sessionId, moment.position);
        }
    } catch (...) {
        failure = actionFailureText(std::current_exception(), QStringLiteral("Impossibile completare la sessione: "),
                                    QStringLiteral("Errore aggiornamento sessione: "));
    }
    if (self)
        finishAction(failure);
}

QCoro::Task<void> PunchClockState::markCarUsed(QString sessionId)
{
    QPointer<PunchClockState> self(this);
    m_error.reset();
    setBusy(true);
    const QPointer<Backend> backend = m_backend;
    QString failure;
    try {
        if (!backend)
            throw PunchClockFailure(QStringLiteral("Il backend non è più disponibile."));
        // No position or zone is gathered here, so the write goes out without waiting for a fix
        // and changes just the three fields of carUsed.
        const SessionFields fields = punch_clock_fields::carUsed(QDateTime::currentDateTimeUtc());
        co_await backend->documents()
            .doc(collections::kWorkSessions + u'/' + sessionId)
            .update(punch_clock_fields::toUpdate(fields));
        if (self)
            Q_EMIT notice(Notice::CarUseRecorded);
    } catch (const std::exception &error) {
        failure = QStringLiteral("Errore nel salvataggio dell'utilizzo auto: ") + userMessage(error);
    }
    if (self)
        finishAction(failure);
}

// ---- the background patches

QCoro::Task<void> PunchClockState::runStartPatch(PunchClockChecks checks, QPointer<PunchClockState> state,
                                                 QString sessionId, QString userId, QString companyId,
                                                 ResolvedLocation position)
{
    // checks is a parameter by value, so it lives in this coroutine's frame and its methods can
    // run to the end after the card is gone.
    const std::optional<QString> address = co_await checks.runStartUpdates(sessionId, userId, companyId, position);
    if (state)
        state->backgroundPatchFinished(sessionId, address);
}

QCoro::Task<void> PunchClockState::runStopPatch(PunchClockChecks checks, QString sessionId,
                                                ResolvedLocation position)
{
    co_await checks.runStopUpdates(sessionId, position);
}

void PunchClockState::backgroundPatchFinished(const QString &sessionId, const std::optional<QString> &address)
{
    // Once unmarked, a session still carrying the placeholder falls through to its coordinates in
    // startAddressText. A found address is stored below, so the card shows it without waiting for
    // the query to deliver the patched document.
    m_pendingPatches.remove(sessionId);
    if (address)
        m_startAddressTexts.insert(sessionId, *address);
    scheduleChanged();
}

// ---- the start address

QString PunchClockState::startAddressText(const WorkSession &session)
{
    // Goes from the best source down: a known text, the session's address, its coordinates, its
    // location text, and kNoAddress at last. The call returns at once; a lookup it starts brings
    // its text later through scheduleChanged.
    const QString known = m_startAddressTexts.value(session.id);
    if (!known.isEmpty())
        return known;
    const QString address = session.startAddress.value_or(QString()).trimmed();
    const bool placeholder = address == SessionLocationResolver::kAddressPlaceholder;
    // The placeholder stands while the patch looks for the address; after it, it means none.
    if (placeholder && m_pendingPatches.contains(session.id))
        return address;
    if (!address.isEmpty() && !placeholder) {
        // An address field can hold a coordinate pair as text; that is looked up rather than
        // shown.
        if (const std::optional<Coordinates> coordinates = SessionLocationResolver::tryParseCoordinates(address)) {
            lookUpStartAddress(session.id, coordinates->first, coordinates->second);
            return kSearchingAddress;
        }
        m_startAddressTexts.insert(session.id, address);
        return address;
    }
    std::optional<Coordinates> coordinates;
    // The number fields come before the text, and both must be present, as one alone gives no
    // point.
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

void PunchClockState::lookUpStartAddress(const QString &sessionId, double latitude, double longitude)
{
    // startAddressText asks again on each call while the text is missing, so the pending set holds
    // it to one request per session at a time.
    if (m_pendingLookups.contains(sessionId))
        return;
    m_pendingLookups.insert(sessionId);
    storeLookedUpAddress(sessionId, latitude, longitude);
}

QCoro::Task<void> PunchClockState::storeLookedUpAddress(QString sessionId, double latitude, double longitude)
{
    QPointer<PunchClockState> self(this);
    const QPointer<SessionLocationResolver> resolver = m_resolver;
    std::optional<QString> text;
    try {
        std::optional<QString> address;
        if (resolver)
            address = co_await resolver->lookupAddress(latitude, longitude);
        const QString trimmed = address.value_or(QString()).trimmed();
        // "No address" is stored as a text too, so it ends the search instead of starting a new
        // lookup at the next call.
        text = trimmed.isEmpty() ? SessionLocationResolver::kNoAddress : trimmed;
    } catch (const std::exception &) {
        // After a failure the coordinates themselves become the text, and once stored they also
        // stop further tries.
        text = SessionLocationResolver::formatCoordinates(latitude, longitude);
    }
    if (!self)
        co_return;
    // A stop meanwhile forgot the lookup: its answer belongs to nobody.
    if (m_pendingLookups.remove(sessionId))
        m_startAddressTexts.insert(sessionId, *text);
    scheduleChanged();
}

// ---- nearby streets

QCoro::Task<QStringList> PunchClockState::workAreaStreets(double latitude, double longitude, int radiusMeters)
{
    // Throws instead of giving an empty list, so a destroyed backend is not taken for an area
    // without streets.
    if (!m_backend)
        throw PunchClockFailure(QStringLiteral("Il backend non è più disponibile."));
    WorkAreaStreetService streets(&m_backend->functions());
    const QStringList names = co_await streets.fetchStreetNames(latitude, longitude, radiusMeters);
    co_return names;
}

} // namespace tarvio
