/*
 * Replaces the privileges of one role and copies the new list to the users who hold it. The role
 * is read and the caller's rights over its company checked before the holders are looked up. The
 * role's own write leads the first commit and the holders' copies follow, split into as many
 * commits as the write limit requires. The commits run as the server, so the administrator check
 * is what guards them.
 */
#include "server/functions/role_functions.h"

#include "server/engine/document_engine.h"
#include "server/functions/function_arguments.h"
#include "server/functions/function_registry.h"
#include "server/rules/access_rules.h"

#include "protocol/field_value.h"
#include "protocol/resource_path.h"
#include "protocol/value.h"
#include "protocol/write.h"

using namespace Qt::StringLiterals;

namespace tarvio {

using namespace arguments;

namespace {

constexpr qsizetype kMaxPermissions = 100;
constexpr qsizetype kMaxPermissionLength = 100;
// Holders served by one call: a company larger than this keeps the rest as they were.
constexpr qint64 kMaxHolders = 20000;

// Trims, drops blanks and repeats, then sorts, so the same choice is stored as the same list
// whatever order it was sent in: ["b", " a", "b"] gives [a, b]. An empty list is accepted and
// takes away all privileges.
QStringList readPermissions(const QVariant &value)
{
    if (valueKind(value) != ValueKind::Array)
        refuse(ErrorCode::InvalidArgument, u"I privilegi devono essere una lista."_s);
    const QVariantList list = value.toList();
    if (list.size() > kMaxPermissions)
        refuse(ErrorCode::InvalidArgument, u"Troppi privilegi."_s);
    QStringList keys;
    for (const QVariant &entry : list) {
        const QString key = boundedText(entry, u"permissions"_s, kMaxPermissionLength).trimmed();
        if (!key.isEmpty() && !keys.contains(key))
            keys << key;
    }
    keys.sort();
    return keys;
}

QVariantList listOf(const QStringList &texts)
{
    QVariantList list;
    for (const QString &text : texts)
        list << text;
    return list;
}

} // namespace

QVariantMap RoleFunctions::updateRolePermissions(const FunctionContext &context, const QVariantMap &data)
{
    if (!context.caller.isSignedIn())
        refuse(ErrorCode::Unauthenticated, u"Accesso richiesto."_s);
    const QString roleId = requiredArgument(data, u"roleId"_s, u"Ruolo mancante."_s);
    requireValidId(roleId);
    const QStringList permissions = readPermissions(data.value(u"permissions"_s));
    DocumentEngine &documents = context.documents;
    const QString rolePath = u"roles/"_s % roleId;
    const std::optional<StoredDocument> role = documents.getUnchecked(rolePath);
    const QString companyId = role ? role->data.value(u"companyId"_s).toString() : QString();
    // A role of another company reads as missing.
    if (!role || companyId.isEmpty() || !callerIsAdminOf(context.caller, documents, companyId))
        refuse(ErrorCode::NotFound, u"Ruolo inesistente: " % roleId);

    // Holders are matched by role id and by company, so a users document of another company with
    // the same role id is left alone.
    QuerySpec holders;
    holders.collectionPath = u"users"_s;
    holders.filter = Filter::andOf({Filter::field(u"companyId"_s, FilterOp::Equal, companyId),
                                    Filter::field(u"roleId"_s, FilterOp::Equal, roleId)});
    holders.limit = kMaxHolders;
    const QList<StoredDocument> found = documents.queryUnchecked(holders);

    Write roleWrite = Write::update(rolePath, {{FieldPath(QStringList{u"permissions"_s}), listOf(permissions)},
                                               {FieldPath(QStringList{u"updatedAt"_s}), FieldValue::serverTimestamp()}});
    // If the role changed since it was read, the first commit is refused, before a holder has been
    // given the new list.
    roleWrite.precondition = Precondition::updatedAt(role->updateTime);
    QList<Write> commit{roleWrite};
    for (const StoredDocument &holder : found) {
        // The full batch is sent before the next write is added, so the commit after the loop has
        // at least one write. With a limit of 3 and 5 holders, the first commit would carry the
        // role and two holders, the second the other three.
        if (commit.size() == kMaxWritesPerCommit) {
            documents.commit(Caller::server(), commit);
            commit.clear();
        }
        // Only a holder still holding the role, as read, changes.
        Write copy = Write::update(holder.path, {{FieldPath(QStringList{u"permissions"_s}), listOf(permissions)}});
        copy.precondition = Precondition::updatedAt(holder.updateTime);
        commit << copy;
    }
    documents.commit(Caller::server(), commit);
    // The count is of the holders found, at most kMaxHolders.
    return {{u"roleId"_s, roleId}, {u"permissions"_s, listOf(permissions)}, {u"holders"_s, qint64(found.size())}};
}

void RoleFunctions::registerIn(FunctionRegistry &registry)
{
    registry.add(u"updateRolePermissions"_s, &RoleFunctions::updateRolePermissions);
}

} // namespace tarvio
