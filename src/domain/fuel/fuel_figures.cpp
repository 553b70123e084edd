/*
 * Turns fuel entries, daily statistics and regional prices into the Italian texts of the dashboard
 * and the entries tab. The number and date helpers use a fixed Italian locale, so the machine's
 * language has no effect. The dashboard sums all entries, adds the price card and lists a limited
 * number of days; an entry row is built from one entry alone. Nothing is kept between calls except
 * the locales.
 */
#include "domain/fuel/fuel_figures.h"

#include <QLocale>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace fuel_format {

QString money(double amount)
{
    static const QLocale italian(QLocale::Italian, QLocale::Italy);
    return italian.toString(amount, 'f', 2) % u"\u00a0€"_s;
}

// Rounds to three decimals: 1.7894 becomes "1,789" before the unit.
QString perLitre(double price)
{
    static const QLocale italian(QLocale::Italian, QLocale::Italy);
    return italian.toString(price, 'f', 3) % u"\u00a0€/L"_s;
}

// Rounds rather than cuts: 12345.6 becomes "12.346". The unit is left to the caller.
QString kilometres(double km)
{
    static const QLocale italian(QLocale::Italian, QLocale::Italy);
    return italian.toString(km, 'f', 0);
}

QString litres(double litres)
{
    static const QLocale italian(QLocale::Italian, QLocale::Italy);
    return italian.toString(litres, 'f', 1);
}

// The day is taken after conversion to local time: 23:30 UTC on 2 March reads "3 mar" on a machine
// one hour ahead.
QString shortDay(const QDateTime &time)
{
    static const QLocale italian(QLocale::Italian, QLocale::Italy);
    return italian.toString(time.toLocalTime().date(), u"d MMM"_s);
}

QString mediumDate(const QDateTime &time)
{
    static const QLocale italian(QLocale::Italian, QLocale::Italy);
    return italian.toString(time.toLocalTime().date(), u"d MMM yyyy"_s);
}

} // namespace fuel_format

namespace {

// Builds the regional price card in steps: a general label and "Non disponibile" first, then
// whatever the provider can replace. The note depends on the origin of the prices, not on whether
// a price was found.
FuelDashboardFigures::Kpi priceCard(const FuelProvider &provider)
{
    const QList<FuelEntry> &entries = provider.entries();
    // The first entry with a non-empty region decides both region and fuel type, so the order of
    // the provider's entries matters. Entries without a region are passed over.
    const auto withRegion = std::find_if(entries.begin(), entries.end(), [](const FuelEntry &entry) {
        return entry.region && !entry.region->isEmpty();
    });
    FuelDashboardFigures::Kpi card{u"Prezzo medio regionale"_s, u"Non disponibile"_s,
                                   FuelDashboardFigures::Icon::PriceChange, {}};
    if (withRegion != entries.end())
        card.label = u"Prezzo medio "_s % withRegion->fuelType % u" - "_s % *withRegion->region;
    // Returns before the note is set, so nothing is said about the origin of prices while new ones
    // are being read.
    if (provider.isLoadingPrices()) {
        card.value = u"Caricamento..."_s;
        return card;
    }
    if (withRegion != entries.end()) {
        // With no average for this region and fuel, the value stays "Non disponibile".
        if (const std::optional<double> price =
                provider.averagePriceForRegion(withRegion->region, withRegion->fuelType))
            card.value = fuel_format::perLitre(*price);
    }
    switch (provider.priceOrigin()) {
    case FuelProvider::PriceOrigin::Recorded:
        card.note = u"Prezzi registrati il "_s % FuelPriceService::recordedOn()
                  % u" (servizio dei prezzi disattivato)"_s;
        break;
    case FuelProvider::PriceOrigin::Stale:
        card.note = u"Aggiornamento non riuscito: prezzi dell'ultima lettura riuscita"_s;
        break;
    case FuelProvider::PriceOrigin::None:
        // Without an error there is nothing to explain, and the note stays empty.
        if (provider.lastPriceError())
            card.note = u"Prezzi non letti: "_s % *provider.lastPriceError();
        break;
    // Fresh prices need no note.
    case FuelProvider::PriceOrigin::Live:
        break;
    }
    return card;
}

} // namespace

FuelDashboardFigures FuelDashboardFigures::from(const FuelProvider &provider)
{
    double total = 0;
    double km = 0;
    double tolls = 0;
    // The cards cover every entry, while the day list below is cut short. With no entries the sums
    // stay 0 and show as "0,00 €".
    for (const FuelEntry &entry : provider.entries()) {
        total += entry.totalCost;
        km += entry.distanceKm;
        tolls += entry.tollCost;
    }
    FuelDashboardFigures figures;
    figures.kpis = {
        {u"Costo totale carburante"_s, fuel_format::money(total), Icon::FuelPump, {}},
        {u"Totale rimborsi emessi"_s, fuel_format::money(total), Icon::Receipt, {}},
        {u"Km registrati"_s, fuel_format::kilometres(km) % u" km"_s, Icon::Route, {}},
        {u"Pedaggi"_s, fuel_format::money(tolls), Icon::Car, {}},
        priceCard(provider),
    };
    const QList<FuelDailyStat> stats = provider.dailyStats();
    // Takes the first kMaxDays statistics in the provider's order: 14 give ten rows, 3 give three.
    // The type is named because size() and kMaxDays differ in theirs.
    for (qsizetype i = 0; i < std::min<qsizetype>(stats.size(), kMaxDays); ++i) {
        const FuelDailyStat &stat = stats.at(i);
        figures.days.append({
            fuel_format::shortDay(stat.day) % u" - "_s % stat.fuelType,
            u"Prezzo medio: "_s % fuel_format::perLitre(stat.avgPrice) % u" - Litri: "_s % fuel_format::litres(stat.liters)
                % u"\nKm: "_s % fuel_format::kilometres(stat.km) % u" - Pedaggi: "_s % fuel_format::money(stat.tolls),
            fuel_format::money(stat.total),
        });
    }
    return figures;
}

FuelEntryRow FuelEntryRow::from(const FuelEntry &entry)
{
    // A null region and an empty one both show as "-", which keeps the line's layout the same.
    const QString region = entry.region && !entry.region->isEmpty() ? *entry.region : u"-"_s;
    return {
        entry.fuelType % u" - "_s % fuel_format::shortDay(entry.date),
        u"Regione: "_s % region % u"\nLitri: "_s % fuel_format::litres(entry.liters) % u" - Prezzo/L: "_s
            % fuel_format::perLitre(entry.pricePerLiter) % u"\nKm: "_s % fuel_format::kilometres(entry.distanceKm)
            % u" - Pedaggi: "_s % fuel_format::money(entry.tollCost),
        fuel_format::money(entry.totalCost),
    };
}

} // namespace tarvio
