#include "server/rules/collection_rules.h"
#include "server/rules/profile_fields.h"

#include "protocol/fuel_bounds.h"

using namespace Qt::StringLiterals;

namespace tarvio::access {

// The rules of companies/{companyId}/fuel_entries, fuel_cards.

namespace {

// The desktop fetches an entry's receipts: they are files of this server, as people's photos are.
bool namesOwnReceipts(const Request &request)
{
    const QSet<QString> changed = changedFields(request.stored, request.written);
    for (const QString &field : {u"fuelReceiptUrl"_s, u"tollReceiptUrl"_s}) {
        if (!request.written || !changed.contains(field))
            continue;
        const QVariant value = request.written->value(field);
        if (valueKind(value) == ValueKind::Null)
            continue;
        const QString url = textOf(value).trimmed();
        if (valueKind(value) != ValueKind::String || (!url.isEmpty() && !profile_fields::isOwnFileUrl(request.files, url)))
            return false;
    }
    return true;
}

} // namespace

bool fuelManager(const Request &request)
{
    const QString &company = request.segments.at(1);
    return request.who.isAdminOf(company) || request.who.holdsPermission(company, u"fuel.manage"_s);
}

namespace {

// The amounts an entry leaves: each missing, null or a finite number within its bound.
bool amountsWithinBounds(const QVariantMap *written)
{
    if (!written)
        return true;
    static const QList<std::pair<QString, double>> bounds{
        {u"liters"_s, fuel_bounds::kMaxLiters},         {u"pricePerLiter"_s, fuel_bounds::kMaxPricePerLiter},
        {u"distanceKm"_s, fuel_bounds::kMaxDistanceKm}, {u"tollCost"_s, fuel_bounds::kMaxTollCost},
        {u"totalCost"_s, fuel_bounds::kMaxTotalCost},
    };
    for (const auto &[field, max] : bounds) {
        const auto found = written->constFind(field);
        if (found == written->cend())
            continue;
        const ValueKind kind = valueKind(*found);
        if (kind == ValueKind::Null)
            continue;
        if (kind != ValueKind::Double && kind != ValueKind::Integer)
            return false;
        if (!fuel_bounds::isWithin(found->toDouble(), max))
            return false;
    }
    return true;
}

} // namespace

// An entry names its author, who is the caller; a later write keeps the author or names the
// caller; its amounts are what one refuelling can be.
bool writesFuelEntry(const Request &request)
{
    const QString author = textField(request.written, u"createdBy"_s);
    const bool ownAuthor = author == request.who.uid()
                        || (request.stored && author == textField(request.stored, u"createdBy"_s));
    return fuelManager(request) && ownAuthor && namesOwnReceipts(request) && amountsWithinBounds(request.written);
}

} // namespace tarvio::access
