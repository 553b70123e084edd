/*
 * Follows one company's role documents through a live query and turns role ids into names to show.
 * initialize() opens the query; each snapshot then replaces the whole list, and a stream error
 * empties it. Names are looked up on demand and cached beside the list, so both are cleared
 * together. A change of signed-in user drops roles, company and subscription, after which
 * initialize() must be called again.
 */
#include "domain/company/roles_provider.h"
#include "domain/company/collection_names.h"
#include "domain/company/logging.h"

#include "backend/backend.h"
#include "protocol/backend_error.h"


namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

std::optional<QString> uidOf(const std::optional<User> &user)
{
    return user ? std::optional(user->uid) : std::nullopt;
}

} // namespace

// The current uid is recorded here so that a first notice about the same user is not taken for a
// change.
RolesProvider::RolesProvider(Backend &backend, QObject *parent)
    : QObject(parent), m_backend(backend), m_userId(uidOf(backend.accounts().currentUser()))
{
    backend.accounts().onAuthStateChanged(this, [this](const std::optional<User> &user) {
        followUser(user);
    });
}

RolesProvider::~RolesProvider() = default;

void RolesProvider::initialize(const QString &companyId)
{
    // A company whose list is still empty does not stop here: calling again for it starts a new
    // query.
    if (m_companyId == companyId && hasRoles())
        return;
    m_companyId = companyId;
    clearRoles();
    m_isLoading = true;
    Q_EMIT changed();
    m_subscription.remove();
    const Query query =
        m_backend.documents().collection(collections::kRoles).where(u"companyId"_s, Op::Equal, companyId);
    m_subscription = query.listen(
        this, [this](const QuerySnapshot &snapshot) { takeSnapshot(snapshot); },
        [this](const BackendError &error) { takeStreamError(error); });
}

QString RolesProvider::getRoleName(const QString &roleId)
{
    if (roleId.isEmpty())
        return QString();
    // Only names of loaded roles enter the cache, and each snapshot empties it, so a renamed role
    // shows its new name.
    const auto cached = m_nameCache.constFind(roleId);
    if (cached != m_nameCache.constEnd())
        return cached.value();
    if (const Role *role = loadedRole(roleId)) {
        m_nameCache.insert(roleId, role->name);
        return role->name;
    }
    // Reached only when no loaded role has this id: a stored role called "admin" keeps its own
    // name.
    if (roleId == u"admin"_s)
        return u"Amministratore"_s;
    if (roleId == u"super_admin"_s)
        return u"Super Admin"_s;
    return roleId;
}

// Ends the stream only; the roles already loaded stay and still give names.
void RolesProvider::dispose()
{
    m_subscription.remove();
}

// A document the reader rejects is left out rather than costing the whole list.
void RolesProvider::takeSnapshot(const QuerySnapshot &snapshot)
{
    clearRoles();
    for (const DocumentSnapshot &document : snapshot.docs()) {
        try {
            m_roles.append(Role::fromSnapshot(document));
        } catch (const BackendError &error) {
            qCDebug(lcCompany).noquote() << u"Ruolo ignorato: "_s % error.toString();
        }
    }
    m_isLoading = false;
    Q_EMIT changed();
}

// Ends the loading state as a snapshot would, but with an empty list, so names fall back to the
// fixed words or the id.
void RolesProvider::takeStreamError(const BackendError &error)
{
    qCDebug(lcCompany).noquote() << u"Errore nel caricamento dei ruoli: "_s % error.toString();
    clearRoles();
    m_isLoading = false;
    Q_EMIT changed();
}

// Roles of one user's company must not stay visible to the next one.
void RolesProvider::followUser(const std::optional<User> &user)
{
    const std::optional<QString> userId = uidOf(user);
    // Notices that repeat the same uid, or signed out twice, must not drop a running query.
    if (userId == m_userId)
        return;
    m_userId = userId;
    m_subscription.remove();
    // Read before the clearing below, which would make it false. A company still loading counts as
    // state although it has no roles yet.
    const bool hadState = hasRoles() || m_isLoading || m_companyId;
    clearRoles();
    m_companyId.reset();
    m_isLoading = false;
    if (hadState)
        Q_EMIT changed();
}

void RolesProvider::clearRoles()
{
    m_roles.clear();
    m_nameCache.clear();
}

// The pointer leads into m_roles, so it is good only until the list next changes; nullptr when no
// role has the id.
const Role *RolesProvider::loadedRole(const QString &roleId) const
{
    for (const Role &role : m_roles) {
        if (role.id == roleId)
            return &role;
    }
    return nullptr;
}

} // namespace tarvio
