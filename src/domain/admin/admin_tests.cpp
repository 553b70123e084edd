#include "domain/admin/admin_tests.h"

#include "backend/backend.h"
#include "backend/documents.h"
#include "domain/company/auth_service.h"

#include <QPointer>

namespace tarvio {

namespace {

AdminTests::Answer answerOf(bool yes)
{
    return yes ? AdminTests::Answer::Yes : AdminTests::Answer::No;
}

QString textOf(const QVariantMap &data, const QString &key)
{
    const QVariant value = data.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool isSuperClaim(const QVariantMap &claims)
{
    const QString role = textOf(claims, QStringLiteral("role")).trimmed().toLower();
    return claims.value(QStringLiteral("isSuperAdmin")) == QVariant(true) || role == u"super_admin" || role == u"superadmin";
}

// The company administrator as the backend's access rules count one, for the settings page,
// which offers writes only they may make: a super administrator by the token's claims; else a
// member whose stored role is an administrator's name, whose token says isAdmin, or whose role
// document of the company grants "settings.manage" or "company_details.manage". A role merely
// named like an administrator's is not one.
QCoro::Task<bool> administersCompany(Backend &backend)
{
    const std::optional<User> user = backend.accounts().currentUser();
    if (!user)
        co_return false;
    try {
        const IdTokenResult token = co_await backend.accounts().idTokenResult(false);
        if (isSuperClaim(token.claims))
            co_return true;
        const DocumentSnapshot profile = co_await backend.documents().doc(QStringLiteral("users/") + user->uid).get();
        const QVariantMap data = profile.data();
        const QString company = textOf(data, QStringLiteral("companyId"));
        if (company.isEmpty())
            co_return false;
        static const QStringList administrators{QStringLiteral("admin"), QStringLiteral("administrator"), QStringLiteral("amministratore"),
                                                QStringLiteral("amministratrice"), QStringLiteral("owner"), QStringLiteral("super_admin"),
                                                QStringLiteral("superadmin")};
        if (administrators.contains(textOf(data, QStringLiteral("role")).trimmed().toLower())
            || token.claims.value(QStringLiteral("isAdmin")) == QVariant(true))
            co_return true;
        const QString roleId = textOf(data, QStringLiteral("roleId"));
        if (roleId.isEmpty())
            co_return false;
        const DocumentSnapshot role = co_await backend.documents().doc(QStringLiteral("roles/") + roleId).get();
        const QVariantMap roleData = role.data();
        const QStringList granted = roleData.value(QStringLiteral("permissions")).toStringList();
        co_return textOf(roleData, QStringLiteral("companyId")) == company
            && (granted.contains(QStringLiteral("settings.manage")) || granted.contains(QStringLiteral("company_details.manage")));
    } catch (const BackendError &) {
        co_return false;
    }
}

} // namespace

AdminTests::AdminTests(Backend &backend, QObject *parent) : QObject(parent), m_backend(backend)
{
    const std::optional<User> &user = backend.accounts().currentUser();
    followUser(user ? std::optional(user->uid) : std::nullopt);
    backend.accounts().onAuthStateChanged(this, [this](const std::optional<User> &signedIn) {
        followUser(signedIn ? std::optional(signedIn->uid) : std::nullopt);
    });
    // A test asked while the server was away failed, and its no may be wrong: asked again once
    // the server is back, the answers shown meanwhile staying until the new ones come.
    backend.onReconnected(this, [this] { ask(++m_round); });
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
    const bool companyAdmin = co_await administersCompany(m_backend);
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
