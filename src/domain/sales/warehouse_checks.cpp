/*
 * Decides whether a stock addition or delivery may be sent, and builds the warehouse's texts. A
 * refusal is an optional text, where none means the input may go on. These checks see only the
 * values passed in; StockMoves::apply checks the stock again inside the transaction.
 */
#include "domain/sales/warehouse_checks.h"

#include "domain/sales/sales_forms.h"
#include "domain/sales/sales_services.h"

#include <algorithm>

namespace tarvio::warehouse_checks {

using namespace Qt::StringLiterals;

std::optional<QString> additionRefusal(bool hasProduct, int quantity)
{
    if (!hasProduct || quantity < 1)
        return kChooseProductAndQuantity;
    if (quantity > kMaxStockPieces)
        return kMovementTooLarge;
    return std::nullopt;
}

std::optional<QString> deliveryRefusal(bool hasProduct, int quantity, qint64 shownStock)
{
    // The shared checks come first, so a quantity of 0 asks for a choice instead of mentioning
    // stock. With 3 pieces shown, 3 pass and 4 are refused.
    if (const auto refusal = additionRefusal(hasProduct, quantity))
        return refusal;
    if (shownStock < quantity)
        return kAboveStock;
    return std::nullopt;
}

QString insufficientStockText(const QString &productName, qint64 stock)
{
    // A negative stock is worded as 0 pieces.
    const QString left = stock == 1 ? u"disponibile 1 pezzo"_s : u"disponibili %1 pezzi"_s.arg(std::max<qint64>(stock, 0));
    // Both texts go into one arg() call, so a "%2" inside a product name is left as it is.
    return u"Giacenza insufficiente per %1: %2."_s.arg(productName, left);
}

std::optional<QString> storedNotes(const QString &typed)
{
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString deliverableProductLabel(const QString &name, qint64 stock)
{
    return name + u" (disp. "_s + QString::number(stock) + u')';
}

QString appointmentChoiceLabel(const QDateTime &date, const QString &clientName)
{
    return sales_forms::formatDateTime(date) + u" - "_s + clientName;
}

bool isSoldOut(qint64 stock)
{
    return stock < 1;
}

QString stockStateText(qint64 stock)
{
    return isSoldOut(stock) ? u"Esaurito"_s : u"Disponibile"_s;
}

} // namespace tarvio::warehouse_checks
