#include "server/rules/collection_rules.h"

using namespace Qt::StringLiterals;

namespace tarvio::access {

// The rules of field sales.

std::optional<qint64> integerField(const QVariantMap *data, const QString &field)
{
    if (!data || valueKind(data->value(field)) != ValueKind::Integer)
        return std::nullopt;
    return data->value(field).toLongLong();
}

// A product's stock is a whole number of pieces, never below zero.
bool productWrites(const Request &request)
{
    if (!memberWrites(request))
        return false;
    if (!request.written)
        return true;
    const std::optional<qint64> quantity = integerField(request.written, kQuantity);
    return quantity && *quantity >= 0;
}

// A ledger entry records one movement: an addition of n > 0 pieces (type 0) or a delivery of n
// (type 1, stored as -n). authorizeCommit checks that the stock moves with it.
bool ledgerEntryCreates(const Request &request)
{
    if (!memberWrites(request) || !request.written)
        return false;
    const std::optional<qint64> quantity = integerField(request.written, kQuantity);
    const std::optional<qint64> type = integerField(request.written, u"type"_s);
    if (!quantity || !type || textField(request.written, u"productId"_s).isEmpty())
        return false;
    return (*type == 0 && *quantity > 0) || (*type == 1 && *quantity < 0);
}

} // namespace tarvio::access
