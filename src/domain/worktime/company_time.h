#pragma once

#include <QDateTime>
#include <QString>

namespace tarvio {

// The company's time zone taken at one instant. The offset is the zone's real offset from UTC
// at that instant (summer time included) as the tz database knows it; the fixed offset of the
// company's settings serves only for a zone id the tz database does not know.
struct TimezoneSnapshot {
    QString zoneId;
    int offsetMinutes = 0;

    // zoneId empty means "Europe/Rome".
    static TimezoneSnapshot at(const QString &zoneId, int fallbackOffsetMinutes,
                               const QDateTime &instantUtc);

    // The company wall-clock time of `instantUtc`, as the device-local date-time that shows the
    // same calendar fields: stored as a timestamp, it reads back as the company's clock.
    QDateTime toLocal(const QDateTime &instantUtc) const;
};

// The device-local date-time that shows these calendar fields. Fields inside the device's own
// spring-forward gap exist nowhere on its clock: they are moved forward by the gap's length
// (02:30 on the change day becomes 03:30), the nearest time the device can show.
QDateTime deviceLocalDateTime(const QDate &date, const QTime &time);

} // namespace tarvio
