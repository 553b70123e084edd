/*
 * Loads the user's permission, the company's events and the live meeting list, and runs the writes
 * on meetings. start goes through these in a fixed order, since the permission decides both the
 * fallback in loadEvents and the queries opened by followMeetings. Each live query fills its own
 * Part, and partChanged merges the parts into one list. A route argument waits in m_pending until
 * the events are there to match it. The object can be destroyed while a coroutine waits, so
 * members are touched after a wait only once a QPointer shows it still exists.
 */
#include "domain/calendar/meeting_list_state.h"

#include "backend/backend.h"
#include "domain/calendar/logging.h"
#include "domain/company/auth_service.h"
#include "domain/company/collection_names.h"
#include "domain/company/company_requirements.h"
#include "domain/company/query_parts.h"
#include "domain/company/record_fields.h"
#include "domain/company/user_message.h"
#include "protocol/field_value.h"

#include <QPointer>
#include <QSet>

#include <algorithm>
#include <exception>
namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

const QString kMeetings = u"meeting_organizations"_s;

// The sort is stable, so events with the same start keep their order and one just appended lands
// after its equals.
void sortByStart(QList<Event> &events)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const Event &a, const Event &b) { return a.start < b.start; });
}

QVariantList variantList(const QStringList &texts)
{
    QVariantList values;
    for (const QString &text : texts)
        values << text;
    return values;
}

} // namespace

MeetingListState::MeetingListState(Backend &backend, QObject *parent) : QObject(parent), m_backend(backend) {}

MeetingListState::~MeetingListState() = default;

QCoro::Task<void> MeetingListState::start()
{
    QPointer<MeetingListState> self(this);
    QCoro::Task<bool> asked = mayManageWith(m_backend, u"meeting_organization.manage"_s);
    const bool manages = co_await std::move(asked);
    if (!self)
        co_return;
    m_mayManage = manages;
    // Ready means only that the permission is known; the events and the list arrive later with
    // their own signals.
    m_ready = true;
    Q_EMIT changed();
    const AuthService auth(m_backend);
    const std::optional<QString> companyId = co_await auth.companyId();
    if (!self)
        co_return;
    m_companyId = companyId;
    const std::optional<User> user = auth.currentUser();
    if (!companyId || !user) {
        // With no company or user there is nothing to query, so the list ends as ready and empty
        // instead of waiting forever.
        m_listState = ListState::Ready;
        Q_EMIT meetingsChanged();
        co_return;
    }
    co_await loadEvents(*companyId);
    if (!self)
        co_return;
    co_await followMeetings(*companyId, user->uid);
}

QCoro::Task<void> MeetingListState::loadEvents(QString companyId)
{
    QPointer<MeetingListState> self(this);
    const Query companyEvents =
        m_backend.documents().collection(collections::kEvents).where(u"companyId"_s, FilterOp::Equal, companyId);
    // Stays empty when a read fails, which keeps a failure apart from a company that has no
    // events.
    std::optional<QList<Event>> loaded;
    try {
        const Query byStart = companyEvents.orderBy(u"start"_s);
        const QuerySnapshot snapshot = co_await byStart.get();
        loaded = readableEvents(snapshot.docs());
    } catch (const std::exception &error) {
        qCDebug(lcCalendar).noquote() << u"Errore caricamento eventi ordinati: "_s + userMessage(error);
    }
    if (!self)
        co_return;
    // C++ forbids co_await inside a catch block, so the second attempt has to follow it. For
    // managers it reads the same events without the ordering and sorts them here; for other users
    // a failed first read leaves the list empty.
    if (!loaded && m_mayManage) {
        try {
            const QuerySnapshot snapshot = co_await companyEvents.get();
            loaded = readableEvents(snapshot.docs());
            sortByStart(*loaded);
        } catch (const std::exception &error) {
            qCDebug(lcCalendar).noquote() << u"Errore caricamento eventi: "_s + userMessage(error);
        }
        if (!self)
            co_return;
    }
    m_events = loaded.value_or(QList<Event>());
    // Set even when the reads failed, so that takeRouteArguments no longer waits for them.
    m_eventsLoaded = true;
    Q_EMIT changed();
    launchPending();
}

// A failed read counts as having no groups: followMeetings then shows an empty list, not an error.
QCoro::Task<QStringList> MeetingListState::groupsOf(QString uid)
{
    try {
        const DocumentSnapshot user = co_await m_backend.documents().doc(collections::kUsers + u'/' + uid).get();
        co_return record_fields::looseTextList(user.get(u"groups"_s));
    } catch (const std::exception &error) {
        qCDebug(lcCalendar).noquote() << u"Errore lettura gruppi dell'utente: "_s + userMessage(error);
    }
    co_return QStringList();
}

QCoro::Task<void> MeetingListState::followMeetings(QString companyId, QString uid)
{
    QPointer<MeetingListState> self(this);
    const Query companyMeetings =
        m_backend.documents().collection(kMeetings).where(u"companyId"_s, FilterOp::Equal, companyId);
    if (m_mayManage) {
        listen(companyMeetings);
        co_return;
    }
    QStringList groups = co_await groupsOf(uid);
    if (!self)
        co_return;
    // Repeated ids would take up places in the parts and could lead to more live queries than
    // needed.
    groups.removeDuplicates();
    const QList<QStringList> parts = disjunctionParts(groups);
    if (parts.isEmpty()) {
        m_listState = ListState::Ready;
        Q_EMIT meetingsChanged();
        co_return;
    }
    // A meeting of groups A and B matches two queries when A and B fall into different parts;
    // partChanged keeps it once.
    for (const QStringList &part : parts)
        listen(companyMeetings.where(u"groupIds"_s, FilterOp::ArrayContainsAny, variantList(part)));
}

// The callback holds a raw pointer to its Part. That works because each Part has its own heap
// allocation, so growth of m_parts moves the owning pointers and not the Part, and entries are not
// removed while the object lives.
void MeetingListState::listen(const Query &query)
{
    auto part = std::make_unique<Part>();
    Part *raw = part.get();
    m_parts.push_back(std::move(part));
    raw->subscription = query.listen(
        this,
        [this, raw](const QuerySnapshot &snapshot) {
            raw->documents = snapshot.docs();
            raw->received = true;
            partChanged();
        },
        [this](const BackendError &error) { failed(error); });
}

void MeetingListState::partChanged()
{
    // A failure is final: later results from the other queries must not bring back a list that
    // lacks the failed part.
    if (m_listState == ListState::Failed)
        return;
    const bool allReceived =
        std::all_of(m_parts.begin(), m_parts.end(), [](const std::unique_ptr<Part> &part) { return part->received; });
    // Nothing is published until each query has answered once. With two of three parts in, the
    // list stays in Waiting and is not shown incomplete.
    if (!allReceived)
        return;
    QList<DocumentSnapshot> merged;
    QSet<QString> seen;
    for (const std::unique_ptr<Part> &part : m_parts) {
        for (const DocumentSnapshot &document : part->documents) {
            // Documents keep the order of the parts, and the first copy of an id wins.
            if (!seen.contains(document.id())) {
                seen.insert(document.id());
                merged.append(document);
            }
        }
    }
    // A result that brings no other document version leaves the list (and its rows) as they are.
    QList<std::pair<QString, qint64>> versions;
    versions.reserve(merged.size());
    for (const DocumentSnapshot &document : merged)
        versions.append({document.id(), document.updateTime().micros()});
    // The Ready test matters for the first result: an empty one equals the initially empty
    // m_versions, and without that test the list would stay in Waiting.
    if (m_listState == ListState::Ready && versions == m_versions)
        return;
    m_versions = std::move(versions);
    m_meetings = readableMeetings(merged);
    m_listState = ListState::Ready;
    Q_EMIT meetingsChanged();
}

// One failing query is enough to clear the whole list, even if the others delivered results.
void MeetingListState::failed(const BackendError &error)
{
    qCDebug(lcCalendar).noquote() << u"Errore ascolto ritrovi: "_s + userMessage(error);
    m_meetings.clear();
    m_listState = ListState::Failed;
    m_listError = userMessage(error);
    Q_EMIT meetingsChanged();
}

// Returns a copy, which stays usable after a new snapshot replaces the list.
std::optional<MeetingOrganization> MeetingListState::meetingOf(const QString &id) const
{
    for (const MeetingOrganization &meeting : m_meetings) {
        if (meeting.id == id)
            return meeting;
    }
    return std::nullopt;
}

void MeetingListState::takeRouteArguments(const QVariant &arguments)
{
    // The exchange marks the arguments as read even when they are then ignored, so a later call
    // has no effect.
    if (std::exchange(m_argumentsRead, true) || arguments.metaType().id() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = arguments.toMap();
    const QVariant event = map.value(u"event"_s);
    if (event.metaType() == QMetaType::fromType<Event>()) {
        m_pending = Pending{event.value<Event>(), {}, {}};
    } else if (map.value(u"eventId"_s).metaType().id() == QMetaType::QString) {
        // eventTitle stays null unless a title string was passed, and launchPending searches by
        // title only when it is not null.
        m_pending = Pending{std::nullopt, map.value(u"eventId"_s).toString(), {}};
        if (map.value(u"eventTitle"_s).metaType().id() == QMetaType::QString)
            m_pending->eventTitle = map.value(u"eventTitle"_s).toString();
    }
    // Covers arguments that arrive after the events; otherwise loadEvents makes this call when it
    // finishes.
    if (m_eventsLoaded)
        launchPending();
}

// Looks for the target in order: the event passed along, then a listed event with the id, then the
// first one with the title. So an unknown id with the title "Cena" still opens the first listed
// "Cena".
void MeetingListState::launchPending()
{
    if (!m_pending || !m_mayManage)
        return;
    std::optional<Event> target = m_pending->event;
    for (const Event &event : m_events) {
        if (target)
            break;
        if (event.id == m_pending->eventId)
            target = event;
    }
    for (const Event &event : m_events) {
        if (target || m_pending->eventTitle.isNull())
            break;
        if (event.title == m_pending->eventTitle)
            target = event;
    }
    // With no events at all the request stays pending and nothing opens. With events but no match,
    // the signal goes out without an event.
    if (!target && m_events.isEmpty())
        return;
    // Cleared before the signal, so a slot that leads back here cannot launch the same request
    // twice.
    m_pending.reset();
    Q_EMIT launchRequested(target);
}

QList<Event> MeetingListState::offeredEvents(const std::optional<Event> &initial) const
{
    QList<Event> offered = m_events;
    const bool listed = initial && std::any_of(offered.begin(), offered.end(),
                                               [&](const Event &event) { return event.id == initial->id; });
    if (initial && !listed) {
        // Works on a copy, leaving m_events as loaded. With events at 9:00 and 18:00, an initial
        // one at 12:00 goes between them.
        offered.append(*initial);
        sortByStart(offered);
    }
    return offered;
}

void MeetingListState::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT changed();
}

// Runs one write with the busy flag set. The function is taken by value because a lambda coroutine
// reads its captures from the closure, which must live in this frame until the work ends. The
// meeting list is not touched here; it changes through the live queries.
QCoro::Task<void> MeetingListState::write(std::function<QCoro::Task<void>()> work)
{
    QPointer<MeetingListState> self(this);
    setBusy(true);
    std::exception_ptr failure;
    try {
        co_await work();
    } catch (...) {
        // The error is held back so that busy is cleared before the caller sees it.
        failure = std::current_exception();
    }
    if (self)
        setBusy(false);
    // The caller gets the error even when this object is already gone.
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> MeetingListState::create(QVariantMap fields)
{
    const std::optional<QString> companyId = m_companyId;
    Documents &documents = m_backend.documents();
    // Captures copies and the Documents reference, not this, so the write does not depend on the
    // object. The company id is checked inside the work, so a missing one also passes through
    // write and clears busy.
    const std::function<QCoro::Task<void>()> add = [&documents, companyId, fields]() -> QCoro::Task<void> {
        QVariantMap stored = fields;
        stored.insert(u"companyId"_s, requireCompanyId(companyId, noCompanyWords::kNotFound));
        stored.insert(u"createdAt"_s, FieldValue::serverTimestamp());
        stored.insert(u"updatedAt"_s, FieldValue::serverTimestamp());
        co_await documents.collection(kMeetings).add(stored);
    };
    co_await write(add);
}

QCoro::Task<void> MeetingListState::update(QString id, QVariantMap fields)
{
    Documents &documents = m_backend.documents();
    // Only the update time is added; createdAt and companyId are set by create alone.
    fields.insert(u"updatedAt"_s, FieldValue::serverTimestamp());
    const std::function<QCoro::Task<void>()> change = [&documents, id, fields]() -> QCoro::Task<void> {
        co_await documents.doc(kMeetings + u'/' + id).update(fields);
    };
    co_await write(change);
}

QCoro::Task<void> MeetingListState::remove(QString id)
{
    Documents &documents = m_backend.documents();
    const std::function<QCoro::Task<void>()> erase = [&documents, id]() -> QCoro::Task<void> {
        co_await documents.doc(kMeetings + u'/' + id).remove();
    };
    co_await write(erase);
}

} // namespace tarvio
