#include "work_sessions.h"

#include "protocol/geo_point.h"
#include "protocol/timestamp.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace tarvio::bench {

namespace {
constexpr qint64 kFirstStart = 1'700'000'000'000'000;
constexpr qint64 kMinute = 60'000'000;
} // namespace

QVariantMap workSession(int i, int users)
{
    static const QStringList statuses{u"aperta"_s, u"chiusa"_s, u"approvata"_s};
    const qint64 start = kFirstStart + qint64(i) * 17 * kMinute;
    const qint64 minutes = 30 + i % 450;
    return {
        {u"userId"_s, u"u%1"_s.arg(i % users)},
        {u"companyId"_s, u"c%1"_s.arg(i % 7)},
        {u"status"_s, statuses.at(i % statuses.size())},
        {u"startTimestamp"_s, QVariant::fromValue(Timestamp::fromMicros(start))},
        {u"endTimestamp"_s, QVariant::fromValue(Timestamp::fromMicros(start + minutes * kMinute))},
        {u"durationMinutes"_s, minutes},
        {u"siteId"_s, u"cantiere-%1"_s.arg(i % 40)},
        {u"notes"_s, u"Manutenzione impianto, intervento n. %1"_s.arg(i)},
        {u"location"_s, QVariant::fromValue(GeoPoint{45.0 + (i % 100) * 0.01, 9.0 + (i % 70) * 0.01})},
        {u"tags"_s, QVariantList{u"campo"_s, u"squadra%1"_s.arg(i % 5)}},
    };
}

QString sessionPath(const QString &collection, int i)
{
    return collection % u"/s" % QString::number(i).rightJustified(7, u'0');
}

} // namespace tarvio::bench
