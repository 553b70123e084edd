/*
 * Builds the field lists for the writes of a work session: the start, the stop, the car mark and
 * the two later patches. start and stop share appendMoment, which prefixes its names with the end
 * of the session they describe, and appendZone. The patches later overwrite the place texts, which
 * may still be placeholders. toMap and toUpdate turn a finished list into a map or a list of field
 * paths; nothing here touches the backend.
 */
#include "domain/worktime/punch_clock_fields.h"

#include "protocol/field_value.h"
#include "protocol/geo_point.h"
#include "protocol/timestamp.h"
#include "domain/worktime/session_location_resolver.h"

namespace tarvio::punch_clock_fields {

namespace {

std::pair<QString, QVariant> field(const QString &name, const QVariant &value)
{
    return {name, value};
}

QVariant timestamp(const QDateTime &dateTime)
{
    return QVariant::fromValue(Timestamp::fromDateTime(dateTime));
}

// A default QVariant stands for null, so the field stays in the write and clears an earlier text
// rather than leaving it in place.
QVariant textOrNull(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

// Until the background patch finds the address, the place says that it is being looked for.
QString addressOrPlaceholder(const ResolvedLocation &position)
{
    const QString address = position.address.value_or(QString()).trimmed();
    return address.isEmpty() ? SessionLocationResolver::kAddressPlaceholder : address;
}

// The place and the three forms of the time, under the names of one end of the session.
void appendMoment(SessionFields &fields, const QString &end, const PunchMoment &moment)
{
    // One text goes under both Location and Address, so startPatch and stopPatch have to replace
    // both.
    const QString place = addressOrPlaceholder(moment.position);
    // With end = "start" the names become startTimestamp, startTimestampUtc and so on. The first
    // is filled in by the server at the write; the next two derive from nowUtc, taken on the
    // device.
    fields << field(end + QStringLiteral("Timestamp"), FieldValue::serverTimestamp())
           << field(end + QStringLiteral("TimestampUtc"), timestamp(moment.nowUtc))
           << field(end + QStringLiteral("TimestampLocal"), timestamp(moment.zone.toLocal(moment.nowUtc)))
           << field(end + QStringLiteral("GeoPoint"),
                        QVariant::fromValue(GeoPoint{moment.position.latitude, moment.position.longitude}))
           << field(end + QStringLiteral("Latitude"), QVariant(moment.position.latitude))
           << field(end + QStringLiteral("Longitude"), QVariant(moment.position.longitude))
           << field(end + QStringLiteral("Location"), QVariant(place))
           << field(end + QStringLiteral("Address"), QVariant(place));
}

// These names carry no start or end prefix, so the stop's write replaces the zone saved at the
// start.
void appendZone(SessionFields &fields, const TimezoneSnapshot &zone)
{
    fields << field(QStringLiteral("timezoneId"), QVariant(zone.zoneId))
           << field(QStringLiteral("timezoneOffsetMinutes"), QVariant(qint64(zone.offsetMinutes)));
}

} // namespace

SessionFields start(const SessionStart &start)
{
    const PunchMoment &moment = start.moment;
    SessionFields fields{{QStringLiteral("userId"), start.userId},
                         {QStringLiteral("userName"), moment.userName},
                         {QStringLiteral("companyId"), start.companyId},
                         {QStringLiteral("status"), kActive}};
    appendMoment(fields, QStringLiteral("start"), moment);
    // hasCarProvider begins as false and is settled by startPatch once the events have been read.
    // carUsedAt is null unless the car was chosen, in which case it equals the start time.
    fields << field(QStringLiteral("hasCarProvider"), QVariant(false))
           << field(QStringLiteral("carUsed"), QVariant(start.carUsed))
           << field(QStringLiteral("carUsedAt"), start.carUsed ? timestamp(moment.nowUtc) : QVariant())
           << field(QStringLiteral("carReceiptUrls"), QVariant(QVariantList()));
    appendZone(fields, moment.zone);
    fields << field(QStringLiteral("createdAt"), FieldValue::serverTimestamp());
    return fields;
}

SessionFields stop(const PunchMoment &moment)
{
    // userId and companyId are left out: the stop updates a document that already holds them.
    SessionFields fields{{QStringLiteral("userName"), moment.userName},
                         {QStringLiteral("status"), kCompleted}};
    appendMoment(fields, QStringLiteral("end"), moment);
    appendZone(fields, moment.zone);
    fields << field(QStringLiteral("updatedAt"), FieldValue::serverTimestamp());
    return fields;
}

// Sets the same two car fields as a start with the car, for a car marked later; the time is then
// that of the marking.
SessionFields carUsed(const QDateTime &nowUtc)
{
    return {{QStringLiteral("carUsed"), true},
            {QStringLiteral("carUsedAt"), timestamp(nowUtc)},
            {QStringLiteral("updatedAt"), FieldValue::serverTimestamp()}};
}

SessionFields startPatch(const std::optional<QString> &address, const std::optional<QString> &warning,
                         bool hasCarProvider)
{
    SessionFields fields;
    // Without an address both place fields are absent from the patch, so the text written at the
    // start stays.
    if (address)
        fields << field(QStringLiteral("startLocation"), QVariant(*address))
               << field(QStringLiteral("startAddress"), QVariant(*address));
    fields << field(QStringLiteral("eventLocationWarning"), textOrNull(warning))
           << field(QStringLiteral("hasCarProvider"), QVariant(hasCarProvider))
           << field(QStringLiteral("updatedAt"), FieldValue::serverTimestamp());
    return fields;
}

SessionFields stopPatch(const std::optional<QString> &address, const std::optional<QString> &warning)
{
    SessionFields fields;
    if (address)
        fields << field(QStringLiteral("endLocation"), QVariant(*address))
               << field(QStringLiteral("endAddress"), QVariant(*address));
    fields << field(QStringLiteral("eventLocationWarning"), textOrNull(warning))
           << field(QStringLiteral("updatedAt"), FieldValue::serverTimestamp());
    return fields;
}

QVariantMap toMap(const SessionFields &fields)
{
    // QVariantMap sorts by name, so the list order is lost, and of two entries with the same name
    // the later wins.
    QVariantMap map;
    for (const auto &[name, value] : fields)
        map.insert(name, value);
    return map;
}

// Keeps the order and any duplicates of the list, unlike toMap.
QList<std::pair<FieldPath, QVariant>> toUpdate(const SessionFields &fields)
{
    QList<std::pair<FieldPath, QVariant>> update;
    update.reserve(fields.size());
    // One segment per name: the names are plain keys, never dotted paths.
    for (const auto &[name, value] : fields)
        update << std::pair<FieldPath, QVariant>(FieldPath(QStringList{name}), value);
    return update;
}

} // namespace tarvio::punch_clock_fields
