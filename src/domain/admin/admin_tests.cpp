#include "domain/admin/admin_tests.h"

#include "backend/backend.h"
#include "domain/company/auth_service.h"

#include <QPointer>

namespace tarvio {

namespace {

AdminTests::Answer answerOf(bool yes)
{
    return yes ? AdminTests::Answer::Yes : AdminTests::Answer::No;
}

} // namespace

AdminTests::AdminTests(Backend &backend, QObject *parent) : QObject(parent), m_backend(backend)
{
    const std::optional<User> &user = backend.accounts().currentUser();
    followUser(user ? std::optional(user->uid) : std::nullopt);
    backend.accounts().onAuthStateChanged(this, [this](const std::optional<User> &signedIn) {
        followUser(signedIn ? std::optional(signedIn->uid) : std::nullopt);
    });
}

void AdminTests::followUser(const std::optional<QString> &uid)
{
    if (m_uid && *m_uid == uid)
        return;
    m_uid = uid;
    m_companyAdmin = Answer::Pending;
    m_superAdmin = Answer::Pending;
    Q_EMIT changed();
    ask(++m_round);
}

QCoro::Task<void> AdminTests::ask(quint64 round)
{
    QPointer<AdminTests> self(this);
    const AuthService auth(m_backend);
    // Both answer false on any failure.
    const bool companyAdmin = co_await auth.isCompanyAdmin();
    if (!self || round != m_round)
        co_return;
    m_companyAdmin = answerOf(companyAdmin);
    Q_EMIT changed();
    const bool superAdmin = co_await auth.isSuperAdmin();
    if (!self || round != m_round)
        co_return;
    m_superAdmin = answerOf(superAdmin);
    Q_EMIT changed();
}

} // namespace tarvio
