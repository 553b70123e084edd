/*
 * Turns stored role documents into CompanyRole values and finds a company's role by name. Whether
 * a role makes administrators is left to roleMakesAdministrator, so that the answer agrees with
 * the access rules.
 */
#include "server/rules/company_roles.h"

#include "server/engine/document_engine.h"
#include "server/rules/access_rules.h"

#include "protocol/resource_path.h"
#include "protocol/value.h"

using namespace Qt::StringLiterals;

namespace tarvio {

bool CompanyRole::makesAdministrator() const
{
    return roleMakesAdministrator(name, permissions);
}

// Permission entries that are not strings are dropped, and the id comes from the last segment of
// the document's path.
CompanyRole roleOfDocument(const StoredDocument &role)
{
    QStringList permissions;
    for (const QVariant &entry : role.data.value(u"permissions"_s).toList())
        if (valueKind(entry) == ValueKind::String)
            permissions << entry.toString();
    return {role.data.value(u"name"_s).toString().trimmed(), ResourcePath::parse(role.path).lastSegment(),
            permissions};
}

std::optional<CompanyRole> companyRoleNamed(DocumentEngine &documents, const QString &companyId, const QString &name)
{
    const QString wanted = name.trimmed().toLower();
    if (wanted.isEmpty())
        return std::nullopt;
    QuerySpec query;
    query.collectionPath = u"roles"_s;
    query.filter = Filter::field(u"companyId"_s, FilterOp::Equal, companyId);
    query.limit = kMaxRoleDocuments;
    // An exact spelling wins over one that differs in case only.
    std::optional<CompanyRole> sameButCase;
    for (const StoredDocument &document : documents.queryUnchecked(query)) {
        const QString stored = document.data.value(u"name"_s).toString().trimmed();
        if (stored == name.trimmed())
            return roleOfDocument(document);
        // Keeps the first match that differs in case and goes on, since an exact one may follow:
        // for "Autista", a stored "autista" is returned only if no "Autista" turns up.
        if (!sameButCase && stored.toLower() == wanted)
            sameButCase = roleOfDocument(document);
    }
    return sameButCase;
}

} // namespace tarvio
