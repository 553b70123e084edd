#include "domain/sales/company_collection_holder.h"
#include "domain/sales/logging.h"

#include "backend/backend.h"
#include "protocol/backend_error.h"

#include <QPointer>
#include <QTimer>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

const QString kCompanyId = u"companyId"_s;

std::optional<QString> uidOf(const std::optional<User> &user)
{
    return user ? std::optional(user->uid) : std::nullopt;
}

} // namespace

CompanyCollectionHolder::CompanyCollectionHolder(Backend &backend, QString collection,
                                                 std::optional<Ordering> ordering, QObject *parent)
    : QObject(parent),
      m_backend(backend),
      m_auth(backend),
      m_collection(std::move(collection)),
      m_ordering(std::move(ordering)),
      m_userId(uidOf(backend.accounts().currentUser()))
{
    backend.accounts().onAuthStateChanged(this, [this](const std::optional<User> &user) {
        followUser(user);
    });
    // A company that could not be resolved while the server was away is resolved again.
    backend.onReconnected(this, [this] {
        if (m_userId && !m_subscription.isActive())
            watchCompany(++m_generation);
    });
    // Whoever asked for the holder connects to it first; an answer that needs no backend call
    // (nobody signed in) would otherwise notify before anybody listens.
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_generation)
            watchCompany(generation);
    });
}

CompanyCollectionHolder::~CompanyCollectionHolder() = default;

void CompanyCollectionHolder::start()
{
    stop();
    m_isLoading = true;
    Q_EMIT changed();
    watchCompany(m_generation);
}

QCoro::Task<void> CompanyCollectionHolder::watchCompany(quint64 generation)
{
    QPointer<CompanyCollectionHolder> self(this);
    const std::optional<QString> companyId = co_await m_auth.companyId();
    if (!self || generation != m_generation)
        co_return;
    if (!companyId || companyId->isEmpty()) {
        finishLoading();
        co_return;
    }
    listenTo(*companyId);
}

void CompanyCollectionHolder::listenTo(const QString &companyId)
{
    Query query = m_backend.documents().collection(m_collection).where(kCompanyId, Op::Equal, companyId);
    if (m_ordering)
        query = query.orderBy(m_ordering->field, m_ordering->descending);
    m_subscription = query.listen(
        this, [this](const QuerySnapshot &snapshot) { takeSnapshot(snapshot); },
        [this](const BackendError &error) { takeStreamError(error); });
}

void CompanyCollectionHolder::takeSnapshot(const QuerySnapshot &snapshot)
{
    m_documents = snapshot.docs();
    finishLoading();
}

void CompanyCollectionHolder::takeStreamError(const BackendError &error)
{
    qCDebug(lcSales).noquote() << u"Errore nel caricamento di "_s % m_collection % u": "_s % error.toString();
    m_documents.clear();
    finishLoading();
}

void CompanyCollectionHolder::followUser(const std::optional<User> &user)
{
    const std::optional<QString> userId = uidOf(user);
    if (userId == m_userId)
        return;
    m_userId = userId;
    if (userId) {
        start();
        return;
    }
    stop();
    finishLoading();
}

// Drops what the previous user saw and makes any company answer still on its way stale.
void CompanyCollectionHolder::stop()
{
    ++m_generation;
    m_subscription.remove();
    m_documents.clear();
}

void CompanyCollectionHolder::finishLoading()
{
    m_isLoading = false;
    Q_EMIT changed();
}

} // namespace tarvio
