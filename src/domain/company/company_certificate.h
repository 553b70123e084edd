#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace tarvio {

// One certificate type of the company's catalogue, as stored in the `certificates` array of the
// company document.
struct CompanyCertificate {
    QString id;
    QString name;
    QString iconKey;
    QString colorHex = QStringLiteral("#2196F3");
    std::optional<int> validityYears;

    // Lenient: absent texts read as "", an absent colour as the standard blue, and a
    // validity that is neither a number nor a whole number written as text reads as none.
    static CompanyCertificate fromMap(const QVariantMap &map);
    QVariantMap toMap() const;

    bool operator==(const CompanyCertificate &other) const = default;
};

} // namespace tarvio
