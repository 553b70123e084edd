/*
 * Checks and converts what the product and client forms hold, and prepares client history and
 * dates for display, keeping no state and storing nothing. The error functions come first: they
 * return a message, or none when the input is acceptable. Only then should productValues or
 * editedClient be called, as these trim and convert without checking again.
 */
#include "domain/sales/sales_forms.h"

#include "domain/sales/sales_services.h"

#include <QRegularExpression>

#include <algorithm>

namespace tarvio::sales_forms {

using namespace Qt::StringLiterals;

std::optional<int> parseQuantity(const QString &text)
{
    static const QRegularExpression wholeNumber(u"^[+-]?[0-9]+$"_s);
    const QString trimmed = text.trimmed();
    // Checked before toInt so that only ASCII digits with one leading sign get through: "+5" gives
    // 5, "1.000" and an empty field give none.
    if (!wholeNumber.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int number = trimmed.toInt(&ok);
    // The digits can still be too many: "2147483648" is one beyond int and gives none.
    if (!ok)
        return std::nullopt;
    return number;
}

std::optional<QString> newProductError(const ProductInput &input)
{
    const std::optional<int> quantity = parseQuantity(input.quantity);
    if (input.name.trimmed().isEmpty() || !quantity || *quantity <= 0)
        return kNewProductRefused;
    // Exactly kMaxStockPieces is still accepted. A number beyond int never gets here: it has no
    // parsed quantity and is refused with the message above.
    if (*quantity > kMaxStockPieces)
        return kStockTooLarge;
    return std::nullopt;
}

std::optional<QString> editedProductError(const ProductInput &input)
{
    const std::optional<int> quantity = parseQuantity(input.quantity);
    if (input.name.trimmed().isEmpty() || !quantity || *quantity < 0)
        return kEditedProductRefused;
    if (*quantity > kMaxStockPieces)
        return kStockTooLarge;
    return std::nullopt;
}

ProductValues productValues(const ProductInput &input)
{
    // The fallback to 0 is for unreadable text, which the error functions have already refused;
    // called without that check, a typing slip would become a stock of 0.
    return {input.name.trimmed(), input.description.trimmed(), parseQuantity(input.quantity).value_or(0)};
}

std::optional<QString> clientError(const ClientInput &input)
{
    if (input.name.trimmed().isEmpty() || input.email.trimmed().isEmpty() || input.phone.trimmed().isEmpty())
        return kClientRefused;
    return std::nullopt;
}

std::optional<QString> addressOf(const ClientInput &input)
{
    const QString address = input.address.trimmed();
    if (address.isEmpty())
        return std::nullopt;
    return address;
}

Client editedClient(const Client &client, const ClientInput &input)
{
    Client edited = client.copyWith({.name = input.name.trimmed(),
                                     .email = input.email.trimmed(),
                                     .phone = input.phone.trimmed(),
                                     .address = addressOf(input)});
    // An emptied address is cleared in a step of its own, so the result does not depend on how
    // copyWith treats an empty optional.
    if (!addressOf(input))
        edited = edited.withoutAddress();
    return edited;
}

ClientInput inputOf(const Client &client)
{
    return {client.name, client.email, client.phone, client.address.value_or(QString())};
}

QList<Appointment> clientHistory(const QList<Appointment> &appointments, const QString &clientId)
{
    QList<Appointment> history;
    std::copy_if(appointments.cbegin(), appointments.cend(), std::back_inserter(history),
                 [&clientId](const Appointment &appointment) { return appointment.clientId == clientId; });
    // Sorted here, so the input may come in any order; appointments with equal dates keep the
    // order they had.
    std::stable_sort(history.begin(), history.end(),
                     [](const Appointment &a, const Appointment &b) { return a.date > b.date; });
    return history;
}

QString formatDateTime(const QDateTime &dateTime)
{
    return dateTime.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s);
}

QString formatDay(const QDateTime &dateTime)
{
    // Not converted to local time, unlike formatDateTime: 23:30 UTC on 7 March stays "2025-03-07"
    // here, while formatDateTime on a clock one hour ahead shows "2025-03-08 00:30".
    return dateTime.toString(u"yyyy-MM-dd"_s);
}

} // namespace tarvio::sales_forms
