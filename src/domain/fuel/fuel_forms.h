#pragma once

#include "domain/fuel/fuel_records.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tarvio {

struct FuelChoice {
    QString label;
    QString value;
};

// The values of the new-entry form, its checks and the entry it saves.
struct FuelEntryForm {
    QDateTime date = QDateTime::currentDateTime();
    QString fuelType = QStringLiteral("diesel");
    QString region = QStringLiteral("Abruzzo");
    QString litersText;
    QString priceText;
    QString kmText;
    QString tollText;
    QString fuelReceiptNumber;
    QString tollReceiptNumber;
    QString notes;
    std::optional<QString> fuelReceiptUrl;
    std::optional<QString> tollReceiptUrl;
    std::optional<QString> cardId;

    static const QList<FuelChoice> &fuelTypes();
    static const QStringList &regions();
    // A typed number with "," or "." as decimal mark; 0 when it is not a number.
    static double readNumber(const QString &text);

    std::optional<QString> regionError() const;
    std::optional<QString> litersError() const;
    std::optional<QString> priceError() const;
    std::optional<QString> kmError() const;
    std::optional<QString> tollError() const;
    bool isValid() const;

    // A new entry (no id); blank texts are stored as null.
    FuelEntry toEntry(const std::optional<QString> &createdBy) const;
};

// The values of the new-card dialog.
struct FuelCardForm {
    QString name;
    QString issuer;
    QString last4;
    bool active = true;

    std::optional<QString> nameError() const;
    std::optional<QString> last4Error() const;
    bool isValid() const { return !nameError() && !last4Error(); }
    FuelCard toCard() const;
};

// "Carta Aziendale (1234)": how a card is offered in the entry form.
QString cardChoiceLabel(const FuelCard &card);

} // namespace tarvio
