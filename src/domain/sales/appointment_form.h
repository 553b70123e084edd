#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tarvio {

// A quantity field's text as a whole number: an optional sign, blanks around it ignored;
// anything else, or a number beyond the range of a stock, counts as 0.
int parseQuantityText(const QString &text);

// "Nuovo appuntamento" refuses to open without a client or a product to choose.
std::optional<QString> appointmentFormOpenRefusal(bool hasClients, bool hasProducts);

// The earliest and latest day the form's date picker offers, a year back and two ahead of now,
// and the day it opens on: the form's own, moved inside that range.
struct AppointmentDateRange {
    QDate first;
    QDate last;
    QDate opening(const QDate &formDate) const;
};
AppointmentDateRange appointmentDateRange(const QDateTime &now);

// The chosen day at the chosen hour and minute, local time, with zero seconds.
QDateTime appointmentDateTime(const QDate &day, const QTime &time);

// One product row of the appointment form. An empty product id is a row without a product.
struct AppointmentFormRow {
    QString productId;
    int quantity = 1;
};

// What the appointment form holds while it is open, without its widgets: the chosen client, the
// date and time, the notes and the product rows, and the checks of a save.
class AppointmentForm {
public:
    struct Line {
        QString productId;
        int quantity = 0;
    };

    QString clientId;
    QDateTime date;
    QString notes;
    QList<AppointmentFormRow> rows;

    // Rows can be removed only while there is more than one.
    bool canRemoveRows() const { return rows.size() > 1; }
    void removeRow(qsizetype index);
    void addRow(const QString &productId);
    void setQuantityText(qsizetype index, const QString &text);

    // The rows that make delivered lines, in order: those with a product and at least 1 piece.
    QList<Line> deliveredLines() const;
    // Why a save with the client as found now cannot go ahead, or none.
    std::optional<QString> saveRefusal(bool clientStillExists) const;
    QString trimmedNotes() const { return notes.trimmed(); }
};

namespace appointment_form_texts {
inline const QString kNoClients = QStringLiteral("Aggiungi almeno un cliente.");
inline const QString kNoProducts = QStringLiteral("Aggiungi almeno un prodotto campione.");
inline const QString kNoValidLine = QStringLiteral("Aggiungi almeno un prodotto con quantità valida.");
inline const QString kClientGone =
    QStringLiteral("Il cliente scelto non esiste più: scegline un altro.");
} // namespace appointment_form_texts

} // namespace tarvio
