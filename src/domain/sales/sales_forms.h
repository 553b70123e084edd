#pragma once

#include "domain/sales/sales_records.h"

#include <QString>

#include <optional>

namespace tarvio {

// What the products and clients tabs decide about what the user typed.
namespace sales_forms {

inline const QString kNewProductRefused = QStringLiteral("Inserisci nome e una quantità maggiore di 0");
inline const QString kEditedProductRefused = QStringLiteral("Inserisci nome e una quantità valida");
inline const QString kClientRefused = QStringLiteral("Compila nome, email e telefono");
inline const QString kStockTooLarge = QStringLiteral("La giacenza è al massimo di 1.000.000 pezzi");

// A whole decimal number with an optional sign, blanks around it ignored; none for anything
// else (a word, "1,5", a number beyond int), so a typing slip is never stored as 0.
std::optional<int> parseQuantity(const QString &text);

struct ProductInput {
    QString name;
    QString description;
    QString quantity;
};

struct ProductValues {
    QString name; // trimmed
    QString description; // trimmed
    int quantity = 0;
};

// A new product needs a name and at least one piece; an edited one a name and no negative
// stock (0 is fine); neither more than kMaxStockPieces. Otherwise the message to show.
std::optional<QString> newProductError(const ProductInput &input);
std::optional<QString> editedProductError(const ProductInput &input);
// The trimmed values of a form that passed its check.
ProductValues productValues(const ProductInput &input);

struct ClientInput {
    QString name;
    QString email;
    QString phone;
    QString address;
};

// Name, e-mail and phone must be there (blanks count as empty); the e-mail's form is not checked.
std::optional<QString> clientError(const ClientInput &input);
// The address a client is given: none for an empty field.
std::optional<QString> addressOf(const ClientInput &input);
// `client` with the form's values; an emptied address field clears the address.
Client editedClient(const Client &client, const ClientInput &input);
// The form's fields for an existing client, an absent address as empty.
ClientInput inputOf(const Client &client);

// The client's appointments, the latest date first.
QList<Appointment> clientHistory(const QList<Appointment> &appointments, const QString &clientId);

// "2025-03-07 09:05", in local time.
QString formatDateTime(const QDateTime &dateTime);
// "2025-03-07", the date as stored.
QString formatDay(const QDateTime &dateTime);

} // namespace sales_forms

} // namespace tarvio
