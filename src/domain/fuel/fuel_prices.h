#pragma once

#include "platform/text_fetcher.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

namespace tarvio {

// One row of the regional average prices, in the page's own unit.
struct RegionalFuelPrice {
    // As the page writes it, trimmed.
    QString region;
    double petrol = 0;
    double diesel = 0;
    double lpg = 0;
    double methane = 0;

    bool operator==(const RegionalFuelPrice &) const = default;
};

namespace fuel_prices {

inline constexpr int kMaxRegionLinks = 30;

// A price cell as a number: "." are thousands separators, "," the decimal comma; 0 when it
// does not read as a finite number.
double parsePrice(QStringView cell);
// Every table row of exactly five plain cells, in page order; rows with a blank region are left out.
QList<RegionalFuelPrice> parsePrices(const QString &html);
// The links to regional pages, resolved against `base`, each address once, in page order.
QList<QUrl> findRegionLinks(const QString &html, const QUrl &base);
// The links that may be followed: on the overview page's own host over HTTPS, at most kMaxRegionLinks.
QList<QUrl> followableLinks(const QList<QUrl> &links, const QUrl &overview);
// One row per region (by regionKey): the first occurrence keeps its place, the last its prices.
QList<RegionalFuelPrice> mergeByRegion(const QList<RegionalFuelPrice> &rows);
// How region names are compared: entities decoded, accents folded, case and punctuation
// ignored, and the bilingual names of two regions taken as the Italian one.
QString regionKey(const QString &name);

} // namespace fuel_prices

// Where the prices are read: the host from the `[fuel] pricesHost` setting (or
// TARVIO_FUEL_PRICESHOST), the ministry's host by default; "none" or empty switches it off.
struct FuelPriceSettings {
    static const QString kPublicHost;
    static const QString kOverviewPath;

    QString host;

    static FuelPriceSettings fromSettings();
    bool isSwitchedOff() const { return host.isEmpty(); }
    QUrl overviewUrl() const;
};

// Reads the regional average fuel prices from the ministry's public page: the overview's table,
// or, when it has none, the tables of the regional pages it links.
class FuelPriceService : public QObject {
    Q_OBJECT
public:
    FuelPriceService(FuelPriceSettings settings, TextFetcher::Limits limits = {}, QObject *parent = nullptr);

    const FuelPriceSettings &settings() const { return m_settings; }

    // Throws BackendError: FailedPrecondition when switched off, NotFound "Nessun dato di prezzo
    // medio trovato", Unavailable "Impossibile recuperare i prezzi medi (status)", and the
    // fetcher's errors.
    virtual QCoro::Task<QList<RegionalFuelPrice>> fetchRegionalAverages();

    // The copy of the page recorded with the program, shown while the service is switched off.
    static QList<RegionalFuelPrice> recordedAverages();
    static QString recordedOn();

    static const TextFetcher::Headers &requestHeaders();

private:
    QCoro::Task<QList<RegionalFuelPrice>> fetchRegionalPages(QPointer<TextFetcher> fetcher, QList<QUrl> links);

    FuelPriceSettings m_settings;
    TextFetcher *m_fetcher;
};

} // namespace tarvio
