/*
 * Looks up role names on demand and caches them by role id. A first request answers with nothing
 * and starts a background read, whose end fills the cache and emits resolved, so that the asker
 * can call name again.
 */
#include "domain/people/role_names.h"

#include "backend/documents.h"
#include "domain/company/collection_names.h"

namespace tarvio {

using namespace Qt::StringLiterals;

RoleNames::RoleNames(Documents &documents, QObject *parent) : QObject(parent), m_documents(&documents) {}

std::optional<QString> RoleNames::name(const QString &roleId)
{
    const auto known = m_names.constFind(roleId);
    if (known != m_names.constEnd())
        return *known;
    // The empty placeholder marks the read as under way, so further calls do not start another. It
    // has to go in before read, which runs at once up to its first wait and would otherwise have
    // its result overwritten.
    m_names.insert(roleId, std::nullopt);
    read(roleId);
    return std::nullopt;
}

QCoro::Task<void> RoleNames::read(QString roleId)
{
    QPointer<RoleNames> self(this);
    // The id is the fallback, and it is cached like a real name, so a failed read is not tried
    // again.
    QString name = roleId;
    try {
        if (m_documents) {
            const DocumentSnapshot role = co_await m_documents->doc(collections::kRoles % u'/' % roleId).get();
            const QVariant stored = role.get(u"name"_s);
            if (stored.typeId() == QMetaType::QString)
                name = stored.toString();
        }
    } catch (const std::exception &) {
    }
    // The object may have been destroyed during the wait; its members must not be touched before
    // this check.
    if (!self)
        co_return;
    m_names.insert(roleId, name);
    Q_EMIT resolved(roleId);
}

} // namespace tarvio
