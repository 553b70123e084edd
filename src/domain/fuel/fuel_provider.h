#pragma once

#include "backend/documents.h"
#include "domain/company/company_live_list.h"
#include "domain/fuel/fuel_prices.h"
#include "domain/fuel/fuel_records.h"
#include "domain/fuel/fuel_service.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>

namespace tarvio {

class Backend;

// One line of the daily analysis: the entries of one local day and one fuel type.
struct FuelDailyStat {
    QDateTime day;
    // As the group's first (newest) entry writes it.
    QString fuelType;
    // What a litre cost: the fuel paid (the totals less the tolls) over the litres; 0 without litres.
    double avgPrice = 0;
    double liters = 0;
    double km = 0;
    double tolls = 0;
    double total = 0;
    // The part of `total` paid for fuel.
    double fuelCost = 0;
};

namespace fuel_schedule {

inline constexpr int kMorningHour = 9;
inline constexpr int kAfternoonHour = 14;

// "2026-03-05T09:00:00.000": the day's 09:00 slot until 13:59, its 14:00 slot from then on.
QString priceSlotId(const QDateTime &time);
// The next local time at `hour`:00 strictly after `now`, by calendar date, so a day of 23 or 25
// hours does not shift it.
QDateTime nextRefresh(const QDateTime &now, int hour);

} // namespace fuel_schedule

// Grouped by local day and lower-case fuel type, newest day first.
QList<FuelDailyStat> dailyStats(const QList<FuelEntry> &entries);

// The state of the fuel page: the company's entries and cards followed live, the saves, the
// daily figures, and the regional average prices, loaded when the page opens and again at 09:00
// and 14:00 while it stays open. Owned by the page; nothing of it outlives the page.
class FuelProvider : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    enum class PriceOrigin {
        None,     // nothing loaded
        Live,     // the last load succeeded
        Stale,    // the last reload failed; the prices are those of an earlier load
        Recorded, // the service is switched off: the copy recorded with the program
    };

    // Without a price service one is made from the settings; without a clock the device's is used.
    explicit FuelProvider(Backend &backend, std::unique_ptr<FuelPriceService> prices = nullptr,
                          Clock clock = {}, QObject *parent = nullptr);
    ~FuelProvider() override;

    bool isLoading() const { return m_entryList->isWaiting() && !m_listError; }
    bool isLoadingPrices() const { return m_isLoadingPrices; }
    // Empty until resolved, and when the user has none.
    QString companyId() const;
    // The last failure of the live lists (a document that does not read, a refused query).
    const std::optional<QString> &listError() const { return m_listError; }

    const QList<FuelEntry> &entries() const { return m_entries; }
    const QList<FuelCard> &cards() const { return m_cards; }
    QList<FuelDailyStat> dailyStats() const { return tarvio::dailyStats(m_entries); }

    std::optional<double> averagePriceForRegion(const std::optional<QString> &region, const QString &fuelType) const;
    PriceOrigin priceOrigin() const { return m_priceOrigin; }
    const std::optional<QString> &lastPriceError() const { return m_lastPriceError; }
    // The slot of the prices held ("" when none).
    const QString &lastSlotLoaded() const { return m_lastSlot; }

    // Without a company they do nothing; backend failures are thrown.
    QCoro::Task<void> addOrUpdateEntry(FuelEntry entry);
    QCoro::Task<void> addOrUpdateCard(FuelCard card);
    QCoro::Task<void> toggleCard(QString cardId, bool active);

    // When the pending refresh timers are due, soonest first.
    QList<QDateTime> pendingRefreshTimes() const;
    // What a refresh timer does when it fires: a forced load (nothing while one runs), and the
    // timers set again.
    void runRefreshTimer();
    QCoro::Task<void> loadRegionalPrices(bool force = false);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> start();
    void followLists();
    std::optional<QString> listFailure() const;
    void schedulePriceUpdates();
    void takePrices(const QList<RegionalFuelPrice> &rows, const QString &slot, PriceOrigin origin);

    FuelService m_service;
    std::unique_ptr<FuelPriceService> m_prices;
    Clock m_clock;

    // The company's lists; an unreadable document is kept as a row, so that it shows as the
    // lists' failure instead of vanishing.
    CompanyLiveList<FuelEntry> *m_entryList;
    CompanyLiveList<FuelCard> *m_cardList;
    bool m_isLoadingPrices = false;
    std::optional<QString> m_listError;
    QList<FuelEntry> m_entries;
    QList<FuelCard> m_cards;
    QHash<QString, RegionalFuelPrice> m_regionalPrices;
    QString m_lastSlot;
    PriceOrigin m_priceOrigin = PriceOrigin::None;
    std::optional<QString> m_lastPriceError;

    struct PendingRefresh {
        QDateTime due;
        QTimer *timer;
    };
    QList<PendingRefresh> m_refreshTimers;
};

} // namespace tarvio
