#include "domain/sales/warehouse_checks.h"

namespace tarvio::warehouse_checks {

using namespace Qt::StringLiterals;

namespace {

QString padded(int value, int width)
{
    return QString::number(value).rightJustified(width, u'0');
}

// "2025-03-07 09:05" on the local clock.
QString dateTimeText(const QDateTime &dateTime)
{
    const QDateTime local = dateTime.toLocalTime();
    return padded(local.date().year(), 4) + u'-' + padded(local.date().month(), 2) + u'-' +
           padded(local.date().day(), 2) + u' ' + padded(local.time().hour(), 2) + u':' +
           padded(local.time().minute(), 2);
}

} // namespace

std::optional<QString> additionRefusal(bool hasProduct, int quantity)
{
    if (!hasProduct || quantity < 1)
        return kChooseProductAndQuantity;
    return std::nullopt;
}

std::optional<QString> deliveryRefusal(bool hasProduct, int quantity, qint64 shownStock)
{
    if (const auto refusal = additionRefusal(hasProduct, quantity))
        return refusal;
    if (shownStock < quantity)
        return kAboveStock;
    return std::nullopt;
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
    return dateTimeText(date) + u" - "_s + clientName;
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
