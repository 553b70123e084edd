#pragma once

#include "domain/fuel/fuel_provider.h"

#include <QList>
#include <QString>

namespace tarvio {

namespace fuel_format {
// "1.234,50 €": two decimals, "," and "." as in Italian, the sign after a no-break space.
QString money(double amount);
// A price per litre to the tenth of a cent, as pumps show it: "1,789 €/L".
QString perLitre(double price);
// "12.345": whole kilometres, grouped as in Italian.
QString kilometres(double km);
// "45,5": litres to one decimal, "," as in Italian.
QString litres(double litres);
// "3 mar" and "3 mar 2025".
QString shortDay(const QDateTime &time);
QString mediumDate(const QDateTime &time);
} // namespace fuel_format

// What the dashboard shows, worked out from the holder at each redraw.
struct FuelDashboardFigures {
    enum class Icon { FuelPump, Receipt, Route, Car, PriceChange };
    struct Kpi {
        QString label;
        QString value;
        Icon icon;
        // Under the value, only on the price card: where the prices come from when they are not fresh.
        QString note;
    };
    struct Day {
        QString title;
        QString subtitle;
        QString total;
    };

    QList<Kpi> kpis;
    QList<Day> days;

    static constexpr int kMaxDays = 10;
    static FuelDashboardFigures from(const FuelProvider &provider);
};

// The texts of one row of the entries tab.
struct FuelEntryRow {
    QString title;
    QString subtitle;
    QString total;

    static FuelEntryRow from(const FuelEntry &entry);
};

} // namespace tarvio
