/*
 * Holds the feature flags of the signed-in user's company and keeps them current through a live
 * watch. startWatch resolves the company and hands over to listen, whose events replace m_flags; a
 * missing company or a failure puts the defaults there instead. A change of user, a reconnect or
 * refresh() runs startWatch again. m_generation decides which of several overlapping starts may
 * finish.
 */
#include "domain/company/feature_flags_provider.h"
#include "domain/company/logging.h"

#include "domain/company/auth_service.h"
#include "backend/backend.h"
#include "domain/company/feature_flags_service.h"
#include "protocol/backend_error.h"

#include <QPointer>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

std::optional<QString> uidOf(const std::optional<User> &user)
{
    return user ? std::optional(user->uid) : std::nullopt;
}

} // namespace

FeatureFlagsProvider::FeatureFlagsProvider(Backend &backend, QObject *parent)
    : QObject(parent), m_backend(backend), m_flags(FeatureFlagsService::defaultFlags()),
      m_userId(uidOf(backend.accounts().currentUser()))
{
    // m_userId is already filled from the current user, so a first notice naming that same user is
    // ignored by followUser and does not disturb the start below.
    backend.accounts().onAuthStateChanged(this, [this](const std::optional<User> &user) {
        followUser(user);
    });
    // Flags that fell back to the defaults because the server could not be reached are read again.
    backend.onReconnected(this, [this] { startWatch(false); });
    // The task is dropped on purpose: a QCoro coroutine starts at once and runs on without its
    // Task object.
    startWatch(false);
}

FeatureFlagsProvider::~FeatureFlagsProvider() = default;

QCoro::Task<void> FeatureFlagsProvider::refresh()
{
    return startWatch(true);
}

void FeatureFlagsProvider::dispose()
{
    // Makes a start that is still resolving its company give up, so it cannot open a watch after
    // this call.
    ++m_generation;
    m_subscription.remove();
}

QCoro::Task<void> FeatureFlagsProvider::startWatch(bool force)
{
    if (!force && m_subscription.isActive())
        co_return;
    QPointer<FeatureFlagsProvider> self(this);
    // Only the latest start may install its watch: an older one resolving later is dropped.
    const quint64 generation = ++m_generation;
    std::optional<QString> companyId;
    try {
        companyId = co_await AuthService(m_backend).companyId();
    } catch (const std::exception &error) {
        // The error goes no further: companyId stays empty and the defaults are taken below.
        qCDebug(lcCompany).noquote() << u"Failed to resolve companyId for feature flags: "_s
                                  + QString::fromUtf8(error.what());
    }
    // This comes before the defaults as well, so an outdated start cannot overwrite the flags of a
    // newer one.
    if (!self || generation != m_generation)
        co_return;
    if (!companyId) {
        fallBackToDefaults();
        co_return;
    }
    m_subscription.remove();
    listen(*companyId);
}

void FeatureFlagsProvider::listen(const QString &companyId)
{
    try {
        m_subscription = FeatureFlagsService(m_backend).watchCompanyFlags(
            this, companyId, [this](const CompanyFlags &event) { takeFlags(event.flags); },
            [this](const BackendError &error) { takeStreamError(error); });
    } catch (const std::exception &error) {
        qCDebug(lcCompany).noquote() << u"Failed to listen to feature flags: "_s + QString::fromUtf8(error.what());
        m_subscription.remove();
        fallBackToDefaults();
    }
}

void FeatureFlagsProvider::takeFlags(const QMap<QString, bool> &flags)
{
    m_flags = flags;
    m_loading = false;
    Q_EMIT changed();
}

void FeatureFlagsProvider::takeStreamError(const BackendError &error)
{
    qCDebug(lcCompany).noquote() << u"Feature flags stream error: "_s + error.toString();
    // startWatch(false) returns early only for an active watch, so giving this one up lets the
    // next reconnect open another.
    m_subscription.remove();
    fallBackToDefaults();
}

void FeatureFlagsProvider::fallBackToDefaults()
{
    m_flags = FeatureFlagsService::defaultFlags();
    m_loading = false;
    Q_EMIT changed();
}

// The flags of one user's company must not stay visible to the next one.
void FeatureFlagsProvider::followUser(const std::optional<User> &user)
{
    const std::optional<QString> userId = uidOf(user);
    // A repeated notice for the same user keeps the flags and the running watch.
    if (userId == m_userId)
        return;
    m_userId = userId;
    // On a sign-out no new start follows, so this is the step that stops a pending one.
    ++m_generation;
    m_subscription.remove();
    m_flags = FeatureFlagsService::defaultFlags();
    if (!userId) {
        m_loading = false;
        Q_EMIT changed();
        return;
    }
    // The defaults are shown as still loading until the first event or a fallback.
    m_loading = true;
    Q_EMIT changed();
    startWatch(true);
}

} // namespace tarvio
