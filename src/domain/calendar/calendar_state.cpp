/*
 * Keeps the calendar page's month, selection, permissions and loaded data, and runs the coroutines
 * that fill them. Changing the month and both writes end in loadEvents, which numbers each load,
 * has readMonth collect events, meetings and the user's answers into a Month, and passes that to
 * apply, or clears the month on failure. Listeners learn of results through changed and
 * loadFailed. The constructor loads nothing, so start has to run for the permissions and the first
 * load. The object may be destroyed while a coroutine waits, so after a wait members are touched
 * only once the QPointer self has been checked.
 */
#include "domain/calendar/calendar_state.h"

#include "backend/backend.h"
#include "domain/calendar/calendar_writes.h"
#include "domain/calendar/logging.h"
#include "domain/company/auth_service.h"
#include "domain/company/collection_names.h"
#include "domain/company/company_requirements.h"
#include "domain/company/user_message.h"

#include <QPointer>

#include <exception>
#include <vector>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

DocumentRef availabilityOf(Documents &documents, const QString &eventId, const QString &uid)
{
    return documents.doc(collections::kEvents + u'/' + eventId + u"/availability/"_s + uid);
}

const QString kMeetings = u"meeting_organizations"_s;

// The read of a query started beside others: its failure is kept, not thrown, so that each read
// started is also awaited.
struct QueryRead {
    // readQuery sets exactly one of the two: the snapshot on success, the failure otherwise.
    std::optional<QuerySnapshot> snapshot;
    std::exception_ptr failure;

    // Rethrows a kept failure at the point of use, so the dereference below it is reached only
    // with a snapshot present. The reference lives no longer than this QueryRead.
    const QuerySnapshot &take() const
    {
        if (failure)
            std::rethrow_exception(failure);
        return *snapshot;
    }
};

// The query is taken by value because the coroutine frame must own it while the read is pending.
QCoro::Task<QueryRead> readQuery(Query query)
{
    try {
        QuerySnapshot snapshot = co_await query.get();
        co_return QueryRead{std::move(snapshot), nullptr};
    } catch (...) {
        co_return QueryRead{std::nullopt, std::current_exception()};
    }
}

} // namespace

// One load's complete result, built apart from the members so that a superseded or failed load
// leaves no half-filled month behind.
struct CalendarState::Month {
    EventsByDay events;
    AnswersByEvent answers;
    MeetingsByEvent meetings;
};

CalendarState::CalendarState(Backend &backend, std::optional<QDateTime> initialDay, QObject *parent)
    : QObject(parent), m_backend(backend)
{
    // The given instant is turned to local time before its date is taken: 23:30 UTC on 30 April is
    // already 1 May for a user two hours ahead.
    const QDate day = initialDay ? initialDay->toLocalTime().date() : QDate::currentDate();
    m_focusedMonth = m_selectedDay = day;
}

CalendarState::~CalendarState() = default;

QCoro::Task<void> CalendarState::start()
{
    // Tracks whether this object still exists; it turns null on destruction, whereas `this` would
    // dangle after a wait.
    QPointer<CalendarState> self(this);
    co_await askPermissions();
    if (!self)
        co_return;
    // Set only after the permission answers are stored, so a page that sees isReady() can rely on
    // the flags. An exception from the questions leaves it false and starts no load.
    m_ready = true;
    Q_EMIT changed();
    co_await loadEvents();
}

QCoro::Task<void> CalendarState::askPermissions()
{
    QPointer<CalendarState> self(this);
    Backend &backend = m_backend;
    // Asked side by side: each question is a few reads of its own.
    QCoro::Task<bool> meetings = mayManageWith(backend, u"meeting_organization.manage"_s);
    QCoro::Task<bool> calendar = mayManageWith(backend, u"calendar.manage"_s);
    QCoro::Task<bool> availability = mayManageWith(backend, u"calendar.availability.view"_s);
    const bool mayManageMeetings = co_await std::move(meetings);
    const bool mayManageCalendar = co_await std::move(calendar);
    const bool maySeeAvailability = co_await std::move(availability);
    if (!self)
        co_return;
    // The flags are assigned together after the last answer, so no listener sees a mix of old and
    // new permissions.
    m_mayManageMeetings = mayManageMeetings;
    m_mayManageCalendar = mayManageCalendar;
    m_maySeeAvailability = maySeeAvailability;
}

void CalendarState::focus(const QDate &month)
{
    // Any day of a month is accepted and reduced to its first: 17 May focuses 1 May. The data of
    // the month shown before stays in the members until the new load applies or fails.
    m_focusedMonth = calendar_month::firstDay(month);
    Q_EMIT changed();
    // Fire and forget: the load catches its own failures.
    loadEvents();
}

void CalendarState::showPreviousMonth()
{
    focus(calendar_month::previousMonth(m_focusedMonth));
}

void CalendarState::showNextMonth()
{
    focus(calendar_month::nextMonth(m_focusedMonth));
}

void CalendarState::showDay(const QDate &day)
{
    // Set before focus, whose changed signal then announces the selection and the month together.
    m_selectedDay = day;
    focus(day);
}

void CalendarState::selectDay(const QDate &day)
{
    // Needs no load, since the day lies in the month already in focus. Selecting the same day
    // again emits nothing.
    if (!calendar_month::isSameMonth(day, m_focusedMonth) || day == m_selectedDay)
        return;
    m_selectedDay = day;
    Q_EMIT changed();
}

QCoro::Task<void> CalendarState::loadEvents()
{
    QPointer<CalendarState> self(this);
    // Number and month are both fixed before the first wait. If May loads as number 4 and the user
    // moves to June, that load takes 5; when May's result arrives, 4 no longer equals 5 and it is
    // dropped.
    const quint64 generation = ++m_generation;
    const QDate month = m_focusedMonth;
    m_loadState = LoadState::Loading;
    try {
        const std::optional<QString> companyId = co_await AuthService(m_backend).companyId();
        if (!self)
            co_return;
        const std::optional<User> user = m_backend.accounts().currentUser();
        if (!companyId || !user) {
            // Without a company or a signed-in user there is nothing to query. The state is reset
            // only by the newest load, so an older one cannot overwrite a Loading that belongs to
            // its successor.
            if (generation == m_generation)
                m_loadState = LoadState::NotLoaded;
            co_return;
        }
        std::optional<Month> loaded = co_await readMonth(*companyId, user->uid, month);
        // The null check on self comes first because m_generation is itself a member. An empty
        // result means the object was gone when readMonth resumed.
        if (!self || generation != m_generation || !loaded)
            co_return;
        apply(std::move(*loaded));
    } catch (const std::exception &error) {
        const QString message = userMessage(error);
        qCDebug(lcCalendar).noquote() << u"Error loading events: "_s + message;
        // The failure of a superseded load is logged but not shown, as the month it belongs to is
        // no longer the one awaited.
        if (!self || generation != m_generation)
            co_return;
        // Cleared before the signals, so that listeners do not find the previous data beside the
        // error.
        clearMonth();
        m_loadState = LoadState::Failed;
        m_loadError = u"Errore durante il caricamento degli eventi: "_s + message;
        Q_EMIT changed();
        Q_EMIT loadFailed(m_loadError);
    }
}

// Takes its arguments by value, since the frame outlives the caller's expressions. Events and
// meetings are required and their failures reach loadEvents; the answers are optional and their
// failures end in readAnswer.
QCoro::Task<std::optional<CalendarState::Month>> CalendarState::readMonth(QString companyId, QString uid, QDate month)
{
    QPointer<CalendarState> self(this);
    Documents &documents = m_backend.documents();
    // Only the start is filtered, from bounds.start inclusive to bounds.end exclusive. An event
    // that began before the range and runs into it is therefore not found.
    const calendar_month::Bounds bounds = calendar_month::bounds(month);
    const QVariant from = QVariant::fromValue(Timestamp::fromDateTime(bounds.start));
    const QVariant until = QVariant::fromValue(Timestamp::fromDateTime(bounds.end));
    // Both queries go out together.
    QCoro::Task<QueryRead> eventsRead = readQuery(documents.collection(collections::kEvents)
                                                      .where(u"companyId"_s, FilterOp::Equal, companyId)
                                                      .where(u"start"_s, FilterOp::GreaterOrEqual, from)
                                                      .where(u"start"_s, FilterOp::Less, until));
    QCoro::Task<QueryRead> meetingsRead = readQuery(documents.collection(kMeetings)
                                                        .where(u"companyId"_s, FilterOp::Equal, companyId)
                                                        .where(u"meetingTime"_s, FilterOp::GreaterOrEqual, from)
                                                        .where(u"meetingTime"_s, FilterOp::Less, until));
    // Counted while the object surely exists, before the first wait. With the answers below, a
    // month of 12 readable events adds 2 + 12 = 14.
    m_backendCalls += 2;
    const QueryRead eventDocuments = co_await std::move(eventsRead);
    const QueryRead meetingDocuments = co_await std::move(meetingsRead);
    if (!self)
        co_return std::nullopt;
    // take is called only now that both reads have finished, so a failed events query cannot
    // abandon the meetings query midway. If both failed, the events' error is the one reported.
    const QList<Event> events = readableEvents(eventDocuments.take().docs());
    Month loaded;
    loaded.events = calendar_month::byStartDay(events);
    loaded.meetings = calendar_month::latestMeetings(readableMeetings(meetingDocuments.take().docs()));

    // Every answer is asked at once, then awaited in turn.
    std::vector<std::pair<QString, QCoro::Task<std::optional<AvailabilityStatus>>>> answers;
    answers.reserve(events.size());
    for (const Event &event : events)
        answers.emplace_back(event.id, readAnswer(event.id, uid));
    // No wait lies between the check of self and this line, so the member is still valid. The loop
    // below touches only locals and needs no further check.
    m_backendCalls += qint64(events.size());
    for (auto &[eventId, answer] : answers) {
        if (const std::optional<AvailabilityStatus> status = co_await std::move(answer))
            loaded.answers.insert(eventId, *status);
    }
    co_return loaded;
}

// A missing document, an unknown status and a failed read all come back as no answer, so one
// failing answer does not cost the user the whole month.
QCoro::Task<std::optional<AvailabilityStatus>> CalendarState::readAnswer(QString eventId, QString uid)
{
    try {
        const DocumentSnapshot answer = co_await availabilityOf(m_backend.documents(), eventId, uid).get();
        if (answer.exists())
            co_return availabilityStatusFromString(answer.get(u"status"_s));
    } catch (const std::exception &error) {
        qCDebug(lcCalendar).noquote() << u"Error fetching availability for event "_s + eventId + u": "_s
                                             + userMessage(error);
    }
    co_return std::nullopt;
}

void CalendarState::apply(Month month)
{
    m_events = std::move(month.events);
    m_answers = std::move(month.answers);
    m_meetings = std::move(month.meetings);
    // Derived from the three members, so it has to follow their assignment.
    m_markers = calendar_month::markers(m_events, m_answers, m_meetings);
    m_loadState = LoadState::Loaded;
    m_loadError.clear();
    Q_EMIT changed();
}

// Empties the markers with the data they come from. It emits nothing; the caller does so once the
// load state is set too.
void CalendarState::clearMonth()
{
    m_events.clear();
    m_answers.clear();
    m_meetings.clear();
    m_markers.clear();
}

bool CalendarState::isSignedIn() const
{
    return m_backend.accounts().currentUser().has_value();
}

// A day without events, or outside the loaded month, gives an empty list.
QList<Event> CalendarState::eventsOf(const QDate &day) const
{
    const auto found = m_events.find(day);
    return found == m_events.end() ? QList<Event>() : found->second;
}

DayHighlight CalendarState::highlightOf(const QDate &day) const
{
    const auto found = m_markers.find(day);
    return found == m_markers.end() ? DayHighlight::None : found->second;
}

std::optional<MeetingOrganization> CalendarState::meetingOf(const QString &eventId) const
{
    const auto found = m_meetings.constFind(eventId);
    return found == m_meetings.constEnd() ? std::nullopt : std::optional(*found);
}

std::optional<AvailabilityStatus> CalendarState::answerOf(const QString &eventId) const
{
    const auto found = m_answers.constFind(eventId);
    return found == m_answers.constEnd() ? std::nullopt : std::optional(*found);
}

// After the first wait only the local reference to the documents is used, no member, which is why
// self is not tracked here. An unknown company and a failed lookup both give an empty list.
QCoro::Task<QList<ParticipantSummary>> CalendarState::availableParticipants(Event event)
{
    Documents &documents = m_backend.documents();
    std::optional<QString> companyId;
    try {
        companyId = co_await AuthService(m_backend).companyId();
    } catch (const std::exception &error) {
        qCDebug(lcCalendar).noquote() << u"Errore recupero disponibilità evento "_s + event.id + u": "_s
                                             + userMessage(error);
    }
    if (!companyId)
        co_return QList<ParticipantSummary>();
    co_return co_await event_participants::availableParticipants(documents, *companyId, event.id);
}

QCoro::Task<Outcome> CalendarState::setAvailability(Event event, AvailabilityStatus status)
{
    QPointer<CalendarState> self(this);
    const std::optional<User> user = m_backend.accounts().currentUser();
    if (!user)
        co_return Outcome{false, u"Devi essere autenticato per impostare la disponibilità."_s};
    try {
        // Merging leaves other fields of an existing answer document in place.
        co_await availabilityOf(m_backend.documents(), event.id, user->uid)
            .set(calendar_writes::availabilityFields(status), SetOptions::merge());
        // The write has succeeded even if the page was closed meanwhile, so this still counts as
        // success.
        if (!self)
            co_return Outcome{true, QString()};
        // Shows the answer at once, without waiting for the reload. The markers depend on the
        // answers and are rebuilt with them.
        m_answers.insert(event.id, status);
        m_markers = calendar_month::markers(m_events, m_answers, m_meetings);
        Q_EMIT changed();
        // loadEvents handles its own std::exception failures, so a failed reload does not turn the
        // saved answer into an error.
        co_await loadEvents();
    } catch (const std::exception &error) {
        co_return Outcome{false, u"Errore salvataggio disponibilità: "_s + userMessage(error)};
    }
    const QString title = calendar_writes::titleOrEvento(event);
    co_return Outcome{true, status == AvailabilityStatus::Available
                                ? u"Disponibilità confermata per \""_s + title + u"\"."_s
                                : u"Hai indicato non disponibilità per \""_s + title + u"\"."_s};
}

QCoro::Task<Outcome> CalendarState::addMeetingPoint(Event event, QString address, QTime time)
{
    QPointer<CalendarState> self(this);
    Documents &documents = m_backend.documents();
    QString companyId;
    try {
        companyId = co_await requireCompanyId(m_backend);
    } catch (const NoCompanyError &refusal) {
        co_return Outcome{false, refusal.message()};
    } catch (const std::exception &error) {
        co_return Outcome{false, u"Errore durante il salvataggio del punto di ritrovo: "_s + userMessage(error)};
    }
    const QString trimmed = address.trimmed();
    std::optional<calendar_writes::MeetingPosition> position;
    // Geocoding needs the member m_locations, so it is skipped when the object is gone. The point
    // is then saved without coordinates, just as when the address is not found.
    if (self) {
        if (const std::optional<ResolvedLocation> found = co_await m_locations.geocodeAddress(trimmed))
            position = calendar_writes::MeetingPosition{found->latitude, found->longitude};
    }
    try {
        const QVariantMap fields = calendar_writes::quickMeetingFields(
            companyId, event, trimmed, calendar_writes::meetingTimeOf(event, time), position);
        co_await documents.collection(kMeetings).add(fields);
        // The reload only refreshes the page; the document is stored whether or not the object
        // still exists.
        if (self)
            co_await loadEvents();
    } catch (const std::exception &error) {
        co_return Outcome{false, u"Errore durante il salvataggio del punto di ritrovo: "_s + userMessage(error)};
    }
    co_return Outcome{true, u"Punto di ritrovo aggiunto per \""_s + calendar_writes::titleOrEvento(event) + u"\"."_s};
}

} // namespace tarvio
