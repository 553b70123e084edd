/*
 * Builds a Location from a document snapshot, taking the id from the snapshot itself and the other
 * fields through type-checked readers, so one field of the wrong kind fails the whole read.
 */
#include "domain/places/location.h"

#include "backend/documents.h"
#include "domain/company/record_fields.h"

namespace tarvio {

using namespace Qt::StringLiterals;

Location Location::fromSnapshot(const DocumentSnapshot &snapshot)
{
    const QVariantMap &data = snapshot.data();
    const QString &path = snapshot.path();
    // The result is not kept; the call is here to refuse a company id that is not text.
    record_fields::optionalText(data, u"companyId"_s, path);
    return Location{snapshot.id(), record_fields::text(data, u"name"_s, path),
                    record_fields::text(data, u"address"_s, path),
                    record_fields::optionalNumber(data, u"lat"_s, path),
                    record_fields::optionalNumber(data, u"lng"_s, path)};
}

} // namespace tarvio
