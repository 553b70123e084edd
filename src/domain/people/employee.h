#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvio {

class DocumentSnapshot;

// One users/{uid} document as the people pages read it; never written back.
struct Employee {
    QString userId;
    QString name;
    QString surname;
    QString email;
    std::optional<QString> photoUrl;
    std::optional<QString> roleId;
    std::optional<QString> phone;
    std::optional<QString> street;
    std::optional<QString> streetNumber;
    std::optional<QString> zipCode;
    std::optional<QString> city;
    std::optional<QString> province;
    std::optional<QString> birthDate;
    std::optional<QString> licenseType;
    std::optional<bool> hasDriverLicense;
    std::optional<bool> hasCar;
    QStringList certificates;
    QStringList groups;
    QMap<QString, QDateTime> certificateRenewals;
    QMap<QString, QDateTime> certificateIssueDates;
    QMap<QString, int> certificateValidityYears;
    QMap<QString, QString> certificatePhotos;
    bool profileCompleted = false;
    QStringList missingProfileFields;
    std::optional<QDateTime> createdAt;
    int servicesCompleted = 0;

    // Name and surname joined by a blank, without blanks at either end.
    QString fullName() const;

    // A missing document or missing fields give empty values. Throws BackendError(InvalidArgument)
    // when a text, flag or the missingProfileFields list holds a value of another type; the
    // certificate fields, createdAt and servicesCompleted drop what they cannot read.
    static Employee fromSnapshot(const DocumentSnapshot &snapshot);
};

} // namespace tarvio
