/*
 * Turns the loosely typed fields of a stored document into a WorkSession and answers questions
 * about the result. fromSnapshot passes id and data to fromData, which fills the struct through
 * small readers; a field of an unfit type becomes an empty value, false or an empty list, so one
 * odd field does not stop the others. Start and end go through readWallClock, which tries several
 * layouts in a fixed order. duration, carUploadDeadline and canUploadReceipts then work on the
 * filled struct alone.
 */
#include "domain/worktime/work_session.h"

#include "backend/documents.h"
#include "domain/worktime/company_time.h"
#include "protocol/geo_point.h"
#include "protocol/timestamp.h"
#include "domain/company/record_fields.h"

#include <cmath>
#include <limits>

namespace tarvio {

namespace {

constexpr qint64 kSecondsPerDay = 86'400;
constexpr qint64 kReceiptWindowSeconds = 7 * kSecondsPerDay;

using record_fields::isNumber;
using record_fields::isText;

// Picks out the number kinds that can hold fractions, infinities or NaN, which readOffsetMinutes
// has to check before it casts to int.
bool isFloating(const QVariant &value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

std::optional<QString> readText(const QVariantMap &data, const QString &key)
{
    // A missing key gives an invalid QVariant, which is not text, so absent and wrongly typed
    // fields look the same to the caller. An empty text still counts as present.
    const QVariant value = data.value(key);
    if (!isText(value))
        return std::nullopt;
    return value.toString();
}

bool readBool(const QVariantMap &data, const QString &key)
{
    const QVariant value = data.value(key);
    // Nothing is converted: a stored 1 or "true" reads as false, just like a missing field.
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// Timestamps read as device-local date-times; stored date-times stay as they are; texts must be
// ISO 8601. Every other kind counts as missing.
std::optional<QDateTime> readDate(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<Timestamp>())
        return value.value<Timestamp>().toDateTime().toLocalTime();
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime dateTime = value.toDateTime();
        return dateTime.isValid() ? std::optional<QDateTime>(dateTime) : std::nullopt;
    }
    if (isText(value)) {
        // A text without a zone is read as device-local time, while one ending in "Z" stays in
        // UTC. Callers that need a certain zone have to convert the result themselves.
        const QDateTime parsed = QDateTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs);
        return parsed.isValid() ? std::optional<QDateTime>(parsed) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<QDateTime> readDate(const QVariantMap &data, const QString &key)
{
    return readDate(data.value(key));
}

std::optional<int> readOffsetMinutes(const QVariant &value)
{
    if (isFloating(value)) {
        const double minutes = value.toDouble();
        // Casting NaN or a double beyond the range of int is undefined behaviour, so both are
        // turned away first. What remains is cut towards zero: 90.9 gives 90 and -90.9 gives -90.
        if (!std::isfinite(minutes) || std::fabs(minutes) > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(std::trunc(minutes));
    }
    if (isNumber(value)) {
        bool ok = false;
        const int minutes = value.toInt(&ok);
        return ok ? std::optional<int>(minutes) : std::nullopt;
    }
    // Text has to be a whole number: "60" is taken, but "60.5" counts as missing although the
    // double 60.5 would give 60.
    if (isText(value)) {
        bool ok = false;
        const int minutes = value.toString().trimmed().toInt(&ok);
        return ok ? std::optional<int>(minutes) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<double> readCoordinate(const QVariant &value)
{
    if (isNumber(value))
        return value.toDouble();
    if (isText(value)) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        return ok ? std::optional<double>(parsed) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<GeoPoint> readGeoPoint(const QVariantMap &data, const QString &key)
{
    const QVariant value = data.value(key);
    if (value.metaType() != QMetaType::fromType<GeoPoint>())
        return std::nullopt;
    return value.value<GeoPoint>();
}

std::optional<int> readStrictInteger(const QString &text)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

// Older documents kept the day as "d/M/yy" or "d/M/yyyy" and the clock as "H:m" or "H:m:s".
// Values past their range roll over into the next unit (32/1 is 1/2), as those writers did.
std::optional<QDateTime> readLegacyDateTime(const std::optional<QString> &dateText,
                                            const std::optional<QString> &timeText)
{
    if (!dateText || !timeText)
        return std::nullopt;
    const QStringList dateParts = dateText->split(u'/');
    const QStringList timeParts = timeText->split(u':');
    // Further time parts after the seconds are ignored, but the date must have exactly three
    // parts.
    if (dateParts.size() != 3 || timeParts.size() < 2)
        return std::nullopt;
    const QString yearText = dateParts.at(2).trimmed();
    const std::optional<int> day = readStrictInteger(dateParts.at(0));
    const std::optional<int> month = readStrictInteger(dateParts.at(1));
    std::optional<int> year = readStrictInteger(yearText);
    const std::optional<int> hour = readStrictInteger(timeParts.at(0));
    const std::optional<int> minute = readStrictInteger(timeParts.at(1));
    const std::optional<int> second =
        timeParts.size() > 2 ? readStrictInteger(timeParts.at(2)) : std::optional<int>(0);
    if (!day || !month || !year || !hour || !minute || !second)
        return std::nullopt;
    // The length of the text decides, not its value: "24" becomes 2024, while "2024" is kept as it
    // is.
    if (yearText.size() == 2)
        *year += 2000;

    // Whole days are split off the clock, rounding down so that the rest stays within 0 to 86,399
    // seconds. "25:30" is 91,800 seconds, which gives one extra day and 01:30; "-1:00" gives day
    // -1 and 23:00.
    const qint64 secondsOfDay = qint64(*hour) * 3600 + qint64(*minute) * 60 + *second;
    const qint64 extraDays = secondsOfDay >= 0 ? secondsOfDay / kSecondsPerDay
                                               : -((-secondsOfDay + kSecondsPerDay - 1) / kSecondsPerDay);
    // Counting from 1 January lets months and days roll over without ever building an impossible
    // date. 31/12/24 with one extra day goes to 1 December 2024, then 31 days on to 1 January
    // 2025.
    const QDate date = QDate(*year, 1, 1).addMonths(*month - 1).addDays(*day - 1 + extraDays);
    const QTime time = QTime(0, 0).addSecs(int(secondsOfDay - extraDays * kSecondsPerDay));
    const QDateTime result = deviceLocalDateTime(date, time);
    return result.isValid() ? std::optional<QDateTime>(result) : std::nullopt;
}

// `prefix` is "start" or "end"; the legacy fields are "<prefix>Date" and "<prefix>Time".
std::optional<QDateTime> readWallClock(const QVariantMap &data, const QString &prefix)
{
    // The instant is only collected here, together with the offset. It is used further down, if no
    // stored local time comes first.
    std::optional<QDateTime> instant = readDate(data, prefix + QStringLiteral("Timestamp"));
    if (!instant)
        instant = readDate(data, prefix + QStringLiteral("TimestampUtc"));
    const std::optional<int> offset = readOffsetMinutes(data.value(QStringLiteral("timezoneOffsetMinutes")));

    // A stored local time wins over anything computed from the instant and the offset.
    if (std::optional<QDateTime> local = readDate(data, prefix + QStringLiteral("TimestampLocal")))
        return local;
    // readDate may have returned the instant in the device's zone, so it goes back to UTC before
    // the recorded offset is applied.
    if (instant && offset)
        return TimezoneSnapshot{QString(), *offset}.toLocal(instant->toUTC());
    // Without a recorded offset the device's own zone stands in for the company's.
    if (instant)
        return instant->toLocalTime();
    // The plain "timestamp" field is accepted only as a start and only while the status is
    // "active"; an end never comes from it.
    if (prefix == u"start" && readText(data, QStringLiteral("status")) == QStringLiteral("active")) {
        if (std::optional<QDateTime> legacyStart = readDate(data, QStringLiteral("timestamp")))
            return legacyStart;
    }
    return readLegacyDateTime(readText(data, prefix + QStringLiteral("Date")),
                              readText(data, prefix + QStringLiteral("Time")));
}

// The point wins; without it the separate fields, each on its own.
void readPosition(const QVariantMap &data, const QString &prefix, std::optional<double> &latitude,
                  std::optional<double> &longitude)
{
    if (const std::optional<GeoPoint> point = readGeoPoint(data, prefix + QStringLiteral("GeoPoint"))) {
        latitude = point->latitude;
        longitude = point->longitude;
        return;
    }
    latitude = readCoordinate(data.value(prefix + QStringLiteral("Latitude")));
    longitude = readCoordinate(data.value(prefix + QStringLiteral("Longitude")));
}

QStringList readTextList(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    QStringList texts;
    if (value.typeId() != QMetaType::QVariantList)
        return texts;
    // Entries that are not text are dropped and the others keep their order, so ["a", 5, "b"]
    // gives ["a", "b"]. A single text instead of a list gives an empty list.
    for (const QVariant &entry : value.toList()) {
        if (isText(entry))
            texts.append(entry.toString());
    }
    return texts;
}

} // namespace

WorkSession WorkSession::fromSnapshot(const DocumentSnapshot &snapshot)
{
    return fromData(snapshot.id(), snapshot.data());
}

WorkSession WorkSession::fromData(const QString &id, const QVariantMap &data)
{
    WorkSession session;
    session.id = id;
    // A missing user id becomes an empty text, unlike the optional fields below, so callers cannot
    // tell the two cases apart.
    session.userId = readText(data, QStringLiteral("userId")).value_or(QString());
    session.startTime = readWallClock(data, QStringLiteral("start"));
    session.endTime = readWallClock(data, QStringLiteral("end"));
    session.startLocation = readText(data, QStringLiteral("startLocation"));
    session.endLocation = readText(data, QStringLiteral("endLocation"));
    session.startAddress = readText(data, QStringLiteral("startAddress"));
    session.endAddress = readText(data, QStringLiteral("endAddress"));
    readPosition(data, QStringLiteral("start"), session.startLatitude, session.startLongitude);
    readPosition(data, QStringLiteral("end"), session.endLatitude, session.endLongitude);
    session.hasCarProvider = readBool(data, QStringLiteral("hasCarProvider"));
    session.carUsed = readBool(data, QStringLiteral("carUsed"));
    session.carUsedAt = readDate(data, QStringLiteral("carUsedAt"));
    session.carReceiptUrls = readTextList(data.value(QStringLiteral("carReceiptUrls")));
    return session;
}

// Needs both ends, so a session still running has no duration. 08:00:00 to 16:20:45 is 500 whole
// minutes, about 8.33 hours; an end before the start gives a negative figure.
std::optional<double> WorkSession::duration() const
{
    if (!startTime || !endTime)
        return std::nullopt;
    // Integer division drops the part below a minute, towards zero also for negative spans.
    const qint64 wholeMinutes = startTime->msecsTo(*endTime) / 60'000;
    return double(wholeMinutes) / 60.0;
}

std::optional<QDateTime> WorkSession::carUploadDeadline() const
{
    const std::optional<QDateTime> from = carUsedAt ? carUsedAt : startTime;
    if (!from)
        return std::nullopt;
    // The window is 604,800 elapsed seconds, not seven calendar days, so the local clock time of
    // the deadline can shift by an hour across a daylight-saving change.
    return from->addSecs(kReceiptWindowSeconds);
}

bool WorkSession::canUploadReceipts(const QDateTime &now) const
{
    if (!carUsed)
        return false;
    const std::optional<QDateTime> deadline = carUploadDeadline();
    // QDateTime compares instants, so a UTC `now` fits a local deadline. The deadline itself is
    // already too late, and without any date to count from the answer is no.
    return deadline && now < *deadline;
}

} // namespace tarvio
