/*
 * Holds the state behind a fuel page: copies of two live lists, the saves, the daily sums and a
 * table of regional prices. Construction only queues the start; once the entry list knows its
 * company, the card list follows the same one, prices are loaded and two daily timers are set.
 * List changes pass through followLists and new prices through takePrices, and listeners hear of
 * both by changed(). The object may be destroyed during an await, so coroutines that use members
 * afterwards test a QPointer first.
 */
#include "domain/fuel/fuel_provider.h"

#include "backend/backend.h"
#include "domain/company/user_message.h"
#include "domain/fuel/logging.h"
#include "protocol/backend_error.h"

#include <QPointer>

#include <algorithm>
#include <numeric>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace fuel_schedule {

// Hours before 09:00 count for the morning slot of the same day too: a load at 07:30 and one at
// 10:00 share a slot, so the second is skipped unless it is forced.
QString priceSlotId(const QDateTime &time)
{
    const QDateTime local = time.toLocalTime();
    const int hour = local.time().hour() >= kAfternoonHour ? kAfternoonHour : kMorningHour;
    return QDateTime(local.date(), QTime(hour, 0)).toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s);
}

QDateTime nextRefresh(const QDateTime &now, int hour)
{
    const QDateTime local = now.toLocalTime();
    const QDateTime today(local.date(), QTime(hour, 0));
    // At exactly 09:00 the answer for hour 9 is tomorrow. Were it today, a timer firing on the
    // hour would be set again with no wait.
    return today > local ? today : QDateTime(local.date().addDays(1), QTime(hour, 0));
}

} // namespace fuel_schedule

// One pass sums the entries into groups, created in the order they are first met; the groups are
// then sorted by day and their average prices worked out.
QList<FuelDailyStat> dailyStats(const QList<FuelEntry> &entries)
{
    // Keyed by the local day and the lower-case type: the same groups as the day's ISO text and
    // the type, without building a text for every entry. A local midnight costs a time-zone
    // look-up, so each day's is made once, and the sort compares plain day numbers.
    using GroupKey = std::pair<qint64, QString>;
    QList<FuelDailyStat> stats;
    QList<qint64> dayOfStat;
    QHash<GroupKey, qsizetype> groupOf;
    QHash<QString, QString> lowerOf;
    QHash<qint64, QDateTime> midnightOf;
    for (const FuelEntry &entry : entries) {
        // An entry stored in UTC at 23:30 belongs to the next day where local time is an hour
        // ahead. The conversion is left out for dates already in local time.
        const QDate day = entry.date.timeSpec() == Qt::LocalTime ? entry.date.date() : entry.date.toLocalTime().date();
        auto lower = lowerOf.constFind(entry.fuelType);
        if (lower == lowerOf.cend())
            lower = lowerOf.insert(entry.fuelType, entry.fuelType.toLower());
        const GroupKey key{day.toJulianDay(), *lower};
        auto found = groupOf.constFind(key);
        if (found == groupOf.cend()) {
            auto midnight = midnightOf.constFind(key.first);
            if (midnight == midnightOf.cend())
                midnight = midnightOf.insert(key.first, QDateTime(day, QTime(0, 0)));
            // The group is remembered by its index, since a pointer into the list would not
            // survive its growth.
            found = groupOf.insert(key, stats.size());
            stats.append(FuelDailyStat{*midnight, entry.fuelType});
            dayOfStat.append(key.first);
        }
        FuelDailyStat &stat = stats[*found];
        stat.liters += entry.liters;
        stat.km += entry.distanceKm;
        stat.tolls += entry.tollCost;
        // A total that is not finite would spoil the sums of its whole group. Such an entry still
        // adds its litres, distance and tolls, so its litres lower the average: 50 litres for 100
        // with 10 of tolls give 90 / 50 = 1.8, and 10 more litres without a total give 90 / 60 =
        // 1.5.
        if (std::isfinite(entry.totalCost)) {
            stat.total += entry.totalCost;
            stat.fuelCost += entry.totalCost - entry.tollCost;
        }
    }
    QList<qsizetype> order(stats.size());
    std::iota(order.begin(), order.end(), 0);
    // Stable, so the fuel types of one day stay in the order their first entries had.
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return dayOfStat.at(a) > dayOfStat.at(b); });
    QList<FuelDailyStat> sorted;
    sorted.reserve(stats.size());
    for (const qsizetype index : order) {
        FuelDailyStat &stat = stats[index];
        stat.avgPrice = stat.liters == 0 ? 0 : stat.fuelCost / stat.liters;
        // Each index occurs once in the order, so a group can be moved out without being read
        // again.
        sorted.append(std::move(stat));
    }
    return sorted;
}

namespace {

// A save without a company is refused as the back end refuses a write it may not make, so the
// sheets show their usual failure words.
QString companyOrRefusal(const QString &companyId)
{
    // The three saves call this before their first await, so a refused save does not reach the
    // service.
    if (companyId.isEmpty())
        throw BackendError(ErrorCode::FailedPrecondition, u"Nessuna azienda associata al tuo account."_s);
    return companyId;
}

// The live list may have delivered the new record before its save returned.
template<typename Record>
bool holdsId(const QList<Record> &records, const QString &id)
{
    return std::any_of(records.begin(), records.end(), [&](const Record &record) { return record.id == id; });
}

} // namespace

// Both lists are children of the provider and are destroyed with it. A given price service becomes
// the provider's own.
FuelProvider::FuelProvider(Backend &backend, std::unique_ptr<FuelPriceService> prices, Clock clock, QObject *parent)
    : QObject(parent),
      m_service(backend),
      m_prices(prices ? std::move(prices) : std::make_unique<FuelPriceService>(FuelPriceSettings::fromSettings())),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })),
      m_entryList(new CompanyLiveList<FuelEntry>(backend, FuelService::entriesSource(),
                                                 UnreadableDocuments::KeptAsRows, this)),
      m_cardList(new CompanyLiveList<FuelCard>(backend, FuelService::cardsSource(), UnreadableDocuments::KeptAsRows,
                                               this))
{
    // Both lists report to the same slot, which reads the two afresh, so it does not matter which
    // of them answers first.
    connect(m_entryList, &CompanyLiveListBase::changed, this, &FuelProvider::followLists);
    connect(m_cardList, &CompanyLiveListBase::changed, this, &FuelProvider::followLists);
    // Whoever made the holder connects to it first; an answer that needs no backend call would
    // otherwise notify before anybody listens.
    QTimer::singleShot(0, this, [this] { start(); });
}

FuelProvider::~FuelProvider() = default;

// Without a company it ends after the first await: no cards are followed, no prices loaded and no
// timers set.
QCoro::Task<void> FuelProvider::start()
{
    QPointer<FuelProvider> self(this);
    co_await m_entryList->start();
    if (!self || !m_entryList->ownerId())
        co_return;
    m_cardList->startFor(*m_entryList->ownerId());
    // Not awaited: the load runs on by itself, and the timers are set without waiting for the
    // page.
    loadRegionalPrices();
    schedulePriceUpdates();
}

QString FuelProvider::companyId() const
{
    return m_entryList->ownerId().value_or(QString());
}

// A refused list or an unreadable document of either list.
std::optional<QString> FuelProvider::listFailure() const
{
    // A failed list comes before unreadable rows, and entries before cards, as only one message
    // can be shown. The casts give the two list types the common base that the braces need.
    for (const CompanyLiveListBase *list : {static_cast<const CompanyLiveListBase *>(m_entryList),
                                            static_cast<const CompanyLiveListBase *>(m_cardList)}) {
        if (list->state() == CompanyLiveListBase::State::Failed)
            return list->error();
    }
    for (const LiveRow<FuelEntry> &row : m_entryList->rows()) {
        if (!row.record)
            return row.error;
    }
    for (const LiveRow<FuelCard> &row : m_cardList->rows()) {
        if (!row.record)
            return row.error;
    }
    return std::nullopt;
}

// On a failure the lists stay as they were; the page stops waiting and shows it.
void FuelProvider::followLists()
{
    // A failure in either list holds back both copies: while a card does not read, new entries are
    // not taken over either.
    if (const std::optional<QString> failure = listFailure()) {
        // Logged only when the text differs, as this runs on every change of either list and would
        // repeat the same failure.
        if (failure != m_listError)
            qCDebug(lcFuel).noquote() << u"Errore nelle liste carburante: "_s % *failure;
        m_listError = failure;
    } else {
        m_listError.reset();
        // A list that is not Ready leaves the earlier copy, empty at first. Once it is, the whole
        // copy is replaced, including a record that a save had put in front.
        if (m_entryList->state() == CompanyLiveListBase::State::Ready)
            m_entries = m_entryList->records();
        if (m_cardList->state() == CompanyLiveListBase::State::Ready)
            m_cards = m_cardList->records();
    }
    Q_EMIT changed();
}

std::optional<double> FuelProvider::averagePriceForRegion(const std::optional<QString> &region,
                                                          const QString &fuelType) const
{
    if (!region || region->isEmpty())
        return std::nullopt;
    // Looked up by the same key takePrices stores under, so "Valle d'Aosta" finds a row named
    // "VALLE D'AOSTA".
    const auto row = m_regionalPrices.constFind(fuel_prices::regionKey(*region));
    if (row == m_regionalPrices.cend())
        return std::nullopt;
    const QString type = fuelType.toLower();
    // A stored price of 0 is returned as 0; no value means that the region or the fuel type is
    // unknown.
    if (type == u"benzina" || type == u"benzin")
        return row->petrol;
    if (type == u"diesel" || type == u"gasolio")
        return row->diesel;
    if (type == u"gpl")
        return row->lpg;
    if (type == u"metano")
        return row->methane;
    return std::nullopt;
}

QCoro::Task<void> FuelProvider::loadRegionalPrices(bool force)
{
    // Comes before the slot test, so that even a forced call does not start a second load beside a
    // running one.
    if (m_isLoadingPrices)
        co_return;
    // Taken before the request: a load begun at 13:59 and finished at 14:01 counts for the morning
    // slot.
    const QString slot = fuel_schedule::priceSlotId(m_clock());
    if (!force && slot == m_lastSlot)
        co_return;
    if (m_prices->settings().isSwitchedOff()) {
        takePrices(FuelPriceService::recordedAverages(), slot, PriceOrigin::Recorded);
        Q_EMIT changed();
        co_return;
    }
    // Set before the first await, so a call made meanwhile sees it. It has to be cleared on
    // success and on failure, or no later load would get past the first test.
    m_isLoadingPrices = true;
    Q_EMIT changed();
    QPointer<FuelProvider> self(this);
    // Result and failure are kept in locals, so that nothing of the provider is touched until it
    // is known to exist still.
    std::optional<QList<RegionalFuelPrice>> rows;
    std::optional<QString> failure;
    try {
        rows = co_await m_prices->fetchRegionalAverages();
    } catch (const BackendError &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = userMessage(error, OtherErrorWords::Plain);
    }
    if (!self)
        co_return;
    if (rows) {
        takePrices(*rows, slot, PriceOrigin::Live);
    } else {
        // The prices of an earlier load stay: a page that was right this morning is better than none.
        qCDebug(lcFuel).noquote() << u"Prezzi medi non aggiornati: "_s % failure.value_or(QString());
        // The slot is left as it was, so after a failure an unforced call in the same slot may try
        // again.
        m_lastPriceError = failure;
        if (!m_regionalPrices.isEmpty())
            m_priceOrigin = PriceOrigin::Stale;
    }
    m_isLoadingPrices = false;
    Q_EMIT changed();
}

void FuelProvider::takePrices(const QList<RegionalFuelPrice> &rows, const QString &slot, PriceOrigin origin)
{
    // The new table replaces the old one whole: a region missing from it loses its earlier price.
    // Of two rows with the same key the later one wins, as in mergeByRegion.
    QHash<QString, RegionalFuelPrice> prices;
    for (const RegionalFuelPrice &row : rows)
        prices.insert(fuel_prices::regionKey(row.region), row);
    m_regionalPrices = prices;
    m_lastSlot = slot;
    m_priceOrigin = origin;
    m_lastPriceError.reset();
}

void FuelProvider::schedulePriceUpdates()
{
    // The timers are replaced together, so repeated calls do not pile up several for the same
    // hour.
    for (const PendingRefresh &pending : std::as_const(m_refreshTimers))
        delete pending.timer;
    m_refreshTimers.clear();
    const QDateTime now = m_clock();
    for (const int hour : {fuel_schedule::kMorningHour, fuel_schedule::kAfternoonHour}) {
        const QDateTime due = fuel_schedule::nextRefresh(now, hour);
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        // A coarse timer may fire minutes early over a day's wait.
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, &FuelProvider::runRefreshTimer);
        // A day's wait is about 86,400,000 ms and fits an int; the clamp keeps a due time already
        // past at 0 and an extreme one within the range of start().
        timer->start(int(std::clamp<qint64>(now.msecsTo(due), 0, std::numeric_limits<int>::max())));
        m_refreshTimers.append({due, timer});
    }
}

QList<QDateTime> FuelProvider::pendingRefreshTimes() const
{
    QList<QDateTime> times;
    for (const PendingRefresh &pending : m_refreshTimers)
        times.append(pending.due);
    // The timers are kept morning first, but at 10:00 the morning one is due tomorrow and the
    // afternoon one today.
    std::sort(times.begin(), times.end());
    return times;
}

void FuelProvider::runRefreshTimer()
{
    QPointer<FuelProvider> self(this);
    // The pointer is a parameter and not a capture: parameters are copied into the coroutine,
    // while the lambda and its captures are gone once this statement ends, possibly before the
    // load does.
    [](QPointer<FuelProvider> self) -> QCoro::Task<void> {
        try {
            // Forced, because a page opened at 07:30 already holds the 09:00 slot and the timer's
            // load would be skipped.
            co_await self->loadRegionalPrices(true);
        } catch (const std::exception &error) {
            qCDebug(lcFuel) << "Aggiornamento dei prezzi non riuscito:" << error.what();
        }
        // Reached after a failed load too, so one bad answer does not end the daily refreshes.
        if (self)
            self->schedulePriceUpdates();
    }(self);
}

// An entry with an empty id is a new one. The refusal is thrown inside the coroutine, so it
// reaches the caller at the await.
QCoro::Task<void> FuelProvider::addOrUpdateEntry(FuelEntry entry)
{
    const QString companyId = companyOrRefusal(this->companyId());
    QPointer<FuelProvider> self(this);
    const QString id = co_await m_service.upsertEntry(companyId, entry);
    // Only a new entry that the live list has not brought yet is added by hand. An edited one
    // shows when the list delivers it, and adding it here would show it twice.
    if (!self || !entry.id.isEmpty() || id.isEmpty() || holdsId(m_entries, id))
        co_return;
    entry.id = id;
    m_entries.prepend(entry);
    Q_EMIT changed();
}

// Follows the same steps as addOrUpdateEntry, with the cards' own list.
QCoro::Task<void> FuelProvider::addOrUpdateCard(FuelCard card)
{
    const QString companyId = companyOrRefusal(this->companyId());
    QPointer<FuelProvider> self(this);
    const QString id = co_await m_service.upsertCard(companyId, card);
    if (!self || !card.id.isEmpty() || id.isEmpty() || holdsId(m_cards, id))
        co_return;
    card.id = id;
    m_cards.prepend(card);
    Q_EMIT changed();
}

QCoro::Task<void> FuelProvider::toggleCard(QString cardId, bool active)
{
    const QString companyId = companyOrRefusal(this->companyId());
    // Nothing is changed locally, so the card shows its new state when the live list delivers it;
    // with no member used after the await, no QPointer is needed.
    co_await m_service.toggleCard(companyId, cardId, active);
}

} // namespace tarvio
