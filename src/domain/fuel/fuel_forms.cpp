/*
 * Checks what was typed into the new-entry and new-card forms and builds the records to save.
 * Number fields stay text until needed, and both the checks and toEntry() read them through
 * readNumber(), so the value checked is the value stored. Each check returns the message to show,
 * or nullopt when the field passes. Building a record does not check it, so isValid() must come
 * first.
 */
#include "domain/fuel/fuel_forms.h"

#include "protocol/fuel_bounds.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// Text made only of spaces counts as blank; other text is kept without its outer spaces.
std::optional<QString> blankAsNull(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

// A blank field reads as 0 and passes, which is what leaves kilometres and tolls optional.
std::optional<QString> refuseNegative(const QString &text, const QString &message)
{
    return FuelEntryForm::readNumber(text) < 0 ? std::optional(message) : std::nullopt;
}

// "Al massimo 2.000 litri": the bound as the Italian user writes numbers.
std::optional<QString> refuseAbove(const QString &text, double max, const QString &unit)
{
    // The bound itself is allowed: with a maximum of 2000, 2000 passes and 2000,5 is refused.
    if (FuelEntryForm::readNumber(text) <= max)
        return std::nullopt;
    return u"Al massimo "_s % QLocale(QLocale::Italian, QLocale::Italy).toString(max, 'f', 0) % u' ' % unit;
}

} // namespace

// The label is for display; the lower-case value is the form's fuelType, whose starting value
// "diesel" is one of these.
const QList<FuelChoice> &FuelEntryForm::fuelTypes()
{
    static const QList<FuelChoice> types{
        {u"Benzina"_s, u"benzina"_s}, {u"Diesel"_s, u"diesel"_s},       {u"GPL"_s, u"gpl"_s},
        {u"Metano"_s, u"metano"_s},   {u"Elettrico"_s, u"elettrico"_s},
    };
    return types;
}

const QStringList &FuelEntryForm::regions()
{
    static const QStringList names{
        u"Abruzzo"_s,  u"Basilicata"_s, u"Calabria"_s, u"Campania"_s, u"Emilia-Romagna"_s,
        u"Friuli Venezia Giulia"_s, u"Lazio"_s, u"Liguria"_s, u"Lombardia"_s, u"Marche"_s,
        u"Molise"_s, u"Piemonte"_s, u"Puglia"_s, u"Sardegna"_s, u"Sicilia"_s, u"Toscana"_s,
        u"Trentino-Alto Adige/Sudtirol"_s, u"Umbria"_s, u"Vallee d'Aoste"_s, u"Veneto"_s,
    };
    return names;
}

// " 1,75 " is trimmed, becomes "1.75" and gives 1.75. Grouped thousands are not understood:
// "1.234,5" turns into "1.234.5", which is no number, so the result is 0.
double FuelEntryForm::readNumber(const QString &text)
{
    QString normalized = text.trimmed();
    normalized.replace(u',', u'.');
    bool ok = false;
    const double value = normalized.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

std::optional<QString> FuelEntryForm::regionError() const
{
    return region.isEmpty() ? std::optional(u"Seleziona una regione"_s) : std::nullopt;
}

std::optional<QString> FuelEntryForm::litersError() const
{
    // Blank, unreadable, zero and negative text all get this message, since the first two read as
    // 0.
    if (readNumber(litersText) <= 0)
        return u"Inserisci litri"_s;
    return refuseAbove(litersText, fuel_bounds::kMaxLiters, u"litri"_s);
}

std::optional<QString> FuelEntryForm::priceError() const
{
    if (readNumber(priceText) <= 0)
        return u"Inserisci il prezzo"_s;
    return refuseAbove(priceText, fuel_bounds::kMaxPricePerLiter, u"€ al litro"_s);
}

std::optional<QString> FuelEntryForm::kmError() const
{
    // Zero is allowed here, unlike litres and price. The lower bound is tested first, so one
    // message at most comes back.
    if (std::optional<QString> negative = refuseNegative(kmText, u"I km non possono essere negativi"_s))
        return negative;
    return refuseAbove(kmText, fuel_bounds::kMaxDistanceKm, u"km"_s);
}

std::optional<QString> FuelEntryForm::tollError() const
{
    if (std::optional<QString> negative = refuseNegative(tollText, u"I pedaggi non possono essere negativi"_s))
        return negative;
    return refuseAbove(tollText, fuel_bounds::kMaxTollCost, u"€ di pedaggi"_s);
}

bool FuelEntryForm::isValid() const
{
    return !regionError() && !litersError() && !priceError() && !kmError() && !tollError();
}

// Copies the form into a record; the id is left as FuelEntry starts it.
FuelEntry FuelEntryForm::toEntry(const std::optional<QString> &createdBy) const
{
    FuelEntry entry;
    entry.date = date;
    entry.fuelType = fuelType;
    entry.liters = readNumber(litersText);
    entry.pricePerLiter = readNumber(priceText);
    entry.distanceKm = readNumber(kmText);
    entry.tollCost = readNumber(tollText);
    // Tolls are part of the total: 40 litres at 1,75 plus 5 of tolls gives 70 + 5 = 75.
    entry.totalCost = entry.liters * entry.pricePerLiter + entry.tollCost;
    entry.region = region;
    entry.fuelReceiptUrl = fuelReceiptUrl;
    entry.fuelReceiptNumber = blankAsNull(fuelReceiptNumber);
    entry.tollReceiptUrl = tollReceiptUrl;
    entry.tollReceiptNumber = blankAsNull(tollReceiptNumber);
    entry.cardId = cardId;
    entry.notes = blankAsNull(notes);
    entry.createdBy = createdBy;
    return entry;
}

std::optional<QString> FuelCardForm::nameError() const
{
    return name.trimmed().isEmpty() ? std::optional(u"Inserisci un nome"_s) : std::nullopt;
}

// Only the characters 0 to 9 count, not digits of other scripts. Nothing is trimmed, so a space
// makes "1234 " five long and refused.
std::optional<QString> FuelCardForm::last4Error() const
{
    const bool digits = std::all_of(last4.cbegin(), last4.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    // The length test is needed too: all_of() is true for an empty text.
    return last4.size() == 4 && digits ? std::nullopt : std::optional(u"Inserisci 4 cifre"_s);
}

// A blank issuer is saved as "Generica". The four digits go in as typed, since last4Error() admits
// no spaces.
FuelCard FuelCardForm::toCard() const
{
    FuelCard card;
    card.name = name.trimmed();
    const QString trimmedIssuer = issuer.trimmed();
    card.issuer = trimmedIssuer.isEmpty() ? u"Generica"_s : trimmedIssuer;
    card.last4 = last4;
    card.active = active;
    return card;
}

QString cardChoiceLabel(const FuelCard &card)
{
    return card.name % u" ("_s % card.last4 % u")"_s;
}

} // namespace tarvio
