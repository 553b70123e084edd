#include "server/rules/collection_rules.h"

using namespace Qt::StringLiterals;

namespace tarvio::access {

// The rules of companies/{companyId}/fuel_entries, fuel_cards.

bool fuelManager(const Request &request)
{
    const QString &company = request.segments.at(1);
    return request.who.isAdminOf(company) || request.who.holdsPermission(company, u"fuel.manage"_s);
}

// An entry names its author, who is the caller; a later write keeps the author or names the caller.
bool writesFuelEntry(const Request &request)
{
    const QString author = textField(request.written, u"createdBy"_s);
    const bool ownAuthor = author == request.who.uid()
                        || (request.stored && author == textField(request.stored, u"createdBy"_s));
    return fuelManager(request) && ownAuthor;
}

} // namespace tarvio::access
