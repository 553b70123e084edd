#pragma once

#include "backend/documents.h"
#include "domain/company/record_fields.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tarvio {

// One refuelling of the company, from companies/{companyId}/fuel_entries/{id}. The id is the
// document's, empty for an entry never saved.
struct FuelEntry {
    QString id;
    QDateTime date;
    QString fuelType = QStringLiteral("diesel");
    double liters = 0;
    double pricePerLiter = 0;
    double distanceKm = 0;
    double tollCost = 0;
    double totalCost = 0;
    std::optional<QString> region;
    std::optional<QString> fuelReceiptUrl;
    std::optional<QString> fuelReceiptNumber;
    std::optional<QString> tollReceiptUrl;
    std::optional<QString> tollReceiptNumber;
    std::optional<QString> cardId;
    std::optional<QString> notes;
    std::optional<QString> createdBy;

    // Missing fields take their defaults (a missing date is the time of reading, a missing total
    // liters × price + tolls); a field of the wrong type throws FieldTypeError.
    static FuelEntry fromSnapshot(const DocumentSnapshot &snapshot);
    static FuelEntry fromMap(const QString &id, const QVariantMap &data);
    // All fifteen fields, absent texts as null; not the id.
    QVariantMap toJson() const;

    bool operator==(const FuelEntry &) const = default;
};

// One fuel card of the company, from companies/{companyId}/fuel_cards/{id}.
struct FuelCard {
    QString id;
    QString name = QStringLiteral("Carta carburante");
    QString issuer = QStringLiteral("Generica");
    QString last4;
    bool active = true;

    static FuelCard fromSnapshot(const DocumentSnapshot &snapshot);
    static FuelCard fromMap(const QString &id, const QVariantMap &data);
    QVariantMap toJson() const;

    bool operator==(const FuelCard &) const = default;
};

namespace fuel_collections {
inline const QString kEntries = QStringLiteral("fuel_entries");
inline const QString kCards = QStringLiteral("fuel_cards");
inline const QString kFuelReceipts = QStringLiteral("fuel-receipts");
inline const QString kTollReceipts = QStringLiteral("toll-receipts");
} // namespace fuel_collections

} // namespace tarvio
