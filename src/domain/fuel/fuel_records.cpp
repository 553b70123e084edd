#include "domain/fuel/fuel_records.h"

#include "protocol/timestamp.h"
#include "protocol/value.h"

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

bool isAbsent(const QVariant &value)
{
    return valueKind(value) == ValueKind::Null;
}

[[noreturn]] void wrongType(const QString &field, const char *expected)
{
    throw FuelFormatError(u"fuel: \"%1\" must be %2"_s.arg(field, QLatin1StringView(expected)).toStdString());
}

std::optional<QString> optionalText(const QVariantMap &data, const QString &field)
{
    const QVariant value = data.value(field);
    if (isAbsent(value))
        return std::nullopt;
    if (valueKind(value) != ValueKind::String)
        wrongType(field, "text or null");
    return value.toString();
}

double number(const QVariantMap &data, const QString &field)
{
    const QVariant value = data.value(field);
    switch (valueKind(value)) {
    case ValueKind::Null:
        return 0;
    case ValueKind::Integer:
        return double(value.toLongLong());
    case ValueKind::Double:
        return value.toDouble();
    default:
        wrongType(field, "a number");
    }
}

std::optional<bool> optionalBool(const QVariantMap &data, const QString &field)
{
    const QVariant value = data.value(field);
    if (isAbsent(value))
        return std::nullopt;
    if (valueKind(value) != ValueKind::Boolean)
        wrongType(field, "true or false");
    return value.toBool();
}

QDateTime dateOrNow(const QVariantMap &data, const QString &field)
{
    const QVariant value = data.value(field);
    if (isAbsent(value))
        return QDateTime::currentDateTime();
    if (valueKind(value) != ValueKind::Timestamp)
        wrongType(field, "a timestamp");
    return value.value<Timestamp>().toDateTime().toLocalTime();
}

QVariant textOrNull(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant::fromValue(nullptr);
}

} // namespace

FuelEntry FuelEntry::fromDoc(const DocumentSnapshot &snapshot)
{
    return fromMap(snapshot.id(), snapshot.exists() ? snapshot.data() : QVariantMap());
}

FuelEntry FuelEntry::fromMap(const QString &id, const QVariantMap &data)
{
    FuelEntry entry;
    entry.id = id;
    entry.date = dateOrNow(data, u"date"_s);
    entry.fuelType = optionalText(data, u"fuelType"_s).value_or(u"diesel"_s).trimmed();
    entry.liters = number(data, u"liters"_s);
    entry.pricePerLiter = number(data, u"pricePerLiter"_s);
    entry.distanceKm = number(data, u"distanceKm"_s);
    entry.tollCost = number(data, u"tollCost"_s);
    entry.totalCost = isAbsent(data.value(u"totalCost"_s))
        ? entry.liters * entry.pricePerLiter + entry.tollCost
        : number(data, u"totalCost"_s);
    entry.region = optionalText(data, u"region"_s);
    entry.fuelReceiptUrl = optionalText(data, u"fuelReceiptUrl"_s);
    entry.fuelReceiptNumber = optionalText(data, u"fuelReceiptNumber"_s);
    entry.tollReceiptUrl = optionalText(data, u"tollReceiptUrl"_s);
    entry.tollReceiptNumber = optionalText(data, u"tollReceiptNumber"_s);
    entry.cardId = optionalText(data, u"cardId"_s);
    entry.notes = optionalText(data, u"notes"_s);
    entry.createdBy = optionalText(data, u"createdBy"_s);
    return entry;
}

QVariantMap FuelEntry::toJson() const
{
    return {
        {u"date"_s, QVariant::fromValue(Timestamp::fromDateTime(date))},
        {u"fuelType"_s, fuelType},
        {u"liters"_s, liters},
        {u"pricePerLiter"_s, pricePerLiter},
        {u"distanceKm"_s, distanceKm},
        {u"tollCost"_s, tollCost},
        {u"totalCost"_s, totalCost},
        {u"region"_s, textOrNull(region)},
        {u"fuelReceiptUrl"_s, textOrNull(fuelReceiptUrl)},
        {u"fuelReceiptNumber"_s, textOrNull(fuelReceiptNumber)},
        {u"tollReceiptUrl"_s, textOrNull(tollReceiptUrl)},
        {u"tollReceiptNumber"_s, textOrNull(tollReceiptNumber)},
        {u"cardId"_s, textOrNull(cardId)},
        {u"notes"_s, textOrNull(notes)},
        {u"createdBy"_s, textOrNull(createdBy)},
    };
}

FuelCard FuelCard::fromDoc(const DocumentSnapshot &snapshot)
{
    return fromMap(snapshot.id(), snapshot.exists() ? snapshot.data() : QVariantMap());
}

FuelCard FuelCard::fromMap(const QString &id, const QVariantMap &data)
{
    FuelCard card;
    card.id = id;
    const QString name = optionalText(data, u"name"_s).value_or(QString()).trimmed();
    card.name = name.isEmpty() ? u"Carta carburante"_s : name;
    card.issuer = optionalText(data, u"issuer"_s).value_or(u"Generica"_s).trimmed();
    card.last4 = optionalText(data, u"last4"_s).value_or(QString()).trimmed();
    card.active = optionalBool(data, u"active"_s).value_or(true);
    return card;
}

QVariantMap FuelCard::toJson() const
{
    return {{u"name"_s, name}, {u"issuer"_s, issuer}, {u"last4"_s, last4}, {u"active"_s, active}};
}

} // namespace tarvio
