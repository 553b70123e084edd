#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tarvio {

// The checks and texts of the warehouse tab's two dialogs, without their widgets.
namespace warehouse_checks {

inline const QString kNoProducts = QStringLiteral("Aggiungi prima un prodotto.");
inline const QString kChooseProductAndQuantity = QStringLiteral("Seleziona un prodotto e inserisci una quantità.");
inline const QString kAboveStock = QStringLiteral("Quantità richiesta superiore alla giacenza.");
inline const QString kNoAppointment = QStringLiteral("Nessuno");
inline const QString kMovementTooLarge = QStringLiteral("Al massimo 1.000.000 pezzi per movimento.");

// Adding stock needs a product and at least 1 piece, at most kMaxStockPieces at once.
std::optional<QString> additionRefusal(bool hasProduct, int quantity);
// Delivering also needs the stock that the dialog shows for the product.
std::optional<QString> deliveryRefusal(bool hasProduct, int quantity, qint64 shownStock);

// The refusal of a movement that would take `product` below zero: "Giacenza insufficiente per
// Crema: disponibili 3 pezzi." (the name as stored).
QString insufficientStockText(const QString &productName, qint64 stock);

// The notes as stored: trimmed, none when only blanks remain.
std::optional<QString> storedNotes(const QString &typed);

// "Crema (disp. 12)".
QString deliverableProductLabel(const QString &name, qint64 stock);
// "2025-03-07 09:05 - Rossi Srl".
QString appointmentChoiceLabel(const QDateTime &date, const QString &clientName);
// "Esaurito" below 1 piece, else "Disponibile".
bool isSoldOut(qint64 stock);
QString stockStateText(qint64 stock);

} // namespace warehouse_checks

} // namespace tarvio
