#pragma once

#include "server/engine/access_policy.h"
#include "server/file_store.h"

namespace tarvio {

class DocumentEngine;

// What the rules decide of a caller and a company, for server functions that authorise the same
// way: an administrator of the company (by stored role, role document or claim), or a super
// administrator.
bool callerIsAdminOf(const Caller &caller, DocumentEngine &documents, const QString &companyId);
bool callerIsSuperAdmin(const Caller &caller, DocumentEngine &documents);
// The company of the caller's users document; empty when it has none.
QString callerCompanyId(const Caller &caller, DocumentEngine &documents);
// Whether a role (its name and the permissions of its role document) makes its holders
// administrators of their company, as the rules count them.
bool roleMakesAdministrator(const QString &roleName, const QStringList &permissions);
// The stored role names that do so by themselves, in the form the server stores them.
QStringList administratorRoleNames();
// A member of the company whose own permissions or whose role document of the company grant
// the permission `key`.
bool callerHoldsPermission(const Caller &caller, DocumentEngine &documents, const QString &companyId,
                           const QString &key);

// The backend's access rules: deny by default, one table of rules per collection. Decisions
// rest on the caller's verified token (uid, claims) and on stored documents (the caller's
// users document for company and role), never on what the request says of its sender.
class AccessRules : public AccessPolicy, public StoragePolicy {
public:
    // `files` tells which download addresses a document may name; without it none.
    explicit AccessRules(DocumentEngine &documents, const FileStore *files = nullptr);
    ~AccessRules() override;

    void authorizeGet(const Caller &caller, const QString &path,
                      const std::optional<StoredDocument> &document) const override;
    void authorizeQuery(const Caller &caller, const QuerySpec &query) const override;
    void authorizeWrite(const Caller &caller, const Write &write,
                        const std::optional<StoredDocument> &before,
                        const std::optional<QVariantMap> &after) const override;
    void authorizeCommit(const Caller &caller, const QList<Change> &changes) const override;

    void authorizeUpload(const Caller &caller, const QString &path, qint64 size,
                         const QString &contentType, const QString &inviteToken) const override;
    void authorizeDelete(const Caller &caller, const QString &path) const override;

private:
    DocumentEngine &m_documents;
    const FileStore *m_files;
};

} // namespace tarvio
