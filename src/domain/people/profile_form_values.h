#pragma once

#include "domain/company/company_certificate.h"
#include "domain/people/employee.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace tarvio {

// An image picked for upload, with what the picker knew of it.
struct PickedImage {
    QByteArray bytes;
    QString fileName;
    QString contentType;

    // The name ending of the stored object: the picked file's, else the one of its content type.
    QString suffix() const;
};

// One ticked certificate as the form holds it; dates the user has not set are absent.
struct CertificateDetails {
    QString id;
    std::optional<QDate> issueDate;
    std::optional<QDate> renewalDate;
    QString validityText;
};

// Everything the profile save needs of the form: where it runs and what the user entered.
struct ProfileFormValues {
    std::optional<Employee> employee;
    QString companyId;
    std::optional<QString> inviteToken;
    std::optional<QString> lockedGroupId;
    bool inviteMode = false;
    bool needsAccount = false;

    QString name;
    QString surname;
    QString email;
    QString countryCode = QStringLiteral("+39");
    QString phoneNumber;
    QString street;
    QString streetNumber;
    QString zipCode;
    QString city;
    QString province;
    QString birthDate;
    bool hasDriverLicense = false;
    std::optional<QString> licenseType;
    bool hasCar = false;
    QString password;
    QString confirmPassword;

    // Ticked certificates in their order, and the stored photo addresses the form keeps.
    QList<CertificateDetails> certificates;
    QMap<QString, QString> certificatePhotoUrls;
    // The company's catalogue, for the names in messages.
    QList<CompanyCertificate> catalogue;

    // The group the form showed when it opened, and the one chosen now.
    std::optional<QString> shownGroupId;
    std::optional<QString> selectedGroupId;
    // Names of the group choices, for the message about the invitation's group.
    QMap<QString, QString> groupNames;
    std::optional<QString> photoUrl;

    bool isInviteRegistration() const { return inviteToken && !inviteToken->isEmpty(); }
};

} // namespace tarvio
