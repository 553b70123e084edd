#include "domain/worktime/company_time.h"

#include <QTimeZone>

namespace tarvio {

namespace {

const QString kDefaultZoneId = QStringLiteral("Europe/Rome");

} // namespace

TimezoneSnapshot TimezoneSnapshot::at(const QString &zoneId, int fallbackOffsetMinutes,
                                      const QDateTime &instantUtc)
{
    TimezoneSnapshot snapshot;
    snapshot.zoneId = zoneId.isEmpty() ? kDefaultZoneId : zoneId;
    snapshot.offsetMinutes = fallbackOffsetMinutes;
    const QTimeZone zone(snapshot.zoneId.toUtf8());
    if (zone.isValid() && instantUtc.isValid())
        snapshot.offsetMinutes = zone.offsetFromUtc(instantUtc) / 60;
    return snapshot;
}

// The company's calendar fields are put on the device's clock unchanged; on the device's
// spring-forward day an hour of company time has no such place and reads one hour later.
QDateTime TimezoneSnapshot::toLocal(const QDateTime &instantUtc) const
{
    if (!instantUtc.isValid())
        return {};
    const QDateTime shifted = instantUtc.toUTC().addSecs(qint64(offsetMinutes) * 60);
    return deviceLocalDateTime(shifted.date(), shifted.time());
}

QDateTime deviceLocalDateTime(const QDate &date, const QTime &time)
{
    const QDateTime local(date, time, Qt::LocalTime);
    if (local.isValid() || !date.isValid() || !time.isValid())
        return local;
    // Qt leaves a time in the gap invalid. Read with the offset in force before the gap, the
    // fields name the instant that the clock shows as the same fields plus the gap.
    const QDateTime fieldsAsUtc(date, time, Qt::UTC);
    const int offsetBefore = fieldsAsUtc.addDays(-1).toLocalTime().offsetFromUtc();
    return fieldsAsUtc.addSecs(-offsetBefore).toLocalTime();
}

} // namespace tarvio
