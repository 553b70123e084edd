/*
 * Keeps a list in step with the documents of the signed-in user's company or studio. A start
 * resolves the owner id, LiveListSource turns it into a query, and the listener's results go to
 * the derived list through takeSnapshot(), followed by changed(). A change of user passes through
 * followUser(), which empties the list before anything new is requested. Resolving is
 * asynchronous, so each attempt carries the generation it was started with and gives up when
 * m_generation has moved on.
 */
#include "domain/company/company_live_list.h"

#include "backend/backend.h"
#include "domain/company/auth_service.h"
#include "domain/company/collection_names.h"
#include "domain/company/logging.h"
#include "domain/company/record_fields.h"
#include "domain/company/user_message.h"
#include "protocol/resource_path.h"

#include <QPointer>
#include <QTimer>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

std::optional<QString> uidOf(const std::optional<User> &user)
{
    return user ? std::optional(user->uid) : std::nullopt;
}

// Free of the list, so that a list destroyed while this runs is never touched.
QCoro::Task<std::optional<QString>> ownerIdOf(Backend &backend, bool studio)
{
    // A failed lookup is only logged and ends like a user without an owner: the list settles
    // empty. The reconnect handler can then try again, since no subscription is active.
    try {
        const AuthService auth(backend);
        if (!studio)
            co_return co_await auth.companyId();
        const std::optional<QVariantMap> claims = co_await auth.customClaims();
        if (!claims)
            co_return std::nullopt;
        co_return record_fields::looseText(claims->value(u"studioId"_s));
    } catch (const std::exception &error) {
        qCDebug(lcCompany).noquote() << u"Proprietario della lista non trovato: "_s % userMessage(error);
    }
    co_return std::nullopt;
}

bool isDocumentId(const QString &id)
{
    // requireValidId() reports a bad id by throwing; here that becomes a plain no. Reserved ids
    // are refused as well, even when they are well formed.
    try {
        requireValidId(id);
    } catch (const BackendError &) {
        return false;
    }
    return !isReservedId(id);
}

} // namespace

LiveListSource LiveListSource::companyCollection(QString collection)
{
    return LiveListSource(Owner::Company, Place::OwnerField, std::move(collection));
}

LiveListSource LiveListSource::companySubcollection(QString name)
{
    return LiveListSource(Owner::Company, Place::OwnerSubcollection, std::move(name));
}

LiveListSource LiveListSource::studioSubcollection(QString name)
{
    return LiveListSource(Owner::Studio, Place::OwnerSubcollection, std::move(name));
}

LiveListSource LiveListSource::studioQuery(QString name, QueryOf queryOf)
{
    LiveListSource source(Owner::Studio, Place::OwnerSubcollection, std::move(name));
    source.m_queryOf = std::move(queryOf);
    return source;
}

LiveListSource LiveListSource::orderedBy(QString field, bool descending) const
{
    LiveListSource ordered = *this;
    ordered.m_orderField = std::move(field);
    ordered.m_descending = descending;
    return ordered;
}

Query LiveListSource::queryFor(Documents &documents, const QString &ownerId) const
{
    // A custom query is returned as it is, so orderedBy() has no effect on it and the function
    // must do its own ordering.
    if (m_queryOf)
        return m_queryOf(documents, ownerId);
    const QString owners = m_owner == Owner::Studio ? u"studios"_s : collections::kCompanies;
    // For owner s1 and name n, a studio subcollection becomes studios/s1/n. A company collection
    // stays top-level and is narrowed by its companyId field instead.
    Query query = m_place == Place::OwnerSubcollection
        ? Query(documents.collection(owners % u'/' % ownerId % u'/' % m_name))
        : documents.collection(m_name).where(u"companyId"_s, FilterOp::Equal, ownerId);
    if (!m_orderField.isEmpty())
        query = query.orderBy(m_orderField, m_descending);
    return query;
}

CompanyLiveListBase::CompanyLiveListBase(Backend &backend, LiveListSource source, QObject *parent)
    : QObject(parent),
      m_backend(backend),
      m_source(std::move(source)),
      m_userId(uidOf(backend.accounts().currentUser()))
{
    backend.accounts().onAuthStateChanged(this, [this](const std::optional<User> &user) {
        followUser(uidOf(user));
    });
    // An owner that could not be resolved while the server was away is resolved again.
    backend.onReconnected(this, [this] {
        // A list with a live subscription is left alone. Raising the generation first makes a
        // lookup still under way give up, so two of them cannot both start a listener.
        if (m_started && m_userId && !m_subscription.isActive())
            resolveAndListen(++m_generation);
    });
}

CompanyLiveListBase::~CompanyLiveListBase() = default;

QCoro::Task<void> CompanyLiveListBase::start()
{
    m_started = true;
    m_chosenOwnerId.reset();
    m_subscription.remove();
    m_ownerId.reset();
    // Raised before the lookup, so that an earlier one finishing late finds another number and
    // does nothing.
    const quint64 generation = ++m_generation;
    co_await resolveAndListen(generation);
}

void CompanyLiveListBase::clear()
{
    m_started = false;
    m_chosenOwnerId.reset();
    stop();
    settle(State::Ready);
}

void CompanyLiveListBase::startSoon()
{
    m_started = true;
    // The generation is remembered, not raised: a start(), a clear() or another user before the
    // timer fires changes it, and the timer then does nothing.
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_generation)
            resolveAndListen(generation);
    });
}

QCoro::Task<void> CompanyLiveListBase::resolveAndListen(quint64 generation)
{
    QPointer<CompanyLiveListBase> self(this);
    const std::optional<QString> ownerId = co_await ownerIdOf(m_backend, m_source.isStudioScoped());
    // The list may have been destroyed during the wait, so self is tested before any member is
    // read.
    if (!self || generation != m_generation)
        co_return;
    // An id that could not name one document (a "/" in a stored value) must not lead the query
    // elsewhere: it counts as none.
    if (!ownerId || !isDocumentId(*ownerId)) {
        settle(State::Ready);
        co_return;
    }
    startFor(*ownerId);
}

void CompanyLiveListBase::startFor(const QString &ownerId, OnUserChange onUserChange)
{
    m_started = true;
    // Only a chosen owner is remembered for the next user; a resolved one belongs to the present
    // user and must be looked up again.
    if (onUserChange == OnUserChange::KeepOwner)
        m_chosenOwnerId = ownerId;
    else
        m_chosenOwnerId.reset();
    m_ownerId = ownerId;
    // Set before listening, so that this reset cannot overwrite the state an answer brings.
    m_state = State::Waiting;
    m_error.clear();
    m_subscription = m_source.queryFor(m_backend.documents(), ownerId)
                         .listen(this,
                                 [this](const QuerySnapshot &snapshot) {
                                     // The rows are replaced before settle() emits changed(), so
                                     // whoever reacts to the signal already finds the new ones.
                                     takeSnapshot(snapshot);
                                     m_error.clear();
                                     settle(State::Ready);
                                 },
                                 [this](const BackendError &error) {
                                     qCDebug(lcCompany).noquote() << u"Errore nel caricamento di "_s
                                                                         % m_source.name() % u": "_s % error.toString();
                                     // A refused listener leaves no old rows behind: views get an
                                     // empty list together with the message.
                                     clearRecords();
                                     m_error = userMessage(error);
                                     settle(State::Failed);
                                 });
    Q_EMIT changed();
}

void CompanyLiveListBase::followUser(const std::optional<QString> &userId)
{
    // The same user reported again must not restart the list. The new id is stored even when the
    // list is not started, because the reconnect handler reads it later.
    if (userId == m_userId)
        return;
    m_userId = userId;
    if (!m_started)
        return;
    stop();
    // m_started stays true after signing out, so the next user to sign in starts the list again
    // without a call from outside.
    if (!userId) {
        settle(State::Ready);
        return;
    }
    // stop() leaves the chosen owner in place, which this step relies on; clear() and start() are
    // what forget it.
    if (m_chosenOwnerId) {
        startFor(*m_chosenOwnerId, OnUserChange::KeepOwner);
        return;
    }
    // Announced before the lookup, so that views show the emptied, waiting list meanwhile. The
    // lookup runs under the generation stop() has just raised.
    m_state = State::Waiting;
    Q_EMIT changed();
    resolveAndListen(m_generation);
}

// Drops what the previous user saw and makes any answer still on its way stale.
void CompanyLiveListBase::stop()
{
    // Neither sets m_state nor emits changed(): the callers do both afterwards, since the state
    // that follows differs.
    ++m_generation;
    m_subscription.remove();
    m_ownerId.reset();
    m_error.clear();
    clearRecords();
}

void CompanyLiveListBase::settle(State state)
{
    m_state = state;
    Q_EMIT changed();
}

void CompanyLiveListBase::logUnreadable(const DocumentSnapshot &document, const BackendError &error) const
{
    qCDebug(lcCompany).noquote() << u"Documento illeggibile "_s % document.path() % u": "_s % error.message();
}

} // namespace tarvio
