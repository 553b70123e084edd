/*
 * Builds a Role from a stored document, all or nothing: a wrongly typed field throws before any
 * role is returned. A missing name or permission list reads as empty.
 */
#include "domain/company/role.h"

#include "backend/documents.h"
#include "domain/company/record_fields.h"
#include "protocol/backend_error.h"

namespace tarvio {

using namespace Qt::StringLiterals;

Role Role::fromSnapshot(const DocumentSnapshot &snapshot)
{
    // Checked first, since absent fields are accepted below and would not reveal a missing
    // document.
    if (!snapshot.exists())
        throw BackendError(ErrorCode::InvalidArgument,
                           u"Il ruolo "_s % snapshot.id() % u" non esiste"_s);
    const QVariantMap &data = snapshot.data();
    const QString &path = snapshot.path();
    // These three results are dropped on purpose: the calls only refuse a document whose field has
    // the wrong type.
    record_fields::optionalText(data, u"companyId"_s, path);
    record_fields::optionalTimestamp(data, u"createdAt"_s, path);
    record_fields::optionalTimestamp(data, u"updatedAt"_s, path);
    Role role;
    role.id = snapshot.id();
    role.name = record_fields::text(data, u"name"_s, path);
    role.description = record_fields::optionalText(data, u"description"_s, path);
    role.permissions = record_fields::textList(data, u"permissions"_s, path);
    return role;
}

} // namespace tarvio
