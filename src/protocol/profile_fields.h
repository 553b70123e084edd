#pragma once

#include <QList>
#include <QString>

#include <optional>

// The text fields of a person's profile (the users document) with their Italian labels and the
// one length bound every road keeps: the profile form, the own profile page and the server's
// "updateUserProfile", which checks what the others send.
namespace tarvio::profile_fields {

struct TextField {
    QString key;
    QString label;
    qsizetype maxLength;
};

// name, surname, email, phone, street, streetNumber, zipCode, city, province, birthDate.
const QList<TextField> &textFields();
std::optional<TextField> textField(const QString &key);

// "Il campo Città è troppo lungo (al massimo 100 caratteri)."
QString tooLongMessage(const TextField &field);

// The first of `values` (key, text) longer than its field's bound, as tooLongMessage says;
// empty when all fit. Keys without a bound are not looked at.
QString firstTooLong(const QList<std::pair<QString, QString>> &values);

} // namespace tarvio::profile_fields
