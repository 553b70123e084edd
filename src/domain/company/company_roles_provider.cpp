/*
 * Builds the list of role names in two steps: candidateRoles joins the built-in names with those
 * of the company document, and normalisedRoles cleans the result before it is shown. loadRoles
 * runs both at construction, on reconnection and after a change of user. followUser raises
 * m_userGeneration before it reloads, and a load that finds another number when it resumes drops
 * its result.
 */
#include "domain/company/company_roles_provider.h"
#include "domain/company/logging.h"

#include "backend/backend.h"
#include "protocol/backend_error.h"
#include "protocol/value.h"

#include <QPointer>
#include <QSet>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

QStringList defaultRoles()
{
    return {u"admin"_s, u"manager"_s, u"dipendente"_s};
}

// Trimmed, without empty names, and without a name already taken in another letter case: the
// first form wins.
QStringList normalisedRoles(const QStringList &candidates)
{
    QStringList roles;
    QSet<QString> taken;
    for (const QString &candidate : candidates) {
        // The lower-case form serves only for comparison, so " Capo ", "capo" and "" together give
        // just "Capo".
        const QString name = candidate.trimmed();
        if (name.isEmpty() || taken.contains(name.toLower()))
            continue;
        taken.insert(name.toLower());
        roles.append(name);
    }
    return roles;
}

QStringList availableRoles(const QVariant &value)
{
    // A null value means no extra names. Another type, or a single entry that is not text, throws,
    // and loadRoles then shows the built-in names alone.
    if (valueKind(value) == ValueKind::Null)
        return {};
    const auto notText = [] {
        return BackendError(ErrorCode::InvalidArgument,
                            u"Il campo \"availableRoles\" dell'azienda non è un elenco di testi"_s);
    };
    if (valueKind(value) != ValueKind::Array)
        throw notText();
    QStringList names;
    for (const QVariant &entry : value.toList()) {
        if (valueKind(entry) != ValueKind::String)
            throw notText();
        names.append(entry.toString());
    }
    return names;
}

std::optional<QString> uidOf(const std::optional<User> &user)
{
    return user ? std::optional(user->uid) : std::nullopt;
}

// Works on copies so that the holder may go away while this is awaited.
QCoro::Task<QStringList> candidateRoles(AuthService auth, QPointer<Documents> documents)
{
    const std::optional<QString> companyId = co_await auth.companyId();
    if (!companyId || companyId->isEmpty())
        co_return defaultRoles();
    if (!documents)
        throw BackendError(ErrorCode::Unavailable, u"Backend non disponibile"_s);
    const DocumentSnapshot company = co_await documents->doc(u"companies/"_s % *companyId).get();
    // The built-in names go first so that their spelling wins in normalisedRoles: a company's
    // "Admin" is dropped in favour of "admin".
    co_return defaultRoles() + availableRoles(company.data().value(u"availableRoles"_s));
}

} // namespace

CompanyRolesProvider::CompanyRolesProvider(Backend &backend, QObject *parent)
    : QObject(parent),
      m_backend(backend),
      m_auth(backend),
      m_roles(defaultRoles()),
      m_userId(uidOf(backend.accounts().currentUser()))
{
    backend.accounts().onAuthStateChanged(this, [this](const std::optional<User> &user) {
        followUser(user);
    });
    // Names read while the server could not be reached are the defaults: read them again.
    backend.onReconnected(this, [this] { loadRoles(); });
    loadRoles();
}

QCoro::Task<void> CompanyRolesProvider::loadRoles()
{
    QPointer<CompanyRolesProvider> self(this);
    const quint64 generation = m_userGeneration;
    setLoading(true);
    QStringList roles;
    try {
        roles = co_await candidateRoles(m_auth, &m_backend.documents());
    } catch (const BackendError &error) {
        qCDebug(lcCompany).noquote() << u"Failed to load roles: "_s % error.toString();
        roles = defaultRoles();
    }
    // A stale load leaves m_isLoading alone, because the load started by followUser is the one
    // that ends it.
    if (!self || generation != m_userGeneration)
        co_return;
    // The roles are stored before the flag is cleared, since setLoading sends the changed() that
    // announces both.
    m_roles = normalisedRoles(roles);
    setLoading(false);
}

void CompanyRolesProvider::followUser(const std::optional<User> &user)
{
    const std::optional<QString> userId = uidOf(user);
    if (userId == m_userId)
        return;
    m_userId = userId;
    ++m_userGeneration;
    loadRoles();
}

void CompanyRolesProvider::setLoading(bool loading)
{
    m_isLoading = loading;
    Q_EMIT changed();
}

} // namespace tarvio
