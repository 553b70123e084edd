/*
 * Builds sample session documents purely from their arguments, so repeated calls give equal data
 * and runs stay comparable. Remainders of the index or employee number spread the values over
 * users, sites, durations and times.
 */
#include "work_sessions.h"

#include "protocol/geo_point.h"
#include "protocol/timestamp.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace tarvio::bench {

namespace {
constexpr qint64 kFirstStart = 1'700'000'000'000'000;
constexpr qint64 kMinute = 60'000'000;
} // namespace

// `users` must not be zero. Starts lie 17 minutes apart and sessions last 30 to 479 minutes, so
// they overlap; session 452 lasts 30 + 2 = 32 minutes.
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
    // Zero padding makes text order follow number order: 42 gives "s0000042". This holds up to
    // 9999999, as longer numbers are not cut.
    return collection % u"/s" % QString::number(i).rightJustified(7, u'0');
}

QVariantMap exportedSession(const QString &companyId, QDate day, int employee)
{
    const auto stamp = [](const QDateTime &time) { return QVariant::fromValue(Timestamp::fromDateTime(time)); };
    // Employee 47 starts at 08:17 and works 450 + 47 = 497 minutes, until 16:34; the UTC fields,
    // an hour earlier, say 07:17 and 15:34.
    const QDateTime start(day, QTime(8, employee % 30), QTimeZone::utc());
    const QDateTime end = start.addSecs(60 * (450 + employee % 60));
    return {{u"companyId"_s, companyId},
            {u"userId"_s, QString(u"e"_s + QString::number(employee))},
            {u"userName"_s, QString(u"Dipendente "_s + QString::number(employee))},
            {u"status"_s, u"completed"_s},
            {u"startTimestampUtc"_s, stamp(start.addSecs(-3600))},
            {u"endTimestampUtc"_s, stamp(end.addSecs(-3600))},
            {u"startTimestampLocal"_s, stamp(start)},
            {u"endTimestampLocal"_s, stamp(end)},
            {u"timezoneOffsetMinutes"_s, qint64(60)}};
}

} // namespace tarvio::bench
