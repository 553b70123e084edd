/*
 * Turns group documents into Group values, strictly for code that relies on the data and leniently
 * for display, and builds the query that selects one company's groups. The query is only returned
 * here; running it is up to the caller.
 */
#include "domain/places/group.h"

#include "backend/documents.h"
#include "domain/company/collection_names.h"
#include "domain/company/record_fields.h"

namespace tarvio {

using namespace Qt::StringLiterals;

Group Group::fromSnapshot(const DocumentSnapshot &snapshot)
{
    const QVariantMap &data = snapshot.data();
    // Called only for its type check: the value is dropped, but a company id that is not text
    // still makes the read fail.
    record_fields::optionalText(data, u"companyId"_s, snapshot.path());
    return Group{snapshot.id(), record_fields::text(data, u"name"_s, snapshot.path())};
}

Group Group::shownFromSnapshot(const DocumentSnapshot &snapshot)
{
    const QString name = record_fields::looseText(snapshot.data().value(u"name"_s)).value_or(QString());
    return Group{snapshot.id(), name.trimmed()};
}

Query companyGroups(Documents &documents, const QString &companyId)
{
    return documents.collection(collections::kGroups).where(u"companyId"_s, FilterOp::Equal, companyId);
}

} // namespace tarvio
