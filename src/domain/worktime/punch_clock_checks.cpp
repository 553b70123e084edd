/*
 * Runs the follow-up checks of a punch: it resolves the position's address, compares the position
 * with the places of the day's events and looks for a car the user brings. runStartUpdates and
 * runStopUpdates start these as parallel tasks, gather the answers and write them to the session
 * document in one update. Both warning checks go through firstFarEventWarning, which reads the
 * day's events and geocodes their places through the shared cache. The backend and the resolver
 * are weak pointers, so they are tested again where they are used.
 */
#include "domain/worktime/punch_clock_checks.h"
#include "domain/company/collection_names.h"
#include "domain/worktime/logging.h"

#include "domain/company/record_fields.h"
#include "domain/company/user_message.h"

#include "backend/backend.h"
#include "domain/calendar/event.h"
#include "domain/people/user_profile.h"
#include "protocol/backend_error.h"
#include "domain/worktime/punch_clock_fields.h"
#include "domain/worktime/session_location_resolver.h"
#include "domain/company/auth_service.h"
#include "domain/places/work_area_street_service.h"

#include <QDate>

namespace tarvio {

namespace {

// Whether the user brings a car to a readable event; an event that does not read counts as none.
bool bringsCar(const DocumentSnapshot &event, const QString &userId)
{
    // The parse is done for its exception alone: a document with a field of the wrong type ends in
    // the catch, so one bad event is skipped and the search of the others goes on.
    try {
        Event::fromDocument(event);
        return carProvidersOf(event).contains(userId);
    } catch (const FieldTypeError &error) {
        qCDebug(lcWorktime).noquote() << QString(QStringLiteral("Evento illeggibile: ") + userMessage(error));
        return false;
    }
}

constexpr qint64 kDaySeconds = 86400;

// The day on the device's clock: from midnight, 24 hours long.
std::pair<Timestamp, Timestamp> todayRange()
{
    // Reading the clock once keeps both ends on the same day, even when the call happens around
    // midnight.
    const QDateTime midnight(QDate::currentDate(), QTime(0, 0));
    return {Timestamp::fromDateTime(midnight), Timestamp::fromDateTime(midnight.addSecs(kDaySeconds))};
}


} // namespace


PunchClockChecks::PunchClockChecks(Backend &backend, SessionLocationResolver *resolver,
                                   std::shared_ptr<EventPositionCache> eventPositions)
    : m_backend(&backend), m_resolver(resolver), m_eventPositions(std::move(eventPositions))
{
}

// Throws Unavailable once the backend is destroyed, so a task resumed after an await gets a
// catchable error rather than a null pointer.
Documents &PunchClockChecks::documents() const
{
    if (!m_backend)
        throw BackendError(ErrorCode::Unavailable, QStringLiteral("Il backend non è più disponibile."));
    return m_backend->documents();
}

// nullopt means that there is no backend, user or company to ask for; a day without events comes
// back as an empty snapshot instead, so callers can tell the two apart.
QCoro::Task<std::optional<QuerySnapshot>> PunchClockChecks::fetchTodayEvents() const
{
    if (!m_backend)
        co_return std::nullopt;
    const std::optional<User> user = m_backend->accounts().currentUser();
    if (!user)
        co_return std::nullopt;
    const AuthService auth(*m_backend);
    const std::optional<QString> companyId = co_await auth.companyId();
    if (!companyId)
        co_return std::nullopt;
    co_return co_await fetchTodayEvents(user->uid, *companyId);
}

// The strings are taken by value because the coroutine suspends: a reference could dangle by the
// time it resumes.
QCoro::Task<std::optional<QuerySnapshot>> PunchClockChecks::fetchTodayEvents(QString userId,
                                                                            QString companyId) const
{
    if (userId.isEmpty() || companyId.isEmpty())
        co_return std::nullopt;
    QStringList groupIds = co_await userGroupIds();
    // A user without groups gets the single id "__no_group__", so the query below is never handed
    // an empty group list.
    if (groupIds.isEmpty())
        groupIds = QStringList{kNoGroup};
    const auto [dayStart, dayEnd] = todayRange();
    QList<DocumentSnapshot> events =
        co_await getEventsOfUserBetween(documents(), companyId, userId, groupIds, dayStart, dayEnd);
    co_return QuerySnapshot(std::move(events), {});
}

QCoro::Task<QStringList> PunchClockChecks::userGroupIds() const
{
    if (!m_backend)
        co_return QStringList();
    const std::optional<User> user = m_backend->accounts().currentUser();
    if (!user)
        co_return QStringList();
    // A failed profile read is logged and counts as no groups, so it does not stop the event
    // query, which then runs with the fallback id.
    try {
        const DocumentSnapshot profile =
            co_await documents().doc(collections::kUsers + u'/' + user->uid).get();
        co_return profile.exists() ? UserProfile::groupIdsOf(profile) : QStringList();
    } catch (const std::exception &error) {
        qCDebug(lcWorktime).noquote() << QString(QStringLiteral("Errore recupero gruppi utente: ") + userMessage(error));
    }
    co_return QStringList();
}

QCoro::Task<std::optional<MapCoordinate>> PunchClockChecks::eventPosition(QString location) const
{
    // The text is the key exactly as given, so the same address with an extra space is a separate
    // entry. The iterator is used up before the first await, as inserts by parallel tasks could
    // invalidate it.
    const auto known = m_eventPositions->constFind(location);
    if (known != m_eventPositions->constEnd())
        co_return *known;
    if (!m_backend)
        co_return std::nullopt;
    WorkAreaStreetService streets(&m_backend->functions());
    const std::optional<MapCoordinate> found = co_await streets.geocodeAddress(location);
    // Only a hit is kept: an address that was not found is asked for again on the next check.
    if (found)
        m_eventPositions->insert(location, *found);
    co_return found;
}

// Walks the events one at a time and stops at the first beyond the limit, so later events are not
// geocoded. With events at 400 m and 2300.4 m the warning names the second with "(2300m)"; with
// both at 1500 m or less there is none. Events with a blank or unfindable place are passed over.
QCoro::Task<std::optional<QString>> PunchClockChecks::firstFarEventWarning(ResolvedLocation position,
                                                                          QString prefix) const
{
    const std::optional<QuerySnapshot> events = co_await fetchTodayEvents();
    if (!events)
        co_return std::nullopt;
    for (const Event &event : readableEvents(events->docs())) {
        const QString location = event.location.value_or(QString());
        if (location.trimmed().isEmpty())
            continue;
        const std::optional<MapCoordinate> place = co_await eventPosition(location);
        if (!place)
            continue;
        const double distance = LocationService::calculateDistance(position.latitude, position.longitude,
                                                                   place->latitude, place->longitude);
        // A near event does not end the search: the first one far away gives the warning.
        if (distance > kEventDistanceLimitMeters)
            co_return distanceWarning(prefix, event.title.isEmpty() ? QStringLiteral("Evento") : event.title,
                                     distance);
    }
    co_return std::nullopt;
}

// Start and stop differ in their texts alone. Exceptions end here as no warning, so a failed event
// read does not keep the caller's patch from being written.
QCoro::Task<std::optional<QString>> PunchClockChecks::checkEventLocationForStart(ResolvedLocation position) const
{
    try {
        co_return co_await firstFarEventWarning(position, QStringLiteral("Timbratura inizio lavoro lontana da "));
    } catch (const std::exception &error) {
        qCDebug(lcWorktime).noquote() << QString(QStringLiteral("Errore controllo posizione eventi: ") + userMessage(error));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> PunchClockChecks::checkEventLocationForStop(ResolvedLocation position) const
{
    try {
        co_return co_await firstFarEventWarning(position, QStringLiteral("Timbratura fine lavoro lontana da "));
    } catch (const std::exception &error) {
        qCDebug(lcWorktime).noquote() << QString(QStringLiteral("Errore controllo posizione eventi fine lavoro: ")
                                      + userMessage(error));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> PunchClockChecks::checkUserCarProviderForToday(QString userId, QString companyId) const
{
    try {
        const std::optional<QuerySnapshot> events = co_await fetchTodayEvents(userId, companyId);
        if (!events)
            co_return false;
        // The raw documents are walked, not parsed events, because bringsCar reads the provider
        // list from the document itself; the first match ends the loop.
        for (const DocumentSnapshot &event : events->docs()) {
            if (bringsCar(event, userId))
                co_return true;
        }
    } catch (const std::exception &error) {
        qCDebug(lcWorktime).noquote() << QString(QStringLiteral("Error checking car provider status: ") + userMessage(error));
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> PunchClockChecks::addressOf(ResolvedLocation position) const
{
    // A real address that came with the position saves the lookup; the placeholder is only display
    // text and counts as no address.
    const QString given = position.address.value_or(QString()).trimmed();
    if (!given.isEmpty() && given != SessionLocationResolver::kAddressPlaceholder)
        co_return given;
    if (!m_resolver)
        co_return std::nullopt;
    // A throw from the lookup is not caught here: it reaches the catch in runStartUpdates or
    // runStopUpdates, and the patch is then skipped.
    co_return co_await m_resolver->lookupAddress(position.latitude, position.longitude);
}

QCoro::Task<std::optional<QString>> PunchClockChecks::runStartUpdates(QString sessionId, QString userId,
                                                                      QString companyId,
                                                                      ResolvedLocation position) const
{
    try {
        // The three checks run side by side; the patch waits for all of them.
        QCoro::Task<std::optional<QString>> addressLookup = addressOf(position);
        // A QCoro task begins to run when it is created, so calling all three before the first
        // await makes them overlap; awaiting each at its call would run them in turn.
        QCoro::Task<std::optional<QString>> warningCheck = checkEventLocationForStart(position);
        QCoro::Task<bool> carProviderCheck = checkUserCarProviderForToday(userId, companyId);
        const std::optional<QString> address = co_await addressLookup;
        const std::optional<QString> warning = co_await warningCheck;
        const bool hasCarProvider = co_await carProviderCheck;
        const SessionFields patch = punch_clock_fields::startPatch(address, warning, hasCarProvider);
        co_await documents().doc(collections::kWorkSessions + u'/' + sessionId).update(punch_clock_fields::toUpdate(patch));
        co_return address;
    } catch (const std::exception &error) {
        qCDebug(lcWorktime).noquote() << QString(QStringLiteral("Background update failed for session ") + sessionId
                                      + QStringLiteral(": ") + userMessage(error));
    }
    co_return std::nullopt;
}

// Works as for a start, without the car check. The warning goes to the same field as the start's,
// so the stop's result replaces it, a null included.
QCoro::Task<std::optional<QString>> PunchClockChecks::runStopUpdates(QString sessionId,
                                                                     ResolvedLocation position) const
{
    try {
        QCoro::Task<std::optional<QString>> addressLookup = addressOf(position);
        QCoro::Task<std::optional<QString>> warningCheck = checkEventLocationForStop(position);
        const std::optional<QString> address = co_await addressLookup;
        const std::optional<QString> warning = co_await warningCheck;
        const SessionFields patch = punch_clock_fields::stopPatch(address, warning);
        co_await documents().doc(collections::kWorkSessions + u'/' + sessionId).update(punch_clock_fields::toUpdate(patch));
        co_return address;
    } catch (const std::exception &error) {
        qCDebug(lcWorktime).noquote() << QString(QStringLiteral("Background stop update failed for session ") + sessionId
                                      + QStringLiteral(": ") + userMessage(error));
    }
    co_return std::nullopt;
}

QString PunchClockChecks::distanceWarning(const QString &prefix, const QString &title, double distanceMeters)
{
    // Rounded to the nearest metre: 2300.6 becomes "2301m".
    return prefix + u'"' + title + QStringLiteral("\" (") + QString::number(qRound64(distanceMeters))
           + QStringLiteral("m)");
}

} // namespace tarvio
