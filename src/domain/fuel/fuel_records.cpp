/*
 * Converts refuelling entries and fuel cards between stored field maps and plain structs. Reading
 * goes from fromSnapshot() to fromMap(), which fills each gap with a default; writing goes through
 * toJson(), which leaves out the id because that belongs to the document. Entries write absent
 * texts as explicit nulls.
 */
#include "domain/fuel/fuel_records.h"

#include "domain/company/record_fields.h"
#include "protocol/timestamp.h"

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

using record_fields::optionalFlag;
using record_fields::optionalNumber;
using record_fields::optionalText;

double number(const QVariantMap &data, const QString &field)
{
    return optionalNumber(data, field).value_or(0);
}

// Both branches give local time. An entry without a stored date gets a new one on each reading, so
// two readings of the same document can compare unequal.
QDateTime dateOrNow(const QVariantMap &data, const QString &field)
{
    const std::optional<Timestamp> stamp = record_fields::optionalTimestamp(data, field);
    return stamp ? stamp->toDateTime().toLocalTime() : QDateTime::currentDateTime();
}

// The null is a value of its own in the map. Leaving the key out instead would let a merging write
// keep the old text, so a cleared note would come back.
QVariant textOrNull(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant::fromValue(nullptr);
}

} // namespace

FuelEntry FuelEntry::fromSnapshot(const DocumentSnapshot &snapshot)
{
    // An absent document is read as an empty map, which gives an entry of defaults that still
    // carries the snapshot's id.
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
    // Needs the three amounts read above. A stored total wins even when it differs from them;
    // without one, 40 litres at 1.5 plus 10 of tolls give 70.
    entry.totalCost = optionalNumber(data, u"totalCost"_s).value_or(entry.liters * entry.pricePerLiter + entry.tollCost);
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
    // totalCost goes out as the struct holds it; changing liters or pricePerLiter beforehand does
    // not adjust it.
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

FuelCard FuelCard::fromSnapshot(const DocumentSnapshot &snapshot)
{
    return fromMap(snapshot.id(), snapshot.exists() ? snapshot.data() : QVariantMap());
}

FuelCard FuelCard::fromMap(const QString &id, const QVariantMap &data)
{
    FuelCard card;
    card.id = id;
    const QString name = optionalText(data, u"name"_s).value_or(QString()).trimmed();
    // Tested after trimming, so a name of blanks gets the label as well, not just an absent one.
    card.name = name.isEmpty() ? u"Carta carburante"_s : name;
    card.issuer = optionalText(data, u"issuer"_s).value_or(u"Generica"_s).trimmed();
    card.last4 = optionalText(data, u"last4"_s).value_or(QString()).trimmed();
    card.active = optionalFlag(data, u"active"_s).value_or(true);
    return card;
}

QVariantMap FuelCard::toJson() const
{
    return {{u"name"_s, name}, {u"issuer"_s, issuer}, {u"last4"_s, last4}, {u"active"_s, active}};
}

} // namespace tarvio
